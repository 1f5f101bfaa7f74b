#!/usr/bin/env python3
"""The report step of qapsweep on hand-made job folders: whatever a job
left behind (nothing, a meta.json that says it still runs, damaged files,
output cut short, results files that are not right) gives a row that says
so, and the tables are written; the results and trace files of a program
fill the bounds, the permutation and the seconds columns; a run stopped
before its results keeps the bounds of its trace; the results of programs
with no lower bound or with a global one, and proofs by rounding.  Then the
figures: every run drawn, each legend entry in the style of its curve;
texts reach gnuplot as inert strings; the logarithmic gap axes show every
final gap and put the gaps of 0 on rows of their own."""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tools', 'qapsweep'))
import figures  # noqa: E402
import plot     # noqa: E402
import report   # noqa: E402
import results  # noqa: E402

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
# The trace of a run stopped by the sweep's SIGINT before it wrote its results.
STOPPED = ''.join('%d,%.1f,%d,%d\n' % (20 * k, 0.6 * k, 1000000 + 8000 * k, 1173672) for k in range(1, 12)) \
    + '240,7.6,1096500,1173672\n'
SEARCH = dict(RESULTS, program='qapsearch', lower_bound=None, gap_percent=None)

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
    'stopped_with_trace': ({'meta.json': ended(exit=130, interrupted='SIGINT'),
                            'trace.csv': 'iteration,seconds,lower_bound,upper_bound\n' + STOPPED}, 'qapdnn', True,
                           'interrupted', 'bounds from trace.csv'),
    'upper_only': ({'meta.json': ended(), 'results.json': json.dumps(SEARCH),
                    'trace.csv': 'iteration,seconds,lower_bound,upper_bound\n1,0.1,,60\n2,0.3,,52\n'},
                   'qapsearch', True, 'done', ''),
    'global_bound': ({'meta.json': ended(), 'results.json': json.dumps(dict(
        RESULTS, program='qapsolve', status='optimal', lower_bound=45.5, global_lower_bound=52.0,
        stop_reason='every node is closed'))}, 'qapsolve', True, 'proved optimal', 'every node is closed'),
    'bounds_met_rounded': ({'meta.json': ended(), 'results.json': json.dumps(dict(RESULTS, lower_bound=51.2))},
                           'qapdnn', True, 'proved optimal', ''),
    'stalled': ({'meta.json': ended(), 'results.json': json.dumps(dict(RESULTS, status='stalled'))},
                'qapdnn', True, 'done', ''),
    'error_only': ({'meta.json': ended(exit=2), 'stderr': 'qapdnn: x: no such file\n',
                    'results.json': '{"status": "error", "message": "x: no such file"}'}, 'qapdnn', True, 'failed',
                   'no such file'),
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
        inst = dict(name='x', source='/x', path='/x', kind='other', n=3, integer=True, optimum='52',
                    optimum_from='table', level1='50', error=None, note=None)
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

    def test_an_interrupted_run_keeps_the_bounds_of_its_trace(self):
        row = self.rows['stopped_with_trace']
        self.assertEqual((row['lower_bound'], row['upper_bound'], row['iterations']),
                         ('1096500.00000', '1173672.00000', '240'))
        self.assertEqual(row['gap_percent'], '%.5f' % ((1173672 - 1096500) * 100 / 1173672))
        self.assertEqual(row['seconds_to_lower'], '7.600')

    def test_runs_of_the_other_programs(self):
        row = self.rows['upper_only']
        self.assertEqual((row['lower_bound'], row['upper_bound'], row['gap_percent'], row['lb_percent_of_optimum']),
                         ('', '52.00000', '', ''))
        self.assertEqual(row['seconds_to_upper'], '0.300')
        self.assertEqual(self.rows['global_bound']['lower_bound'], '52.00000')
        # Integer data: 51.2 rounds up to the upper bound 52, a proof.
        self.assertEqual(self.rows['bounds_met_rounded']['end'], 'proved optimal')
        self.assertEqual(self.rows['results']['end'], 'done')

    @unittest.skipUnless(shutil.which('gnuplot'), 'gnuplot is not installed')
    def test_figures_draw_every_run_and_their_legends_alike(self):
        self.assertTrue(os.path.getsize(os.path.join(self.tmp, 'plots', 'x.png')) > 10000)
        self.assertTrue(os.path.getsize(os.path.join(self.tmp, 'summary.png')) > 10000)
        with open(os.path.join(self.tmp, 'plots', 'x.gp')) as f:
            panels = [l for l in f.read().split('\n') if l.startswith('plot ')]
        self.assertEqual(len(panels), 2)
        drawn = set()
        for dash, line in zip(('', ' dt 2'), panels):
            curves = re.findall(r"'\.\./runs/(\w+)/bounds\.dat' index \d using 1:2 with steps (lw \S+ lc rgb '\S+'( dt 2)?) ",
                                line)
            keys = re.findall(r"NaN with linespoints (lw \S+ lc rgb '\S+'( dt 2)?) pt", line)
            self.assertEqual(sorted(c[1] for c in curves), sorted(k[0] for k in keys))
            self.assertTrue(all(c[2] == dash for c in curves))     # lower solid, upper dashed
            drawn |= {c[0] for c in curves}
        # Every run with timed bounds is drawn (the upper-only one below only).
        self.assertEqual(drawn, {'done', 'results', 'stopped_with_trace', 'upper_only'})
        self.assertNotIn("upper_only/bounds.dat' index 0", panels[0])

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


class Axes(unittest.TestCase):
    """The gap axes of the figures: logarithmic, so every run is seen."""

    def test_every_final_gap_is_on_the_axis(self):
        # A start-up gap of 5000 %, a flat zero bound (100 %), a relaxation
        # at 9.5 %, a strong bound at 1.7 % and a proof (0).
        values = [5000.0, 100.0, 60.0, 9.5, 4.0, 1.7, 0.0]
        finals = [100.0, 9.5, 1.7, 0.0]
        zero, top = figures.y_axis(values, finals)
        self.assertEqual(zero, 0.1)                  # a decade below the decade of 1.7
        self.assertTrue(100 * 1.5 < top < 5000)      # the start-up transient is cut off
        for g in finals:
            y = figures.on_axis(g, zero, 0)
            self.assertTrue(zero <= y < top, g)
        # A final gap above the cut stays in view.
        self.assertGreater(figures.y_axis(values, [8000.0])[1], 8000)

    def test_zero_rows_lie_below_every_gap_and_apart(self):
        zero = figures.y_axis([1.7, 0.0], [1.7])[0]
        rows = [figures.on_axis(0.0, zero, k) for k in range(8)]
        self.assertEqual(rows, sorted(set(rows)))
        self.assertTrue(all(zero <= r < 10 * zero <= 1.7 for r in rows))
        # A bound past the reference is drawn on its run's zero row too.
        self.assertEqual(figures.on_axis(-3.0, zero, 2), rows[2])

    def test_degenerate_axes(self):
        self.assertEqual(figures.y_axis([], []), (0.01, 10.0))
        self.assertEqual(figures.y_axis([0.0, -1.0], [0.0]), (0.01, 10.0))
        xmin, xmax = figures.x_axis([0.0, 0.0], [0.0])
        self.assertTrue(0 < xmin < xmax)

    def test_time_of_a_proof(self):
        run = dict(series=[(0, 0.1, 40.0, 60.0), (5, 0.2, 51.5, 52.0), (9, 0.4, 52.0, 52.0)], end=0.5)
        self.assertEqual(figures.proof_time(run, True), 0.2)      # 51.5 rounds up to 52
        self.assertEqual(figures.proof_time(run, False), 0.4)
        self.assertEqual(figures.proof_time(dict(run, series=run['series'][:1]), True), 0.5)   # stated only

    def test_bounds_meet(self):
        cases = [(51.2, 52.0, True, True), (51.0, 52.0, True, False), (1651.99999, 1652.0, True, True),
                 (51.2, 52.0, False, False), (52.0, 52.0, False, True), (51.99999999999, 52.0, False, True)]
        for lb, ub, integer, want in cases:
            self.assertEqual(results.bounds_meet(lb, ub, integer), want, (lb, ub, integer))


if __name__ == '__main__':
    unittest.main()
