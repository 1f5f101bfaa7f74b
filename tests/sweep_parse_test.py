#!/usr/bin/env python3
"""What qapsweep reads, on hand-made files: the report text of the three
programs (final bounds, iteration counts, timed convergence points, output
cut off by a kill, the qapcuts candidates that are not bounds), the
instance classifier (its decision and its bounded reading), the reference
tables and solution files (values that are not numbers), and the
--results / --trace files of the bound programs."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tools', 'qapsweep')
sys.path.insert(0, TOOL)
import instances  # noqa: E402
import parse      # noqa: E402
import programs   # noqa: E402
import progress   # noqa: E402
import results    # noqa: E402
import values     # noqa: E402

START = (' Limite Inferior Inicial:   50.00000 \n\n'
         ' Limite Superior Inicial:  300.00000 \n\n'
         ' Gap-otimalidade Inicial:   83.33333 \n\n')


def timed(text):
    """The lines of text, line i read at i / 100 s."""
    lines = text.split('\n')[:-1]
    return parse.lines_of(text, [i / 100 for i in range(len(lines))])


def relax_line(it, lb, ub):
    return '  Iteracao: %d --- Lowerbound: %10.5f --- Upperbound: %10.5f --- Gap: %10.5f \n' % (
        it, lb, ub, (ub - lb) * 100 / ub)


class Relax(unittest.TestCase):
    def test_last_report_line(self):
        out = START + relax_line(3, 60, 280) + 'diminuindo passo : 2010 0.5\n' + relax_line(2010, 70, 250)
        r = parse.parse('qaprelax', timed(out))
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('70.00000', '250.00000', '72.00000', 2010))
        # Each point carries the time its line was read.
        self.assertEqual(r['series'], [(0, 0.04, 50, 300), (3, 0.06, 60, 280), (2010, 0.08, 70, 250)])

    def test_start_up_only_and_cut_off_line(self):
        r = parse.parse('/some/where/qaprelax', parse.lines_of(START + '  Iteracao: 9 --- Lowerbound:   99.0'))
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('50.00000', '300.00000', '83.33333', 0))
        self.assertEqual(r['series'], [(0, None, 50, 300)])

    def test_no_start_up_lines(self):
        self.assertIsNone(parse.parse('qaprelax', parse.lines_of('')))
        self.assertIsNone(parse.parse('qaprelax', parse.lines_of(START.split('\n\n')[0] + '\n')))

    def test_unknown_program(self):
        self.assertIsNone(parse.parse('qapdnn', parse.lines_of(START)))


class OneCut(unittest.TestCase):
    def test_last_iteration_line_and_computed_gap(self):
        out = (START + '  Iteracao: 5 --- Lowerbound:   60.00000 --- NormaSG:    3.00000 \n'
               'diminuindo passo : 1000 0.001\n'
               '  Iteracao: 1000 --- Lowerbound:   75.00000 --- NormaSG:    2.00000 \n'
               'diminuindo passo : 2000 0.0001\n'
               '  Iteracao: 2000 --- Lowerbound:   75.00000 --- NormaSG:    1.00000 \n'
               'Imprimindo vari\xe1veis duais:\n 0 0.5\n 1\n\n').encode('latin-1')
        r = parse.parse('qaponecut', parse.lines_of(out))
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('75.00000', '300.00000', '75.00000', 2000))
        self.assertEqual([p[::2] for p in r['series']], [(0, 50), (5, 60), (1000, 75)])


def cuts_line(it, lb):
    return '\n  Iteracao: %d --- Lowerbound: %10.5f --- Lambda:    0.1000000000 \n' % (it, lb)


def cuts_report(t, lb, best_ub, cand):
    return ('\n\n Iteracao Benders: %d \n\n Limite Inferior : %10.5f \n\n Limite Superior : %10.5f \n\n'
            ' Limite Superior : %10.5f \n\n Gap-otimalidade  : %10.5f \n\n'
            % (t, lb, best_ub, cand, (best_ub - lb) * 100 / best_ub))


class Cuts(unittest.TestCase):
    # The candidates of the iteration lines (65, 2504.49, ...) go above the
    # bound of the report blocks, and 2504.49 above any sensible optimum.
    OUT = ('\n 1  0 \n 0  1 \n\n' + START.split('\n\n')[0] + '\n\n u: --- v: \n    0.00000        0.00000 \n\n'
           + START.split('\n\n', 1)[1]
           + cuts_line(1, 50) + cuts_line(2, 2504.49) + cuts_line(3, -999950) + cuts_report(2, 55, 200, 200)
           + cuts_line(1, 50) + cuts_line(2, 80) + cuts_report(3, 62, 200, 240))

    def test_last_report_block(self):
        r = parse.parse('qapcuts', parse.lines_of(self.OUT))
        # The first upper line is the best bound; the second, this cut's
        # objective, is larger here and must not be taken.
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('62.00000', '200.00000', '69.00000', 5))

    def test_lower_curve_is_the_bound_of_the_blocks(self):
        r = parse.parse('qapcuts', parse.lines_of(self.OUT))
        # Start-up, then one point per report block; no candidate appears.
        self.assertEqual([(p[0], p[2], p[3]) for p in r['series']], [(0, 50, 300), (3, 55, 200), (5, 62, 200)])

    def test_killed_inside_a_report_block(self):
        r = parse.parse('qapcuts', parse.lines_of(self.OUT.rsplit(' Limite Superior', 2)[0]))
        self.assertEqual((r['lb'], r['ub'], r['gap']), ('55.00000', '200.00000', '72.50000'))

    def test_killed_before_any_report_block(self):
        r = parse.parse('qapcuts', parse.lines_of(self.OUT.split('\n\n Iteracao Benders')[0]))
        self.assertEqual((r['lb'], r['ub'], r['iterations']), ('50.00000', '300.00000', 3))
        self.assertEqual([p[2] for p in r['series']], [50])


class SavedOutput(unittest.TestCase):
    """A job folder's stdout with its stdout.times ("L S" lines)."""

    def test_times_per_line_and_cut_off_line(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'stdout'), 'wb') as f:
                f.write(b'a\nb\nc\nd\npartial')
            with open(os.path.join(d, 'stdout.times'), 'wb') as f:
                f.write(b'1 0.5\n3 0.75\n')
            got = list(parse.output_lines(os.path.join(d, 'stdout'), os.path.join(d, 'stdout.times')))
            self.assertEqual(got, [(0.5, 'a'), (0.75, 'b'), (0.75, 'c'), (None, 'd')])
            got = list(parse.output_lines(os.path.join(d, 'stdout'), os.path.join(d, 'none')))
            self.assertEqual([t for t, _ in got], [None] * 4)
            self.assertEqual(list(parse.output_lines(os.path.join(d, 'missing'))), [])


class Classify(unittest.TestCase):
    def kind(self, data):
        with tempfile.NamedTemporaryFile('wb', suffix='.dat', delete=False) as f:
            f.write(data.encode() if isinstance(data, str) else data)
        try:
            return instances.classify(f.name)
        finally:
            os.remove(f.name)

    def test_kinds(self):
        # (text, (kind, n, every objective an integer))
        cases = [('2\n1 2\n3 4\n\n5 6\n7 8\n', ('qaplib', 2, True)),
                 ('2\n' + ' '.join(['1'] * 20), ('other', 2, True)),          # four-index
                 ('2\n1.5 ' + ' '.join(['1'] * 19), ('other', 2, False)),     # a real linear cost
                 ('2\n-1 +2 ' + ' '.join(['1'] * 18), ('other', 2, True)),    # signs are integers too
                 ('1 5 0\n', ('other', 1, True)),                              # n = 1: taken as four-index
                 ('2\n1 2\n3 4\n5 6\n7\n', ('other', 2, True)),               # one number short
                 ('2\n1 2\n3 4\n5 6\n7 8 9\n', ('other', 2, True)),           # one number more
                 ('2\n1 2\n', ('other', 2, False)),                           # not even the linear costs
                 ('3\n1 2 x\n', ('other', 3, False)),
                 ('abc\n', ('other', None, False)),
                 ('', ('other', None, False)),
                 ('999\n1\n', ('other', 999, False))]                          # above the programs' limit
        for text, want in cases:
            self.assertEqual(self.kind(text), want, text[:20])

    def test_not_a_regular_file(self):
        with tempfile.TemporaryDirectory() as d:
            fifo = os.path.join(d, 'fifo.dat')
            os.mkfifo(fifo)
            self.assertEqual(instances.classify(fifo), ('other', None, False))      # no open, so no wait
            self.assertEqual(instances.classify(d), ('other', None, False))
            self.assertEqual(instances.classify(os.path.join(d, 'missing.dat')), ('other', None, False))

    def run_bounded(self, path):
        """classify(path) in a child limited to 200 MB of memory and 20 s."""
        code = ('import resource, sys; sys.path.insert(0, %r); import instances; '
                'resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20)); '
                'print(instances.classify(%r))' % (TOOL, path))
        done = subprocess.run([sys.executable, '-B', '-c', code], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=20)
        return done.returncode, done.stdout.strip(), done.stderr

    def test_endless_and_huge_inputs_read_a_bounded_stream(self):
        self.assertEqual(self.run_bounded('/dev/zero')[:2], (0, "('other', None, False)"))
        with tempfile.TemporaryDirectory() as d:
            sparse = os.path.join(d, 'zeros.dat')          # 1 GB of NUL bytes, no disk used
            with open(sparse, 'wb') as f:
                f.truncate(1 << 30)
            self.assertEqual(self.run_bounded(sparse)[:2], (0, "('other', None, False)"))
            many = os.path.join(d, 'many.dat')             # n = 2, then far too many numbers
            with open(many, 'wb') as f:
                f.write(b'2\n' + b'1 ' * (4 << 20))
            self.assertEqual(self.run_bounded(many)[:2], (0, "('other', 2, True)"))
            blanks = os.path.join(d, 'blanks.dat')         # n = 2, then only blanks
            with open(blanks, 'wb') as f:
                f.write(b'2\n' + b' ' * (8 << 20))
            self.assertEqual(self.run_bounded(blanks)[:2], (0, "('other', 2, False)"))


class Numbers(unittest.TestCase):
    def test_number(self):
        good = {'214': 214, '-3.5': -3.5, '1e3': 1000, ' 7 ': 7, '.5': 0.5, '2.': 2}
        for text, want in good.items():
            self.assertEqual(values.number(text), want, text)
        for text in ['', 'x', '214+system("touch X")*0', 'system("id")', 'inf', 'nan', '1e999', '0x10', '1_000',
                     '1,5', '--1', '+-1', '`id`', '1 2']:
            self.assertIsNone(values.number(text), text)

    def test_shown(self):
        self.assertEqual(values.shown('a\nb\x1b[31m'), "'a\\nb\\x1b[31m'")
        self.assertEqual(values.shown('x' * 100), "'" + 'x' * 60 + "...'")
        self.assertEqual(values.shown(os.fsdecode(b'\xff')), "'\\xff'")


class Warned(unittest.TestCase):
    """Captures the warnings (standard error) of a call."""

    def warnings(self, fn, *args):
        r, w = os.pipe()
        saved = os.dup(2)
        os.dup2(w, 2)
        try:
            result = fn(*args)
        finally:
            sys.stderr.flush()
            os.dup2(saved, 2)
            os.close(w)
        with os.fdopen(r) as f:
            return result, f.read()


class ReferenceValues(Warned):
    def test_values_that_are_not_numbers_are_left_out_with_a_warning(self):
        with tempfile.TemporaryDirectory() as d:
            table = os.path.join(d, 'optima.txt')
            with open(table, 'w') as f:
                f.write('# name n optimum level1\nnug08 8 214 203.5\nevil2 8 214+system("touch${IFS}X")*0 1\n'
                        'evil3 8 5 `id`\n')
            got, said = self.warnings(instances.read_table, table)
            self.assertEqual(got['nug08'], dict(optimum='214', level1='203.5', proved=None))
            self.assertEqual(got['evil2'], dict(optimum=None, level1='1', proved=None))
            self.assertEqual(got['evil3'], dict(optimum='5', level1=None, proved=None))
            self.assertEqual(len(said.splitlines()), 2, said)
            self.assertIn(table, said)
            self.assertIn('line 3', said)
            sln = os.path.join(d, 'evil.sln')
            with open(sln, 'w') as f:
                f.write('8 system("touch${IFS}PWNED")\n1 2 3 4 5 6 7 8\n')
            got, said = self.warnings(instances.solution_value, sln)
            self.assertIsNone(got)
            self.assertIn(sln, said)
            with open(sln, 'w') as f:
                f.write('8 214\n1 2 3 4 5 6 7 8\n')
            self.assertEqual(self.warnings(instances.solution_value, sln), ('214', ''))

    def test_a_table_of_values_and_their_status(self):
        """A tab-separated table with the header 'name n value status': the
        value is the optimum, the status says whether it is proved."""
        with tempfile.TemporaryDirectory() as d:
            table = os.path.join(d, 'values.tsv')
            with open(table, 'w') as f:
                f.write('name\tn\tvalue\tstatus\nnug12\t12\t578\toptimal\ntai30a\t30\t1818146\tbest_known\n')
            got, said = self.warnings(instances.read_table, table)
            self.assertEqual(said, '')
            self.assertEqual(got, {'nug12': dict(optimum='578', level1=None, proved=True),
                                   'tai30a': dict(optimum='1818146', level1=None, proved=False)})

    def test_shipped_level1_table(self):
        table = instances.read_level1()
        self.assertEqual(table['nug12']['level1'], '522.894351')
        self.assertEqual(len(table), 18)
        with open(instances.LEVEL1_TABLE) as f:
            self.assertIn('computed with an LP', f.read())


class Progress(unittest.TestCase):
    def test_count_and_time_left(self):
        with tempfile.TemporaryDirectory() as d:
            p = progress.Progress({'a': 'r1', 'b': 'r1', 'c': 'r2', 'd': 'r2'}, 2, None, d)
            self.assertEqual(p.line('a: exit 0, 2.00 s\n'),
                             'qapsweep: 1/4 a: exit 0, 2.00 s; about 3 s left')   # (2 + 2 + 2) / 2
            # A job running for 100 s is expected to run 50 s more, whatever its run took.
            os.mkdir(os.path.join(d, 'c'))
            with open(os.path.join(d, 'c', 'meta.json'), 'w') as f:
                json.dump(dict(state='running', started=time.time() - 100), f)
            left = re.match(r'qapsweep: 2/4 b: exit 0, 4.00 s; about (\d+) s left$', p.line('b: exit 0, 4.00 s'))
            self.assertTrue(left and 50 <= int(left.group(1)) <= 52, p.line)
            self.assertIn('4/4 c: exit 0, 9.00 s, interrupted; all jobs ended after',
                          p.line('d: exit 0, 1.00 s') and p.line('c: exit 0, 9.00 s, interrupted'))
        self.assertEqual([progress.duration(t) for t in (0.2, 89, 600, 7200)], ['1 s', '89 s', '10 min', '2.0 h'])


class BlasThreads(unittest.TestCase):
    def test_no_more_than_the_share_nor_what_the_program_takes(self):
        # (program, n, share of the cores, threads given)
        cases = [('qapdnn', 12, 3, 1), ('qapdnn', 30, 3, 3), ('qapdnn', 30, 8, 4), ('qapdnn', 25, 1, 1),
                 ('qapdnn', None, 5, 4), ('qapqpb', 12, 3, 3), ('qaprelax', 30, 1, 1)]
        for name, n, share, want in cases:
            self.assertEqual(programs.threads(name, n, share), want, (name, n, share))


def good_results(**change):
    r = dict(program='qapdnn', instance='/x/nug08.dat', n=3, options=dict(time_limit=5), status='converged',
             iterations=12, seconds=0.5, lower_bound=40.25, upper_bound=52.0, gap_percent=22.6,
             permutation=[2, 3, 1], permutation_objective=52.0)
    r.update(change)
    return r


def read_written(data, suffix, reader):
    """reader applied to a scratch file holding data (text or bytes)."""
    with tempfile.NamedTemporaryFile('wb', suffix=suffix, delete=False) as f:
        f.write(data.encode() if isinstance(data, str) else data)
    try:
        return reader(f.name)
    finally:
        os.remove(f.name)


class ResultsFile(unittest.TestCase):
    def read(self, text):
        return read_written(text, '.json', results.read_results)

    def test_a_good_file(self):
        got, why = self.read(json.dumps(good_results()))
        self.assertIsNone(why)
        self.assertEqual((got['lower_bound'], got['permutation']), (40.25, [2, 3, 1]))
        self.assertEqual((got['lower'], got['upper']), (40.25, 52.0))
        # An error run may have no bounds and no permutation.
        got, why = self.read(json.dumps(good_results(status='error', lower_bound=None, upper_bound=None,
                                                     gap_percent=None, permutation=None,
                                                     permutation_objective=None)))
        self.assertIsNone(why)
        # A run that could not start: the status and a message only.
        got, why = self.read('{"status": "error", "message": "x.dat: no such file"}')
        self.assertIsNone(why)
        self.assertEqual((got['lower'], got['upper'], got['message']), (None, None, 'x.dat: no such file'))
        # A program that finds only assignments has no lower bound.
        got, why = self.read(json.dumps(good_results(program='qapsearch', lower_bound=None, gap_percent=None)))
        self.assertIsNone(why)
        self.assertEqual((got['lower'], got['upper']), (None, 52.0))
        # A branch and bound proves its global bound.
        got, why = self.read(json.dumps(good_results(program='qapsolve', status='optimal', lower_bound=30.0,
                                                     global_lower_bound=52.0, stop_reason='the tree is done')))
        self.assertIsNone(why)
        self.assertEqual((got['lower'], got['status']), (52.0, 'optimal'))
        for status in results.STATUSES:
            self.assertIsNone(self.read(json.dumps(good_results(status=status)))[1], status)

    def test_files_that_are_not_right(self):
        drop = good_results()
        del drop['permutation']
        cases = [('', 'not JSON'), ('{"program": ', 'not JSON'), ('[1, 2]', 'not a JSON object'),
                 (json.dumps(good_results(status='done')), 'status'),
                 (json.dumps(good_results(n=0)), 'dimension'),
                 (json.dumps(good_results(n=True)), 'dimension'),
                 (json.dumps(good_results(iterations=-1)), 'iteration'),
                 (json.dumps(good_results(seconds='1')), 'seconds'),
                 (json.dumps(good_results(lower_bound='40')), 'lower_bound'),
                 (json.dumps(good_results()).replace('40.25', 'NaN'), 'not a number'),
                 (json.dumps(good_results()).replace('40.25', 'Infinity'), 'not a number'),
                 (json.dumps(good_results(lower_bound=None, upper_bound=None)), 'no bounds'),
                 (json.dumps(good_results(global_lower_bound='52')), 'global_lower_bound'),
                 (json.dumps(good_results(stop_reason=3)), 'stop_reason'),
                 ('{"status": "error", "message": 7}', 'message'),
                 ('{"status": "done", "message": "x"}', 'status'),
                 (json.dumps(good_results(permutation=[1, 1, 2])), 'permutation'),
                 (json.dumps(good_results(permutation=[0, 1, 2])), 'permutation'),
                 (json.dumps(good_results(permutation=[1, 2])), 'permutation'),
                 (json.dumps(good_results(permutation_objective=None)), 'objective'),
                 (json.dumps(drop), 'no permutation'),
                 (json.dumps(good_results(options=[])), 'options'),
                 (' ' * (results.MAX_BYTES + 1), 'larger')]
        for text, reason in cases:
            got, why = self.read(text)
            self.assertIsNone(got, text[:80])
            self.assertIn(reason, why, text[:80])
        self.assertEqual(results.read_results('/nonexistent/results.json'), (None, 'no results file'))


class TraceFile(unittest.TestCase):
    def read(self, data):
        return read_written(data, '.csv', results.read_trace)

    def test_rows_and_faults(self):
        head = b'iteration,seconds,lower_bound,upper_bound\n'
        rows = b'0,0.001,0,300\n10,0.5,40.5,280\n'
        self.assertEqual(self.read(head + rows), ([(0, 0.001, 0, 300), (10, 0.5, 40.5, 280)], None))
        # A last row cut off by a kill is dropped without a word.
        self.assertEqual(self.read(head + rows + b'20,0.9,4'), ([(0, 0.001, 0, 300), (10, 0.5, 40.5, 280)], None))
        for bad in (b'20,-1,4,5\n', b'x,0.9,4,5\n', b'20,0.9,4\n', b'20,0.9,4,5,6\n', b'20,0.9,inf,5\n',
                    b'20,0.9,4,-inf\n', b'20,0.9,1e999,5\n', b'20,nan,4,5\n', b'20,0.9,x,5\n'):
            got, why = self.read(head + rows + bad + b'30,1,50,60\n')
            self.assertEqual(len(got), 2, bad)
            self.assertIn('line 4', why, bad)
        # A bound the program does not have: empty, null or nan, or the
        # infinity on its side.
        got, why = self.read(head + b'1,0.1,,300\n2,0.2,null,290\n3,0.3,-inf,280\n4,0.4,nan,inf\n5,0.5,7,\n')
        self.assertIsNone(why)
        self.assertEqual([[v == v for v in r[2:]] for r in got],
                         [[False, True], [False, True], [False, True], [False, False], [True, False]])
        got, why = self.read(b'it,s,lb,ub\n' + rows)
        self.assertEqual(got, [])
        self.assertIn('header', why)
        # Columns after the four (qapsolve's trace): rows as long as the head.
        wide = b'iteration,seconds,lower_bound,upper_bound,open,nodes_per_second,nodes_left_estimate\n'
        got, why = self.read(wide + b'0,0.0,-inf,inf,1,0.0,\n10,1.0,560,578,12,5.0,3e+04\n10,2.0,570,578\n')
        self.assertEqual(got, [(0, 0.0, got[0][2], got[0][3]), (10, 1.0, 560, 578)])
        self.assertIn('line 4', why)


if __name__ == '__main__':
    unittest.main()
