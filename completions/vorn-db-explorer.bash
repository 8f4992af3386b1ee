# bash completion for vorn-db-explorer: options, their values, and file names.
_vorn_db_explorer() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case "$prev" in
    -c|--command) return ;;
    --timeout) COMPREPLY=($(compgen -W "0 1 10 60" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "text json jsonl csv tsv" -- "$cur")); return ;;
    --color) COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
    --pager) COMPREPLY=($(compgen -W "on off auto" -- "$cur")); return ;;
    --history) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -f|--file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "-c --command -f --file --bail --live --timeout --format --color --history --pager -h --help -V --version --" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _vorn_db_explorer vorn-db-explorer
