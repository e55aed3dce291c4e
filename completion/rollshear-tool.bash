# bash completion for rollshear-tool: its commands, each command's options
# and the values an option or a word takes where there are few, and
# directories for the rest. The names are read from the tool's own help
# each time, so they are always those of the tool that runs: the command
# list of "rollshear-tool --help" and a command's synopsis, the first line
# of "rollshear-tool COMMAND --help", which names every option it takes.
# Installed as share/bash-completion/completions/rollshear-tool, where
# bash-completion finds it at the first Tab after "rollshear-tool".

# The commands, as "rollshear-tool --help" lists them.
_rollshear_tool_commands() {
  "$1" --help 2>/dev/null | awk '/^commands:$/ { listed = 1; next } listed && !NF { exit } listed { print $1 }'
}

# The synopsis of command $2, one word a line, brackets taken away; a word
# that closes a bracket is followed by a line "]", so that a flag at the end
# of its bracket ("[--force]") is told from an option and its value
# ("[--run N]").
_rollshear_tool_synopsis() {
  "$1" "$2" --help 2>/dev/null | sed -n '1s/^usage: rollshear-tool [^ ]* *//p' | tr ' ' '\n' |
    sed -e 's/^\[*//' -e 's/\]\]*$/\n]/'
}

_rollshear_tool() {
  local tool=$1 cur=${COMP_WORDS[COMP_CWORD]}
  [[ $tool == "~/"* ]] && tool=$HOME/${tool#\~/}
  COMPREPLY=()
  # The command: the first word after the tool's name and a "--" before it.
  local at=1 ended=
  if [[ ${COMP_WORDS[1]-} == -- && COMP_CWORD -gt 1 ]]; then
    at=2
    ended=1
  fi
  if ((COMP_CWORD == at)); then
    local words
    words="$(_rollshear_tool_commands "$tool") help"
    [[ -z $ended ]] && words+=" --help --version"
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return 0
  fi
  local command=${COMP_WORDS[at]}
  if [[ $command == help ]]; then
    ((COMP_CWORD == at + 1)) && mapfile -t COMPREPLY < <(compgen -W "$(_rollshear_tool_commands "$tool")" -- "$cur")
    return 0
  fi
  local -a synopsis
  mapfile -t synopsis < <(_rollshear_tool_synopsis "$tool" "$command")
  ((${#synopsis[@]})) || return 0
  # Where the options end, and how many words before this one are no
  # option or an option's value.
  local i j word positional=0 takes=
  ended=
  for ((i = at + 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $takes ]]; then
      takes=
    elif [[ -n $ended || $word != -?* ]]; then
      positional=$((positional + 1))
    elif [[ $word == -- ]]; then
      ended=1
    else
      for ((j = 0; j + 1 < ${#synopsis[@]}; j++)); do
        [[ ${synopsis[j]} == "$word" && ${synopsis[j + 1]} != -* && ${synopsis[j + 1]} != "]" ]] && takes=1
      done
    fi
  done
  # The value of the option before: its alternatives ("add|remove"), or
  # nothing to offer ("N").
  if [[ -n $takes ]]; then
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    for ((j = 0; j + 1 < ${#synopsis[@]}; j++)); do
      if [[ ${synopsis[j]} == "$prev" && ${synopsis[j + 1]} == *"|"* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${synopsis[j + 1]//|/ }" -- "$cur")
      fi
    done
    return 0
  fi
  if [[ -z $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(printf '%s\n' "${synopsis[@]}" | grep -x -- '--[a-z-]*') --help" -- "$cur")
    return 0
  fi
  # A word: the alternatives the synopsis gives in its place ("names|..."
  # after DIR), else a directory.
  local place=0
  for ((j = 0; j < ${#synopsis[@]}; j++)); do
    word=${synopsis[j]}
    if [[ $word == -* ]]; then
      [[ ${synopsis[j + 1]-"]"} != -* && ${synopsis[j + 1]-"]"} != "]" ]] && j=$((j + 1))
    elif [[ $word != "]" ]]; then
      if ((place == positional)) && [[ $word == *"|"* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${word//|/ }" -- "$cur")
        return 0
      fi
      place=$((place + 1))
    fi
  done
  # Names as file names: quoted where they need it, a "/" after each.
  compopt -o filenames 2>/dev/null || true
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _rollshear_tool rollshear-tool
