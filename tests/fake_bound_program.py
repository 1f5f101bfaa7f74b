#!/usr/bin/env python3
"""A stand-in for a bound program that writes --results and --trace files
(qapdnn, qapglb, qapsearch, qapsolve), for the sweep test: linked under
those names, it prints a few report lines, writes a trace row for each and
a results object at the end, with values the test can recompute:

  row k (k = 0..3): iteration 10k, lower bound 100 + 10k, upper 300 - 20k
  results: the last row's bounds, the permutation n, n-1, ..., 1, whose
           objective is given as the last upper bound
  as qapsearch (assignments only): no lower bound, an empty trace cell and
           "lower_bound": null
  as qapsolve (branch and bound): "global_lower_bound" 240, the upper
           bound, and the status optimal (at a limit: 130 and limit)

An instance file whose name holds 'broken' gets a results file that is not
JSON, one holding a token that is not a number a status 'error' and exit 2,
one whose name holds 'stubborn' makes it ignore SIGTERM and sleep, and one
whose name holds 'slow' makes it run until its --time-limit has passed
(however fast the machine) before its last row, then end as a program
stopped by its limit does: status 'limit' and a line on standard error.
"""
import json
import os
import signal
import sys
import time


def main(argv):
    name = os.path.basename(sys.argv[0])
    if '--help' in argv:
        print('usage: %s [--time-limit SECONDS] [--results FILE] [--trace FILE] INSTANCE' % name)
        return 0
    opts, rest = {}, []
    i = 0
    while i < len(argv):
        if argv[i] in ('--time-limit', '--results', '--trace'):
            opts[argv[i]] = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    path = rest[0]
    if 'stubborn' in os.path.basename(path):
        # A program that ignores SIGTERM and runs on: only SIGKILL ends it.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        print('%s: running on' % name, flush=True)
        time.sleep(120)
        return 0
    start = time.monotonic()
    # The options hold the BLAS threads the sweep gave the program.
    results = dict(program=name, instance=path, n=1, options={'time_limit': opts.get('--time-limit'),
                                                              'blas_threads': os.environ.get('OPENBLAS_NUM_THREADS')},
                   status='error', iterations=0, seconds=0.0, lower_bound=None, upper_bound=None,
                   gap_percent=None, permutation=None, permutation_objective=None)
    try:
        with open(path, 'rb') as f:
            tokens = f.read(1 << 22).split()
        n = int(tokens[0])
        for t in tokens:
            float(t)
    except (OSError, ValueError, IndexError):
        sys.stderr.write('%s: %s: not an instance file\n' % (name, path))
        if '--results' in opts:
            with open(opts['--results'], 'w') as f:
                json.dump(results, f)
        return 2
    trace = open(opts['--trace'], 'w') if '--trace' in opts else None
    if trace:
        trace.write('iteration,seconds,lower_bound,upper_bound\n')
    slow = 'slow' in os.path.basename(path)
    for k in range(4):
        time.sleep(0.03)
        if slow and k == 3:
            # Waits out the limit (or two minutes without one): this run
            # cannot end by itself before the limit on any machine.
            limit = float(opts.get('--time-limit', 120))
            while time.monotonic() - start < limit:
                time.sleep(0.02)
        lb, ub = 100 + 10 * k, 300 - 20 * k
        t = time.monotonic() - start
        print('%s iteration %d: lower %d upper %d' % (name, 10 * k, lb, ub), flush=True)
        if trace:
            trace.write('%d,%.6f,%s,%d\n' % (10 * k, t, '' if name == 'qapsearch' else lb, ub))
            trace.flush()
    if trace:
        trace.close()
    if slow:
        sys.stderr.write('%s: stopped at the time limit (--time-limit %s s) after 30 iterations\n'
                         % (name, opts.get('--time-limit')))
    results.update(n=n, status='limit' if slow else 'converged', iterations=30, seconds=time.monotonic() - start, lower_bound=130.0,
                   upper_bound=240.0, gap_percent=(240 - 130) * 100 / 240.0,
                   permutation=list(range(n, 0, -1)), permutation_objective=240.0)
    if name == 'qapsearch':
        results.update(lower_bound=None, gap_percent=None)
    if name == 'qapsolve':
        results.update(status='limit' if slow else 'optimal', global_lower_bound=130.0 if slow else 240.0)
    if '--results' in opts:
        with open(opts['--results'], 'w') as f:
            f.write('{"program": ' if 'broken' in os.path.basename(path) else json.dumps(results))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
