#!/usr/bin/env bash
# rollshear on a real 80x25 pseudo-terminal: tmux runs a shell in a pane,
# the test types into it with send-keys and reads the screen back with
# capture-pane. It checks the screens at their positions, that keys are not
# echoed where the program reads them one by one, that function and cursor
# keys change nothing, and that the terminal is in its own mode again after
# the exit prompt, after quitting and after a run-time error.
#
# Usage: rollshear_tty_test.sh PATH_TO_ROLLSHEAR. Exits 77 (skipped) when
# tmux is missing.
set -euo pipefail

program=$(realpath "$1")
[ -x "$program" ] || { echo "FAILED: no program at $1"; exit 1; }
if ! command -v tmux >/dev/null; then
  echo "SKIPPED: tmux is not installed (Debian: apt-get install tmux); the terminal test did not run."
  exit 77
fi

# Sanitizer builds start slowly: deadlines are generous, and polling ends
# as soon as the screen shows what is awaited.
deadline_seconds=${ROLLSHEAR_TTY_DEADLINE:-30}
# How long a key that must change nothing is watched for a change.
settle_seconds=1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rstty.XXXXXX")
socket="$scratch/tmux.sock"
pane=tty:0.0

tmx() { tmux -S "$socket" "$@"; }

cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

screen() { tmx capture-pane -p -t "$pane"; }
cursor() { tmx display-message -p -t "$pane" '#{cursor_x},#{cursor_y}'; }

fail() {
  echo "FAILED: $*"
  echo "--- screen (cursor $(cursor), 0-based) ---"
  screen | cat -n
  exit 1
}

# The text at (column, row) of a captured screen, both from 1. Capture
# drops blanks at the end of a line; they are put back.
text_at() {
  local shot=$1 column=$2 row=$3 length=$4 line
  line=$(sed -n "${row}p" <<<"$shot")
  line=$(printf '%-80s' "$line")
  printf '%s' "${line:column-1:length}"
}

shows_at() { [ "$(text_at "$(screen)" "$1" "$2" "${#3}")" = "$3" ]; }

wait_for() {
  local column=$1 row=$2 text=$3 until=$((SECONDS + deadline_seconds))
  until shows_at "$column" "$row" "$text"; do
    [ "$SECONDS" -lt "$until" ] || fail "waited for \"$text\" at ($column, $row)"
    sleep 0.05
  done
}

wait_for_line() {
  local pattern=$1 until=$((SECONDS + deadline_seconds))
  until screen | grep -q -x -E -- "$pattern"; do
    [ "$SECONDS" -lt "$until" ] || fail "waited for a line matching /$pattern/"
    sleep 0.05
  done
}

expect_at() { shows_at "$1" "$2" "$3" || fail "expected \"$3\" at ($1, $2)"; }

expect_blank_at() {
  [ "$(text_at "$(screen)" "$1" "$2" 1)" = " " ] || fail "expected nothing at ($1, $2)"
}

# Every (column, row, text) triple of a screen table.
expect_table() {
  while [ $# -gt 0 ]; do
    expect_at "$1" "$2" "$3"
    shift 3
  done
}

# Keys that must change nothing: the screen and the cursor are watched for
# a while after they were sent. The next key that does act then proves
# that the program read past them.
send_ignored() {
  local before until=$((SECONDS + settle_seconds))
  before="$(screen)|$(cursor)"
  tmx send-keys -t "$pane" "$@"
  while [ "$SECONDS" -le "$until" ]; do
    [ "$(screen)|$(cursor)" = "$before" ] || fail "keys $* changed the screen"
    sleep 0.05
  done
}

expect_cursor() { [ "$(cursor)" = "$(($1 - 1)),$(($2 - 1))" ] || fail "expected the cursor at ($1, $2)"; }

type_line() { tmx send-keys -t "$pane" -l "$1" && tmx send-keys -t "$pane" Enter; }

# --- data sets, written byte by byte --------------------------------------

zeros() { head -c "$1" /dev/zero; }

# A name record: no links, the text padded with NUL to 17 bytes.
name_record() {
  zeros 2
  printf '%s' "$1"
  zeros $((17 - ${#1} + 2))
}

name_header() { printf '%-11s0%9s' " $1" ''; }

# NAME2.DAT: Texas (2), Unused (3), Austin (4). One individual whose birth
# place is Austin (slot 6) in Texas (slot 8), and two empty marriages.
write_data_set() {
  local dir=$1
  mkdir -p "$dir"
  { name_header 4; name_record NAME; name_record Texas; name_record Unused; name_record Austin; } >"$dir/name2.dat"
  { zeros 92; zeros 15; printf '\004\000'; zeros 2; printf '\002\000'; zeros 71; } >"$dir/indiv2.dat"
  zeros 84 >"$dir/marr2.dat"
}

# --- the pane ---------------------------------------------------------------

start_pane() {
  mkdir -p "$scratch/home" "$scratch/state"
  cat >"$scratch/tmux.conf" <<'EOF'
set-option -g status off
EOF
  # run PROGRAM: runs it and reports its exit status and whether the
  # terminal's settings are the ones it found.
  cat >"$scratch/bashrc" <<'EOF'
PS1='tty$ '
run() {
  local before rc
  before=$(stty -g)
  "$@"
  rc=$?
  echo
  echo "EXIT=$rc"
  if [ "$(stty -g)" = "$before" ]; then echo "TTY=SAME"; else echo "TTY=CHANGED"; fi
  echo "MODE=$(stty -a | tr ' ;' '\n\n' | grep -x -E -- '-?(icanon|echo)' | tr '\n' ' ')"
}
EOF
  tmx -f "$scratch/tmux.conf" new-session -d -x 80 -y 25 -s tty \
    env -i PATH="$PATH" TERM=screen HOME="$scratch/home" XDG_STATE_HOME="$scratch/state" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    bash --noprofile --rcfile "$scratch/bashrc" -i
  [ "$(tmx display-message -p -t "$pane" '#{pane_width}x#{pane_height}')" = 80x25 ] || fail "the pane is not 80x25"
  wait_for_line 'tty\$ ?'
}

start_program() {
  type_line "printf '\\033[2J\\033[H'; run '$program'"
  wait_for 36 5 "ROLL SHEAR"
}

expect_run_end() {
  local status=$1
  wait_for_line "MODE=.*"
  screen | grep -q -x "EXIT=$status" || fail "expected exit status $status"
  screen | grep -q -x "TTY=SAME" || fail "the terminal settings were not put back"
  screen | grep -q -x "MODE=icanon echo *" || fail "echo and line editing are not on again"
}

title_screen() {
  wait_for 28 14 "Press <ENTER> to continue"
  expect_table 36 5 "ROLL SHEAR" 31 6 "Version 2.1, 5 Dec 1994" 20 10 "Removes unused names from PAF NAME2.DAT file"
}

warning_screen() {
  wait_for 14 14 "Press <^P>rocede to continue or <Q>uit to terminate"
  expect_table \
    27 5 "*****  WARNING  *****" \
    1 7 "ROLL SHEAR may give unpredictable results on data that fails the FRCHK." \
    1 9 "ROLL SHEAR makes pointer modifications to the INDIV2.DAT and MARR2.dat" \
    1 10 "files.  The NAME2.DAT file is completely restructured.  Be sure you" \
    1 11 "have a good current backup of your PAF data files before proceding."
  expect_cursor 65 14
}

to_directory_prompt() {
  title_screen
  tmx send-keys -t "$pane" Enter
  warning_screen
  tmx send-keys -t "$pane" C-p
  wait_for 10 5 "Enter drive:\\path\\  of PAF data files"
}

menu_screen() {
  local prompt=$1
  wait_for 7 21 "$prompt"
  expect_table \
    4 2 "You may make several Name changes while running this program." \
    7 3 "The following options are available:" \
    7 5 "1> Add the term 'Co.' to the County names." \
    7 7 "2> Delete the term 'Co.' from County names." \
    7 9 "3> Replace full State names with Two Letter Postal Codes." \
    7 11 "4> Replace Two Letter Postal Codes with full State names." \
    7 13 "5> Put 'USA' in level four for United States locations." \
    7 15 "6> Remove 'USA' from level four for United States locations." \
    7 17 "7> No More Selections-- Begin Processing." \
    7 19 "Q> Exit program without processing any names."
  expect_cursor $((7 + ${#prompt})) 21
}

to_menu() {
  to_directory_prompt
  type_line "$1"
  menu_screen "Enter the number of your choice.  "
}

# --- the scenarios ------------------------------------------------------------

quit_on_warning_screen() {
  start_program
  title_screen
  tmx send-keys -t "$pane" -l "typed on the title"
  wait_for 1 15 "typed on the title"
  tmx send-keys -t "$pane" Enter
  warning_screen
  send_ignored x p P 1 F2 NPage PPage Up Down Left Right Home
  tmx send-keys -t "$pane" q
  wait_for 28 16 "User Terminated"
  wait_for 21 18 "Press <ENTER> to exit to DOS"
  tmx send-keys -t "$pane" -l "abc"
  wait_for 49 18 "abc"
  tmx send-keys -t "$pane" Enter
  expect_run_end 0
}

run_with_state_codes() {
  local dir=$scratch/data
  write_data_set "$dir"
  start_program
  to_directory_prompt
  tmx send-keys -t "$pane" -l "$dir"
  # The echo of what was typed, as far as it fits on the row.
  wait_for 48 5 "${dir:0:33}"
  tmx send-keys -t "$pane" Enter
  menu_screen "Enter the number of your choice.  "
  send_ignored 0 8 9 x F2 NPage Up Down Left Right
  expect_blank_at 5 15
  tmx send-keys -t "$pane" 3
  wait_for 7 4 "What level are your birth & death States entered in 3 or 4 ? "
  send_ignored 2 5 F2
  tmx send-keys -t "$pane" 3
  wait_for 7 6 "What level are your christening States entered in 3 or 4 ? "
  tmx send-keys -t "$pane" 4
  wait_for 7 8 "What level are your burial States entered in 3 or 4 ? "
  tmx send-keys -t "$pane" 4
  menu_screen "Enter number of your next choice.  "
  expect_at 5 9 "*"
  tmx send-keys -t "$pane" 7
  summary_screen
  tmx send-keys -t "$pane" Enter
  expect_run_end 0
  [ "$(stat -c %s "$dir/name2.dat")" = 84 ] && [ ! -e "$dir/name2.tmp" ] || fail "the name files were not exchanged"
}

summary_screen() {
  wait_for 21 19 "Press <ENTER> to exit to DOS"
  expect_table \
    25 2 "***    STANDBY   ***" \
    25 4 "Processing names in " \
    20 5 "Individual record  RIN # " \
    47 5 "1" \
    25 8 "Processing names in " \
    21 9 "Marriage record MRIN # " \
    47 9 "2" \
    31 12 "FINISHED" \
    1 14 "          You deleted    1  records from your NAME2.DAT file." \
    16 16 "Your new files are now ready to use" \
    1 17 "Run FRCHK.EXE to insure they are good before deleting your old files."
}

stop_on_missing_name_file() {
  local dir=$scratch/broken
  write_data_set "$dir"
  rm "$dir/name2.dat"
  start_program
  to_menu "$dir"
  tmx send-keys -t "$pane" 7
  wait_for_line ".*Runtime error [0-9]+.*"
  expect_run_end 2
}

start_pane
quit_on_warning_screen
run_with_state_codes
stop_on_missing_name_file
echo "PASSED: title, warning, menu, questions and summary screens; ignored keys; terminal modes"
