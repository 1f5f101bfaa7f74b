#!/usr/bin/env bash
# live_report.sh PROGRAM ARGS... -- the start-up lines of a bound program
# must reach a reader of its output pipe while the program is still running,
# not only when it ends (output to a pipe is block-buffered unless the
# program flushes its reports).  Standard input is a pipe that stays open
# and empty, so qapcuts waits at its first pause instead of running through.
set -u
dir=$(mktemp -d) || exit 2
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in"
exec 3<>"$dir/in" # this shell holds the writing end: reads wait, never end
coproc RUN { exec "$@" <&3 2>/dev/null; }
pid=$RUN_PID
seen=0
while IFS= read -r -t 60 line <&"${RUN[0]}"; do
  case $line in
    " Gap-otimalidade Inicial:"*) seen=1; break ;;
  esac
done
alive=0
kill -0 "$pid" 2>/dev/null && alive=1
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ $seen = 0 ]; then
  echo "the start-up lines never arrived"; exit 1
fi
if [ $alive = 0 ]; then
  echo "the start-up lines arrived only when the program had ended"; exit 1
fi
echo "start-up lines seen while the program runs"
