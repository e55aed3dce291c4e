#!/usr/bin/env bash
# The bash completion of rollshear-tool against the built tool: the words
# each place on a command line offers, asked of the completion function as
# bash asks it, and (where tmux is) a Tab typed in an interactive bash.
#
# Usage: rollshear_tool_completion_test.sh PATH_TO_ROLLSHEAR_TOOL PATH_TO_COMPLETION
set -euo pipefail
export LC_ALL=C

tool=$(realpath "$1")
completion=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rscomp.XXXXXX")
socket="$scratch/tmux.sock"
pane=comp:0.0
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=completion/rollshear-tool.bash
source "$completion"
[[ "$(complete -p rollshear-tool)" == "complete -F _rollshear_tool rollshear-tool" ]] ||
  { echo "FAILED: the completion is not registered for rollshear-tool"; exit 1; }

cd "$scratch"
mkdir alpha beta -- -odd "with space"
touch afile

failed=0
# offers "WORDS BEFORE THE LAST" ... : EXPECTED (sorted, one space between)
check() {
  local expected=${*: -1} offered
  COMP_WORDS=(rollshear-tool "${@:1:$#-1}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _rollshear_tool "$tool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$offered" != "$expected" ]; then
    echo "FAILED: rollshear-tool ${*:1:$#-1}<Tab> offers \"$offered\", not \"$expected\""
    failed=1
  fi
}

commands="backups check complete dump help levels preview rebuild restore sample unlock"
dirs="-odd alpha beta with space"
check "" "--help --version $commands"
check re "rebuild restore"
check - "--help --version"
check help re "rebuild restore"
check -- ch "check"
check -- - ""
check restore alpha -- "--force --help --list --run"
check restore alpha --run "" ""
check restore alpha --run 2 --f "--force"
check preview alpha --county "" "add remove"
check rebuild alpha beta --usa r "remove"
check rebuild alpha --state-levels "" ""
check sample alpha --order "" "random reverse sorted"
check backups --drop 1 --f "--force"
check dump alpha "" "individuals marriages names"
check dump alpha names "" "$dirs"
check check a "alpha"
check check "" "$dirs"
check check --json "" "$dirs"
check check -- - "-odd"
check frobnicate "" ""

# The same completion as bash runs it at a Tab, where tmux is.
if command -v tmux >/dev/null; then
  # shellcheck source=tests/tty/tmux_pane.sh
  source "$here/../tty/tmux_pane.sh"
  printf 'set-option -g status off\n' >"$scratch/tmux.conf"
  printf "PS1='comp\$ '\nsource '%s'\n" "$completion" >"$scratch/bashrc"
  tmx -f "$scratch/tmux.conf" new-session -d -x 80 -y 25 -s comp \
    env -i PATH="$(dirname "$tool"):$PATH" TERM=screen HOME="$scratch" \
    bash --noprofile --rcfile "$scratch/bashrc" -i
  wait_for_line 'comp\$ ?'
  tmx send-keys -t "$pane" -l "rollshear-tool res"
  tmx send-keys -t "$pane" Tab
  wait_for_line 'comp\$ rollshear-tool restore ?'
  tmx send-keys -t "$pane" -l "wi"
  tmx send-keys -t "$pane" Tab
  wait_for_line 'comp\$ rollshear-tool restore with\\ space/?'
  tmx send-keys -t "$pane" C-u
else
  echo "SKIPPED (in part): tmux is not installed; the Tab in an interactive bash was not typed."
fi

[ "$failed" = 0 ] || exit 1
echo "PASSED: commands, options, their values, the words of dump and directories, after -- too; a Tab in bash"
