"""The gnuplot scripts of a sweep (the numbers come from figures.py): per
instance two panels against wall seconds, the gap of every run's lower
bounds to the reference above, of its upper bounds below; and a summary
of the final gaps, per instance and run, in the same two panels.  Every
axis of a gap is logarithmic and both panels of a figure share their
ranges, so a curve is cut off alike in both.

Styles: one colour per run (the same in every figure), lower bounds solid,
upper bounds dashed, earlier runs drawn wider so that runs reaching the
same values show as a line inside a band; a filled dot where a run ended,
a black ring where it proved its assignment optimal.  Each legend entry is
drawn in the style of its curve.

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
# Where the panels and the legends go (fractions of the figure).
LEFT, RIGHT, KEY_X = 0.10, 0.72, 0.735
TOP_PANEL, BOTTOM_PANEL = (0.92, 0.525), (0.475, 0.08)
PROOF = 'pt 6 ps 2.6 lw 2 lc rgb "black"'
END = 'pt 7 ps 1.2'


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




def width(k, count):
    """Line width of run k of count: earlier runs wider."""
    return 1.4 + 0.9 * min(count - 1 - k, 3)


def gap_text(v):
    """A gap as a short label: two significant digits."""
    if v <= 0:
        return '0' if v == 0 else '%.2g' % v
    return '%.0f' % v if v >= 100 else '%.2g' % v


def log_tics(zero, top):
    """The tics of a gap axis: "0" on the zero row, then every decade (a tic
    label is a format to gnuplot: it holds no %)."""
    tics = ['"0" %s' % gp_number(zero)]
    e = int(round(math.log10(zero))) + 1
    while 10.0 ** e <= top * 1.0001:
        tics.append('%s %s' % (gp_string('%g' % 10.0 ** e), gp_number(10.0 ** e)))
        e += 1
    return 'set ytics (%s)' % ', '.join(tics)


def common(term, output, xr, yr):
    zero, top = yr
    lines = ['set terminal %s' % term, 'set output %s' % gp_string(output), 'set multiplot',
             'set logscale y', 'set yrange [%s:%s]' % (gp_number(zero / 1.8), gp_number(top)),
             log_tics(zero, top), 'set mytics 10', 'set grid xtics ytics lc rgb "#d8d8d8" lw 1',
             'set lmargin at screen %s' % gp_number(LEFT), 'set rmargin at screen %s' % gp_number(RIGHT)]
    if xr:
        lines += ['set logscale x', 'set xrange [%s:%s]' % (gp_number(xr[0]), gp_number(xr[1])),
                  'set mxtics 10']
    return lines


def key(y):
    return ('set key at screen %s, screen %s left top Left reverse samplen 4 spacing 1.2 font ",10" box opaque'
            % (gp_number(KEY_X), gp_number(y)))


def instance_plot(plotdir, name, title, unit, curves, xr, yr, level1, term):
    """plots/NAME.png and its script NAME.gp.  curves: dicts with label,
    colour, width, data (the run's file, relative to plotdir) and has (which
    of its six blocks hold points: lower gaps, end of the lower curve,
    upper gaps, end of the upper curve, proof on each).  yr: (zero row,
    top); level1: the level-1 value's gap, or None."""
    script = os.path.join(plotdir, name + '.gp')
    zero = yr[0]
    lines = common(term, name + '.png', xr, yr)
    for panel, (bound, dash, at) in enumerate((('lower', '', TOP_PANEL), ('upper', ' dt 2', BOTTOM_PANEL))):
        block = 0 if bound == 'lower' else 2
        lines += ['set tmargin at screen %s' % gp_number(at[0]), 'set bmargin at screen %s' % gp_number(at[1]),
                  key(at[0]),
                  'set ylabel %s' % gp_string('%s bounds: gap %s the reference%s' % (
                      bound, 'below' if bound == 'lower' else 'above', ', %' if unit else ''))]
        if panel == 0:
            lines += ['set title %s' % gp_string(title), 'set format x ""', 'unset xlabel']
        else:
            lines += ['unset title', 'set format x "%g"', 'set xlabel "wall seconds (log scale)"']
        parts = ['%s with lines lw 1 dt 3 lc rgb "#909090" notitle' % gp_number(zero)]
        if bound == 'lower' and level1 is not None and level1 > 0:
            parts.append('%s with lines lw 2 dt 4 lc rgb "#707070" title "level-1 value"' % gp_number(level1))
        proofs = False
        for c in curves:
            if not c['has'][block]:
                continue
            style = 'lw %s lc rgb %s%s' % (gp_number(c['width']), gp_string(c['colour']), dash)
            data = gp_string(c['data'])
            parts.append('%s index %d using 1:2 with steps %s notitle' % (data, block, style))
            parts.append('%s index %d using 1:2 with points %s lc rgb %s notitle'
                         % (data, block + 1, END, gp_string(c['colour'])))
            parts.append('NaN with linespoints %s %s title %s' % (style, END, gp_string(c['label'])))
            if c['has'][4 + panel]:
                parts.append('%s index %d using 1:2 with points %s notitle' % (data, 4 + panel, PROOF))
                proofs = True
        if proofs:
            parts.append('NaN with points %s title "proved optimal"' % PROOF)
        lines.append('plot ' + ', '.join(parts))
    lines.append('unset multiplot')
    with open(script, 'w', encoding='utf-8', errors='replace') as f:
        f.write('\n'.join(lines) + '\n')
    return run_gnuplot(script, plotdir)


def summary_plot(outdir, names, labels, cells, yr, term):
    """summary.png, with summary.gp and summary.dat, in the results folder
    itself (beside plots/, so no instance name can take its place).

    names: the instances in sweep order; labels: the run labels; cells:
    dicts with i (instance), k (run, or None for the level-1 value), lower,
    upper (final gaps or None) and proved.  Per instance one bar per run
    (the level-1 value first, in grey, where one is known), its value above
    it; a gap of 0 has no bar, only its label, or the ring of a proof."""
    data = os.path.join(outdir, 'summary.dat')
    script = os.path.join(outdir, 'summary.gp')
    zero, top = yr
    bars = ([(None, 'level-1 value', '#bdbdbd')] if any(c['k'] is None for c in cells) else []) \
        + [(k, short(label), COLOURS[k % len(COLOURS)]) for k, label in enumerate(labels)]
    slot = 0.84 / len(bars)
    # Room above the tallest bar for its label: a sixth of the panel.
    bottom = zero / 1.8
    top = 10.0 ** ((math.log10(top) - math.log10(bottom) / 6) / (1 - 1 / 6.0))
    n = len(names)
    widest = max([len(gap_text(c[w])) for c in cells for w in ('lower', 'upper') if c[w] is not None] or [1])
    # Labels side by side when they fit their bars (font 9: about 7 pixels a character).
    upright = 860.0 / max(n, 1) * slot < 7 * widest + 6
    # A label's centre (or, upright, its start) some pixels above its bar,
    # in a panel about 355 pixels high.
    lift = 10.0 ** ((4 if upright else 10) * math.log10(top / bottom) / 355)
    blocks, filled = [], []
    for which in ('lower', 'upper'):
        for b, (k, _, _) in enumerate(bars):
            rows = []
            for c in cells:
                if c['k'] != k or c[which] is None:
                    continue
                x = c['i'] + (b - (len(bars) - 1) / 2) * slot
                v = c[which]
                y = v if v > 0 else zero
                # A proof is shown by its ring, not by a label.
                label = '' if c['proved'] and v <= 0 else gap_text(v)
                rows.append('%s %s %s %s %s %s %s %s' % (
                    gp_number(x), gp_number(y), gp_number(x - slot * 0.45), gp_number(x + slot * 0.45),
                    gp_number(bottom), gp_number(y if v > 0 else bottom), gp_number(y * lift) if label else 'NaN',
                    label or '""'))
                if c['proved'] and k is not None:
                    rows[-1] += ' 1'
            blocks.append('# %s gaps, %s: x y x0 x1 y0 y1 label_y label [proved]\n' % (which, bars[b][1])
                          + (''.join(r + '\n' for r in rows) or 'NaN NaN NaN NaN NaN NaN NaN ""\n'))
            filled.append((bool(rows), any(r.endswith(' 1') for r in rows),
                           any(r.split()[6] != 'NaN' for r in rows)))
    with open(data, 'w', encoding='utf-8', errors='replace') as f:
        f.write('\n\n'.join(blocks))
    tics = ', '.join('%s %d' % (gp_string(name), i) for i, name in enumerate(names))
    blank = ', '.join('"" %d' % i for i in range(n))
    # Names side by side when they fit their places (font 12: about 8 pixels
    # a character), else turned, with the room they need below the figure.
    longest = max([len(m) for m in names] or [1])
    turned = 860.0 / max(n, 1) < 8 * longest + 8
    low = min(0.04 + 4.5 * longest / 900, 0.3) if turned else BOTTOM_PANEL[1]
    lines = common(term, 'summary.png', None, (zero, top))
    lines += ['set style fill solid 0.85 border lc rgb "#303030"', 'set style textbox opaque noborder',
              'set xrange [-0.6:%s]' % gp_number(n - 0.4), 'set grid noxtics']
    proofs = any(c['proved'] for c in cells)
    for panel, (which, at) in enumerate((('lower', TOP_PANEL), ('upper', (BOTTOM_PANEL[0], low)))):
        lines += ['set tmargin at screen %s' % gp_number(at[0]), 'set bmargin at screen %s' % gp_number(at[1]),
                  key(at[0]), 'set ylabel %s' % gp_string('final %s bound: gap %s, %%'
                                                           % (which, 'below' if which == 'lower' else 'above'))]
        if panel == 0:
            lines += ['set title "final gap of each run to the reference value (optimum or best known), per instance"',
                      'set xtics (%s)' % blank]
        else:
            lines += ['unset title', 'set xtics (%s) %s' % (tics, 'rotate by 30 right' if turned else '')]
        parts = ['%s with lines lw 1 dt 3 lc rgb "#909090" notitle' % gp_number(zero)]
        for b, (k, title, colour) in enumerate(bars):
            index = panel * len(bars) + b
            if k is None and which == 'upper':
                continue
            # The legend from a function (a run may have no bar here); only
            # blocks holding rows are plotted (gnuplot 5.4 fails on labels
            # from a block of no valid point).
            parts.append('NaN with boxes lc rgb %s title %s' % (gp_string(colour), gp_string(title)))
            has_rows, has_proof, has_labels = filled[index]
            if not has_rows:
                continue
            parts.append("'summary.dat' index %d using 1:2:3:4:5:6 with boxxyerror lc rgb %s notitle"
                         % (index, gp_string(colour)))
            if has_labels and len(bars) * n <= 120:
                parts.append("'summary.dat' index %d using 1:7:8 with labels boxed font \",9\" %s notitle"
                             % (index, 'rotate by 90 left' if upright else 'center'))
            if has_proof:
                parts.append("'summary.dat' index %d using 1:($9 == 1 ? %s : NaN) with points %s notitle"
                             % (index, gp_number(zero), PROOF))
        if proofs:
            parts.append('NaN with points %s title "proved optimal"' % PROOF)
        lines.append('plot ' + ', '.join(parts))
    lines.append('unset multiplot')
    with open(script, 'w', encoding='utf-8', errors='replace') as f:
        f.write('\n'.join(lines) + '\n')
    return run_gnuplot(script, outdir)
