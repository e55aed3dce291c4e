#!/usr/bin/env bash
# rollshear.exe under wine on a real 80x25 pseudo-terminal (a tmux pane),
# after the Linux rollshear on another: both get the same keys, and every
# screen the Windows program shows must be the one the Linux program
# showed, cell for cell, with the cursor in the same place. Keys without a
# character (function, cursor and paging keys) must change nothing at the
# key prompts; the data directory, whose name has letters beyond ASCII, is
# typed and edited with the line editor's keys, and echoed as it is edited.
#
# Usage: rollshear_windows_tty_test.sh ROLLSHEAR_EXE LINUX_ROLLSHEAR
# LINUX_ROLLSHEAR_TOOL. Wine's environment (WINEPREFIX, WINEDEBUG, HOME)
# is the caller's. Exits 77 (skipped) when tmux is missing.
set -euo pipefail

windows_program=$(realpath "$1")
linux_program=$(realpath "$2")
linux_tool=$(realpath "$3")
for file in "$windows_program" "$linux_program" "$linux_tool"; do
  [ -f "$file" ] || { echo "FAILED: no program at $file"; exit 1; }
done
if ! command -v tmux >/dev/null; then
  echo "SKIPPED: tmux is not installed (Debian: apt-get install tmux); the Windows terminal test did not run."
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rswtty.XXXXXX")
socket="$scratch/tmux.sock"
pane=
# A program's first start under wine takes a while.
deadline_seconds=${ROLLSHEAR_TTY_DEADLINE:-90}
# shellcheck source=tests/tty/tmux_pane.sh
source "$(dirname "$0")/tmux_pane.sh"

cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Letters of code page 437, of Latin-1 beyond it and of Greek, each one
# column wide as the screen takes every character.
data="$scratch/Müller Ø Ελ"
# Both programs are given the directory in DOS form: the Linux one drops
# the drive and reads "\" as "/", so that both echo and open the same.
dos_data=$(winepath -w "$data" 2>/dev/null)
[ "${#dos_data}" -le 33 ] || { echo "FAILED: the scratch directory $dos_data is too long for the prompt's row"; exit 1; }
snapshots=$scratch/snapshots
mkdir -p "$snapshots" "$scratch/state"

# --- the program in a pane ----------------------------------------------------

# start_in_pane NAME COMMAND...: a pane of its own, which tells the exit
# status when the program ends (tmux cannot tell wine's).
start_in_pane() {
  local name=$1
  shift
  # shellcheck disable=SC2016 # expanded by the pane's bash
  tmx new-session -d -x 80 -y 25 -s "$name" bash -c '"$@"; status=$?; echo; echo "EXIT=$status"; sleep 600' run "$@"
  tmx set-option -t "$name" status off >/dev/null
  pane=$name:0.0
}

# The screen and the cursor as one text: what the comparison compares.
snapshot() {
  screen
  echo "cursor $(cursor)"
}

# Noted on the Linux run, compared on the Windows run.
check_screen() {
  local name=$1 file
  file="$snapshots/$(tr ' ,' '__' <<<"$name")"
  if [ "$run" = linux ]; then
    snapshot >"$file"
    return
  fi
  if ! diff -u --label "Linux: $name" --label "Windows: $name" "$file" <(snapshot); then
    fail "the Windows program draws \"$name\" otherwise than the Linux one"
  fi
  echo "same screen: $name"
}

expect_exit() {
  wait_for_line "EXIT=[0-9]+"
  screen | grep -q -x "EXIT=0" || fail "the program did not end with status 0"
}

# --- one run, the same keys for both programs --------------------------------

run_through_every_screen() {
  wait_for 28 14 "Press <ENTER> to continue"
  check_screen "title"
  tmx send-keys -t "$pane" -l "typed"
  wait_for 1 15 "typed"
  send_ignored F2 NPage PPage Up Down F3 F5 IC
  check_screen "title, a line typed"
  tmx send-keys -t "$pane" Enter
  wait_for 14 14 "Press <^P>rocede to continue or <Q>uit to terminate"
  check_screen "warning"
  send_ignored F2 NPage PPage Up Down Left Right Home End IC F1 F12 x p 1
  tmx send-keys -t "$pane" C-p
  wait_for 10 5 "Enter drive:\\path\\  of PAF data files"
  check_screen "directory prompt"
  send_ignored F2 NPage
  # The editor's keys, as tmux sends them (Home and End as xterm does:
  # wine's console takes no other form of them).
  tmx send-keys -t "$pane" -l "junk"
  wait_for 48 5 "junk"
  tmx send-keys -t "$pane" C-u
  tmx send-keys -t "$pane" -l "${dos_data:1}"
  tmx send-keys -t "$pane" C-a
  tmx send-keys -t "$pane" -l "${dos_data:0:1}"
  wait_for 48 5 "$dos_data"
  check_screen "directory typed, its first letter last"
  tmx send-keys -t "$pane" C-e
  tmx send-keys -t "$pane" -l "QQ"
  tmx send-keys -t "$pane" Left DC BSpace
  tmx send-keys -t "$pane" -H 1b 5b 48
  tmx send-keys -t "$pane" Right
  wait_for_cursor 49 5
  tmx send-keys -t "$pane" -H 1b 5b 46
  wait_for_cursor $((48 + ${#dos_data})) 5
  check_screen "directory typed"
  tmx send-keys -t "$pane" Enter
  wait_for 7 21 "Enter the number of your choice.  "
  check_screen "menu"
  send_ignored F2 NPage Up Down Left 0 8 9 x
  tmx send-keys -t "$pane" 1
  wait_for 7 4 "What level are your birth & death Counties entered in 2 or 3 ? "
  check_screen "first county question"
  send_ignored 1 4 F2 NPage
  tmx send-keys -t "$pane" 2
  wait_for 7 6 "What level are your christening Counties entered in 2 or 3 ? "
  check_screen "second county question"
  tmx send-keys -t "$pane" 3
  wait_for 7 8 "What level are your burial Counties entered in 2 or 3 ? "
  check_screen "third county question"
  tmx send-keys -t "$pane" 2
  wait_for 7 21 "Enter number of your next choice.  "
  check_screen "menu, county terms added"
  tmx send-keys -t "$pane" 3
  wait_for 7 4 "What level are your birth & death States entered in 3 or 4 ? "
  check_screen "first state question"
  tmx send-keys -t "$pane" 3
  wait_for 7 6 "What level are your christening States entered in 3 or 4 ? "
  tmx send-keys -t "$pane" 4
  wait_for 7 8 "What level are your burial States entered in 3 or 4 ? "
  check_screen "third state question"
  tmx send-keys -t "$pane" 4
  wait_for 5 9 "*"
  check_screen "menu, postal codes chosen"
  tmx send-keys -t "$pane" 5
  wait_for 5 13 "*"
  check_screen "menu, USA added"
  tmx send-keys -t "$pane" 7
  wait_for 21 19 "Press <ENTER> to exit to DOS"
  check_screen "summary"
  tmx send-keys -t "$pane" Enter
  expect_exit
}

fresh_data_set() {
  rm -rf "$data"
  "$linux_tool" sample "$data" >/dev/null
}

run=linux
fresh_data_set
start_in_pane linux env -i PATH="$PATH" TERM=screen LANG=C.UTF-8 HOME="$scratch/state" \
  XDG_STATE_HOME="$scratch/state" "$linux_program"
run_through_every_screen

run=windows
fresh_data_set
# Wine reads the terminal's keys and writes its text in the locale's
# encoding.
wine_environment=(HOME="$HOME" WINEDEBUG="${WINEDEBUG:--all}" LANG=C.UTF-8)
for variable in WINEPREFIX WINEDLLOVERRIDES; do
  [ -z "${!variable:-}" ] || wine_environment+=("$variable=${!variable}")
done
start_in_pane windows env -i PATH="$PATH" TERM=screen "${wine_environment[@]}" wine "$windows_program"
run_through_every_screen

# Ctrl-C at the exit prompt of a completed run: the way back is told all
# the same, and the program then ends as Ctrl-C ends it (0xC000013A, of
# which wine keeps the low 8 bits, 58).
fresh_data_set
start_in_pane windows-ctrl-c env -i PATH="$PATH" TERM=screen "${wine_environment[@]}" wine "$windows_program"
wait_for 28 14 "Press <ENTER> to continue"
tmx send-keys -t "$pane" Enter
wait_for 14 14 "Press <^P>rocede to continue or <Q>uit to terminate"
tmx send-keys -t "$pane" C-p
wait_for 10 5 "Enter drive:\\path\\  of PAF data files"
tmx send-keys -t "$pane" -l "$dos_data"
tmx send-keys -t "$pane" Enter
wait_for 7 21 "Enter the number of your choice.  "
tmx send-keys -t "$pane" 7
wait_for 21 19 "Press <ENTER> to exit to DOS"
tmx send-keys -t "$pane" C-c
# Wine breaks the long line into rows itself: the rows are read as one text.
rows_as_one_text() { while IFS= read -r row; do printf '%-80s' "$row"; done < <(screen); }
until=$((SECONDS + deadline_seconds))
until rows_as_one_text | grep -q -E 'The backup of this run is in .*\. Check the data set with rollshear-tool check ".*"; undo the run with rollshear-tool restore ".*"\.'; do
  [ "$SECONDS" -lt "$until" ] || fail "waited for the way back below the screen"
  sleep 0.05
done
wait_for_line "EXIT=[0-9]+"
screen | grep -q -x "EXIT=58" || fail "the program did not end as Ctrl-C ends it"
echo "PASSED: every screen of rollshear.exe under wine is the Linux program's; keys without a character change" \
  "nothing at the key prompts; the directory line is edited alike; Ctrl-C at the exit prompt tells the way back"
