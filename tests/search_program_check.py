#!/usr/bin/env python3
"""Whole runs of qapsearch, checked against what they claim.

usage: search_program_check.py BUILD_DIR SOURCE_DIR

- The same --seed and --threads give the same run (permutation, objective,
  moves) when --max-iter ends it; the results file has the documented keys,
  its objective is the cost of its permutation (recomputed here), the trace
  ends at the final best, the summary lines say the same.
- --target stops the run with status "target" and gap 0 to --optimum.
- --start starts from the file's assignment; a file listing the inverse is
  read as such.
- A four-index file, and a QAPLIB file of n = 230 (beyond the four-index
  limit), are searched.
Every run is limited by moves, never by time.
"""
import csv
import json
import os
import random
import subprocess
import sys
import tempfile

KEYS = ['program', 'instance', 'n', 'options', 'status', 'iterations', 'seconds', 'lower_bound', 'upper_bound',
        'gap_percent', 'permutation', 'permutation_objective', 'stop_reason', 'seconds_to_lower', 'seconds_to_upper',
        'message', 'version']
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print('FAIL: ' + what)


def qaplib(path):
    with open(path) as f:
        t = f.read().split()
    n = int(t[0])
    v = [int(x) for x in t[1:]]
    return n, [v[i * n:(i + 1) * n] for i in range(n)], [v[n * n + i * n:n * n + (i + 1) * n] for i in range(n)]


def cost(inst, perm):
    """sum_{i,k} A[i][k] B[p(i)][p(k)], p 1-based as the results file has it."""
    n, a, b = inst
    p = [x - 1 for x in perm]
    return sum(a[i][k] * b[p[i]][p[k]] for i in range(n) for k in range(n))


def run(prog, *args, tmp=None):
    results = os.path.join(tmp, 'r.json')
    trace = os.path.join(tmp, 't.csv')
    r = subprocess.run([prog, '--results', results, '--trace', trace] + list(args), stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=300)
    with open(results) as f:
        res = json.load(f)
    with open(trace) as f:
        rows = list(csv.DictReader(f))
    return r, res, rows


def summary(out, key):
    for line in out.splitlines():
        if line.startswith(key):
            return line[len(key):].strip()
    return None


def main():
    build, source = sys.argv[1], sys.argv[2]
    prog = os.path.join(build, 'programs', 'qapsearch')
    qdir = os.path.join(source, 'tests', 'data', 'qaplib')
    nug12 = os.path.join(qdir, 'nug12.dat')
    inst = qaplib(nug12)
    with tempfile.TemporaryDirectory() as tmp:
        runs = [run(prog, '--seed', '3', '--threads', '2', '--max-iter', '20000', nug12, tmp=tmp) for _ in range(2)]
        for r, res, rows in runs:
            check(r.returncode == 0, 'status %d' % r.returncode)
            check(list(res) == KEYS, 'keys %s' % list(res))
            check(res['status'] == 'limit' and res['iterations'] == 40000, 'status and moves %s %s' %
                  (res['status'], res['iterations']))
            check(res['options'] == {'max_iter': 20000, 'time_limit': None, 'seed': 3, 'threads': 2, 'target': None,
                                     'optimum': None, 'start': None}, 'options %s' % res['options'])
            check(res['lower_bound'] is None and res['gap_percent'] is None, 'no lower bound, no gap')
            check(cost(inst, res['permutation']) == res['permutation_objective'] == res['upper_bound'],
                  'objective of the permutation')
            check(summary(r.stdout, 'best objective:') == str(res['upper_bound']), 'summary objective')
            check(summary(r.stdout, 'permutation (location of each facility, 1-based):') ==
                  ' '.join(map(str, res['permutation'])), 'summary permutation')
            check(float(rows[-1]['upper_bound']) == res['upper_bound'] and rows[-1]['lower_bound'] == '-inf',
                  'last trace row')
            check(all(float(x['upper_bound']) >= res['upper_bound'] for x in rows), 'trace above the final best')
            check('stopped at the iteration limit (--max-iter 20000)' in r.stderr, 'limit named: ' + r.stderr)
        (_, one, _), (_, two, _) = runs
        check(one['permutation'] == two['permutation'], 'same seed, same permutation')

        r, res, _ = run(prog, '--target', '578', '--optimum', '578', '--max-iter', '1000000', nug12, tmp=tmp)
        check(res['status'] == 'target' and res['upper_bound'] == 578 and res['gap_percent'] == 0,
              'target: %s %s %s' % (res['status'], res['upper_bound'], res['gap_percent']))
        check(summary(r.stdout, 'gap to the optimum 578:') == '0.000 %', 'gap line')

        sln = os.path.join(qdir, 'nug12.sln')
        r, res, _ = run(prog, '--start', sln, '--max-iter', '1', nug12, tmp=tmp)
        check(res['upper_bound'] == 578 and res['options']['start'] == sln, 'start from the optimum')
        check('found after' in r.stdout and 'at move 0 of its thread' in r.stdout, 'found at the start')

        small = os.path.join(source, 'tests', 'data', 'qaplib_small.dat')
        r, res, _ = run(prog, '--start', os.path.join(source, 'tests', 'data', 'qaplib_small_inverse.sln'),
                        '--max-iter', '1', small, tmp=tmp)
        check(r.returncode == 0 and r.stdout.startswith('start: ') and 'its inverse' in r.stdout,
              'inverse start: ' + r.stdout[:200])

        r, res, _ = run(prog, '--target', '214', '--max-iter', '100000', os.path.join(source, 'data', 'nug08.dat'),
                        tmp=tmp)
        check(res['status'] == 'target' and res['upper_bound'] == 214, 'four-index file: %s' % res['upper_bound'])

        rnd = random.Random(230)
        n = 230
        big = os.path.join(tmp, 'big.dat')
        a = [[0 if i == k else rnd.randint(0, 9) for k in range(n)] for i in range(n)]
        b = [[0 if i == k else rnd.randint(0, 9) for k in range(n)] for i in range(n)]
        with open(big, 'w') as f:
            f.write('%d\n\n' % n)
            for m in (a, b):
                f.write('\n'.join(' '.join(map(str, row)) for row in m) + '\n\n')
        r, res, _ = run(prog, '--max-iter', '20', big, tmp=tmp)
        check(r.returncode == 0 and res['n'] == n and sorted(res['permutation']) == list(range(1, n + 1)),
              'n = 230: status %d' % r.returncode)
        check(cost((n, a, b), res['permutation']) == res['upper_bound'], 'n = 230: objective')
    if FAILURES:
        print('%d check(s) failed' % len(FAILURES))
        return 1
    print('all qapsearch runs as claimed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
