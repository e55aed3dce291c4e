# shellcheck shell=bash disable=SC2154 # socket and pane are the sourcing test's
# The screen of a tmux pane for the terminal tests, sourced by them: the
# test types into the pane with send-keys and reads it back with
# capture-pane. Set before use: socket (the tmux server's socket) and pane
# (the pane's target); deadline_seconds and settle_seconds may be set.
#
# Sanitizer builds and wine start slowly: deadlines are generous, and
# polling ends as soon as the screen shows what is awaited.
deadline_seconds=${deadline_seconds:-${ROLLSHEAR_TTY_DEADLINE:-30}}
# How long a key that must change nothing is watched for a change.
settle_seconds=${settle_seconds:-1}

tmx() { tmux -S "$socket" "$@"; }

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

# As wait_for_line, on the screen with the rows a long line wrapped onto
# joined again.
wait_for_joined_line() {
  local pattern=$1 until=$((SECONDS + deadline_seconds))
  until tmx capture-pane -p -J -t "$pane" | grep -q -x -E -- "$pattern"; do
    [ "$SECONDS" -lt "$until" ] || fail "waited for a (joined) line matching /$pattern/"
    sleep 0.05
  done
}

wait_for_cursor() {
  local until=$((SECONDS + deadline_seconds))
  until [ "$(cursor)" = "$(($1 - 1)),$(($2 - 1))" ]; do
    [ "$SECONDS" -lt "$until" ] || fail "waited for the cursor at ($1, $2)"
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

# The pane's size becomes COLUMNSxROWS.
# The pane's terminal itself is given the size later than tmux reports it:
# the wait is for the size a program in the pane reads.
resize_pane() {
  local until=$((SECONDS + deadline_seconds)) tty
  tty=$(tmx display-message -p -t "$pane" '#{pane_tty}')
  tmx resize-window -t "$pane" -x "$1" -y "$2"
  until [ "$(tmx display-message -p -t "$pane" '#{pane_width}x#{pane_height}')" = "$1x$2" ] &&
    [ "$(stty -F "$tty" size 2>/dev/null)" = "$2 $1" ]; do
    [ "$SECONDS" -lt "$until" ] || fail "the pane did not become $1x$2"
    sleep 0.05
  done
}
