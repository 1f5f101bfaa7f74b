#!/usr/bin/env python3
"""mpi_check.py BUILD_DIR -- qapsolve under mpirun (3 ranks on this machine).

- The optimum of QAPLIB instances with n <= 15 (tests/data/qaplib) and of
  seeded random instances checked by enumeration (both instance forms):
  status optimal, the optimum, a permutation that costs it, the results
  keys of a threaded run.
- A run killed by SIGKILL of one rank (rank 0, then another) after its
  first checkpoint: resumed under MPI, and with threads, it proves the
  same optimum; a threaded run's checkpoint resumed under MPI too.
- A node limit ends every rank's piece with status limit and a valid
  lower bound; its checkpoint resumes to the optimum.
- A bad command line: the message once (rank 0 speaks for all), status 2.
Skipped (status 77) without mpirun or when qapsolve was built without MPI.
"""
import itertools
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data', 'qaplib')
BUILD = None
RANKS = '3'


def prog():
    return os.path.join(BUILD, 'programs', 'qapsolve')


def mpirun():
    cmd = ['mpirun', '--oversubscribe', '-np', RANKS]
    if os.geteuid() == 0:
        cmd.append('--allow-run-as-root')
    return cmd


def run(args, mpi=True, timeout=300):
    cmd = (mpirun() if mpi else []) + [prog()] + args
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)


def text(path):
    with open(path) as f:
        return f.read()


def optimum(name):
    return int(text(os.path.join(DATA, name + '.sln')).split()[1])


def read_instance(path):
    """Either form as a cost function of a 0-based permutation."""
    t = text(path).split()
    n = int(t[0])
    v = [float(x) for x in t[1:]]
    if len(v) == 2 * n * n:
        a = [v[i * n:(i + 1) * n] for i in range(n)]
        b = [v[n * n + i * n:n * n + (i + 1) * n] for i in range(n)]
        return n, lambda p: sum(a[i][k] * b[p[i]][p[k]] for i in range(n) for k in range(n))
    lin, q = v[:n * n], v[n * n:]
    return n, lambda p: (sum(lin[i * n + p[i]] for i in range(n)) +
                         sum(q[((i * n + p[i]) * n + k) * n + p[k]] for i in range(n) for k in range(n) if i != k))


def brute(path):
    n, cost = read_instance(path)
    return int(min(cost(p) for p in itertools.permutations(range(n))))


def write_flow_distance(path, n, seed, low, high, symmetric):
    rnd = random.Random(seed)
    m = [[[rnd.randint(low, high) for _ in range(n)] for _ in range(n)] for _ in range(2)]
    if symmetric:
        for x in m:
            for i in range(n):
                for k in range(i):
                    x[i][k] = x[k][i]
    with open(path, 'w') as f:
        f.write('%d\n' % n)
        for x in m:
            f.write('\n'.join(' '.join(map(str, r)) for r in x) + '\n')


def rank_pids(mpirun_pid):
    """{rank: pid} of mpirun's children, from their environment."""
    out = {}
    for d in os.listdir('/proc'):
        if not d.isdigit():
            continue
        try:
            ppid = int(text('/proc/%s/stat' % d).rsplit(')', 1)[1].split()[1])
            if ppid != mpirun_pid:
                continue
            with open('/proc/%s/environ' % d, 'rb') as f:
                env = f.read().split(b'\0')
        except (OSError, IndexError, ValueError):
            continue
        for e in env:
            if e.startswith(b'OMPI_COMM_WORLD_RANK='):
                out[int(e.split(b'=')[1])] = int(d)
    return out


class Tmp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='mpi_check.')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def solved(self, args, value, key, mpi=True):
        res = self.path('r.json')
        done = run(['--threads', '2', '--results', res] + args, mpi)
        self.assertEqual(done.returncode, 0, (key, done.stderr))
        r = json.loads(text(res))
        self.assertEqual((r['status'], r['upper_bound'], r['lower_bound']), ('optimal', value, value), key)
        self.assertEqual(r['permutation_objective'], value, key)
        return r, done


class Optima(Tmp):
    QAPLIB = ['nug08', 'nug12', 'had12', 'rou12', 'scr12', 'tai12a', 'tai12b', 'chr12a', 'had14', 'nug15']

    def test_qaplib(self):
        threaded, _ = self.solved([os.path.join(DATA, 'nug08.dat')], optimum('nug08'), 'threaded', mpi=False)
        for name in self.QAPLIB:
            inst = os.path.join(DATA, name + '.dat')
            r, done = self.solved([inst], optimum(name), name)
            n, cost = read_instance(inst)
            self.assertEqual(cost([x - 1 for x in r['permutation']]), optimum(name), name)
            self.assertEqual(set(r) - {'ranks'}, set(threaded), name)
            self.assertEqual(r['ranks'], int(RANKS))
            self.assertIn('busy/idle', done.stdout)
            self.assertEqual(done.stdout.count('qapsolve: '), 1, 'one rank prints')

    def test_enumerated(self):
        cases = [('symmetric', 7, 1, 0, 9, True), ('asymmetric_negative', 7, 2, -5, 9, False),
                 ('equal_optima', 7, 3, 0, 1, True)]
        for name, n, seed, low, high, sym in cases:
            inst = self.path(name + '.dat')
            write_flow_distance(inst, n, seed, low, high, sym)
            self.solved([inst], brute(inst), name)
        inst = self.path('four_index.dat')
        subprocess.run([sys.executable, os.path.join(HERE, 'random_instance.py'), '6', '5', inst], check=True)
        best = brute(inst)
        self.solved([inst], best, 'four-index')
        self.solved([inst], best, 'four-index threaded', mpi=False)


class Faults(Tmp):
    def killed_run(self, inst, ck, rank):
        """An MPI run killed by SIGKILL of one rank after a checkpoint
        later than the first (or the run's end, on a fast machine)."""
        p = subprocess.Popen(mpirun() + [prog(), '--threads', '1', '--budget', '0.05', '--checkpoint', ck,
                                         '--every', '0.1', '--report', '0.1', inst],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        first = None
        while time.monotonic() < deadline and p.poll() is None:
            if os.path.exists(ck):
                first = first or os.stat(ck).st_mtime_ns
                if os.stat(ck).st_mtime_ns != first:
                    break
            time.sleep(0.005)
        self.assertTrue(os.path.exists(ck), 'no checkpoint was written')
        pids = rank_pids(p.pid)
        if p.poll() is None and rank in pids:
            os.kill(pids[rank], signal.SIGKILL)
        p.wait(timeout=120)

    def test_sigkill_then_resume(self):
        inst = os.path.join(DATA, 'had16.dat')
        opt = optimum('had16')
        for rank in (0, 2):
            ck = self.path('ck%d.json' % rank)
            self.killed_run(inst, ck, rank)
            shutil.copy(ck, ck + '.copy')
            _, done = self.solved(['--resume', ck, inst], opt, 'killed rank %d, resumed under MPI' % rank)
            self.assertIn('resumed:', done.stdout)
            self.solved(['--resume', ck + '.copy', inst], opt, 'killed rank %d, resumed with threads' % rank,
                        mpi=False)

    def test_threaded_checkpoint_and_limit(self):
        inst = os.path.join(DATA, 'nug15.dat')
        opt = optimum('nug15')
        ck, res = self.path('ck.json'), self.path('r.json')
        done = run(['--threads', '2', '--node-limit', '2000', '--checkpoint', ck, inst], mpi=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        r, _ = self.solved(['--resume', ck, inst], opt, 'a threaded checkpoint under MPI')
        self.assertGreater(r['nodes'], 2000)
        done = run(['--threads', '1', '--node-limit', '1500', '--checkpoint', ck, '--results', res, inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        r = json.loads(text(res))
        self.assertEqual(r['status'], 'limit')
        self.assertGreaterEqual(r['nodes'], 1500)
        self.assertLessEqual(r['lower_bound'], opt)
        self.assertGreater(r['open_nodes'], 0)
        self.assertIn('node limit', done.stderr)
        self.solved(['--resume', ck, inst], opt, 'an MPI run at its limit, resumed')


class Usage(Tmp):
    def test_rank0_speaks_for_all(self):
        inst = os.path.join(DATA, 'nug08.dat')
        for args, message in [(['--threads', '0', inst], "--threads '0' is not a positive integer"),
                              ([self.path('missing.dat')], 'cannot open'),
                              (['--resume', self.path('none.json'), inst], 'cannot read checkpoint')]:
            done = run(args)
            self.assertEqual(done.returncode, 2, (args, done.stderr))
            self.assertEqual(done.stderr.count(message), 1, (args, done.stderr))
        done = run(['--version'])
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout.count('MPI'), 1)


if __name__ == '__main__':
    BUILD = sys.argv.pop(1)
    if not shutil.which('mpirun'):
        print('mpi_check: skipped: no mpirun (tools/ensure-deps mpi installs Open MPI)')
        sys.exit(77)
    version = subprocess.run([prog(), '--version'], capture_output=True, text=True).stdout
    if 'no MPI' in version:
        print('mpi_check: skipped: qapsolve was built without MPI (%s)' % version.strip())
        sys.exit(77)
    unittest.main(verbosity=1)
