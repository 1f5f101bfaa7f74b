#!/usr/bin/env python3
"""solve_check.py BUILD_DIR -- qapsolve as a user runs it.

- QAPLIB instances with known optima (tests/data/qaplib): status optimal,
  the value of the .sln file, a permutation whose cost (recomputed here)
  is that value, at 1 and 4 threads.
- The global lower bound of every live line (the trace) is never above the
  optimum and never falls; every upper bound is at least the optimum.
- --upper OPT: the tree is exhausted without an assignment (no_better);
  --upper OPT+1 finds an optimum.
- A run killed by SIGKILL after a checkpoint and resumed proves the same
  optimum; a truncated, foreign or tampered checkpoint is refused (exit 2,
  one line) and nothing runs.
- A limit ends with status limit and a valid lower bound; the checkpoint
  written at the limit resumes to the optimum.
- Bad command lines and inputs: one line on standard error, exit 2.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data', 'qaplib')
BUILD = None


def prog():
    return os.path.join(BUILD, 'programs', 'qapsolve')


def read_qaplib(path):
    t = [int(x) for x in open(path).read().split()]
    n = t[0]
    a = [t[1 + i * n:1 + (i + 1) * n] for i in range(n)]
    b = [t[1 + n * n + i * n:1 + n * n + (i + 1) * n] for i in range(n)]
    return n, a, b


def cost(a, b, perm):
    """perm 1-based, QAPLIB's convention."""
    p = [x - 1 for x in perm]
    n = len(p)
    return sum(a[i][k] * b[p[i]][p[k]] for i in range(n) for k in range(n))


def optimum(name):
    return int(open(os.path.join(DATA, name + '.sln')).read().split()[1])


def run(args, timeout=300, **kw):
    return subprocess.run([prog()] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout, **kw)


class Tmp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='solve_check.')

    def path(self, name):
        return os.path.join(self.tmp, name)


class Optima(Tmp):
    CASES = ['nug08', 'nug12', 'had12', 'rou12', 'scr12', 'tai12a', 'tai12b', 'chr12a', 'had14', 'nug15']

    def test_optimum_value_and_permutation(self):
        for name in self.CASES:
            inst = os.path.join(DATA, name + '.dat')
            n, a, b = read_qaplib(inst)
            for threads in ('1', '4'):
                res = self.path('%s_%s.json' % (name, threads))
                done = run(['--threads', threads, '--results', res, inst])
                self.assertEqual(done.returncode, 0, done.stderr)
                r = json.load(open(res))
                key = '%s at %s threads' % (name, threads)
                self.assertEqual(r['status'], 'optimal', key)
                self.assertEqual(r['upper_bound'], optimum(name), key)
                self.assertEqual(r['lower_bound'], optimum(name), key)
                self.assertEqual(cost(a, b, r['permutation']), optimum(name), key)
                self.assertEqual(r['permutation_objective'], optimum(name), key)
                self.assertIn('optimal: %d\n' % optimum(name), done.stdout, key)
                self.assertEqual(r['threads'], int(threads))

    def test_trace_bounds_hold_at_every_line(self):
        inst = os.path.join(DATA, 'had14.dat')
        trace = self.path('trace.csv')
        done = run(['--threads', '2', '--report', '0.001', '--trace', trace, inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = [l.split(',') for l in open(trace).read().split('\n')[1:] if l]
        self.assertGreaterEqual(len(rows), 2)
        opt, last = optimum('had14'), float('-inf')
        for r in rows:
            lower, upper = float(r[2]), float(r[3])
            self.assertLessEqual(lower, opt, r)
            self.assertGreaterEqual(upper, opt, r)
            self.assertGreaterEqual(lower, last, 'the global lower bound fell: %s' % r)
            last = lower
        self.assertEqual(float(rows[-1][2]), opt)

    def test_given_upper_bound(self):
        inst = os.path.join(DATA, 'rou12.dat')
        opt = optimum('rou12')
        res = self.path('r.json')
        done = run(['--upper', str(opt), '--results', res, inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        r = json.load(open(res))
        self.assertEqual((r['status'], r['permutation']), ('no_better', None))
        self.assertIn('no assignment costs less than %d' % opt, done.stdout)
        done = run(['--upper', str(opt + 1), '--results', res, inst])
        r = json.load(open(res))
        self.assertEqual((r['status'], r['upper_bound']), ('optimal', opt))


class Checkpoints(Tmp):
    def test_sigkill_after_a_checkpoint_then_resume(self):
        # had16 runs some seconds at one thread; the first checkpoint is
        # written before the first node, so the kill always finds one.
        inst = os.path.join(DATA, 'had16.dat')
        ck = self.path('ck.json')
        p = subprocess.Popen([prog(), '--threads', '1', '--checkpoint', ck, '--every', '0.2', inst],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        first = None
        while time.monotonic() < deadline and p.poll() is None:
            if os.path.exists(ck):
                first = first or os.stat(ck).st_mtime_ns
                if os.stat(ck).st_mtime_ns != first:
                    break  # a later checkpoint too: kill now
            time.sleep(0.005)
        self.assertTrue(os.path.exists(ck), 'no checkpoint was written')
        killed = p.poll() is None
        if killed:
            p.send_signal(signal.SIGKILL)
        p.wait()
        res = self.path('r.json')
        done = run(['--threads', '3', '--resume', ck, '--results', res, inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        r = json.load(open(res))
        self.assertEqual((r['status'], r['upper_bound']), ('optimal', optimum('had16')))
        self.assertIn('resumed:', done.stdout)
        # The resumed run went on saving in the same file: resuming the
        # finished run ends at once with the same answer.
        done = run(['--resume', ck, '--results', res, inst])
        r = json.load(open(res))
        self.assertEqual((r['status'], r['upper_bound']), ('optimal', optimum('had16')))

    def test_limit_then_resume(self):
        inst = os.path.join(DATA, 'nug15.dat')
        ck, res = self.path('ck.json'), self.path('r.json')
        done = run(['--threads', '2', '--node-limit', '2000', '--checkpoint', ck, '--results', res, inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        r = json.load(open(res))
        self.assertEqual(r['status'], 'limit')
        self.assertLessEqual(r['lower_bound'], optimum('nug15'))
        self.assertIn('node limit', done.stderr)
        done = run(['--threads', '2', '--resume', ck, '--results', res, inst])
        r = json.load(open(res))
        self.assertEqual((r['status'], r['upper_bound']), ('optimal', optimum('nug15')))
        self.assertGreater(r['nodes'], 2000)

    def test_damaged_checkpoints_are_refused(self):
        inst = os.path.join(DATA, 'nug12.dat')
        ck = self.path('ck.json')
        done = run(['--node-limit', '300', '--threads', '1', '--checkpoint', ck, inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        text = open(ck).read()
        j = json.loads(text)
        perm = j['incumbent']['permutation']
        swapped = dict(j, incumbent=dict(j['incumbent'], permutation=[perm[1], perm[0]] + perm[2:]))
        node = list(j['open'][0]) if j['open'] else [0] + [-1] * 12
        node[1], node[2] = 3, 3
        cases = [
            ('truncated', text[:len(text) // 2], 'damaged or truncated'),
            ('empty', '', 'damaged or truncated'),
            ('not ours', json.dumps({'format': 'something else'}), 'not a checkpoint'),
            ('tampered incumbent', json.dumps(swapped), 'does not cost its value'),
            ('bad node', json.dumps(dict(j, open=[node])), 'not a partial assignment'),
        ]
        for what, body, message in cases:
            bad = self.path('bad.json')
            with open(bad, 'w') as f:
                f.write(body)
            done = run(['--resume', bad, inst])
            self.assertEqual(done.returncode, 2, what)
            self.assertIn(message, done.stderr, what)
            self.assertEqual(done.stderr.count('\n'), 1, what)
            self.assertEqual(done.stdout, '', what)
        # Another instance's checkpoint.
        done = run(['--resume', ck, os.path.join(DATA, 'rou12.dat')])
        self.assertEqual(done.returncode, 2)
        self.assertIn('another instance', done.stderr)


class Usage(Tmp):
    def test_errors(self):
        inst = os.path.join(DATA, 'nug08.dat')
        four = os.path.join(HERE, 'data', 'cuts_sym3.dat')
        sln = self.path('bad.sln')
        with open(sln, 'w') as f:
            f.write('8 214\n1 2 3 4 5 6 7 7\n')
        cases = [
            ([], 'no instance'),
            (['--threads', '0', inst], "--threads '0' is not a positive integer"),
            (['--time-limit', '-1', inst], 'not a positive number'),
            (['--bogus', inst], "unknown option '--bogus'"),
            (['--upper', 'x', inst], 'not an integer'),
            (['--results', '/nonexistent/dir/r.json', inst], 'does not exist'),
            ([os.path.join(self.tmp, 'missing.dat')], 'cannot open'),
            (['--start', sln, inst], 'listed twice'),
            (['--resume', self.path('none.json'), inst], 'cannot read checkpoint'),
            ([inst, inst], 'more than one instance'),
            (['--set', 'qpb_min=x', inst], "'x' is not an integer"),
            (['--set', 'nothing=1', inst], "unknown setting 'nothing'"),
        ]
        for args, message in cases:
            done = run(args)
            self.assertEqual(done.returncode, 2, args)
            self.assertIn(message, done.stderr, args)
            self.assertEqual(done.stderr.count('\n'), 1, (args, done.stderr))
            self.assertEqual(done.stdout, '', args)

    def test_settings(self):
        done = run(['--settings'])
        self.assertEqual(done.returncode, 0)
        self.assertIn('qpb_min', done.stdout)
        # Every bound setting gives the same optimum.
        inst = os.path.join(DATA, 'had12.dat')
        for sets in (['qpb_rule=0'], ['qpb_rule=2', 'qpb_min=4', 'qpb_iter=1'], ['symmetry=0', 'leaf_size=1']):
            args = sum((['--set', x] for x in sets), [])
            done = run(args + [inst])
            self.assertIn('optimal: %d' % optimum('had12'), done.stdout, sets)

    def test_start_file(self):
        inst = os.path.join(DATA, 'nug12.dat')
        done = run(['--start', os.path.join(DATA, 'nug12.sln'), inst])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn('start: the assignment of', done.stdout)
        self.assertIn('costs 578', done.stdout)
        self.assertIn('optimal: 578', done.stdout)


if __name__ == '__main__':
    BUILD = sys.argv.pop(1)
    unittest.main(verbosity=1)
