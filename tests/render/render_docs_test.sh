#!/usr/bin/env bash
# The manual page and the bash completion against --help. All three are made from the option
# table; this is where a generator that drops or garbles an option shows.
#   render_docs_test.sh VASTREL_RENDER MANUAL_PAGE COMPLETION
set -uo pipefail
exe=$1 page=$2 completion=$3
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Each option's label as --help shows it ("-o, --output OUT"), and the names in it.
mapfile -t labels < <("$exe" --help | sed -nE 's/^  (-[^ ]+(, --[^ ]+)?( [A-Z][A-Z.a-z]*)?)  .*/\1/p; s/^  (-[^ ]+(, --[^ ]+)?( [A-Z][A-Z.a-z]*)?)$/\1/p')
[ ${#labels[@]} -ge 20 ] || fail "found only ${#labels[@]} options in --help"
names=$(printf '%s\n' "${labels[@]}" | sed -E 's/ [A-Z].*//; s/, /\n/' | sort)
# Two rows of the table with one name: the parser would only ever find the first.
duplicates=$(uniq -d <<<"$names" | paste -sd' ')
[ -z "$duplicates" ] || fail "options listed twice: $duplicates"

# --- the manual page: no warning from the formatter, a NAME line whatis can read, every option
page_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$page_warnings" ] || fail "man warns: $page_warnings"
whatis_line=$(lexgrog "$page" 2>&1)
[[ $whatis_line == *": \"vastrel-render - "* ]] || fail "whatis entry: $whatis_line"
page_text=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
for label in "${labels[@]}"; do
  grep -qF -- "$label" <<<"$page_text" || fail "the manual page does not show $label"
done
grep -qF "EXIT STATUS" <<<"$page_text" || fail "the manual page has no EXIT STATUS"

# --- the completion, loaded as bash-completion loads it
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "FAIL: bash-completion is not installed"; exit 1; }
# shellcheck disable=SC1090
source "$completion"
function=$(complete -p vastrel-render 2>/dev/null | sed -nE 's/.*-F ([^ ]+) vastrel-render$/\1/p')
[ -n "$function" ] || { echo "FAIL: the completion registers no function for vastrel-render"; exit 1; }

# complete WORD...: what the completion offers for the last word, sorted, one a line.
complete_words() {
  COMP_WORDS=(vastrel-render "$@")
  COMP_CWORD=$#
  COMP_LINE="vastrel-render $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" vastrel-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir takes
touch take.wav -- -dashed.wav

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | paste -sd ' ')
  [ "$got" = "$want" ] || fail "complete '$*': got '$got', want '$want'"
}

[ "$(complete_words -)" = "$names" ] ||
  fail "options offered differ from --help: $(diff <(complete_words -) - <<<"$names" | paste -sd ' ')"
expect "--format" --form
expect "aiff flac wav" --format ""
expect "flac" --format=f
expect "16 24 32" --bits ""
expect "auto" --tail ""
expect "" --size ""
expect "" -j ""
expect "-dashed.wav take.wav takes" -o ""
expect "-dashed.wav take.wav takes" --plot ""
expect "takes" --outdir ""
expect "-dashed.wav take.wav takes" ""
expect "-dashed.wav" -- -
expect "take.wav takes" -q --size 0.5 ta

[ $status = 0 ] && echo "manual page and completion agree with --help (${#labels[@]} options)"
exit $status
