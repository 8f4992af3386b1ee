#!/usr/bin/env bash
# The bash completion as bash runs it: sources the completion file in a
# clean bash, sets the words as bash would for a command line, calls the
# completion function and compares what it offers, one entry a line. File
# names with spaces must come back as one entry each. Also runs shellcheck
# on the file where shellcheck is installed.
# Given the program too, every option its --help text names must be
# offered, so that the completion cannot fall behind the program.
# Usage: bash_completion_test.sh COMPLETION-FILE [PROGRAM]
set -euo pipefail
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program="${2:-}"
failures=0

if command -v shellcheck >/dev/null; then
  shellcheck -s bash "$completion" || failures=$((failures + 1))
else
  echo "shellcheck not installed: skipping its check"
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/my dbs"
touch "$dir/my ctrl.db" "$dir/my other.db" "$dir/plain.db" "$dir/--odd"

# expect WANT WORD...: completing the last WORD (after the program name)
# offers the lines of WANT, in any order.
expect() {
  local want="$1" got
  shift
  got=$(cd "$dir" && bash --norc --noprofile -c '
    source "$1"
    shift
    COMP_WORDS=(vorn-db-explorer "$@")
    COMP_CWORD=$#
    _vorn_db_explorer
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@" | sed '/^$/d' | sort)
  want=$(printf '%s' "$want" | sed '/^$/d' | sort)
  if [[ "$got" != "$want" ]]; then
    echo "completing [$*]: got"
    echo "$got"
    echo "expected"
    echo "$want"
    failures=$((failures + 1))
  fi
}

expect $'my ctrl.db\nmy dbs\nmy other.db' "my"
expect $'my ctrl.db' 'my\ c'
expect $'my ctrl.db' '"my c'
expect $'my other.db' "'my o"
expect $'my ctrl.db\nmy dbs\nmy other.db' --bail --file "my"
expect $'plain.db' -f pl
expect $'--format' --fo
expect $'json\njsonl' --format j
expect $'auto\nalways' --color a
expect '' -c "my"
expect $'plain.db' --history p
expect $'--quiet' --qu
expect $'previous' --state p

if [[ -n "$program" ]]; then
  # The options of the usage text: each word that starts with a dash and a
  # letter, as "-c," or "--format".
  mapfile -t options < <("$program" --help 2>/dev/null | grep -Eo '(^|[[:space:]])--?[a-z][a-z-]*' |
    tr -d ' \t' | sort -u)
  ((${#options[@]} > 5)) || { echo "no options read from $program --help"; failures=$((failures + 1)); }
  offered=$(cd "$dir" && bash --norc --noprofile -c '
    source "$1"
    COMP_WORDS=(vorn-db-explorer -)
    COMP_CWORD=1
    _vorn_db_explorer
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completion")
  for o in "${options[@]}"; do
    grep -qxF -- "$o" <<<"$offered" || {
      echo "--help names $o, the completion does not offer it"
      failures=$((failures + 1))
    }
  done
fi

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "bash completion: every case passed"
