"""The figures of a sweep, from the rows the report made: per instance
plots/NAME.png, the gap of every run's bounds to the reference value
against wall seconds, and summary.png, the final gaps of every run and
instance.  The gnuplot scripts are plot.py's; here the numbers are made.

The reference is the instance's optimum (or best-known value) when the
sweep has one, else the best upper bound a run found.  A gap is in percent
of |reference| (absolute when the reference is 0):
  lower gap = (reference - lower bound) x scale,
  upper gap = (upper bound - reference) x scale,
both drawn on logarithmic axes.  A gap of 0 (or below: a bound past the
reference) cannot be drawn there: it sits on the "0" row, a decade below
the smallest gap drawn, each run a little above the one before it so that
none hides another (STACK).

draw(out, insts, labels, runs) -> (notes, files written, figures made)
  runs: {instance: [Run]} in sweep order, Run a dict with label (the run),
  legend (label with its end), series [(iteration, seconds, lower, upper)],
  end (wall seconds), lb, ub (final bounds or None), proved (bool)."""
import math
import os

import plot
import results
from values import one_line

STACK = 1.16           # factor between the "0" rows of successive runs
CAP = 1000.0           # gaps above this many percent are cut off, unless final
MIN_SECONDS = 1e-4     # the time axis starts a little before the first time, not before this


def reference(inst, runs):
    """(value, text) or (None, None)."""
    v = inst.get('optimum_value')
    if v is not None:
        if inst.get('proved') is None:
            return v, 'reference %.10g (%s)' % (v, inst.get('optimum_from') or 'reference table')
        return v, '%s %.10g' % ('optimum' if inst['proved'] else 'best-known value', v)
    uppers = [r['ub'] for r in runs if r['ub'] is not None]
    if uppers:
        return min(uppers), 'best upper bound found, %.10g' % min(uppers)
    return None, None


def gap_fns(ref, integer):
    """The two gap functions and the unit.  A bound that meets the reference
    as results.bounds_meet() has it (for integer data a lower bound that
    rounds up to it) has the gap 0: its proof shows where its bounds met."""
    scale = 100 / abs(ref) if ref else 1.0

    def lower(lb):
        return 0.0 if results.bounds_meet(lb, ref, integer) else (ref - lb) * scale

    def upper(ub):
        meets = results.bounds_meet(ref, ub, integer) and results.bounds_meet(ub, ref, integer)
        return 0.0 if meets else (ub - ref) * scale
    return lower, upper, '%' if ref else ''


def steps(series, column, fn, end):
    """[(seconds, gap)] at each change of the bound, and a last point at the
    end of the run so that a flat tail is drawn."""
    rows, last = [], None
    for p in series:
        if p[1] is None or p[column] != p[column]:
            continue
        g = fn(p[column])
        if g != last:
            rows.append((p[1], g))
            last = g
    if rows:
        rows.append((max(end, rows[-1][0]), rows[-1][1]))
    return rows


def proof_time(run, integer):
    """Seconds at which the run's bounds first met (its proof), else its end
    (a proof the results file states)."""
    for p in run['series']:
        if p[1] is not None and p[2] == p[2] and p[3] == p[3] and results.bounds_meet(p[2], p[3], integer):
            return p[1]
    return run['end']


def value_at(pts, t):
    """The value a step curve has at t."""
    before = [g for s, g in pts if s <= t]
    return before[-1] if before else pts[0][1]


def decade_below(v):
    return 10.0 ** (math.floor(math.log10(v)) - 1)


def y_axis(values, finals):
    """(zero row, top) of a logarithmic gap axis showing every value."""
    positive = [v for v in values if v > 0]
    if not positive:
        return 0.01, 10.0
    zero = decade_below(min(positive))
    shown = [v for v in positive if v <= CAP] + [v for v in finals if v is not None and v > 0]
    top = max(shown or [CAP])
    return zero, max(top * 1.6, zero * 1000)


def on_axis(g, zero, k):
    """A gap as drawn: zero and below on run k's "0" row (every gap above 0
    lies a decade or more above that row)."""
    return g if g > 0 else zero * STACK ** (k % 8)


def x_axis(times, ends):
    positive = [t for t in times if t > 0]
    xmin = max(min(positive or [1e-3]), MIN_SECONDS) / 1.5
    return xmin, max(ends + [xmin * 10]) * 1.3


def instance_figure(plotdir, inst, labels, runs, term):
    """plots/NAME.png; (ok, error text)."""
    ref, ref_text = reference(inst, runs)
    if ref is None:
        return None, 'no reference value (no optimum and no upper bound)'
    lower_fn, upper_fn, unit = gap_fns(ref, inst.get('integer'))
    drawn = []
    for r in runs:
        k = labels.index(r['label'])
        lower = steps(r['series'], 2, lower_fn, r['end'])
        upper = steps(r['series'], 3, upper_fn, r['end'])
        if not lower and not upper:
            continue
        drawn.append(dict(run=r, k=k, lower=lower, upper=upper,
                          proof=proof_time(r, inst.get('integer')) if r['proved'] else None))
    if not drawn:
        return None, 'no run has timed report lines'
    values = [g for d in drawn for _, g in d['lower'] + d['upper']]
    finals = [f(v) for d in drawn for f, v in ((lower_fn, d['run']['lb']), (upper_fn, d['run']['ub']))
              if v is not None]
    level1 = inst.get('level1_value')
    l1gap = lower_fn(level1) if level1 is not None and level1 != ref else None
    zero, top = y_axis(values + ([l1gap] if l1gap else []), finals)
    xmin, xmax = x_axis([t for d in drawn for t, _ in d['lower'] + d['upper']], [d['run']['end'] for d in drawn])
    curves = []
    for d in drawn:
        r, k = d['run'], d['k']
        path = os.path.join(r['dir'], 'bounds.dat')
        blocks = []
        for pts in (d['lower'], d['upper']):
            pts = [(max(t, xmin), on_axis(g, zero, k)) for t, g in pts]
            blocks.append(pts)
            blocks.append(pts[-1:])                        # the end of the run
        for pts in (blocks[0], blocks[2]):
            # The proof marked where the curve is when the bounds met.
            t = max(d['proof'], xmin) if d['proof'] is not None else None
            blocks.append([(t, value_at(pts, t))] if t is not None and pts else [])
        with open(path, 'w') as f:
            f.write('\n\n'.join('# %s\n' % what + (''.join('%.6g %.10g\n' % p for p in b) or 'NaN NaN\n')
                                for what, b in zip(BLOCKS, blocks)))
        curves.append(dict(label=plot.short(r['legend']), colour=plot.COLOURS[k % len(plot.COLOURS)],
                           width=plot.width(k, len(labels)), data=os.path.relpath(path, plotdir),
                           has=[bool(b) for b in blocks]))
    title = '%s (n = %s): gap of each bound to the %s' % (inst['name'], inst['n'], ref_text)
    return plot.instance_plot(plotdir, inst['name'], title, unit, curves, (xmin, xmax), (zero, top), l1gap, term)


BLOCKS = ('seconds lower_gap', 'end of run: seconds lower_gap', 'seconds upper_gap', 'end of run: seconds upper_gap',
          'proof: seconds lower_gap', 'proof: seconds upper_gap')


def summary_figure(out, insts, labels, runs, term):
    """summary.png with summary.gp and summary.dat in the results folder."""
    order, cells = [], []
    for name, inst in insts.items():
        ref, _ = reference(inst, runs.get(name, []))
        order.append(name)
        if ref is None:
            continue
        lower_fn, upper_fn, unit = gap_fns(ref, inst.get('integer'))
        if not unit:
            order[-1] += ' (absolute)'
        for r in runs.get(name, []):
            cells.append(dict(i=len(order) - 1, k=labels.index(r['label']),
                              lower=lower_fn(r['lb']) if r['lb'] is not None else None,
                              upper=upper_fn(r['ub']) if r['ub'] is not None else None, proved=r['proved']))
        level1 = inst.get('level1_value')
        if level1 is not None:
            cells.append(dict(i=len(order) - 1, k=None, lower=lower_fn(level1), upper=None, proved=False))
    if not any(c['k'] is not None for c in cells):
        return None, 'no run has final bounds'
    values = [c[w] for c in cells for w in ('lower', 'upper') if c[w] is not None]
    zero, top = y_axis(values, values)
    return plot.summary_plot(out, order, labels, cells, (zero, top), term)


def draw(out, insts, labels, runs):
    """(notes, files written, figures made)."""
    notes, written, made = [], [], []
    plotdir = os.path.join(out, 'plots')
    os.makedirs(plotdir, exist_ok=True)
    term = plot.terminal(1280, 900)
    for name, inst in insts.items():
        if not runs.get(name):
            notes.append('no plot for %s: no run printed its bounds' % name)
            continue
        ok, err = instance_figure(plotdir, inst, labels, [r for r in runs[name] if r['series']], term)
        if ok is None:
            notes.append('no plot for %s: %s' % (name, err))
            continue
        written += [os.path.join(plotdir, name + '.png'), os.path.join(plotdir, name + '.gp')]
        if ok:
            made.append(written[-2])
        else:
            notes.append('gnuplot failed on %s: %s' % (name, one_line(err)))
    ok, err = summary_figure(out, insts, labels, runs, term)
    if ok is not None:
        written += [os.path.join(out, n) for n in ('summary.png', 'summary.gp', 'summary.dat')]
        if ok:
            made.append(written[-3])
        else:
            notes.append('gnuplot failed on the summary: %s' % one_line(err))
    return notes, written, made
