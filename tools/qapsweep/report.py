"""The results of a sweep: results.csv, results.md and one convergence plot
per instance, made from the job folders that the job script filled."""
import csv
import json
import os
import subprocess

import parse

COLUMNS = ['instance', 'n', 'run', 'lower_bound', 'upper_bound', 'gap_percent', 'iterations',
           'wall_seconds', 'exit_status', 'end', 'optimum', 'lb_percent_of_optimum', 'level1_bound',
           'message']

# One colour per run of an instance, dark enough on white.
COLOURS = ['#1f5fbf', '#d62728', '#2a9d2a', '#9467bd', '#e07b00', '#17becf', '#8c564b', '#555555']


def read(path, default=b''):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return default


def last_line(data):
    lines = [l.strip() for l in data.decode('latin-1').split('\n') if l.strip()]
    return lines[-1][:300] if lines else ''


def outcome(job, meta, stderr):
    """(end, message) of a job that ran."""
    message = last_line(stderr)
    if meta['killed']:
        why = 'killed by timeout after %g s' % meta['kill_after']
        return 'killed at time limit', why + ('; ' + message if message else '')
    if meta['exit'] != 0:
        return 'failed', message or 'exit status %d, nothing on standard error' % meta['exit']
    # A run ended by the program's own limit names the limit on standard
    # error; anything else there (a warning) comes with a normal end.
    said = stderr.decode('latin-1').lower()
    if 'limit' in said or 'max-iter' in said:
        return 'stopped by limit', message
    return 'done', message


def job_row(job, inst):
    row = dict.fromkeys(COLUMNS, '')
    row.update(instance=inst['name'], n=inst['n'] if inst['n'] is not None else '', run=job['run'],
               optimum=inst['optimum'] or '', level1_bound=inst.get('level1') or '')
    if inst['error']:
        row.update(exit_status=inst['error']['exit'], end='not run (conversion failed)',
                   message=inst['error']['message'])
        return row, None
    meta_text = read(os.path.join(job['dir'], 'meta.json'), None)
    if meta_text is None:
        row.update(end='not run', message='no result in %s' % job['dir'])
        return row, None
    meta = json.loads(meta_text)
    stderr = read(os.path.join(job['dir'], 'stderr'))
    end, message = outcome(job, meta, stderr)
    result = parse.parse(job['program'], read(os.path.join(job['dir'], 'stdout')))
    if result is None and meta['exit'] == 0:
        message = message or 'no report lines on standard output'
    if inst['note']:
        message = '; '.join(m for m in (message, inst['note']) if m)
    row.update(exit_status=meta['exit'], wall_seconds='%.2f' % meta['wall'], end=end, message=message)
    if result:
        row.update(lower_bound=result['lb'], upper_bound=result['ub'], gap_percent=result['gap'],
                   iterations=result['iterations'])
        try:
            row['lb_percent_of_optimum'] = '%.2f' % (100 * float(result['lb']) / float(inst['optimum']))
        except (TypeError, ValueError, ZeroDivisionError):
            pass
    return row, result


def changes(series, column):
    """The points where one bound moves, and the last one: drawn as steps,
    each flat stretch is one segment, so a dashed curve shows its dashes."""
    points = [series[0]] + [p for q, p in zip(series, series[1:]) if p[column] != q[column]]
    if points[-1] is not series[-1]:
        points.append(series[-1])
    return [(p[0], p[column]) for p in points]


def write_series(path, series):
    """Two gnuplot data blocks: index 0 the lower bound, index 1 the upper."""
    with open(path, 'w') as f:
        for column, what in ((1, 'lower'), (2, 'upper')):
            f.write('# iteration %s_bound\n' % what)
            f.write(''.join('%d %.10g\n' % p for p in changes(series, column)))
            f.write('\n\n')


def quote(text):
    return "'" + str(text).replace("'", "''") + "'"


def terminal():
    """pngcairo when this gnuplot has it (smoother lines), else png."""
    probe = subprocess.run(['gnuplot', '-e', 'set terminal pngcairo'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if probe.returncode == 0 and not probe.stderr.strip():
        return 'pngcairo size 1280,800 font "Sans,14" rounded noenhanced'
    return 'png size 1280,800 font "Sans,14" noenhanced'


def plot(inst, curves, plotdir, term):
    """One PNG: lower (solid) and upper (dashed) bound of every run against
    the iteration; the x axis is logarithmic because runs differ in length
    by orders of magnitude, so the start-up bounds are drawn at 1."""
    script = os.path.join(plotdir, inst['name'] + '.gp')
    png = inst['name'] + '.png'
    title = '%s (n = %s): bounds per iteration' % (inst['name'], inst['n'])
    parts = []
    if inst['optimum']:
        # First, wide and light, so that bounds that reach it stay visible.
        parts.append('%s with lines lw 6 lc rgb "#c8c8c8" title %s'
                     % (inst['optimum'], quote('optimum %s' % inst['optimum'])))
    if inst.get('level1') and inst['level1'] != inst['optimum']:
        parts.append('%s with lines lw 2 dt 4 lc rgb "#808080" title %s'
                     % (inst['level1'], quote('level-1 relaxation %s' % inst['level1'])))
    for k, (label, datafile) in enumerate(curves):
        colour = COLOURS[k % len(COLOURS)]
        # Earlier runs wider: runs that reach the same bound show as a
        # line inside a band instead of hiding one another.
        width = 1.5 + min(len(curves) - 1 - k, 3)
        data = quote(os.path.relpath(datafile, plotdir))
        x = '($1 < 1 ? 1 : $1)'
        parts.append('%s index 0 using %s:2 with steps lw %g lc rgb "%s" title %s'
                     % (data, x, width, colour, quote(label + ': lower bound')))
        parts.append('%s index 1 using %s:2 with steps lw %g dt 2 lc rgb "%s" title %s'
                     % (data, x, width, colour, quote(label + ': upper bound')))
    with open(script, 'w') as f:
        f.write('set terminal %s\nset output %s\n' % (term, quote(png)))
        f.write('set title %s\nset xlabel "iteration (log scale; start-up bounds drawn at 1)"\n' % quote(title))
        f.write('set ylabel "bound (objective value)"\nset logscale x\nset autoscale xfix\nset grid\n')
        # A margin above and below, so that no curve hides in the border.
        f.write('set offsets 0, 0, graph 0.05, graph 0.05\n')
        f.write('set key outside right top vertical Left reverse box spacing 1.3\n')
        f.write('plot ' + ', \\\n     '.join(parts) + '\n')
    done = subprocess.run(['gnuplot', os.path.basename(script)], cwd=plotdir, stderr=subprocess.PIPE,
                          text=True)
    return done.returncode == 0, done.stderr.strip()


def markdown(rows):
    def cell(v):
        return str(v).replace('|', '\\|')
    lines = ['| ' + ' | '.join(COLUMNS) + ' |', '|' + '---|' * len(COLUMNS)]
    lines += ['| ' + ' | '.join(cell(r[c]) for c in COLUMNS) + ' |' for r in rows]
    return '\n'.join(lines) + '\n'


def write(out, plots=True):
    """Writes the tables (and, with plots, the PNGs); returns a summary."""
    with open(os.path.join(out, 'sweep.json')) as f:
        sweep = json.load(f)
    insts = {i['name']: i for i in sweep['instances']}
    rows, curves = [], {}
    for job in sweep['jobs']:
        row, result = job_row(job, insts[job['instance']])
        rows.append(row)
        if result:
            datafile = os.path.join(job['dir'], 'bounds.dat')
            write_series(datafile, result['series'])
            label = job['run'] if row['end'] == 'done' else '%s (%s)' % (job['run'], row['end'])
            curves.setdefault(job['instance'], []).append((label, datafile))
    with open(os.path.join(out, 'results.csv'), 'w', newline='') as f:
        w = csv.DictWriter(f, fieldnames=COLUMNS)
        w.writeheader()
        w.writerows(rows)
    table = markdown(rows)
    with open(os.path.join(out, 'results.md'), 'w') as f:
        f.write(table)
    notes = []
    if plots:
        plotdir = os.path.join(out, 'plots')
        os.makedirs(plotdir, exist_ok=True)
        term = terminal()
        for name, inst in insts.items():
            if name not in curves:
                notes.append('no plot for %s: no run printed its bounds' % name)
                continue
            ok, err = plot(inst, curves[name], plotdir, term)
            if not ok:
                notes.append('gnuplot failed on %s: %s' % (name, err))
    else:
        notes.append('no plots: gnuplot is not installed')
    notes.append('tables: %s, %s' % (os.path.join(out, 'results.csv'), os.path.join(out, 'results.md')))
    return table + ''.join('qapsweep: %s\n' % n for n in notes)
