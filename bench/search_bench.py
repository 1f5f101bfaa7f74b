#!/usr/bin/env python3
"""The quality and speed of qapsearch on QAPLIB (a benchmark, not a test).

usage:
  search_bench.py quality [--set small|large] [--seeds 10] [--seconds S] [--jobs 4]
                          [--build build] [--qaplib DIR] [NAME...]
  search_bench.py threads [--seconds 10] [--threads 8] [NAME...]
  search_bench.py scipy   [--seeds 3] [--limit 60] [NAME...]

quality  runs qapsearch with seeds 1..SEEDS, one thread, --target and
         --optimum set to the value of values.tsv, until the target or S
         seconds (default 10 for the small set, 60 for the large one), --jobs
         runs at a time, and prints per instance the mean and best gap to the
         value, how many seeds reached it and the mean seconds they took.
         small: every instance with a proven optimum and n <= 30; large: the
         larger instances (tai-a, tai-b, sko, wil, tho, tai256c, esc, ste,
         lipa of n > 30).  A row is printed as each instance completes, then
         the table in order and the summary against the targets.
threads  runs 1 and --threads threads for the same seconds, one run at a
         time, and prints the moves per second of both and their ratio.
scipy    in one process: scipy.optimize.quadratic_assignment with 'faq' and
         '2opt' (rng 1), then lapqap.quadratic_assignment (the same engine as
         qapsearch) with time_limit set to each of scipy's run times, and
         with target one below scipy's best answer (limit --limit seconds):
         the gaps side by side and the seconds our search needs to beat
         scipy's best (to equal it, marked =, when it is the best known
         value already), the mean over --seeds seeds.  Run it with
         OPENBLAS_NUM_THREADS=1 so that both sides use one core (with
         OpenBLAS's threads on a loaded machine the times of faq vary
         tenfold from run to run).
"""
import argparse
import concurrent.futures
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

LARGE = (['tai35a', 'tai40a', 'tai50a', 'tai60a', 'tai80a', 'tai100a',
          'tai35b', 'tai40b', 'tai50b', 'tai60b', 'tai80b', 'tai100b', 'tai150b',
          'sko42', 'sko49', 'sko56', 'sko64', 'sko72', 'sko81', 'sko90',
          'sko100a', 'sko100b', 'sko100c', 'sko100d', 'sko100e', 'sko100f',
          'wil50', 'wil100', 'tho40', 'tho150', 'tai256c',
          'esc32a', 'esc32b', 'esc32c', 'esc32d', 'esc32e', 'esc32g', 'esc32h', 'esc64a', 'esc128',
          'ste36a', 'ste36b', 'ste36c'] +
         ['lipa%d%s' % (n, k) for n in (40, 50, 60, 70, 80, 90) for k in 'ab'])


def values(qaplib):
    v = {}
    with open(os.path.join(qaplib, 'values.tsv')) as f:
        next(f)
        for line in f:
            name, n, value, status = line.split()
            v[name] = (int(n), int(value), status)
    return v


def family(name):
    if name.startswith('tai') and name.endswith('a'):
        return 'tai-a'
    if name.startswith('tai') and name.endswith('b'):
        return 'tai-b'
    for f in ('sko', 'wil', 'tho', 'ste', 'esc', 'lipa', 'tai'):
        if name.startswith(f):
            return f
    return name.rstrip('0123456789abcdefghij')


def one_run(prog, path, value, seed, seconds, threads=1, target=True):
    with tempfile.TemporaryDirectory() as tmp:
        res = os.path.join(tmp, 'r.json')
        cmd = [prog, '--seed', str(seed), '--threads', str(threads), '--time-limit', str(seconds),
               '--optimum', str(value), '--results', res]
        if target:
            cmd += ['--target', str(value)]
        subprocess.run(cmd + [path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        with open(res) as f:
            return json.load(f)


def gap(x, value):
    return (x - value) * 100.0 / abs(value) if value else (0.0 if x == value else float('inf'))


def quality(args):
    vals = values(args.qaplib)
    if args.names:
        names = args.names
    elif args.set == 'small':
        names = sorted(k for k, (n, _, s) in vals.items() if s == 'optimal' and n <= 30)
    else:
        names = LARGE
    seconds = args.seconds or (10 if args.set == 'small' else 60)
    prog = os.path.join(args.build, 'programs', 'qapsearch')
    print('qapsearch, one thread, seeds 1..%d, target the value of values.tsv, at most %g s; %d runs at a time'
          % (args.seeds, seconds, args.jobs), flush=True)
    header = '| instance | n | value | mean gap % | best gap % | reached | mean s to reach | mean s of a run |'
    print(header + '\n|---|---|---|---|---|---|---|---|', flush=True)
    rows = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = {name: [pool.submit(one_run, prog, os.path.join(args.qaplib, name + '.dat'), vals[name][1], s,
                                   seconds) for s in range(1, args.seeds + 1)] for name in names}
        pending = dict(jobs)
        while pending:
            for name in list(pending):
                if all(j.done() for j in pending[name]):
                    rs = [j.result() for j in pending.pop(name)]
                    n, value, _ = vals[name]
                    gaps = [gap(r['upper_bound'], value) for r in rs]
                    hit = [r['seconds'] for r in rs if r['status'] == 'target']
                    row = (name, n, value, statistics.mean(gaps), min(gaps), len(hit),
                           statistics.mean(hit) if hit else None, statistics.mean(r['seconds'] for r in rs))
                    rows[name] = row
                    print(fmt_row(row, args.seeds), flush=True)
            time.sleep(0.2)
    print('\nIn order:\n\n' + header + '\n|---|---|---|---|---|---|---|---|')
    for name in names:
        print(fmt_row(rows[name], args.seeds))
    summary(rows, names, args.seeds, args.set, seconds)


def fmt_row(r, seeds):
    name, n, value, mean, best, hits, reach, run = r
    return '| %s | %d | %d | %.3f | %.3f | %d/%d | %s | %.2f |' % (
        name, n, value, mean, best, hits, seeds, '%.2f' % reach if reach is not None else '-', run)


def summary(rows, names, seeds, which, seconds):
    print()
    if which == 'small':
        ok = [n for n in names if rows[n][5] >= seeds - 1]
        print('reached the optimum in at least %d of %d seeds within %g s: %d of %d instances'
              % (seeds - 1, seeds, seconds, len(ok), len(names)))
        missed = [n for n in names if n not in ok]
        if missed:
            print('not: ' + ', '.join('%s (%d/%d)' % (n, rows[n][5], seeds) for n in missed))
        return
    fams = {}
    for n in names:
        fams.setdefault(family(n), []).append(n)
    print('| family | instances | mean of the mean gaps % | largest mean gap % | target |')
    print('|---|---|---|---|---|')
    for f, ns in sorted(fams.items()):
        means = [rows[n][3] for n in ns]
        target = {'tai-a': '<= 1.0 %', 'sko': '<= 0.1 %', 'wil': '<= 0.1 %', 'tho': '<= 0.1 %',
                  'ste': '<= 0.1 %', 'tai-b': '<= 0.1 % (n <= 100)'}.get(f, '')
        print('| %s | %d | %.3f | %.3f (%s) | %s |' % (f, len(ns), statistics.mean(means), max(means),
                                                       ns[means.index(max(means))], target))


def threads(args):
    vals = values(args.qaplib)
    names = args.names or ['nug30', 'tai50a', 'sko100a', 'tai256c']
    prog = os.path.join(args.build, 'programs', 'qapsearch')
    print('moves per second, %g s runs without a target, one at a time (load average %.1f)'
          % (args.seconds, os.getloadavg()[0]))
    print('| instance | n | 1 thread | %d threads | ratio |\n|---|---|---|---|---|' % args.threads)
    for name in names:
        path = os.path.join(args.qaplib, name + '.dat')
        r1 = one_run(prog, path, vals[name][1], 1, args.seconds, 1, target=False)
        rk = one_run(prog, path, vals[name][1], 1, args.seconds, args.threads, target=False)
        a, b = r1['iterations'] / r1['seconds'], rk['iterations'] / rk['seconds']
        print('| %s | %d | %.0f | %.0f | %.2f |' % (name, vals[name][0], a, b, b / a), flush=True)


def scipy_side(args):
    import numpy as np
    import scipy.optimize as so
    sys.path.insert(0, os.path.join(args.build, 'python'))
    import lapqap
    vals = values(args.qaplib)
    names = args.names or LARGE

    def load(name):
        with open(os.path.join(args.qaplib, name + '.dat')) as f:
            t = f.read().split()
        n = int(t[0])
        v = np.array(t[1:], dtype=np.int64)
        return v[:n * n].reshape(n, n), v[n * n:].reshape(n, n)

    print('scipy %s (rng 1) against lapqap.quadratic_assignment (seeds 1..%d) in one process, '
          'OPENBLAS_NUM_THREADS=%s, load average %.1f' % (__import__('scipy').__version__, args.seeds,
                                                          os.environ.get('OPENBLAS_NUM_THREADS', 'unset'),
                                                          os.getloadavg()[0]))
    print('| instance | n | faq gap % | faq s | ours at faq s | 2opt gap % | 2opt s | ours at 2opt s | '
          'ours s to beat scipy\'s best |\n|---|---|---|---|---|---|---|---|---|', flush=True)
    for name in names:
        A, B = load(name)
        value = vals[name][1]
        out = {}
        for m in ('faq', '2opt'):
            t0 = time.perf_counter()
            r = so.quadratic_assignment(A, B, method=m, options={'rng': 1})
            out[m] = (float(r.fun), time.perf_counter() - t0)
        ours = {}
        for m in ('faq', '2opt'):
            gs = []
            for s in range(1, args.seeds + 1):
                r = lapqap.quadratic_assignment(A, B, options={'rng': s, 'maxiter': 10**15,
                                                               'time_limit': max(out[m][1], 1e-3)})
                gs.append(gap(float(r.fun), value))
            ours[m] = statistics.mean(gs)
        best = min(out['faq'][0], out['2opt'][0])
        # Better than scipy's best; or as good, when that is the best known value already.
        goal = best - 1 if best > value else best
        beat = []
        for s in range(1, args.seeds + 1):
            t0 = time.perf_counter()
            r = lapqap.quadratic_assignment(A, B, options={'rng': s, 'maxiter': 10**15, 'target': goal,
                                                           'time_limit': args.limit})
            t = time.perf_counter() - t0
            beat.append(t if r.fun <= goal else None)
        got = [t for t in beat if t is not None]
        print('| %s | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %s |' % (
            name, len(A), gap(out['faq'][0], value), out['faq'][1], ours['faq'], gap(out['2opt'][0], value),
            out['2opt'][1], ours['2opt'],
            ('=' if goal == best else '') + ('%.4f' % statistics.mean(got)) +
            ('' if len(got) == len(beat) else ' (%d/%d)' % (len(got), len(beat)))
            if got else 'not within %g s' % args.limit), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('mode', choices=['quality', 'threads', 'scipy'])
    p.add_argument('names', nargs='*')
    p.add_argument('--set', choices=['small', 'large'], default='large')
    p.add_argument('--seeds', type=int, default=None)
    p.add_argument('--seconds', type=float, default=None)
    p.add_argument('--jobs', type=int, default=4)
    p.add_argument('--threads', type=int, default=8)
    p.add_argument('--limit', type=float, default=60)
    p.add_argument('--build', default=os.path.join(ROOT, 'build'))
    p.add_argument('--qaplib', default=os.path.join(ROOT, '..', 'shared', 'qaplib'))
    args = p.parse_intermixed_args()
    if not os.path.isdir(args.qaplib):
        args.qaplib = '/work/shared/qaplib' if os.path.isdir('/work/shared/qaplib') else args.qaplib
    if args.mode == 'quality':
        args.seeds = args.seeds or 10
        quality(args)
    elif args.mode == 'threads':
        args.seconds = args.seconds or 10
        threads(args)
    else:
        args.seeds = args.seeds or 3
        scipy_side(args)


if __name__ == '__main__':
    main()
