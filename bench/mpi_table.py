#!/usr/bin/env python3
"""mpi_table.py -- qapsolve under mpirun against the threaded run, side by side.

usage: bench/mpi_table.py [--build DIR] [--qaplib DIR] [--counts 1,2,4,8] [--budget S]
                          [--logs DIR] [--out FILE.md] NAME...

For every instance (from --upper OPT+1, as published proofs are run) and
every count P: the threaded run with P threads, then the MPI run with P
ranks of one thread each (mpirun --bind-to none, as the threads are not
bound either), one after the other so that both meet the same load.  Per
row: the seconds of both runs (their results: from the instance read to
the end) and their ratio, the wall time of the whole mpirun command (its
start-up included), CPU seconds, nodes, the idle
share of the ranks' seconds, pieces of work, rank 0's messages per second
and its time per message (from the run's "mpi:" line).  The MPI runs'
task logs (--task-log: one row per piece handed back) go to --logs, for
bench/mpi_sim.py.  Rows are appended to --out as each pair ends.
"""
import argparse
import json
import os
import re
import resource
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
        if len(w) >= 4 and w[2].lstrip('-').isdigit() and w[3] == 'optimal':
            out[w[0]] = int(w[2])
    return out


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.monotonic()
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    wall = time.monotonic() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return p, wall, cpu


def solve(a, inst, upper, p, mpi, log):
    with tempfile.TemporaryDirectory() as tmp:
        res = os.path.join(tmp, 'r.json')
        cmd = [os.path.join(a.build, 'programs', 'qapsolve'), '--report', '600', '--upper', str(upper),
               '--results', res]
        if mpi:
            launcher = ['mpirun', '--oversubscribe', '--bind-to', 'none', '-np', str(p)]
            if os.geteuid() == 0:
                launcher.append('--allow-run-as-root')
            cmd = launcher + cmd + ['--threads', '1', '--budget', str(a.budget), '--task-log', log]
        else:
            cmd += ['--threads', str(p)]
        done, wall, cpu = timed(cmd + [inst])
        if done.returncode != 0 or not os.path.exists(res):
            return dict(error=(done.stderr.strip().split('\n') or ['?'])[-1], wall=wall, cpu=cpu)
        r = json.load(open(res))
        r.update(wall=wall, cpu=cpu)
        line = re.search(r'^mpi: .*$', done.stdout, re.M)
        if line:
            t = line.group(0)
            r['idle'] = float(re.search(r'idle ([\d.]+) %', t).group(1))
            r['pieces'] = int(re.search(r'(\d+) pieces', t).group(1))
            r['msgs'] = float(re.search(r'\((\d+) per second\)', t).group(1))
            r['us_msg'] = float(re.search(r'\(([\d.]+) us per message\)', t).group(1))
            r['loop_s'] = float(re.search(r'busy ([\d.]+) s in its loop', t).group(1))
            r['msg_count'] = int(re.search(r'received (\d+) messages', t).group(1))
        return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
    ap.add_argument('--qaplib', default=os.path.join(os.path.dirname(ROOT), 'shared', 'qaplib'))
    ap.add_argument('--counts', default='1,2,4,8')
    ap.add_argument('--budget', type=float, default=2.0)
    ap.add_argument('--logs', default=os.path.join(HERE, 'results', 'mpi_logs'))
    ap.add_argument('--out', default=None)
    ap.add_argument('names', nargs='+')
    a = ap.parse_args()
    os.makedirs(a.logs, exist_ok=True)
    opt = values(a.qaplib)
    head = ('| instance | P | threads: s | MPI: s | MPI / threads | mpirun wall s | CPU s threads / MPI | '
            'nodes threads / MPI | idle % of rank-s | pieces | rank 0 msgs/s | rank 0 us/msg |\n'
            '|---|---|---|---|---|---|---|---|---|---|---|---|\n')
    out = open(a.out, 'a') if a.out else sys.stdout
    if not a.out or os.path.getsize(a.out) == 0:
        out.write(head)
        out.flush()
    for name in a.names:
        inst = os.path.join(a.qaplib, name + '.dat')
        upper = opt[name] + 1
        for p in [int(x) for x in a.counts.split(',')]:
            log = os.path.join(a.logs, '%s_P%d_B%g.csv' % (name, p, a.budget))
            t = solve(a, inst, upper, p, False, None)
            m = solve(a, inst, upper, p, True, log)
            bad = [r for r in (t, m) if 'error' in r or r['status'] != 'optimal' or r['upper_bound'] != opt[name]]
            if bad:
                out.write('| %s | %d | %s |\n' % (name, p, 'error: %s' % (bad[0].get('error') or bad[0]['status'])))
                out.flush()
                continue
            out.write('| %s | %d | %.2f | %.2f | %.2f | %.2f | %.0f / %.0f | %d / %d | %.1f | %d | %.0f | %.0f |\n'
                      % (name, p, t['seconds'], m['seconds'], m['seconds'] / t['seconds'], m['wall'], t['cpu'],
                         m['cpu'], t['nodes'], m['nodes'], m['idle'], m['pieces'], m['msgs'], m['us_msg']))
            out.flush()
            with open(log) as f:
                rows = [l.split(',') for l in f.read().split('\n')[1:] if l]
            moved = sum(int(r[5]) + int(r[8]) for r in rows)
            runs = os.path.join(a.logs, 'runs.csv')
            new = not os.path.exists(runs)
            with open(runs, 'a') as f:
                if new:
                    f.write('instance,ranks,budget,seconds,threads_seconds,loop_seconds,messages,pieces,nodes_moved,'
                            'idle_percent\n')
                f.write('%s,%d,%g,%.3f,%.3f,%.4f,%d,%d,%d,%.2f\n' % (name, p, a.budget, m['seconds'], t['seconds'],
                                                                  m['loop_s'], m['msg_count'], m['pieces'], moved,
                                                                  m['idle']))


if __name__ == '__main__':
    main()
