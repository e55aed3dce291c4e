#!/usr/bin/env bash
# The Windows programs under wine on a data directory whose name has letters
# of code page 437, of Latin-1 beyond it and of neither, and a space:
#   - one directory however it is spelled: a run made through one spelling
#     is found through every other (letter case, "/" or "\", a trailing
#     separator, a short 8.3 name, a drive-relative path), and its backups
#     so when the directory is gone;
#   - the commands the tool prints for the user to paste run in cmd.exe as
#     printed and do what they say;
#   - a share's path (\\server\share\...) and a root-relative path (\...)
#     typed at rollshear.exe's prompt are taken as Windows paths.
#
# Usage: windows_paths_test.sh ROLLSHEAR_EXE ROLLSHEAR_TOOL_EXE LINUX_ROLLSHEAR_TOOL.
# Wine's environment (WINEPREFIX, WINEDEBUG, HOME) is the caller's, with a
# wine server running.
set -euo pipefail
# A command whose status is not the check's own is followed by "|| true":
# each check says FAILED and what it saw, and the others still run.

program=$(realpath "$1")
tool=$(realpath "$2")
linux_tool=$(realpath "$3")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rswpaths.XXXXXX")
share_link=${WINEPREFIX:?}/dosdevices/unc/rollshear-test-host
cleanup() {
  rm -f "$share_link/family"
  rmdir "$share_link" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=tests/windows/checks.sh
source "$(dirname "$0")/checks.sh"

data="$scratch/Müller Ågren Øster Ελλάδα 家族/PAF Set"
"$linux_tool" sample "$data" >/dev/null
cp -r "$data" "$scratch/original"
same_as_original() { diff -r "$scratch/original" "$data" >/dev/null; }
dos=$(winepath -w "$data")
tool_folder=$(winepath -w "$(dirname "$tool")")

# tool ARGUMENTS...: the Windows tool, its output with Windows line ends as
# the Linux tool's.
tool() { wine "$tool" "$@" </dev/null 2>&1 | tr -d '\r'; }

# pasted COMMAND: COMMAND as a user pastes it into cmd.exe, with the tool's
# folder on the PATH. cmd.exe reads it from its own variable, so that it
# parses the quotes itself; it only expands no %NAME% in the command again.
# Wine's cmd.exe now and then fails to start a program it found (its
# ShellExecuteEx, under load): that start, and only that, is tried again.
pasted_once() { RS_COMMAND=$1 WINEPATH=$tool_folder wine cmd /c '%RS_COMMAND%' </dev/null 2>&1 | tr -d '\r'; }
pasted() {
  local output
  output=$(pasted_once "$1")
  if grep -q "^Application could not be started" <<<"$output"; then output=$(pasted_once "$1"); fi
  printf '%s\n' "$output"
}

# The number of runs the backups of the data set (as DIR spells it) list.
runs_listed() { tool restore "${1:-$dos}" --list | grep -c '^  [0-9]*  started ' || true; }

echo "--- one directory, however it is spelled"
forward=${dos//\\//}
rebuilt=$(tool rebuild "${forward,,}") || true
undo=$(sed -n 's/.*; undo the run with: //p' <<<"$rebuilt")
expected_undo="rollshear-tool restore \"$dos\""
if [ "$undo" = "$expected_undo" ]; then
  pass "a run through \"${forward,,}\" prints the directory as the disk names it: $undo"
else
  fail "rebuild through \"${forward,,}\" printed \"$undo\", not \"$expected_undo\":"$'\n'"$rebuilt"
fi
short=$(winepath -s "$dos")
parent=$(winepath -w "$(dirname "$data")")
[ "$short" != "$dos" ] || fail "no short name for $dos"
for spelling in "${dos^^}\\" "$dos\\\\" "$short" "${forward,,}/"; do
  if [ "$(runs_listed "$spelling")" = 1 ]; then
    pass "restore --list through \"$spelling\" finds the run"
  else
    fail "restore --list through \"$spelling\": $(tool restore "$spelling" --list)"
  fi
done
# Started in the parent, the program's current directory on drive Z: is it.
drive_relative=$(cd "$(dirname "$data")" && tool restore --list "${parent:0:2}PAF SET") || true
if grep -q '^  1  started ' <<<"$drive_relative"; then
  pass "restore --list through the drive-relative \"${parent:0:2}PAF SET\" finds the run"
else
  fail "restore --list through \"${parent:0:2}PAF SET\": $drive_relative"
fi

echo "--- the commands the tool prints, pasted into cmd.exe"
if output=$(pasted "$undo") && same_as_original; then
  pass "$undo: the data set is as before the run"
else
  fail "$undo: $output"
fi
tool rebuild "$dos" >/dev/null
tool rebuild "$dos" >/dev/null
put_back=$(tool restore "$dos" --list | sed -n 's/^Put one back with: //p') || true
if output=$(pasted "${put_back/ N/ 2}") && same_as_original; then
  pass "${put_back/ N/ 2}: the data set is as before the older of two runs"
else
  fail "${put_back/ N/ 2}: $output"
fi
drop=$(tool backups "$dos" | sed -n 's/^Drop one with: //p') || true
before=$(runs_listed "$dos")
if output=$(pasted "${drop/ N/ 1}") && [ "$(runs_listed "$dos")" = $((before - 1)) ]; then
  pass "${drop/ N/ 1}: one run fewer"
else
  fail "${drop/ N/ 1}: $output"
fi

# A directory that is gone is named as Windows reads a path, not as the
# list spells it.
mv "$data" "$data.away"
gone=$(tool backups "${dos^^}\\") || true
mv "$data.away" "$data"
if grep -q "(no longer there)" <<<"$gone" && grep -q '^  1  started ' <<<"$gone"; then
  pass "backups of the directory gone, typed as \"${dos^^}\\\": its runs are listed"
else
  fail "backups of the directory gone, typed as \"${dos^^}\\\": $gone"
fi

echo "--- a share and a root-relative path typed at rollshear.exe"
mkdir -p "$share_link"
ln -sfn "$scratch" "$share_link/family"
share_path="\\\\rollshear-test-host\\family\\${dos#"$(winepath -w "$scratch")\\"}"
# The root-relative path of the current drive, Z:, which wine's / is.
root_relative=${dos#Z:}
for typed in "$share_path" "$root_relative\\"; do
  screen=$(printf '\n\x10%s\n7\n\n' "$typed" | wine "$program" 2>&1 | tr -d '\r') || true
  if grep -q FINISHED <<<"$screen" && [ "$(tool check "$dos" >/dev/null; echo $?)" = 0 ]; then
    pass "rollshear.exe on \"$typed\": the run finished and the set checks clean"
  else
    fail "rollshear.exe on \"$typed\": $(tail -c 400 <<<"$screen")"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures Windows path check(s) failed"
  exit 1
fi
echo "PASSED: one directory under every spelling, pasted commands, typed shares and root-relative paths"
