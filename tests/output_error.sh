#!/usr/bin/env bash
# output_error.sh -- a program whose standard output cannot be written says
# so and fails: run with standard output on /dev/full and then closed, it
# must end with status 3 and one line on standard error naming the problem.
#
#   output_error.sh [--stdin FILE] -- PROGRAM ARGS...
set -u
stdin=/dev/null
if [ "$1" = --stdin ]; then stdin=$2; shift 2; fi
shift
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
fail=0
for where in full closed; do
  if [ $where = full ]; then
    timeout 120 "$@" <"$stdin" >/dev/full 2>"$tmp/err"
  else
    timeout 120 "$@" <"$stdin" >&- 2>"$tmp/err"
  fi
  got=$?
  if [ $got != 3 ]; then
    echo "stdout $where: exit status $got, expected 3"; fail=1
  fi
  if [ "$(grep -c 'cannot write the standard output' "$tmp/err")" != 1 ] || [ "$(wc -l <"$tmp/err")" != 1 ]; then
    echo "stdout $where: standard error should be one line naming the failed write:"; cat "$tmp/err"; fail=1
  fi
done
exit $fail
