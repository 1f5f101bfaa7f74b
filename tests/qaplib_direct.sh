#!/usr/bin/env bash
# qaplib_direct.sh -- a QAPLIB file given straight to a bound program gives
# byte for byte the output of its converted four-index file.
#
#   qaplib_direct.sh [--mask SED-EXPR]... QAPCONVERT QAPLIB-FILE -- PROGRAM ARGS...
#
# ARGS holds {} where the instance goes.  Standard output and the exit
# status of both runs must agree, and standard error too (it names no
# file when the run succeeds).  --mask applies a sed expression to both
# outputs before they are compared (for a report that names its file or
# its time).
set -u
masks=()
while [ "$1" = --mask ]; do masks+=(-e "$2"); shift 2; done
convert=$1 file=$2
shift 3
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
"$convert" "$file" "$tmp/converted.dat" || { echo "qapconvert failed on $file"; exit 1; }
run() {
  local inst=$1 tag=$2 args=()
  for a in "${@:3}"; do
    [ "$a" = "{}" ] && a=$inst
    args+=("$a")
  done
  "${args[@]}" </dev/null >"$tmp/$tag.out" 2>"$tmp/$tag.err"
  echo $? >"$tmp/$tag.status"
  if [ ${#masks[@]} -gt 0 ]; then
    sed "${masks[@]}" "$tmp/$tag.out" >"$tmp/$tag.masked" && mv "$tmp/$tag.masked" "$tmp/$tag.out"
  fi
}
run "$file" qaplib "$@"
run "$tmp/converted.dat" converted "$@"
fail=0
for part in out err status; do
  if ! cmp -s "$tmp/qaplib.$part" "$tmp/converted.$part"; then
    echo "$part differs between $file and its converted form:"
    diff "$tmp/qaplib.$part" "$tmp/converted.$part" | head -5
    fail=1
  fi
done
[ -s "$tmp/qaplib.out" ] || { echo "no output"; fail=1; }
exit $fail
