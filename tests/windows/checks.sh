# shellcheck shell=bash
# The checks of the scripts in tests/windows, sourced by each: a check says
# "ok: WHAT" or "FAILED: WHAT", and the failures are counted, so that one
# failed check does not keep the others from running.
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
