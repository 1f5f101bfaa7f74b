#!/usr/bin/env python3
"""The report step of qapsweep on hand-made job folders: whatever a job
left behind (nothing, a meta.json that says it still runs, damaged files,
output cut short, results files that are not right) gives a row that says
so, and the tables are written; the results and trace files of a program
fill the bounds, the permutation and the seconds columns.  Then the plot
helpers: texts reach gnuplot as inert strings, and the y range of a figure
makes the final gap visible."""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tools', 'qapsweep'))
import plot    # noqa: E402
import report  # noqa: E402

START = (' Limite Inferior Inicial:   50.00000 \n\n Limite Superior Inicial:  300.00000 \n\n'
         ' Gap-otimalidade Inicial:   83.33333 \n\n')
RELAX = START + '  Iteracao: 7 --- Lowerbound:   60.00000 --- Upperbound:  280.00000 --- Gap:   78.57143 \n'


def ended(**change):
    meta = dict(state='ended', command=['qaprelax', 'x', '0.5'], exit=0, signal=None, wall=1.25, killed=False,
                kill_after=None, interrupted=None, output_error=None)
    meta.update(change)
    return json.dumps(meta)


RESULTS = dict(program='qapdnn', instance='x', n=3, options={}, status='converged', iterations=40, seconds=0.9,
               lower_bound=45.5, upper_bound=52.0, gap_percent=12.5, permutation=[2, 3, 1],
               permutation_objective=52.0)
TRACE = 'iteration,seconds,lower_bound,upper_bound\n0,0.01,10,60\n5,0.2,40,52\n9,0.4,45.5,52\n'

# name: (files of the job folder, program, results files asked for, end, message part)
CASES = {
    'nothing': ({}, 'qaprelax', False, 'not run', 'no result'),
    'logged_failure': ({}, 'qaprelax', False, 'failed', 'joblog'),
    'empty_meta': ({'meta.json': ''}, 'qaprelax', False, 'failed', 'damaged'),
    'cut_meta': ({'meta.json': ended()[:40]}, 'qaprelax', False, 'failed', 'damaged'),
    'wrong_kinds': ({'meta.json': ended(exit='0')}, 'qaprelax', False, 'failed', 'damaged'),
    'not_an_object': ({'meta.json': '[1]'}, 'qaprelax', False, 'failed', 'damaged'),
    'still_running': ({'meta.json': '{"state": "running", "pid": 1}'}, 'qaprelax', False, 'failed',
                      'without recording'),
    'output_lost': ({'meta.json': ended(output_error='writing stdout failed after 10 bytes: No space left on device'),
                     'stdout': RELAX}, 'qaprelax', False, 'failed', 'No space left'),
    'no_stdout': ({'meta.json': ended()}, 'qaprelax', False, 'failed', 'no report lines'),
    'garbage': ({'meta.json': ended(), 'stdout': b'\x00\xff\x1b[2J' * 100}, 'qaprelax', False, 'failed',
                'no report lines'),
    'done': ({'meta.json': ended(), 'stdout': RELAX, 'stdout.times': '1 0.1\n7 0.3\n'}, 'qaprelax', False,
             'done', 'above the optimum'),
    'program_failed': ({'meta.json': ended(exit=2), 'stderr': 'qaprelax: x: cannot open\n'}, 'qaprelax', False,
                       'failed', 'cannot open'),
    'diverged_text': ({'meta.json': ended(exit=3), 'stdout': RELAX,
                       'stderr': 'qaprelax: the method diverged; try a smaller step\n'}, 'qaprelax', False,
                      'diverged', 'diverged'),
    'killed': ({'meta.json': ended(exit=143, killed=True, kill_after=2), 'stdout': RELAX}, 'qaprelax', False,
               'killed at time limit', 'killed after 2 s'),
    'interrupted': ({'meta.json': ended(exit=143, interrupted='SIGTERM'), 'stdout': RELAX}, 'qaprelax', False,
                    'interrupted', 'SIGTERM'),
    'results': ({'meta.json': ended(), 'results.json': json.dumps(RESULTS), 'trace.csv': TRACE}, 'qapdnn', True,
                'done', ''),
    'results_limit': ({'meta.json': ended(), 'results.json': json.dumps(dict(RESULTS, status='limit'))},
                      'qapdnn', True, 'stopped by limit', ''),
    'results_diverged': ({'meta.json': ended(exit=3), 'results.json': json.dumps(dict(RESULTS, status='diverged'))},
                         'qapdnn', True, 'diverged', ''),
    'results_bad': ({'meta.json': ended(), 'results.json': '{"program": "qapdnn"'}, 'qapdnn', True, 'failed',
                    'not JSON'),
    'results_missing': ({'meta.json': ended()}, 'qapdnn', True, 'failed', 'no results file'),
    'unknown_text': ({'meta.json': ended(), 'stdout': 'bound 12\n'}, 'qapglb', False, 'done', 'no bounds'),
}


class PartialResults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='sweep_report_test.')
        out = cls.tmp
        jobs = []
        for k, (name, (files, program, with_files, _, _)) in enumerate(sorted(CASES.items()), 1):
            d = os.path.join(out, 'runs', name)
            os.makedirs(d)
            for fname, data in files.items():
                with open(os.path.join(d, fname), 'wb') as f:
                    f.write(data.encode() if isinstance(data, str) else data)
            jobs.append(dict(dir=os.path.join('runs', name), instance='x', run=name, program=program,
                             command=[program], limit=None, number=k,
                             files=dict(results='results.json', trace='trace.csv') if with_files else {}))
        cls.numbers = {j['run']: j['number'] for j in jobs}
        inst = dict(name='x', source='/x', path='/x', kind='other', n=3, optimum='52', optimum_from='table',
                    level1='50', error=None, note=None)
        with open(os.path.join(out, 'sweep.json'), 'w') as f:
            json.dump(dict(instances=[inst], runs=sorted(CASES), time_limit=None, jobs=jobs), f)
        with open(os.path.join(out, 'joblog.txt'), 'w') as f:
            f.write('Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n')
            f.write('%d\t:\t0\t0.1\t0\t0\t1\t0\tjob\n' % cls.numbers['logged_failure'])
        cls.text, rows = report.write(out, plots=bool(shutil.which('gnuplot')))
        cls.rows = {r['run']: r for r in rows}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_every_job_has_a_row_that_says_what_happened(self):
        for name, (_, _, _, end, part) in CASES.items():
            row = self.rows[name]
            self.assertEqual(row['end'], end, name)
            self.assertIn(part, row['message'], name)
            self.assertNotIn('\n', row['message'], name)

    def test_tables_are_written(self):
        with open(os.path.join(self.tmp, 'results.csv'), newline='') as f:
            self.assertEqual(len(list(csv.DictReader(f))), len(CASES))
        with open(os.path.join(self.tmp, 'results.md')) as f:
            self.assertEqual(len(f.readlines()), 2 + len(CASES))

    def test_bounds_of_partial_runs_are_kept(self):
        for name in ('done', 'killed', 'interrupted', 'output_lost'):
            self.assertEqual((self.rows[name]['lower_bound'], self.rows[name]['upper_bound']),
                             ('60.00000', '280.00000'), name)
        self.assertEqual((self.rows['done']['seconds_to_lower'], self.rows['done']['seconds_to_upper']),
                         ('0.300', '0.300'))
        self.assertEqual(self.rows['done']['lb_percent_of_optimum'], '%.2f' % (6000 / 52))
        self.assertEqual(self.rows['done']['percent_of_level1'], '120.00')

    def test_a_lower_bound_above_the_optimum_is_named(self):
        # 'done' has 60 against the optimum 52; 'results' 45.5 below it.
        self.assertIn('above the optimum 52', self.rows['done']['message'])
        self.assertNotIn('above the optimum', self.rows['results']['message'])

    def test_results_file_fills_the_columns(self):
        row = self.rows['results']
        self.assertEqual((row['lower_bound'], row['upper_bound'], row['gap_percent'], row['iterations']),
                         ('45.50000', '52.00000', '12.50000', '40'))
        self.assertEqual(row['permutation'], '2 3 1')
        # First trace row holding the final lower bound, and the final upper.
        self.assertEqual((row['seconds_to_lower'], row['seconds_to_upper']), ('0.400', '0.200'))
        self.assertEqual(row['lb_percent_of_optimum'], '%.2f' % (100 * 45.5 / 52))
        self.assertEqual(row['percent_of_level1'], '%.2f' % (100 * 45.5 / 50))

    def test_exit_status_counts_every_bad_end(self):
        bad = [r for r in self.rows.values() if r['end'] in report.BAD_ENDS]
        self.assertEqual(len(bad), sum(1 for c in CASES.values() if c[3] in report.BAD_ENDS))
        self.assertNotIn('stopped by limit', report.BAD_ENDS)

    def test_interrupted_sweep(self):
        """Jobs that never started or never recorded their end are
        'interrupted' when the sweep was."""
        os.rename(os.path.join(self.tmp, 'joblog.txt'), os.path.join(self.tmp, 'joblog.old'))
        try:
            _, rows = report.write(self.tmp, plots=False, interrupted=True)
        finally:
            os.rename(os.path.join(self.tmp, 'joblog.old'), os.path.join(self.tmp, 'joblog.txt'))
        rows = {r['run']: r for r in rows}
        self.assertEqual(rows['nothing']['end'], 'interrupted')
        self.assertEqual(rows['still_running']['end'], 'interrupted')
        self.assertEqual(rows['done']['end'], 'done')


@unittest.skipUnless(shutil.which('gnuplot'), 'gnuplot is not installed')
class GnuplotStrings(unittest.TestCase):
    HOSTILE = ["plain", "it's", "a`touch BQ`b", "@macro", "$(touch D)", 'system("touch S")', "x'; system('touch Q'); '",
               "back\\", "new\nline; system('touch N')", "cr\rret", "tab\tand\x1b[31mescape", "enhanced ^{x}_y",
               "''", "'lead", os.fsdecode(b'\xff\xfe'), "x' . system('touch C') . '"]

    def test_strings_print_as_themselves_and_run_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            script = os.path.join(d, 't.gp')
            with open(script, 'w', encoding='utf-8', errors='replace') as f:
                for s in self.HOSTILE:
                    f.write('print %s\n' % plot.gp_string(s))
                    f.write('set title %s\n' % plot.gp_string(s))
            done = subprocess.run(['gnuplot', 't.gp'], cwd=d, capture_output=True, text=True, errors='replace')
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(d)), ['t.gp'])
            want = [''.join('?' if ord(c) < 32 or 0xd800 <= ord(c) <= 0xdfff else c for c in s).replace("'", '\u2019')
                    for s in self.HOSTILE]
            self.assertEqual(done.stderr.split('\n')[:-1], want)

    def test_numbers(self):
        self.assertEqual(plot.gp_number(214), '214')
        self.assertEqual(plot.gp_number(-2.5e-7), '-2.5e-07')
        for bad in (float('inf'), float('nan')):
            self.assertRaises(ValueError, plot.gp_number, bad)


class Range(unittest.TestCase):
    def test_final_gap_fills_a_visible_part(self):
        # A relaxation 3 % below the optimum, two decomposition programs
        # at 0 and far-off upper bounds: the relaxation's final gap must
        # fill at least a fifth of the axis, the zeros are left out.
        lowers, uppers, opt = [0.0, 0.0, 10770.0], [90000.0, 15000.0, 11300.0], 11098.0
        lo, hi = plot.value_range(lowers, uppers, opt)
        marks = [('a', '#000', v, 'lower bound') for v in lowers] + [('a', '#000', v, 'upper') for v in uppers]
        axis = plot.padded(lo, hi, marks)
        self.assertGreater((opt - 10770) / (axis[1] - axis[0]), 0.2)
        self.assertTrue(axis[0] > 0 and axis[1] < 15000)
        # Both zero bounds get an edge line and a label.
        cmds = plot.edge_marks(marks, lo, hi, str)
        self.assertEqual(sum('set arrow' in c for c in cmds), 4)

    def test_degenerate_ranges(self):
        lo, hi = plot.value_range([9552.0], [9552.0], 9552.0)
        self.assertTrue(lo < 9552 < hi)
        lo, hi = plot.value_range([], [], 0.0)
        self.assertTrue(lo < 0 < hi)
        self.assertIsNone(plot.value_range([], [], None))
        lo, hi = plot.value_range([5.0], [9.0], None)     # no optimum: the bounds set it
        self.assertTrue(lo <= 5 and hi >= 9)


if __name__ == '__main__':
    unittest.main()
