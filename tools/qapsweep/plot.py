"""The gnuplot scripts of a sweep: one figure per instance (bounds, then the
gap of the lower bound, against wall seconds) and one summary figure of the
final lower bounds of every run in percent of the optimum and of the
level-1 value.

Nothing read from outside reaches gnuplot as code: a number is written by
gp_number() from a float checked to be finite, and every text (labels,
names, file names) by gp_string() as a single-quoted gnuplot string, in
which gnuplot expands nothing, holding no quote and no control character.  Each plot command is one line; no line continues."""
import math
import os
import subprocess

# One colour per run of the sweep (the same in every figure), dark enough on white.
COLOURS = ['#1f5fbf', '#d62728', '#2a9d2a', '#9467bd', '#e07b00', '#17becf', '#8c564b', '#555555']
LABEL_MAX = 34        # characters of a run label in a legend


def gp_string(text):
    """text as a single-quoted gnuplot string.  gnuplot would read a
    doubled quote at the start as an empty string, so a quote in the text
    is shown as the typographic one instead of being doubled."""
    s = ''.join('?' if ord(c) < 32 or ord(c) == 127 or 0xd800 <= ord(c) <= 0xdfff else c for c in str(text))
    return "'" + s.replace("'", '\u2019') + "'"


def gp_number(v):
    v = float(v)
    if not math.isfinite(v):
        raise ValueError('not a finite number: %r' % v)
    return '%.10g' % v


def short(label):
    return label if len(label) <= LABEL_MAX else label[:LABEL_MAX - 3] + '...'


def terminal(width, height):
    """pngcairo when this gnuplot has it (smoother lines), else png."""
    probe = subprocess.run(['gnuplot', '-e', 'set terminal pngcairo'], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    size = 'size %d,%d' % (width, height)
    if probe.returncode == 0 and not probe.stderr.strip():
        return 'pngcairo %s font "Sans,12" rounded noenhanced' % size
    return 'png %s font "Sans,12" noenhanced' % size


def run_gnuplot(script, cwd):
    done = subprocess.run(['gnuplot', os.path.basename(script)], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors='replace')
    return done.returncode == 0, done.stderr.strip()


def value_range(lowers, uppers, optimum, level1=None):
    """The values the bound panel must show: the best final bounds and the
    optimum, so that the final gap fills a good part of the height, and
    other final bounds within two gap widths of them; those farther off are
    left outside (their curves are clipped, edge_marks() names them)."""
    best = [v for v in (max(lowers) if lowers else None, min(uppers) if uppers else None, optimum)
            if v is not None]
    if not best:
        return None
    lo, hi = min(best), max(best)
    w = hi - lo
    if w <= 0:
        w = abs(hi) * 0.01 or 1.0
    for v in lowers + uppers + ([level1] if level1 is not None else []):
        if lo - 2 * w <= v <= hi + 2 * w:
            lo, hi = min(lo, v), max(hi, v)
    if hi - lo < w:
        lo, hi = lo - (w - (hi - lo)) / 2, hi + (w - (hi - lo)) / 2
    return lo, hi


def padded(lo, hi, marks):
    """The axis range around [lo, hi], with room at each edge for the
    labels of the values beyond it."""
    below = sum(1 for m in marks if m[2] < lo)
    above = sum(1 for m in marks if m[2] > hi)
    fb = 0.06 + 0.055 * below
    ft = 0.06 + 0.055 * above
    span = (hi - lo) / max(1 - fb - ft, 0.3)
    return lo - fb * span, hi + ft * span


def gap_range(gaps):
    """The gap values the gap panel must show, from the final gaps in view."""
    top = max(gaps) if gaps else 1.0
    bottom = min(0.0, min(gaps) if gaps else 0.0)
    return bottom, max(top * 1.5, top + 0.2, 0.5)


def edge_marks(marks, lo, hi, what):
    """Lines at the bottom or top edge of a panel, one per value outside
    the range, each labelled with its run and value: a bound far off the
    range (a flat zero bound) stays in sight."""
    cmds = []
    below = [m for m in marks if m[2] < lo]
    above = [m for m in marks if m[2] > hi]
    for side, group in (('below', below), ('above', above)):
        for k, (label, colour, value, kind) in enumerate(group):
            frac = 0.004 + 0.008 * k
            y = frac if side == 'below' else 1 - frac
            cmds.append('set arrow from graph 0, graph %s to graph 1, graph %s nohead lw 3 dt 3 lc rgb %s front'
                        % (gp_number(y), gp_number(y), gp_string(colour)))
            ly = 0.045 + 0.052 * k if side == 'below' else 0.955 - 0.052 * k
            text = '%s: %s %s, off scale' % (short(label), kind, what(value))
            cmds.append('set label %s at graph 0.99, graph %s right front textcolor rgb %s font ",10"'
                        % (gp_string(text), gp_number(ly), gp_string(colour)))
    return cmds


def instance_plot(plotdir, inst, curves, term):
    """plots/NAME.png.  curves: dicts with label, colour, data (the bounds
    file), end (wall seconds), lb, ub (final bounds, float or None) and gap
    (the final gap of the lower bound, float or None).  The data file holds
    index 0: seconds, lower bound; 1: seconds, upper bound; 2: seconds, gap."""
    name = inst['name']
    script = os.path.join(plotdir, name + '.gp')
    optimum, level1 = inst.get('optimum_value'), inst.get('level1_value')
    lowers = [c['lb'] for c in curves if c['lb'] is not None]
    uppers = [c['ub'] for c in curves if c['ub'] is not None]
    yr = value_range(lowers, uppers, optimum, level1)
    # The time axis starts a little before the first point in view: the
    # start-up bounds of a run often lie far off the range.
    times = [t for c in curves for t, _, _ in c['points'] if t > 0]
    seen = [t for c in curves for t, lb, ub in c['points']
            if t > 0 and yr and any(v is not None and yr[0] <= v <= yr[1] for v in (lb, ub))]
    first = min(seen or times or [1e-3])
    xmin = 10 ** math.floor(math.log10(max(first, 1e-4)))
    xmax = max([c['end'] for c in curves] + [xmin * 10]) * 1.3
    x = '($1 < %s ? %s : $1)' % (gp_number(xmin), gp_number(xmin))
    ref = inst.get('gap_reference')
    has_gap = ref is not None and any(c['gap'] is not None for c in curves)

    lines = ['set terminal %s' % term, 'set output %s' % gp_string(name + '.png'),
             'set multiplot', 'set logscale x', 'set xrange [%s:%s]' % (gp_number(xmin), gp_number(xmax)),
             'set grid', 'set lmargin at screen 0.09', 'set rmargin at screen 0.75',
             'set format x "%g"']
    # Top panel: the bounds.
    top_bottom = 0.45 if has_gap else 0.08
    lines += ['set tmargin at screen 0.93', 'set bmargin at screen %s' % gp_number(top_bottom),
              'set title %s' % gp_string('%s (n = %s): bounds against wall seconds' % (name, inst['n'])),
              'set ylabel "objective value"']
    lines.append('set xlabel "wall seconds (log scale)"' if not has_gap else 'set xlabel ""')
    if has_gap:
        lines.append('set format x ""')
    if yr:
        marks = [(c['label'], c['colour'], c['lb'], 'lower') for c in curves if c['lb'] is not None]
        marks += [(c['label'], c['colour'], c['ub'], 'upper') for c in curves if c['ub'] is not None]
        axis = padded(yr[0], yr[1], marks)
        lines.append('set yrange [%s:%s]' % (gp_number(axis[0]), gp_number(axis[1])))
        lines += edge_marks(marks, yr[0], yr[1], lambda v: '%.10g' % v)
    lines.append('set key at screen 0.765, screen 0.93 left top Left reverse samplen 2.5 spacing 1.1 '
                 'font ",10" box opaque')
    parts = []
    if optimum is not None:
        parts.append('%s with lines lw 5 lc rgb "#c0c0c0" title %s'
                     % (gp_number(optimum), gp_string('optimum %.10g' % optimum)))
    if level1 is not None and level1 != optimum:
        parts.append('%s with lines lw 2 dt 4 lc rgb "#707070" title %s'
                     % (gp_number(level1), gp_string('level-1 value %.10g' % level1)))
    parts.append('NaN with lines lw 2 lc rgb "black" title "lower bound (solid)"')
    parts.append('NaN with lines lw 2 dt 2 lc rgb "black" title "upper bound (dashed)"')
    for k, c in enumerate(curves):
        # Earlier runs wider: runs that reach the same bound show as a
        # line inside a band instead of hiding one another.
        width = 1.5 + min(len(curves) - 1 - k, 3) * 0.8
        data = gp_string(c['data'])
        parts.append('%s index 0 using %s:2 with steps lw %s lc rgb %s title %s'
                     % (data, x, gp_number(width), gp_string(c['colour']), gp_string(short(c['label']))))
        parts.append('%s index 1 using %s:2 with steps lw %s dt 2 lc rgb %s notitle'
                     % (data, x, gp_number(width), gp_string(c['colour'])))
    lines.append('plot ' + ', '.join(parts))

    if has_gap:
        what = 'optimum' if inst.get('gap_reference_is_optimum') else 'best upper bound'
        in_view = [c['gap'] for c in curves
                   if c['gap'] is not None and c['lb'] is not None and yr and yr[0] <= c['lb'] <= yr[1]]
        gr = gap_range(in_view)
        marks = [(c['label'], c['colour'], c['gap'], 'gap') for c in curves if c['gap'] is not None]
        axis = padded(gr[0], gr[1], marks)
        lines += ['unset arrow', 'unset label', 'set key off', 'unset title',
                  'set tmargin at screen 0.39', 'set bmargin at screen 0.08', 'set format x "%g"',
                  'set xlabel "wall seconds (log scale)"',
                  'set ylabel %s' % gp_string('gap of lower bound to %s, %%' % what),
                  'set yrange [%s:%s]' % (gp_number(max(axis[0], gr[0] - 0.04 * (gr[1] - gr[0]))), gp_number(axis[1]))]
        lines += edge_marks(marks, gr[0], gr[1], lambda v: '%.2f %%' % v)
        parts = ['0 with lines lw 1 lc rgb "#808080" notitle']
        for k, c in enumerate(curves):
            width = 1.5 + min(len(curves) - 1 - k, 3) * 0.8
            parts.append('%s index 2 using %s:2 with steps lw %s lc rgb %s notitle'
                         % (gp_string(c['data']), x, gp_number(width), gp_string(c['colour'])))
        lines.append('plot ' + ', '.join(parts))
    lines.append('unset multiplot')
    with open(script, 'w', encoding='utf-8', errors='replace') as f:
        f.write('\n'.join(lines) + '\n')
    return run_gnuplot(script, plotdir)


def summary_plot(outdir, instances, labels, finals, term):
    """summary.png, with summary.gp and summary.dat, in the results folder
    itself (beside plots/, so no instance name can take its place).

    instances: [(name, optimum or None, level1 or None)]; labels: run
    labels in sweep order; finals: {(name, label): final lower bound}."""
    data = os.path.join(outdir, 'summary.dat')
    script = os.path.join(outdir, 'summary.gp')
    count = max(len(labels), 1)
    width = 0.8 / count
    have_l1 = any(l1 for _, _, l1 in instances)
    blocks, pct_opt, pct_l1 = [], [], []
    for r, label in enumerate(labels):
        rows = []
        for i, (name, opt, l1) in enumerate(instances):
            lb = finals.get((name, label))
            if lb is None:
                continue
            x = i + (r - (count - 1) / 2) * width
            po = 100 * lb / opt if opt else float('nan')
            pl = 100 * lb / l1 if l1 else float('nan')
            rows.append('%s %s %s' % (gp_number(x), '%.6g' % po if math.isfinite(po) else 'NaN',
                                      '%.6g' % pl if math.isfinite(pl) else 'NaN'))
            if math.isfinite(po):
                pct_opt.append(po)
            if math.isfinite(pl):
                pct_l1.append(pl)
        blocks.append('# x percent_of_optimum percent_of_level1  (%s)\n' % label.replace('\n', ' ')
                      + ''.join(r + '\n' for r in rows) + ('NaN NaN NaN\n' if not rows else ''))
    marks = ['%s %.6g' % (gp_number(i), 100 * l1 / opt) for i, (name, opt, l1) in enumerate(instances)
             if opt and l1]
    blocks.append('# x level1_percent_of_optimum\n' + ''.join(m + '\n' for m in marks)
                  + ('NaN NaN\n' if not marks else ''))
    with open(data, 'w') as f:
        f.write('\n\n'.join(blocks))
    n = len(instances)
    many = n > 6
    tics = ', '.join('%s %d' % (gp_string(name), i) for i, (name, _, _) in enumerate(instances))
    lines = ['set terminal %s' % term, 'set output "summary.png"', 'set multiplot',
             'set style fill solid 0.85 border -1', 'set boxwidth %s absolute' % gp_number(width * 0.92),
             'set grid ytics', 'set xrange [-0.6:%s]' % gp_number(n - 0.4),
             'set xtics (%s) %s' % (tics, 'rotate by 30 right' if many else ''),
             'set lmargin at screen 0.09', 'set rmargin at screen 0.76',
             'set key at screen 0.78, screen 0.93 left top Left reverse samplen 2 spacing 1.1 font ",10" box']
    panels = [(1, 'final lower bound, % of the optimum', pct_opt)]
    if have_l1:
        panels.append((2, 'final lower bound, % of the level-1 value', pct_l1))
    split = 0.52 if have_l1 else 0.12
    for k, (column, ylabel, values) in enumerate(panels):
        lo = min([0.0] + values)
        hi = max([100.0] + values)
        lines += ['set ylabel %s' % gp_string(ylabel),
                  'set yrange [%s:%s]' % (gp_number(lo - 0.04 * (hi - lo)), gp_number(hi + 0.16 * (hi - lo)))]
        if k == 0:
            lines += ['set tmargin at screen 0.92', 'set bmargin at screen %s' % gp_number(split),
                      'set title "final lower bound of each run, per instance"']
        else:
            lines += ['unset title', 'set key off', 'set tmargin at screen 0.47', 'set bmargin at screen 0.12']
            lines += ['set label "no level-1\\nvalue" at %d, %s center font ",10" textcolor rgb "#606060"'
                      % (i, gp_number(50)) for i, (_, _, l1) in enumerate(instances) if not l1]
        parts = ['100 with lines lw 1 lc rgb "#404040" notitle']
        if k == 0 and marks:
            parts.append("'summary.dat' index %d using ($1 - 0.45):2:(0.9):(0) with vectors nohead lw 3 "
                         "lc rgb \"black\" title \"level-1 value\"" % len(labels))
        for r, label in enumerate(labels):
            colour = gp_string(COLOURS[r % len(COLOURS)])
            parts.append("'summary.dat' index %d using 1:%d with boxes lc rgb %s title %s"
                         % (r, column + 1, colour, gp_string(short(label))))
        # The values above the bars, turned upright when the bars are narrow.
        upright = 660.0 / max(n, 1) * width < 36
        for r in range(len(labels)) if len(labels) * n <= 80 else []:
            parts.append("'summary.dat' index %d using 1:($%d + %s):(sprintf(\"%%.1f\", $%d)) "
                         "with labels font \",9\" %s notitle"
                         % (r, column + 1, gp_number(0.02 * (hi - lo)), column + 1,
                            'rotate by 90 left' if upright else 'center offset 0,0.4'))
        lines.append('plot ' + ', '.join(parts))
    lines.append('unset multiplot')
    with open(script, 'w', encoding='utf-8', errors='replace') as f:
        f.write('\n'.join(lines) + '\n')
    return run_gnuplot(script, outdir)
