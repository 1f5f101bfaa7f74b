"""The results of a sweep: results.csv, results.md, one figure per instance
(plots/NAME.png) and summary.png, made from the job folders.

Whatever a job left behind -- nothing, a meta.json saying it still runs,
a damaged file, output cut short -- becomes a row that says so; the report
never stops at a job it cannot read."""
import csv
import io
import json
import os

import figures
import manifest
import parse
import results
from values import number, one_line, shown, write_atomic

COLUMNS = ['instance', 'n', 'run', 'lower_bound', 'upper_bound', 'gap_percent', 'iterations',
           'wall_seconds', 'seconds_to_lower', 'seconds_to_upper', 'exit_status', 'end', 'optimum',
           'lb_percent_of_optimum', 'level1_bound', 'percent_of_level1', 'permutation', 'message']
# Ends that make qapsweep exit with status 1 (or 128 + signal when interrupted).
BAD_ENDS = ('failed', 'diverged', 'not run', 'not run (conversion failed)', 'interrupted')
STATUS_ENDS = {'optimal': 'proved optimal', 'no_better': 'done', 'converged': 'done', 'stalled': 'done', 'limit': 'stopped by limit',
               'interrupted': 'interrupted', 'diverged': 'diverged', 'error': 'failed'}
# Ends of a run that went as it should (proved optimal: its bounds met).
GOOD_ENDS = ('done', 'proved optimal', 'stopped by limit', 'killed at time limit')
TAIL = 1 << 16           # bytes of standard error looked at


def tail(path):
    try:
        with open(path, 'rb') as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - TAIL))
            return f.read().decode('latin-1')
    except OSError:
        return ''


def last_line(text):
    lines = [l.strip() for l in text.split('\n') if l.strip()]
    return one_line(lines[-1]) if lines else ''


def read_meta(jobdir):
    """(meta, problem): (None, None) when there is no meta.json."""
    path = os.path.join(jobdir, 'meta.json')
    try:
        with open(path, 'rb') as f:
            raw = f.read(1 << 20)
    except FileNotFoundError:
        return None, None
    except OSError as e:
        return None, 'cannot read meta.json: %s' % e.strerror
    try:
        meta = json.loads(raw.decode('utf-8'))
    except (UnicodeDecodeError, ValueError):
        return None, 'meta.json is damaged (%d bytes, not a JSON object)' % len(raw)
    if not isinstance(meta, dict) or meta.get('state') not in ('running', 'ended'):
        return None, 'meta.json is damaged (no state)'
    if meta['state'] == 'ended':
        ok = (meta.get('exit') is None or isinstance(meta.get('exit'), int)) \
            and isinstance(meta.get('wall'), (int, float)) and isinstance(meta.get('killed'), bool) \
            and all(meta.get(k) is None or isinstance(meta.get(k), str) for k in ('interrupted', 'output_error')) \
            and (meta.get('kill_after') is None or isinstance(meta.get('kill_after'), (int, float)))
        if not ok:
            return None, 'meta.json is damaged (fields missing or of the wrong kind)'
    return meta, None


def read_joblog(out):
    """{job number: exit value} from GNU parallel's joblog.txt, if any."""
    log = {}
    try:
        with open(os.path.join(out, 'joblog.txt'), 'rb') as f:
            next(f, None)
            for raw in f:
                fields = raw.split(b'\t')
                if len(fields) > 7 and fields[0].isdigit() and fields[6].strip().lstrip(b'-').isdigit():
                    log[int(fields[0])] = int(fields[6])
    except OSError:
        pass
    return log


def first_time(series, column, final):
    """Seconds at which a bound first reached its final value."""
    if final is None:
        return None
    tol = 1e-9 * max(1.0, abs(final))
    for p in series:
        if p[1] is not None and p[column] == p[column] and abs(p[column] - final) <= tol:
            return p[1]
    return None


def seconds_cell(t):
    return '' if t is None else '%.3f' % t


def f5(v):
    return '' if v is None else '%.5f' % v


def gap_of(lb, ub):
    """The programs' gap, (upper - lower) x 100 / |upper|, as a number."""
    if lb is None or ub is None or ub == 0:
        return None
    return (ub - lb) * 100 / abs(ub)


def from_trace(rows):
    """The values of a run from its trace alone (it wrote no results file:
    interrupted, or killed): the best bounds of its rows -- every lower
    bound printed holds, every upper bound is an assignment's cost."""
    lowers = [r[2] for r in rows if r[2] == r[2]]
    uppers = [r[3] for r in rows if r[3] == r[3]]
    lb = max(lowers) if lowers else None
    ub = min(uppers) if uppers else None
    return dict(lb=f5(lb), ub=f5(ub), gap=f5(gap_of(lb, ub)), lbv=lb, ubv=ub, iterations=rows[-1][0],
                status=None, stop_reason=None, permutation='')


def bounds_of(job):
    """(values, series, problem, note): the final values from the results
    file when the program wrote one, else from its trace, else from its
    report text; problem says what is wrong with the results file, note
    with the trace (or that the values come from it)."""
    jobdir = job['dir']
    files = job.get('files') or {}
    problem = None
    series, twhy = [], None
    if files.get('trace'):
        series, twhy = results.read_trace(os.path.join(jobdir, files['trace']))
    if files.get('results'):
        res, why = results.read_results(os.path.join(jobdir, files['results']))
        if res and res['status'] == 'error' and res['lower'] is None and res['upper'] is None:
            return None, series, 'the program ended with an error: %s' % one_line(res.get('message') or
                                                                                  'no message'), twhy
        if res:
            gap = res.get('gap_percent')
            values = dict(lb=f5(res['lower']), ub=f5(res['upper']),
                          gap=f5(gap if gap is not None else gap_of(res['lower'], res['upper'])),
                          lbv=res['lower'], ubv=res['upper'], iterations=res['iterations'],
                          status=res['status'], stop_reason=res.get('stop_reason'),
                          permutation=' '.join(str(p) for p in res.get('permutation') or []))
            return values, series, None, twhy
        problem = why
        if series:
            return from_trace(series), series, problem, 'bounds from %s (%s)' % (files['trace'], why)
    parsed = parse.parse(job['program'], parse.output_lines(os.path.join(jobdir, 'stdout'),
                                                            os.path.join(jobdir, 'stdout.times')))
    if parsed is None:
        return None, series, problem, twhy if files.get('results') else None
    values = dict(lb=parsed['lb'], ub=parsed['ub'], gap=parsed['gap'], lbv=number(parsed['lb']),
                  ubv=number(parsed['ub']), iterations=parsed['iterations'], status=None, stop_reason=None,
                  permutation='')
    return values, parsed['series'], problem, None


def proved(values, integer):
    """A run proved its assignment optimal: it says so (status optimal), or
    its bounds met."""
    if values is None:
        return False
    if values['status'] == 'optimal':
        return True
    lb, ub = values['lbv'], values['ubv']
    return lb is not None and ub is not None and results.bounds_meet(lb, ub, integer)


def job_row(job, inst, number_in_list, joblog, interrupted):
    """(row, values, series, meta) of one job, the row's cells as text."""
    row, values, series, meta = _job_row(job, inst, number_in_list, joblog, interrupted)
    return {k: str(v) for k, v in row.items()}, values, series, meta


def _job_row(job, inst, number_in_list, joblog, interrupted):
    row = dict.fromkeys(COLUMNS, '')
    row.update(instance=inst['name'], n=inst['n'] if inst['n'] is not None else '', run=job['run'],
               optimum=inst['optimum'] or '', level1_bound=inst.get('level1') or '')
    if inst['error']:
        row.update(exit_status=inst['error']['exit'], end='not run (conversion failed)',
                   message=one_line(inst['error']['message']))
        return row, None, [], None
    meta, problem = read_meta(job['dir'])
    where = os.path.join('runs', os.path.basename(job['dir']))
    if problem:
        row.update(end='failed', message=problem)
        return row, None, [], None
    if meta is None:
        logged = joblog.get(number_in_list)
        if interrupted:
            row.update(end='interrupted', message='the sweep was interrupted before this job started')
        elif logged:
            row.update(end='failed', exit_status=logged,
                       message='the job could not record its result (exit status %d in joblog.txt)' % logged)
        else:
            row.update(end='not run', message='no result in %s' % where)
        return row, None, [], None
    if meta['state'] == 'running':
        if interrupted:
            row.update(end='interrupted', message='the job was stopped before it could record its end')
        else:
            row.update(end='failed', message='the job ended without recording its result '
                                             '(killed, or the disk full?)')
        return row, None, [], None

    stderr = tail(os.path.join(job['dir'], 'stderr'))
    message = last_line(stderr)
    values, series, problem, note = bounds_of(job)
    status = values['status'] if values else None
    exit_status = meta['exit']
    if meta['interrupted']:
        end, message = 'interrupted', 'stopped by %s; %s' % (meta['interrupted'], message) if message \
            else 'stopped by %s' % meta['interrupted']
    elif meta['output_error']:
        end, message = 'failed', 'output lost: ' + one_line(meta['output_error'])
    elif meta['killed']:
        end = 'killed at time limit'
        message = 'killed after %g s' % meta['kill_after'] + ('; ' + message if message else '')
    elif exit_status is None:
        end = 'failed'
        message = message or 'the program could not be run'
    elif status and STATUS_ENDS[status] not in GOOD_ENDS:
        end = STATUS_ENDS[status]
    elif exit_status != 0:
        end = 'diverged' if 'diverg' in stderr.lower() else 'failed'
        message = message or 'exit status %d, nothing on standard error' % exit_status
    elif problem and (job.get('files') or {}).get('results'):
        end, message = 'failed', 'no valid results: ' + problem
    elif status:
        end = STATUS_ENDS[status]
    else:
        # A run ended by the program's own limit names the limit on standard
        # error; anything else there (a warning) comes with a normal end.
        said = stderr.lower()
        end = 'stopped by limit' if 'limit' in said or 'max-iter' in said else 'done'
    if end in ('done', 'stopped by limit') and proved(values, inst.get('integer')):
        end = 'proved optimal'
    if values and values.get('stop_reason') and not message:
        message = one_line(values['stop_reason'])
    if values is None and end in GOOD_ENDS:
        if not parse.PARSERS.get(job['program']) and not (job.get('files') or {}).get('results'):
            message = '; '.join(m for m in (message, '%s writes no --results file and its report text '
                                                     'is not known: no bounds' % job['program']) if m)
        else:
            # A bound program always prints its start-up bounds.
            end = 'failed' if end == 'done' else end
            message = '; '.join(m for m in (message, 'no report lines on standard output') if m)
    if note:
        message = '; '.join(m for m in (message, note) if m)
    if inst['note']:
        message = '; '.join(m for m in (message, one_line(inst['note'])) if m)
    row.update(exit_status='' if exit_status is None else exit_status, wall_seconds='%.2f' % meta['wall'],
               end=end, message=message)
    if values:
        row.update(lower_bound=values['lb'], upper_bound=values['ub'], gap_percent=values['gap'],
                   iterations=values['iterations'], permutation=values['permutation'],
                   seconds_to_lower=seconds_cell(first_time(series, 2, values['lbv'])),
                   seconds_to_upper=seconds_cell(first_time(series, 3, values['ubv'])))
        for column, ref in (('lb_percent_of_optimum', inst.get('optimum')), ('percent_of_level1', inst.get('level1'))):
            r = number(ref) if ref else None
            if values['lbv'] is not None and r:
                row[column] = '%.2f' % (100 * values['lbv'] / r)
        opt = number(inst['optimum']) if inst.get('optimum') else None
        if opt is not None and values['lbv'] is not None and values['lbv'] > opt + 1e-9 * max(1.0, abs(opt)):
            # No valid lower bound lies above the optimum: a fault to see at once.
            row['message'] = '; '.join(m for m in (row['message'], 'the lower bound is above the optimum %s'
                                                   % inst['optimum']) if m)
        if opt is not None and values['ubv'] is not None and values['ubv'] < opt - 1e-9 * max(1.0, abs(opt)):
            # Below a best-known value: a new best; below an optimum: the reference is wrong.
            row['message'] = '; '.join(m for m in (row['message'], 'the upper bound is below the reference value %s'
                                                   % inst['optimum']) if m)
    return row, values, series, meta


def markdown(rows):
    def cell(v):
        return str(v).replace('|', '\\|')
    lines = ['| ' + ' | '.join(COLUMNS) + ' |', '|' + '---|' * len(COLUMNS)]
    lines += ['| ' + ' | '.join(cell(r[c]) for c in COLUMNS) + ' |' for r in rows]
    return '\n'.join(lines) + '\n'


def write(out, plots=True, interrupted=None):
    """Writes the tables (and, with plots, the figures); returns (text to
    print, rows).  interrupted: the sweep was stopped (else read from the
    folder's 'interrupted' file)."""
    with open(os.path.join(out, 'sweep.json')) as f:
        sweep = json.load(f)
    if interrupted is None:
        interrupted = os.path.exists(os.path.join(out, 'interrupted'))
    joblog = read_joblog(out)
    insts = {i['name']: i for i in sweep['instances']}
    labels = sweep['runs']
    for inst in insts.values():
        inst['optimum_value'] = number(inst['optimum']) if inst['optimum'] else None
        inst['level1_value'] = number(inst['level1']) if inst.get('level1') else None
    rows, runs = [], {}
    for job in sweep['jobs']:
        job['dir'] = os.path.join(out, job['dir'])
        inst = insts[job['instance']]
        row, values, series, meta = job_row(job, inst, job.get('number'), joblog, interrupted)
        rows.append(row)
        if values and (values['lbv'] is not None or values['ubv'] is not None):
            runs.setdefault(job['instance'], []).append(dict(
                label=job['run'], dir=job['dir'], series=[p for p in series if p[1] is not None],
                legend=job['run'] if row['end'] in ('done', 'proved optimal') else '%s (%s)' % (job['run'], row['end']),
                end=meta['wall'] if meta else 0.0, lb=values['lbv'], ub=values['ubv'],
                proved=row['end'] == 'proved optimal' or proved(values, inst.get('integer'))))
    buf = io.StringIO()
    w = csv.DictWriter(buf, fieldnames=COLUMNS, lineterminator='\n')
    w.writeheader()
    w.writerows(rows)
    write_atomic(os.path.join(out, 'results.csv'), buf.getvalue())
    table = markdown(rows)
    write_atomic(os.path.join(out, 'results.md'), table)
    notes = []
    if plots:
        drawn, written, made = figures.draw(out, insts, labels, runs)
        notes += drawn
        manifest.add(out, [os.path.relpath(p, out) for p in written])
        notes += ['figure: %s' % shown(p, 200) for p in made]
    else:
        notes.append('no plots: gnuplot is not installed')
    notes.append('tables: %s, %s' % (shown(os.path.join(out, 'results.csv'), 200),
                                     shown(os.path.join(out, 'results.md'), 200)))
    return table + ''.join('qapsweep: %s\n' % n for n in notes), rows
