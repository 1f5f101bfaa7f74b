#!/usr/bin/env bash
# solve_threads.sh -- qapsolve's nodes per second at several thread counts,
# the runs interleaved (every repetition runs each binary at each thread
# count in turn) so that the load of other processes on the machine falls
# on all of them alike.  A node limit gives comparable work; the measure is
# the nodes per second qapsolve prints.
#
#   bench/solve_threads.sh [-r REPS] [-n NODES] [-t "1 2 4 8"] INSTANCE... -- QAPSOLVE...
#
# Prints one row per binary, instance and thread count: the least, median
# and largest nodes per second over the repetitions, the speed-up over one
# thread of the same binary (medians; least over least), and the median
# CPU time (user + system) per node, which the other processes' load
# affects little: equal CPU time per node at 1 and 8 threads means the
# program itself scales.  Also the machine's load average before and after.
set -euo pipefail
reps=5 nodes=200000 threads="1 2 4 8"
while getopts "r:n:t:" opt; do
  case $opt in
    r) reps=$OPTARG ;;
    n) nodes=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) echo "usage: $0 [-r REPS] [-n NODES] [-t THREADS] INSTANCE... -- QAPSOLVE..." >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
instances=() bins=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do instances+=("$1"); shift; done
[ $# -gt 0 ] && shift
bins=("$@")
if [ ${#instances[@]} -eq 0 ] || [ ${#bins[@]} -eq 0 ]; then
  echo "usage: $0 [-r REPS] [-n NODES] [-t THREADS] INSTANCE... -- QAPSOLVE..." >&2
  exit 2
fi

out=$(mktemp) cpu=$(mktemp)
trap 'rm -f "$out" "$cpu"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= reps; r++)); do
  for inst in "${instances[@]}"; do
    for t in $threads; do
      for b in "${!bins[@]}"; do
        line=$(/usr/bin/time -f "cpu %U %S" -o "$cpu" "${bins[$b]}" --threads "$t" --node-limit "$nodes" "$inst" \
               2>/dev/null | grep "evaluated in" || true)
        count=$(echo "$line" | sed -n 's/^nodes: \([0-9]*\) evaluated.*/\1/p')
        rate=$(echo "$line" | sed -n 's/.*evaluated in .* (\([0-9]*\) per second.*/\1/p')
        us=$(awk -v n="${count:-0}" '/^cpu/ { printf "%.1f", (n > 0 ? ($2 + $3) / n * 1e6 : 0) }' "$cpu")
        echo "$b $(basename "$inst" .dat) $t ${rate:-0} ${us:-0}" >> "$out"
      done
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for b in "${!bins[@]}"; do echo "binary $b: ${bins[$b]}"; done
printf "%-6s %-8s %7s %10s %10s %10s %12s %12s %12s\n" binary instance threads least median largest "speed-up med" \
       "speed-up min" "cpu us/node"
# Nodes per second sorted within each key; the CPU time per node (user +
# system over the nodes evaluated) as its median.
sort -k1,1n -k2,2 -k3,3n -k4,4n "$out" | awk '
  { key = $1 " " $2 " " $3; v[key, ++n[key]] = $4; u[key, n[key]] = $5
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key } }
  END {
    for (q = 1; q <= keys; q++) {
      key = order[q]; c = n[key];
      lo = v[key, 1]; hi = v[key, c];
      med = (c % 2) ? v[key, (c + 1) / 2] : (v[key, c / 2] + v[key, c / 2 + 1]) / 2;
      for (i = 1; i <= c; i++) w[i] = u[key, i];
      for (i = 2; i <= c; i++) for (j = i; j > 1 && w[j - 1] > w[j]; j--) { x = w[j]; w[j] = w[j - 1]; w[j - 1] = x }
      umed = (c % 2) ? w[(c + 1) / 2] : (w[c / 2] + w[c / 2 + 1]) / 2;
      split(key, f, " ");
      if (f[3] == 1) { base_med[f[1] " " f[2]] = med; base_lo[f[1] " " f[2]] = lo }
      bm = base_med[f[1] " " f[2]]; bl = base_lo[f[1] " " f[2]];
      printf "%-6s %-8s %7s %10d %10d %10d %12.2f %12.2f %12.1f\n", f[1], f[2], f[3], lo, med, hi,
             bm ? med / bm : 0, bl ? lo / bl : 0, umed;
    }
  }'
