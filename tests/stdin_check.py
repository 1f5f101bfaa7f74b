#!/usr/bin/env python3
"""stdin_check.py BUILD_DIR SOURCE_DIR -- "-" as a file name reads standard
input, in every program that reads files:

- each program on "-" with the instance piped in gives what it gives on the
  file: the same standard output byte for byte where it names no file
  (qaprelax, qaponecut, qapcuts, qapconvert), else the same results (bounds,
  permutation, status);
- qapconvert's solution file, qapsearch's and qapsolve's --start from "-";
- standard input is read once: "-" for two files is refused (status 2);
- qapsolve resumes a checkpoint with the instance on standard input (the
  checkpoint's hash of the data holds it to the same instance: another
  instance piped in is refused);
- messages name standard input as such.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = SOURCE = None


def prog(name):
    sub = 'tools' if name == 'qapconvert' else 'programs'
    return os.path.join(BUILD, sub, name)


def data(*parts):
    return os.path.join(SOURCE, *parts)


def run(args, stdin_path=None, timeout=300):
    if stdin_path:
        with open(stdin_path, 'rb') as f:
            return subprocess.run(args, stdin=f, capture_output=True, timeout=timeout)
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


NUG08 = lambda: data('data', 'nug08.dat')  # noqa: E731 (four-index form)
NUG12 = lambda: data('tests', 'data', 'qaplib', 'nug12.dat')  # noqa: E731 (QAPLIB form)

# (program, arguments with {} for the instance, instance, what is compared)
SAME_BYTES = [
    ('qaprelax', ['{}', '0.5'], NUG08),
    ('qaponecut', ['{}'], NUG08),
    ('qapcuts', ['{}'], lambda: data('tests', 'data', 'cuts_big3.dat')),
    ('qapconvert', ['{}', '/dev/stdout'], NUG12),
]
SAME_RESULTS = [
    ('qapdnn', ['--max-iter', '40', '{}'], NUG08),
    ('qapglb', ['{}'], NUG12),
    ('qapqpb', ['--max-iter', '30', '{}'], NUG12),
    ('qapsearch', ['--max-iter', '2000', '--seed', '3', '{}'], NUG12),
    ('qapsolve', ['--threads', '2', '--search', '0', '{}'], NUG12),
]
RESULT_KEYS = ['lower_bound', 'upper_bound', 'permutation', 'permutation_objective', 'status', 'n']


def with_instance(args, instance):
    return [instance if a == '{}' else a for a in args]


class Stdin(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_same_bytes_as_the_file(self):
        for name, args, instance in SAME_BYTES:
            with self.subTest(name):
                f = run([prog(name)] + with_instance(args, instance()))
                s = run([prog(name)] + with_instance(args, '-'), stdin_path=instance())
                self.assertEqual(f.returncode, 0, f.stderr)
                self.assertEqual((s.returncode, s.stdout), (0, f.stdout), s.stderr)

    def test_same_results_as_the_file(self):
        for name, args, instance in SAME_RESULTS:
            with self.subTest(name):
                out = []
                for path, stdin in ((instance(), None), ('-', instance())):
                    r = os.path.join(self.tmp.name, name + '.json')
                    got = run([prog(name), '--results', r] + with_instance(args, path), stdin_path=stdin)
                    self.assertEqual(got.returncode, 0, got.stderr)
                    with open(r) as f:
                        j = json.load(f)
                    self.assertEqual(j['instance'], path)
                    out.append({k: j.get(k) for k in RESULT_KEYS})
                self.assertEqual(out[0], out[1])

    def test_solution_files_from_stdin(self):
        sln = data('tests', 'data', 'qaplib', 'nug12.sln')
        f = run([prog('qapconvert'), NUG12(), '/dev/null', sln])
        s = run([prog('qapconvert'), NUG12(), '/dev/null', '-'], stdin_path=sln)
        self.assertEqual(f.returncode, 0)
        self.assertEqual(s.stdout.replace(b'standard input', os.fsencode(sln)), f.stdout)
        for name, extra in (('qapsearch', ['--max-iter', '10']), ('qapsolve', ['--threads', '1'])):
            got = run([prog(name), '--start', '-'] + extra + [NUG12()], stdin_path=sln)
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertIn(b'578', got.stdout)

    def test_standard_input_is_read_once(self):
        for name in ('qapsearch', 'qapsolve'):
            got = run([prog(name), '--start', '-', '-'], stdin_path=NUG12())
            self.assertEqual(got.returncode, 2, got.stdout)
            self.assertEqual(got.stderr.count(b'\n'), 1, got.stderr)
            self.assertIn(b'it is read already', got.stderr)

    def test_messages_name_standard_input(self):
        bad = os.path.join(self.tmp.name, 'bad.dat')
        with open(bad, 'w') as f:
            f.write('2\n1 2\n3 4\n5 x\n7 8\n')
        for name in ('qaprelax', 'qapglb', 'qapsolve', 'qapsearch', 'qapconvert'):
            args = {'qaprelax': ['-', '0.5'], 'qapconvert': ['-', '/dev/null']}.get(name, ['-'])
            got = run([prog(name)] + args, stdin_path=bad)
            self.assertEqual(got.returncode, 2, name)
            self.assertIn(b"standard input: token 7 (B(1,2)): 'x' is not an integer", got.stderr, name)

    def test_qapsolve_resumes_with_the_instance_on_stdin(self):
        ck = os.path.join(self.tmp.name, 'run.ck')
        first = run([prog('qapsolve'), '--threads', '2', '--search', '0', '--node-limit', '300', '--checkpoint', ck,
                     '-'], stdin_path=NUG12())
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn(b'stopped at the node limit', first.stderr)
        other = run([prog('qapsolve'), '--resume', ck, '-'], stdin_path=data('tests', 'data', 'qaplib', 'had12.dat'))
        self.assertEqual(other.returncode, 2)
        self.assertIn(b'another instance', other.stderr)
        done = run([prog('qapsolve'), '--threads', '3', '--resume', ck, '-'], stdin_path=NUG12())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b'optimal: 578', done.stdout)


if __name__ == '__main__':
    BUILD, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
