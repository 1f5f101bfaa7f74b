#!/usr/bin/env python3
"""The report-line parser and the instance classifier of qapsweep on
hand-made outputs: final bounds, iteration counts, convergence points,
output cut off by a kill, and the QAPLIB / four-index decision."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tools', 'qapsweep'))
import instances  # noqa: E402
import parse      # noqa: E402

START = (' Limite Inferior Inicial:   50.00000 \n\n'
         ' Limite Superior Inicial:  300.00000 \n\n'
         ' Gap-otimalidade Inicial:   83.33333 \n\n')


def relax_line(it, lb, ub):
    return '  Iteracao: %d --- Lowerbound: %10.5f --- Upperbound: %10.5f --- Gap: %10.5f \n' % (
        it, lb, ub, (ub - lb) * 100 / ub)


class Relax(unittest.TestCase):
    def test_last_report_line(self):
        out = START + relax_line(3, 60, 280) + 'diminuindo passo : 2010 0.5\n' + relax_line(2010, 70, 250)
        r = parse.parse('qaprelax', out)
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('70.00000', '250.00000', '72.00000', 2010))
        self.assertEqual(r['series'], [(0, 50, 300), (3, 60, 280), (2010, 70, 250)])

    def test_start_up_only_and_cut_off_line(self):
        r = parse.parse('/some/where/qaprelax', START + '  Iteracao: 9 --- Lowerbound:   99.0')
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('50.00000', '300.00000', '83.33333', 0))

    def test_no_start_up_lines(self):
        self.assertIsNone(parse.parse('qaprelax', ''))
        self.assertIsNone(parse.parse('qaprelax', START.split('\n\n')[0] + '\n'))


class OneCut(unittest.TestCase):
    def test_last_iteration_line_and_computed_gap(self):
        out = (START + '  Iteracao: 5 --- Lowerbound:   60.00000 --- NormaSG:    3.00000 \n'
               'diminuindo passo : 1000 0.001\n'
               '  Iteracao: 1000 --- Lowerbound:   75.00000 --- NormaSG:    2.00000 \n'
               'diminuindo passo : 2000 0.0001\n'
               '  Iteracao: 2000 --- Lowerbound:   75.00000 --- NormaSG:    1.00000 \n'
               'Imprimindo vari\xe1veis duais:\n 0 0.5\n 1\n\n').encode('latin-1')
        r = parse.parse('qaponecut', out)
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('75.00000', '300.00000', '75.00000', 2000))
        self.assertEqual(r['series'], [(0, 50, 300), (5, 60, 300), (1000, 75, 300), (2000, 75, 300)])


def cuts_line(it, lb):
    return '\n  Iteracao: %d --- Lowerbound: %10.5f --- Lambda:    0.1000000000 \n' % (it, lb)


def cuts_report(t, lb, best_ub, cand):
    return ('\n\n Iteracao Benders: %d \n\n Limite Inferior : %10.5f \n\n Limite Superior : %10.5f \n\n'
            ' Limite Superior : %10.5f \n\n Gap-otimalidade  : %10.5f \n\n'
            % (t, lb, best_ub, cand, (best_ub - lb) * 100 / best_ub))


class Cuts(unittest.TestCase):
    OUT = ('\n 1  0 \n 0  1 \n\n' + START.split('\n\n')[0] + '\n\n u: --- v: \n    0.00000        0.00000 \n\n'
           + START.split('\n\n', 1)[1]
           + cuts_line(1, 50) + cuts_line(2, 65) + cuts_line(3, -999950) + cuts_report(2, 65, 200, 200)
           + cuts_line(1, 50) + cuts_line(2, 80) + cuts_report(3, 80, 200, 240))

    def test_last_report_block(self):
        r = parse.parse('qapcuts', self.OUT)
        # The first upper line is the best bound; the second, this cut's
        # objective, is larger here and must not be taken.
        self.assertEqual((r['lb'], r['ub'], r['gap'], r['iterations']), ('80.00000', '200.00000', '60.00000', 5))
        # The lower curve is the best bound (a running maximum), the
        # iterations count on over the decomposition iterations.
        self.assertEqual(r['series'], [(0, 50, 300), (2, 65, 300), (3, 65, 200), (5, 80, 200)])

    def test_killed_inside_a_report_block(self):
        r = parse.parse('qapcuts', self.OUT.rsplit(' Limite Superior', 2)[0])
        self.assertEqual((r['lb'], r['ub'], r['gap']), ('65.00000', '200.00000', '67.50000'))

    def test_killed_before_any_report_block(self):
        r = parse.parse('qapcuts', self.OUT.split('\n\n Iteracao Benders')[0])
        self.assertEqual((r['lb'], r['ub'], r['iterations']), ('50.00000', '300.00000', 3))


class Classify(unittest.TestCase):
    def kind(self, text):
        with tempfile.NamedTemporaryFile('w', suffix='.dat', delete=False) as f:
            f.write(text)
        try:
            return instances.classify(f.name)
        finally:
            os.remove(f.name)

    def test_kinds(self):
        self.assertEqual(self.kind('2\n1 2\n3 4\n\n5 6\n7 8\n'), ('qaplib', 2))
        self.assertEqual(self.kind('2\n' + ' '.join(['1'] * 20)), ('four-index', 2))
        self.assertEqual(self.kind('1 5 0\n'), ('four-index', 1))
        self.assertEqual(self.kind('3\n1 2 x\n'), ('unknown', 3))
        self.assertEqual(self.kind('abc\n'), ('unknown', None))
        self.assertEqual(self.kind(''), ('unknown', None))


if __name__ == '__main__':
    unittest.main()
