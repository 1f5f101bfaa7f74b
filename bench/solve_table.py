#!/usr/bin/env python3
"""solve_table.py -- proofs of QAPLIB instances by qapsolve, as a table.

usage: bench/solve_table.py [--build DIR] [--qaplib DIR] [--threads 1,8] [--limit SECONDS]
                            [--start upper|own|both] [--out FILE.md] NAME...

For every instance, thread count and start (from --upper OPT+1, the way
published proofs are run, and from the program's own incumbent), one run of
qapsolve: the optimum found, nodes, nodes by bound kind, CPU and wall
seconds, speed-up against the first thread count, peak memory.  Rows are
appended to --out (Markdown) as each run ends, so a long benchmark can be
read (and committed) while it goes on.  The optima come from values.tsv of
the QAPLIB folder; a run whose value differs from a proven optimum is
marked WRONG.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def values(qaplib):
    out = {}
    for line in open(os.path.join(qaplib, 'values.tsv')):
        w = line.split()
        if len(w) >= 4 and w[2].lstrip('-').isdigit():
            out[w[0]] = (int(w[2]), w[3])
    return out


def run(build, inst, threads, upper, limit):
    with tempfile.TemporaryDirectory() as tmp:
        res = os.path.join(tmp, 'r.json')
        cmd = [os.path.join(build, 'programs', 'qapsolve'), '--threads', str(threads), '--report', '60',
               '--results', res]
        if upper is not None:
            cmd += ['--upper', str(upper)]
        if limit:
            cmd += ['--time-limit', str(limit)]
        t = time.monotonic()
        with open(os.path.join(tmp, 'out'), 'w') as o, open(os.path.join(tmp, 'err'), 'w+') as e:
            p = subprocess.Popen(cmd + [inst], stdin=subprocess.DEVNULL, stdout=o, stderr=e)
            _, status, ru = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            e.seek(0)
            p.stderr = e.read()
        wall = time.monotonic() - t
        cpu = ru.ru_utime + ru.ru_stime
        if p.returncode != 0 or not os.path.exists(res):
            return dict(error=(p.stderr.strip().split('\n') or ['?'])[-1], wall=wall, cpu=cpu)
        r = json.load(open(res))
        r.update(wall=wall, cpu=cpu, peak_mb=ru.ru_maxrss / 1024.0)
        return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
    ap.add_argument('--qaplib', default=os.path.join(os.path.dirname(ROOT), 'shared', 'qaplib'))
    ap.add_argument('--threads', default='1,%d' % len(os.sched_getaffinity(0)))
    ap.add_argument('--limit', type=float, default=0)
    ap.add_argument('--start', choices=['upper', 'own', 'both'], default='both')
    ap.add_argument('--out', default=None)
    ap.add_argument('names', nargs='+')
    a = ap.parse_args()
    vals = values(a.qaplib)
    threads = [int(t) for t in a.threads.split(',')]
    head = ('| instance | n | start | threads | status | value | optimum | nodes | by bound | CPU s | wall s | '
            'speed-up | peak MB |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n')
    out = open(a.out, 'a') if a.out else sys.stdout
    if not a.out or os.path.getsize(a.out) == 0:
        out.write(head)
        out.flush()
    starts = ['upper', 'own'] if a.start == 'both' else [a.start]
    for name in a.names:
        inst = os.path.join(a.qaplib, name + '.dat')
        opt, kind = vals.get(name, (None, ''))
        for start in starts:
            first_wall = None
            for t in threads:
                upper = opt + 1 if start == 'upper' and opt is not None else None
                r = run(a.build, inst, t, upper, a.limit)
                if 'error' in r:
                    out.write('| %s | | %s | %d | error: %s | | | | | %.1f | %.1f | | |\n'
                              % (name, start, t, r['error'][:60], r['cpu'], r['wall']))
                    out.flush()
                    continue
                value = r['upper_bound']
                mark = ''
                if r['status'] == 'optimal' and kind == 'optimal' and value != opt:
                    mark = ' WRONG'
                first_wall = first_wall or r['wall']
                bounds = ' '.join('%s %d' % kv for kv in sorted(r.get('bounds', {}).items()))
                out.write('| %s | %d | %s | %d | %s%s | %s | %s | %d | %s | %.1f | %.1f | %.2f | %.0f |\n'
                          % (name, r['n'], start, t, r['status'], mark, value, opt, r['nodes'], bounds, r['cpu'],
                             r['wall'], first_wall / r['wall'] if r['wall'] > 0 else 0, r['peak_mb']))
                out.flush()


if __name__ == '__main__':
    main()
