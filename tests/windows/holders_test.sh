#!/usr/bin/env bash
# The Windows programs under wine while another program holds a file of the
# data set open (file_holder, in a chosen share mode), and while a run of
# the Linux program works on the same set:
#   - before the run: a file held in any share mode is named as in use, and
#     nothing is changed, no backup made; once let go the same run works;
#   - during the walk: the run's own hold keeps out a program that does not
#     share writing and deleting, and one that does is found before the
#     exchange's rename, never after a "finished"; complete then refuses
#     while any file of the exchange is held, and finishes the run once
#     none is;
#   - a kill: the system erases the killed run's lock file with it;
#   - restore: a held file is named before anything is put back, never
#     taken for later work, with --force too;
#   - one lock for both systems: a Linux run and a Windows run on one set
#     at once, each refused while the other works.
#
# Usage: holders_test.sh ROLLSHEAR_EXE ROLLSHEAR_TOOL_EXE FILE_HOLDER_EXE LINUX_ROLLSHEAR LINUX_ROLLSHEAR_TOOL.
# Wine's environment (WINEPREFIX, WINEDEBUG, HOME) is the caller's, with a
# wine server running.
set -euo pipefail

program=$(realpath "$1")
tool=$(realpath "$2")
holder=$(realpath "$3")
linux_program=$(realpath "$4")
linux_tool=$(realpath "$5")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rsholders.XXXXXX")
holder_pid=
run_pid=
cleanup() {
  [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=tests/windows/checks.sh
source "$(dirname "$0")/checks.sh"

in_use() { echo "$1 is in use by another program (close PAF and try again)"; }

# The sets: a small one, and one whose walk writes far more to the screen
# than a pipe holds, so that a run whose screen is not read waits mid-walk.
"$linux_tool" sample "$scratch/small" >/dev/null
"$linux_tool" sample "$scratch/large" --individuals 30000 --marriages 5000 --names 3000 >/dev/null

# fresh NAME SET: a copy of SET at $scratch/NAME, its DOS path in $dos.
fresh() {
  rm -rf "${scratch:?}/$1"
  cp -r "$scratch/$2" "$scratch/$1"
  data=$scratch/$1
  dos=$(winepath -w "$data")
}
same_as() { diff -r "$1" "$2" >/dev/null; }

# What a run of the Linux program with the same keys makes of SET.
linux_result() {
  rm -rf "$scratch/linux-$1"
  cp -r "$scratch/$1" "$scratch/linux-$1"
  printf '\n\x10%s\n7\n\n' "$scratch/linux-$1" |
    HOME=$scratch/linux-state XDG_STATE_HOME=$scratch/linux-state "$linux_program" >/dev/null
}
linux_result small
linux_result large

# hold SHARE FILE: another program opens FILE for reading, sharing SHARE,
# and holds it until release; what it said ("held", "refused ERROR") is in
# $held.
hold() {
  rm -f "$scratch/holder.in" "$scratch/holder.out"
  mkfifo "$scratch/holder.in" "$scratch/holder.out"
  wine "$holder" "$1" "$(winepath -w "$2")" <"$scratch/holder.in" >"$scratch/holder.out" 2>/dev/null &
  holder_pid=$!
  exec {holder_in}>"$scratch/holder.in" {holder_out}<"$scratch/holder.out"
  IFS= read -r -t 60 held <&"$holder_out" || held="no answer"
  held=${held%$'\r'}
}
release() {
  exec {holder_in}>&-
  wait "$holder_pid" || true
  exec {holder_out}<&-
  holder_pid=
}

# tool ARGUMENTS...: the Windows tool; its stdout and stderr in $out, its
# status in $status.
tool() {
  status=0
  errors=
  out=$(wine "$tool" "$@" </dev/null 2>&1) || status=$?
  out=${out//$'\r'/}
}
# rollshear DIR: a full run of rollshear.exe on DIR; the screen in $out,
# stderr in $errors, the status in $status.
rollshear() {
  status=0
  out=$(printf '\n\x10%s\n7\n\n' "$1" | wine "$program" 2>"$scratch/errors") || status=$?
  errors=$(tr -d '\r' <"$scratch/errors")
}
# runs_listed: the number of runs the backups of $dos list.
runs_listed() {
  tool restore "$dos" --list
  grep -c '^  [0-9]*  started ' <<<"$out" || true
}
# refused_with WORDS: the last command stopped with a report whose heading
# names its status, and WORDS.
refused_with() { [ "$status" -ne 0 ] && [[ "$out$errors" == *"Runtime error $status: $1"* ]]; }
# refused_by_tool WORDS: the last command of the tool refused what it was to
# change, with WORDS, and said that nothing was changed.
refused_by_tool() { [ "$status" = 1 ] && [[ "$out" == *"$1. Nothing was changed."* ]]; }

# expect_restored SET WHAT: the tool's restore of $dos puts back SET.
expect_restored() {
  tool restore "$dos"
  if [ "$status" = 0 ] && same_as "$1" "$data"; then
    pass "$2"
  else
    fail "$2: status $status:"$'\n'"$out"
  fi
}

# start_paused PROGRAM DIR: a full run of PROGRAM (rollshear.exe through
# wine, or the Linux program) on DIR in the background, its screen read up
# to the counter of the 2000th record and then no more: the run waits in
# its walk once the pipe is full. finish_paused reads the rest and sets
# $status and $errors.
start_paused() {
  rm -f "$scratch/screen"
  mkfifo "$scratch/screen"
  local input
  input=$(printf '\n\x10%s\n7\n\n' "$2")
  if [ "$1" = windows ]; then
    wine "$program" <<<"$input" >"$scratch/screen" 2>"$scratch/errors" &
  else
    HOME=$scratch/linux-state XDG_STATE_HOME=$scratch/linux-state "$linux_program" <<<"$input" \
      >"$scratch/screen" 2>"$scratch/errors" &
  fi
  run_pid=$!
  exec {screen}<"$scratch/screen"
  local line
  while IFS= read -r line <&"$screen"; do
    [[ "${line%$'\r'}" != *$'\e[5;47H2000' ]] || return 0
  done
  fail "the run on $2 ended before its walk was under way"
}
finish_paused() {
  out=$(cat <&"$screen")
  exec {screen}<&-
  status=0
  # Quietly: bash tells of a job a signal ended.
  { wait "$run_pid"; } 2>/dev/null || status=$?
  run_pid=
  errors=$(tr -d '\r' <"$scratch/errors")
}

echo "--- a file held before the run, in each share mode"
# Each file and each share mode once: a file open in any way is found by the
# open that shares nothing, whichever file it is. INDIV2.DAT held sharing
# nothing keeps rollshear.exe's probe from reading it too: it is in use,
# never "not found".
for cell in "alpha.dat none ALPHA.DAT rebuild" "name2.dat read NAME2.DAT rebuild" \
  "indiv2.dat none INDIV2.DAT rollshear" "marr2.dat read-write MARR2.DAT rollshear" \
  "indiv2.dat read-write-delete INDIV2.DAT rebuild"; do
  read -r file share name how <<<"$cell"
  fresh "before-$file-$share" small
  hold "$share" "$data/$file"
  [ "$held" = held ] || fail "the holder could not take $file: $held"
  if [ "$how" = rollshear ]; then rollshear "$dos"; else tool rebuild "$dos"; fi
  if refused_with "$(in_use "$name"); nothing was changed" && same_as "$scratch/small" "$data"; then
    pass "$name held with share mode $share: $how refused, naming it, with nothing changed"
  else
    fail "$name held with share mode $share: $how gave status $status:"$'\n'"$out$errors"
  fi
  release
  [ "$(runs_listed)" = 0 ] || fail "$how made a backup of a run that never began"
  if [ "$how" = rollshear ]; then rollshear "$dos"; else tool rebuild "$dos"; fi
  if [ "$status" = 0 ] && same_as "$scratch/linux-small" "$data"; then
    pass "$name let go: $how runs"
  else
    fail "$name let go: $how gave status $status:"$'\n'"$out$errors"
  fi
done

echo "--- a file held from the middle of the walk"
# ALPHA.DAT with share mode none (so also read and read-write: each shares
# less than the run's own hold, which reads, writes and deletes): the
# system keeps the holder out and the run finishes.
fresh walk-alpha large
start_paused windows "$dos"
hold none "$data/alpha.dat"
[ "$held" = "refused 32" ] || fail "a holder sharing nothing took ALPHA.DAT while the run held it: $held"
release
finish_paused
if [ "$status" = 0 ] && grep -q FINISHED <<<"$out" && same_as "$scratch/linux-large" "$data"; then
  pass "ALPHA.DAT sought with share mode none during the walk: the holder is kept out, and the run finishes"
else
  fail "ALPHA.DAT sought with share mode none during the walk: status $status:"$'\n'"$errors"
fi

# NAME2.DAT with share mode read-write-delete: the holder comes in, and the
# run stops before the exchange renames anything. Its screen shows the walk
# finished and then the failed exchange, as the summary always has.
fresh walk-names large
start_paused windows "$dos"
hold read-write-delete "$data/name2.dat"
[ "$held" = held ] || fail "a holder sharing all could not take NAME2.DAT during the walk: $held"
finish_paused
exchange_refused="NAME2.TMP could not take the place of NAME2.DAT, since $(in_use NAME2.DAT): the walk is complete"
if refused_with "$exchange_refused, every record points into NAME2.TMP, and ALPHA.DAT is kept" &&
  grep -q "Error in either erasing or killing" <<<"$out" && cmp -s "$scratch/large/name2.dat" "$data/name2.dat" &&
  [ -f "$data/name2.tmp" ] && [ -f "$data/alpha.dat" ]; then
  pass "NAME2.DAT held with share mode read-write-delete from the walk on: the exchange is refused before its rename"
else
  fail "NAME2.DAT held with share mode read-write-delete from the walk on: status $status:"$'\n'"$errors"
fi
cp -r "$data" "$scratch/walked"
tool complete "$dos"
if refused_by_tool "$(in_use NAME2.DAT)" && same_as "$scratch/walked" "$data"; then
  pass "complete refused while NAME2.DAT is held"
else
  fail "complete while NAME2.DAT is held: status $status:"$'\n'"$out"
fi
release
# The other files of the exchange, each held as the completion starts.
for cell in "name2.tmp read NAME2.TMP" "alpha.dat none ALPHA.DAT"; do
  read -r file share name <<<"$cell"
  hold "$share" "$data/$file"
  tool complete "$dos"
  if refused_by_tool "$(in_use "$name")" && same_as "$scratch/walked" "$data"; then
    pass "complete refused while $name is held with share mode $share"
  else
    fail "complete while $name is held with share mode $share: status $status:"$'\n'"$out"
  fi
  release
done
tool complete "$dos"
if [ "$status" = 0 ] && [[ "$out" == *" is whole."* ]] && same_as "$scratch/linux-large" "$data"; then
  pass "complete finishes the run once nothing holds its files"
else
  fail "complete once nothing holds the files: status $status:"$'\n'"$out"
fi

echo "--- a Windows run killed during its walk"
# The system erases the lock file with the process that held it: the next
# run stops for the walk that did not finish, never for a lock.
fresh killed large
start_paused windows "$dos"
kill -KILL "$run_pid"
finish_paused
if [ ! -e "$data/rollshear.lock" ] && [ -f "$data/name2.tmp" ]; then
  pass "a killed run leaves its NAME2.TMP and no lock file"
else
  fail "a killed run (status $status) left a lock file, or no NAME2.TMP"
fi
tool rebuild "$dos"
if refused_with "a run started " && [[ "$out" == *" did not finish its walk: records point into NAME2.TMP"* ]]; then
  pass "the next run stops for the unfinished walk, not for a lock"
else
  fail "the run after a kill: status $status:"$'\n'"$out"
fi
expect_restored "$scratch/large" "restore puts the killed run's set back"

echo "--- a file held when a finished run is undone"
fresh restore small
rollshear "$dos"
[ "$status" = 0 ] || fail "the run to undo gave status $status: $errors"
cp -r "$data" "$scratch/finished"
for cell in "name2.dat read NAME2.DAT" "indiv2.dat none INDIV2.DAT"; do
  read -r file share name <<<"$cell"
  hold "$share" "$data/$file"
  for force in "" --force; do
    tool restore "$dos" $force
    if refused_by_tool "$(in_use "$name")" && [[ "$out" != *"later work"* ]] &&
      same_as "$scratch/finished" "$data"; then
      pass "restore ${force:+$force }refused while $name is held with share mode $share"
    else
      fail "restore ${force:+$force }while $name is held with share mode $share: status $status:"$'\n'"$out"
    fi
  done
  release
done
expect_restored "$scratch/small" "restore puts the set back once nothing holds its files"

echo "--- a Linux run and a Windows run on one set at once"
# Each system's run holds the lock file; the other's is refused, naming it.
for first in linux windows; do
  fresh "both-$first" large
  if [ "$first" = linux ]; then start_paused linux "$data"; else start_paused windows "$dos"; fi
  if [ "$first" = linux ]; then
    tool rebuild "$dos"
    holder_words="(Linux or another POSIX system)"
  else
    status=0
    out=$(XDG_STATE_HOME=$scratch/linux-state "$linux_tool" rebuild "$data" 2>&1) || status=$?
    errors=
    holder_words="(Windows)"
  fi
  if refused_with "another run of rollshear, or a restore or completion by rollshear-tool, is working on " &&
    [[ "$out" == *"$holder_words"* ]]; then
    pass "a run of the other system is refused while the $first run works"
  else
    fail "a run of the other system while the $first run works: status $status:"$'\n'"$out"
  fi
  finish_paused
  if [ "$status" = 0 ] && same_as "$scratch/linux-large" "$data" && [ ! -e "$data/rollshear.lock" ]; then
    pass "the $first run finishes and leaves no lock"
  else
    fail "the $first run: status $status:"$'\n'"$errors"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures holder check(s) failed" >&2
  exit 1
fi
