#!/usr/bin/env bash
# rollshear on a real 80x25 pseudo-terminal: tmux runs a shell in a pane,
# the test types into it with send-keys and reads the screen back with
# capture-pane (tmux_pane.sh). It checks the screens at their positions,
# that keys are not echoed where the program reads them one by one, that
# function and cursor keys change nothing, that the directory line is
# edited with the editing keys and gets none of the others, that after
# Ctrl-Z and fg and after a resized window the screen is drawn again and
# keys are still read one by one, and that the terminal is in its own mode
# again after the exit prompt, after quitting, after Ctrl-C and after a
# run-time error.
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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rstty.XXXXXX")
socket="$scratch/tmux.sock"
pane=tty:0.0
# shellcheck source=tests/tty/tmux_pane.sh
source "$(dirname "$0")/tmux_pane.sh"

cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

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
  # terminal's settings are the ones it found. A script, not a function:
  # a job stopped with Ctrl-Z is then the script and the program together,
  # and fg continues both. Its trap lets it report after a Ctrl-C, which
  # the program gets with the default action all the same.
  mkdir -p "$scratch/bin"
  cat >"$scratch/bin/run" <<'END_OF_RUN'
#!/usr/bin/env bash
trap : INT
before=$(stty -g)
"$@"
rc=$?
echo
echo "EXIT=$rc"
if [ "$(stty -g)" = "$before" ]; then echo "TTY=SAME"; else echo "TTY=CHANGED"; fi
echo "MODE=$(stty -a | tr ' ;' '\n\n' | grep -x -E -- '-?(icanon|echo)' | tr '\n' ' ')"
END_OF_RUN
  chmod +x "$scratch/bin/run"
  echo "PS1='tty\$ '" >"$scratch/bashrc"
  tmx -f "$scratch/tmux.conf" new-session -d -x 80 -y 25 -s tty \
    env -i PATH="$scratch/bin:$PATH" TERM=screen HOME="$scratch/home" XDG_STATE_HOME="$scratch/state" \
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
  # Below the screen, once the user has left it: the way back.
  wait_for_joined_line "The backup of this run is in $scratch/state/rollshear/backups/.*/\\. Check the data set with rollshear-tool check '$dir/'; undo the run with rollshear-tool restore '$dir/'\\."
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

# Ctrl-C at the exit prompt of a completed run: the way back is told below
# the screen all the same, and the program then ends by the signal, with
# the terminal's settings put back.
leave_the_exit_prompt_with_ctrl_c() {
  local dir=$scratch/interrupted
  write_data_set "$dir"
  start_program
  to_menu "$dir"
  tmx send-keys -t "$pane" 7
  wait_for 21 19 "Press <ENTER> to exit to DOS"
  tmx send-keys -t "$pane" C-c
  wait_for_joined_line "The backup of this run is in $scratch/state/rollshear/backups/.*/\\. Check the data set with rollshear-tool check '$dir/'; undo the run with rollshear-tool restore '$dir/'\\."
  expect_run_end 130
}

stop_on_missing_name_file() {
  local dir=$scratch/broken
  write_data_set "$dir"
  rm "$dir/name2.dat"
  start_program
  to_menu "$dir"
  tmx send-keys -t "$pane" 7
  # On a line of its own, not after the menu's prompt.
  wait_for_line "Runtime error 2: open failed, NAME2.DAT; nothing was changed"
  expect_run_end 2
}

quit_at_the_menu() {
  tmx send-keys -t "$pane" q
  wait_for 28 23 "User Terminated"
  wait_for 21 25 "Press <ENTER> to exit to DOS"
  tmx send-keys -t "$pane" Enter
  expect_run_end 0
}

# The directory typed with mistakes, mended with the editing keys, with
# keys that edit nothing in between: the data set is found under the path
# as it shows.
edit_the_directory_line() {
  local dir=$scratch/edited
  write_data_set "$dir"
  start_program
  to_directory_prompt
  tmx send-keys -t "$pane" -l "XX${dir}Z"
  tmx send-keys -t "$pane" F3 Up Home Delete PageDown Delete F1 End BSpace Down M-x IC
  tmx send-keys -t "$pane" Left Left
  tmx send-keys -t "$pane" -l "Q"
  wait_for 48 5 "${dir:0:$((${#dir} - 2))}Q${dir: -2}"
  tmx send-keys -t "$pane" BSpace PPage End F12
  wait_for_cursor $((48 + ${#dir})) 5
  expect_at 48 5 "$dir "
  tmx send-keys -t "$pane" Enter
  menu_screen "Enter the number of your choice.  "
  quit_at_the_menu
}

# Ctrl-Z at a key prompt, then fg: the screen is drawn again, and keys are
# still read one by one, unechoed.
stop_and_continue_at_a_key_prompt() {
  start_program
  title_screen
  tmx send-keys -t "$pane" Enter
  warning_screen
  tmx send-keys -t "$pane" C-z
  wait_for_line '\[1\]\+ +Stopped.*'
  wait_for_line 'tty\$ ?'
  type_line fg
  warning_screen
  screen | grep -q Stopped && fail "the screen was not drawn again after fg"
  send_ignored x p 1
  tmx send-keys -t "$pane" C-p
  wait_for 10 5 "Enter drive:\\path\\  of PAF data files"
  # Ctrl-C: the program ends with its terminal settings put back.
  tmx send-keys -t "$pane" C-c
  expect_run_end 130
}

# A window made smaller and then large again while a line is typed: each
# time the screen is drawn again as far as the window holds it, the line
# typed so far included.
resize_while_a_line_is_typed() {
  local dir=$scratch/resized
  write_data_set "$dir"
  start_program
  to_directory_prompt
  tmx send-keys -t "$pane" -l "/half/typed"
  wait_for 48 5 "/half/typed"
  resize_pane 40 20
  # Cut at the window's edge rather than wrapped onto the next row.
  wait_for_cursor 40 5
  expect_at 10 5 "Enter drive:\\path\\  of PAF data"
  expect_blank_at 1 6
  resize_pane 80 25
  wait_for 10 5 "Enter drive:\\path\\  of PAF data files /half/typed"
  expect_cursor 59 5
  tmx send-keys -t "$pane" C-u
  tmx send-keys -t "$pane" -l "$dir"
  tmx send-keys -t "$pane" Enter
  menu_screen "Enter the number of your choice.  "
  quit_at_the_menu
}

# From the title screen on to the warning screen, Q there, and out.
quit_at_the_warning_screen() {
  tmx send-keys -t "$pane" Enter
  warning_screen
  tmx send-keys -t "$pane" q
  wait_for 21 18 "Press <ENTER> to exit to DOS"
  tmx send-keys -t "$pane" Enter
  expect_run_end 0
}

# A window smaller than the program's screen: the program says so before
# the title screen, in lines broken at blanks within the window; the user
# makes it larger and goes on with a key.
warn_of_a_small_window() {
  resize_pane 70 20
  type_line "printf '\\033[2J\\033[H'; run '$program'"
  wait_for 1 4 "on; Q quits."
  expect_table \
    1 1 "This window is 70 columns by 20 rows; ROLL SHEAR's screens take 80 " \
    1 2 "columns by 25 rows. " \
    1 3 "Make the window larger (or its font smaller), then press a key to go " \
    1 4 "on; Q quits. "
  resize_pane 80 25
  wait_for 1 1 "This window is 70 columns by 20 rows"
  tmx send-keys -t "$pane" x
  title_screen
  quit_at_the_warning_screen
}

# A directory of 255 bytes where no data set is: the message runs on over
# rows 12 and 13 with its middle left out, and the title screen's prompt
# drawn over it stays whole on row 14.
not_found_with_the_longest_directory() {
  local long
  long="/$(printf 'a%.0s' {1..120})/$(printf 'b%.0s' {1..133})"
  start_program
  to_directory_prompt
  tmx send-keys -t "$pane" -l "$long"
  tmx send-keys -t "$pane" Enter
  wait_for 22 12 "Data Files not found in /aaaa"
  title_screen
  expect_at 46 12 "/$(printf 'a%.0s' {1..34})"
  expect_at 1 13 "$(printf 'a%.0s' {1..21})...$(printf 'b%.0s' {1..55})/"
  expect_at 1 14 "                           Press <ENTER> to continue                            "
  quit_at_the_warning_screen
}

start_pane
warn_of_a_small_window
not_found_with_the_longest_directory
quit_on_warning_screen
run_with_state_codes
leave_the_exit_prompt_with_ctrl_c
edit_the_directory_line
stop_and_continue_at_a_key_prompt
resize_while_a_line_is_typed
stop_on_missing_name_file
echo "PASSED: a small window told first; a long directory not found; title, warning, menu, questions and summary screens; ignored keys;" \
  "line editing; Ctrl-Z and fg; a resized window; the way back after the exit prompt, left with Enter or Ctrl-C;" \
  "a run-time error on its" \
  "own line; terminal modes"
