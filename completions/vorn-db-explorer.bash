# bash completion for vorn-db-explorer: options, their values, and file names.

# The completions of a word list for the word being typed.
_vorn_db_explorer_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

# File names for the word being typed, one completion each, spaces and all:
# compgen prints one name a line, and -o filenames makes bash quote them.
_vorn_db_explorer_files() {
  local typed="$1" word="" i
  # What was typed, as the shell will read it: an opening quote dropped,
  # backslash escapes undone.
  case "$typed" in
    \'* | \"*) word=${typed:1} ;;
    *)
      for ((i = 0; i < ${#typed}; i++)); do
        [[ "${typed:i:1}" == \\ ]] && i=$((i + 1))
        word+=${typed:i:1}
      done
      ;;
  esac
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$word")
}

_vorn_db_explorer() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case "$prev" in
    -c | --command) return ;;
    --timeout) _vorn_db_explorer_words "0 1 10 60" "$cur"; return ;;
    --format) _vorn_db_explorer_words "text json jsonl csv tsv" "$cur"; return ;;
    --color) _vorn_db_explorer_words "auto always never" "$cur"; return ;;
    --pager) _vorn_db_explorer_words "on off auto" "$cur"; return ;;
    --state) _vorn_db_explorer_words "newest previous" "$cur"; return ;;
    --history | -f | --file) _vorn_db_explorer_files "$cur"; return ;;
  esac
  if [[ "$cur" == -* ]]; then
    _vorn_db_explorer_words "-c --command -f --file --bail --live --salvage --timeout --format --color
      --history --pager --state -q --quiet -h --help -V --version --" "$cur"
    return
  fi
  _vorn_db_explorer_files "$cur"
}
complete -F _vorn_db_explorer vorn-db-explorer
