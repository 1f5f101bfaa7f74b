#!/usr/bin/env bash
# check_run.sh -- runs one program and checks what it did.
#
#   check_run.sh [--stdin FILE] [--status N] [--stdout GOLDEN] [--stdout-empty]
#                [--mask SED-EXPR] [--stderr-has TEXT] [--stderr-lines N]
#                [--timeout SECONDS] -- PROGRAM ARGS...
#
# --stdout compares standard output byte for byte with GOLDEN, after
# applying the sed expression of --mask to both (for fields such as times).
# With UPDATE_GOLDEN=1 in the environment the golden file is written instead.
# --stderr-has may be given more than once: standard error must hold each.
set -u
stdin=/dev/null status=0 golden= empty=0 mask= lines= limit=600
has=()
while [ $# -gt 0 ]; do
  case $1 in
    --stdin) stdin=$2; shift 2 ;;
    --status) status=$2; shift 2 ;;
    --stdout) golden=$2; shift 2 ;;
    --stdout-empty) empty=1; shift ;;
    --mask) mask=$2; shift 2 ;;
    --stderr-has) has+=("$2"); shift 2 ;;
    --stderr-lines) lines=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "check_run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
timeout "$limit" "$@" <"$stdin" >"$tmp/out" 2>"$tmp/err"
got=$?
fail=0
if [ "$got" != "$status" ]; then
  echo "exit status $got, expected $status"; fail=1
fi
if [ -n "$golden" ]; then
  if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
    cp "$tmp/out" "$golden"
  fi
  if [ -n "$mask" ]; then
    sed -e "$mask" "$tmp/out" >"$tmp/out.m"; sed -e "$mask" "$golden" >"$tmp/gold.m"
  else
    cp "$tmp/out" "$tmp/out.m"; cp "$golden" "$tmp/gold.m"
  fi
  if ! cmp -s "$tmp/out.m" "$tmp/gold.m"; then
    echo "standard output differs from $golden:"; diff "$tmp/gold.m" "$tmp/out.m" | head -20; fail=1
  fi
fi
if [ "$empty" = 1 ] && [ -s "$tmp/out" ]; then
  echo "standard output is not empty:"; head -5 "$tmp/out"; fail=1
fi
for text in "${has[@]}"; do
  if ! grep -qF -- "$text" "$tmp/err"; then
    echo "standard error lacks '$text'"; fail=1
  fi
done
if [ -n "$lines" ] && [ "$(wc -l <"$tmp/err")" != "$lines" ]; then
  echo "standard error has $(wc -l <"$tmp/err") lines, expected $lines"; fail=1
fi
if [ $fail = 1 ]; then
  echo "--- standard error:"; head -5 "$tmp/err"
fi
exit $fail
