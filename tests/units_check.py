#!/usr/bin/env python3
"""units_check.py BUILD_DIR -- qapsolve's work units: split, run-unit, merge.

- Round trips (split, run every unit with a node limit, merge, again until
  the answer; in the first round one unit only, the others stay) prove the optimum of QAPLIB instances: status optimal, the
  value of the .sln file, no unit left; the folder's manifest resumes as a
  threaded checkpoint.
- Idempotent: a unit run twice leaves its result as it was; a result
  merged twice (put back after its merge) and a merge with nothing new
  change nothing; a unit of a finished merge is not run again.
- A damaged unit or manifest is refused with one line and status 2.
- tools/qapsolve-units (rounds with GNU parallel) gives the same answer.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(HERE, 'data', 'qaplib')
BUILD = None


def prog():
    return os.path.join(BUILD, 'programs', 'qapsolve')


def text(path):
    with open(path) as f:
        return f.read()


def optimum(name):
    return int(text(os.path.join(DATA, name + '.sln')).split()[1])


def run(args):
    return subprocess.run([prog()] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)


def units(d):
    return [l for l in text(os.path.join(d, 'units.list')).split('\n') if l]


class Tmp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='units_check.')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def ok(self, args):
        done = run(args)
        self.assertEqual(done.returncode, 0, (args, done.stderr))
        return done

    def round(self, d, limit='150', only=None):
        for u in units(d)[:only]:
            self.ok(['run-unit', u, '--threads', '1', '--node-limit', limit])


class RoundTrip(Tmp):
    def test_rounds_prove_the_optimum(self):
        for name, k in (('nug12', 4), ('had12', 3), ('tai12a', 5)):
            d, res = os.path.join(self.tmp, name), os.path.join(self.tmp, name + '.json')
            self.ok(['split', '--units', str(k), '--out', d, os.path.join(DATA, name + '.dat')])
            self.assertEqual(len(units(d)), k, name)
            rounds = 0
            while units(d):
                self.assertLess(rounds, 200, name)
                # The first round runs one unit only: the others stay for the next.
                self.round(d, only=1 if rounds == 0 else None)
                before = units(d)
                self.ok(['merge', d, '--results', res])
                if rounds == 0:
                    self.assertEqual(units(d)[:k - 1], before[1:], 'the units that did not run stay')
                rounds += 1
            r = json.loads(text(res))
            self.assertEqual((r['status'], r['upper_bound'], r['lower_bound']), ('optimal',) + (optimum(name),) * 2)
            self.assertEqual(r['permutation_objective'], optimum(name))
            self.assertGreater(rounds, 1, 'the limit should leave work for later rounds')
            self.assertEqual(glob.glob(os.path.join(d, '*.unit')) + glob.glob(os.path.join(d, '*.result')), [])

    def test_manifest_resumes_as_a_checkpoint(self):
        d = os.path.join(self.tmp, 'u')
        inst = os.path.join(DATA, 'nug12.dat')
        self.ok(['split', '--units', '3', '--out', d, inst])
        self.round(d)
        self.ok(['merge', d])
        done = self.ok(['--resume', os.path.join(d, 'units.json'), os.path.join(d, 'instance.dat')])
        self.assertIn('optimal: %d' % optimum('nug12'), done.stdout)


class Idempotent(Tmp):
    def test_twice_changes_nothing(self):
        d, res = os.path.join(self.tmp, 'u'), os.path.join(self.tmp, 'r.json')
        self.ok(['split', '--units', '4', '--out', d, os.path.join(DATA, 'had12.dat')])
        self.round(d, '20')  # a small limit: work must be left after this round, however strong the bounds
        first = units(d)[0]
        result = first[:-len('.unit')] + '.result'
        kept = text(result)
        done = self.ok(['run-unit', first, '--threads', '1'])  # run twice: its result stays
        self.assertIn('has its result already', done.stdout)
        self.assertEqual(text(result), kept)
        shutil.copy(result, result + '.kept')
        unit_text = text(first)
        self.ok(['merge', d])
        manifest = text(os.path.join(d, 'units.json'))
        # The old result put back, the old unit too: merged once only.
        shutil.copy(result + '.kept', result)
        with open(first, 'w') as f:
            f.write(unit_text)
        done = self.ok(['run-unit', first, '--threads', '1'])
        self.assertIn('merged already', done.stdout)
        done = self.ok(['merge', d])
        self.assertIn('no new result', done.stdout)
        self.assertEqual(text(os.path.join(d, 'units.json')), manifest)
        self.assertFalse(os.path.exists(result), 'a stale result is removed')
        while units(d):
            self.round(d, '400')
            self.ok(['merge', d, '--results', res])
        r = json.loads(text(res))
        self.assertEqual((r['status'], r['upper_bound']), ('optimal', optimum('had12')))
        # A finished folder gives its answer again.
        done = self.ok(['merge', d])
        self.assertIn('optimal: %d' % optimum('had12'), done.stdout)


class Refused(Tmp):
    def test_damaged_files(self):
        d = os.path.join(self.tmp, 'u')
        self.ok(['split', '--units', '2', '--out', d, os.path.join(DATA, 'nug12.dat')])
        unit = units(d)[0]
        body = text(unit)
        manifest = os.path.join(d, 'units.json')
        cases = [(['run-unit', unit], unit, body[:len(body) // 2], 'damaged or truncated'),
                 (['run-unit', unit], unit, json.dumps({'open': []}), 'is not a work unit'),
                 (['merge', d], manifest, text(manifest)[:100], 'damaged or truncated'),
                 (['split', '--units', '2', '--out', d, os.path.join(DATA, 'nug12.dat')], None, None,
                  'holds a run of units already'),
                 (['split', '--out', d, os.path.join(DATA, 'nug12.dat')], None, None, '--units K is needed'),
                 (['split', '--units', '2', '--out', d, '--time-limit', '5', os.path.join(DATA, 'nug12.dat')],
                  None, None, 'not an option of split'),
                 (['run-unit', unit, '--node-limit', '0'], None, None, 'not a positive integer')]
        for args, path, damaged, message in cases:
            if path:
                with open(path, 'w') as f:
                    f.write(damaged)
            done = run(args)
            self.assertEqual(done.returncode, 2, (args, done.stderr))
            self.assertIn(message, done.stderr, args)
            self.assertEqual(done.stderr.count('\n'), 1, (args, done.stderr))


class ParallelLoop(Tmp):
    def test_tool(self):
        if subprocess.run(['sh', '-c', 'parallel --version 2>/dev/null | grep -q "GNU parallel"']).returncode:
            self.skipTest('no GNU parallel')
        d, res = os.path.join(self.tmp, 'u'), os.path.join(self.tmp, 'r.json')
        done = subprocess.run([os.path.join(ROOT, 'tools', 'qapsolve-units'), '--qapsolve', prog(), '-j', '3',
                               '--units', '6', '--node-limit', '300', '--results', res, d,
                               os.path.join(DATA, 'nug12.dat')],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        r = json.loads(text(res))
        self.assertEqual((r['status'], r['upper_bound']), ('optimal', optimum('nug12')))
        self.assertEqual(done.stdout.count('optimal:'), 1)


if __name__ == '__main__':
    BUILD = sys.argv.pop(1)
    unittest.main(verbosity=1)
