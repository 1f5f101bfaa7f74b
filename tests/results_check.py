#!/usr/bin/env python3
"""The --results and --trace files of the bound programs, checked against
the same run's standard output.

usage: results_check.py BUILD_DIR SOURCE_DIR

For each run below: standard output is byte for byte the same with and
without the two options (but for the times qapdnn and qapglb print); the
JSON object has exactly the documented keys with values of the right kinds;
its bounds are the last ones printed, its permutation is one (1-based) and
costs the printed upper bound, its status tells how the run ended; the
trace has one row per report line (the start-up lines of the older programs
count as iteration 0; qapdnn's rows show the seconds its lines print), its
lower bounds never fall and its last row holds the final bounds.  Then a
results or trace file whose folder does not exist is a usage error (status
2, nothing run) and files that cannot be written end a run with status 3.
"""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

PROGRAMS = ('qaprelax', 'qaponecut', 'qapcuts', 'qapdnn', 'qapglb')
KEYS = ['program', 'instance', 'n', 'options', 'status', 'iterations', 'seconds', 'lower_bound', 'upper_bound',
        'gap_percent', 'permutation', 'permutation_objective']
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print('FAIL: ' + what)


def run(cmd, **kw):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300, **kw)


# qapdnn's report lines: iteration, seconds, lower bound, upper bound, gap.
DNN_LINE = re.compile(r'^ *(\d+) +(\S+) +(\S+) +(\S+) +\S+$')


def printed_summary(program, out):
    """The report lines of qapdnn (its table) and of qapglb (its summary),
    as printed() gives them, each with the seconds it shows (None for
    qapglb)."""
    rows = []
    if program == 'qapglb':
        lower = re.search(r'^lower bound: (\S+)$', out, re.M)
        upper = re.search(r'^upper bound: (\S+) ', out, re.M)
        if lower and upper:
            rows.append((float(lower.group(1)), float(upper.group(1)), None))
        return rows
    table = False
    for line in out.split('\n'):
        if line.split()[:2] == ['iteration', 'seconds']:
            table = True
            continue
        m = DNN_LINE.match(line) if table else None
        if m:
            rows.append((float(m.group(3)), float(m.group(4)), m.group(2)))
        elif table:
            break
    return rows


def timeless(program, out):
    """The report without the times qapdnn and qapglb print."""
    if program == 'qapdnn':
        out = re.sub(r'(?m)^( *\d+ +)\d+\.\d+ ', r'\1T ', out)
        return re.sub(r'\d+\.\d+ s\b', 'T s', out)
    if program == 'qapglb':
        return re.sub(r'(?m)^time: .*$', 'time: T', out)
    return out


def printed(program, out):
    """The bounds of each report line that the trace must have a row for, in
    order: (lower, upper), None where the line shows no bound (the
    Lowerbound of a qapcuts iteration line is a candidate, not a bound)."""
    if program in ('qapdnn', 'qapglb'):
        return [(lo, up) for lo, up, _ in printed_summary(program, out)]
    rows = []
    lower = upper = None
    for line in out.split('\n'):
        m = re.match(r' Limite (Inferior|Superior)( Inicial)? *: *(\S+)', line)
        if m:
            value = float(m.group(3))
            if m.group(1) == 'Inferior':
                lower, upper = value, None
            elif upper is None:
                upper = value  # a report block's second upper line is one assignment's cost
        if line.startswith(' Gap-otimalidade'):
            rows.append((lower, upper))
        m = re.match(r'  Iteracao: \d+ --- Lowerbound: *(\S+) --- (Upperbound|Lambda|NormaSG): *(\S+)', line)
        if m:
            if m.group(2) == 'Upperbound':
                rows.append((float(m.group(1)), float(m.group(3))))
            elif m.group(2) == 'NormaSG':
                rows.append((float(m.group(1)), None))
            else:
                rows.append((None, None))
    return rows


def validate(name, program, cmd, expect_status, expect_exit):
    with tempfile.TemporaryDirectory() as tmp:
        res, tr = os.path.join(tmp, 'r.json'), os.path.join(tmp, 't.csv')
        plain = run(cmd)
        rec = run(cmd[:1] + ['--results', res, '--trace', tr] + cmd[1:])
        check(timeless(program, plain.stdout.decode('latin-1')) == timeless(program, rec.stdout.decode('latin-1')),
              name + ': standard output the same with --results and --trace')
        check(plain.returncode == rec.returncode == expect_exit,
              name + ': exit status %d and %d, expected %d' % (plain.returncode, rec.returncode, expect_exit))
        try:
            r = json.load(open(res))
        except (OSError, ValueError) as e:
            check(False, name + ': results file: %s' % e)
            return
        check(list(r) == KEYS, name + ': the keys, in order: %s' % list(r))
        check(r['program'] == program and r['instance'] == cmd[-2 if program == 'qaprelax' else -1],
              name + ': program and instance')
        check(r['status'] == expect_status, name + ': status %r, expected %r' % (r['status'], expect_status))
        check(isinstance(r['n'], int) and isinstance(r['iterations'], int) and isinstance(r['options'], dict),
              name + ': kinds of n, iterations, options')
        check(isinstance(r['seconds'], float) and r['seconds'] >= 0, name + ': seconds')
        out = rec.stdout.decode('latin-1')
        rows = printed(program, out)
        perm = r['permutation']
        check(sorted(perm) == list(range(1, r['n'] + 1)), name + ': a 1-based permutation')
        check('%.5f' % r['permutation_objective'] == '%.5f' % r['upper_bound'],
              name + ': the permutation costs the upper bound')
        bounds = [b for b in rows if b[0] is not None]
        check('%.5f' % r['lower_bound'] == '%.5f' % bounds[-1][0], name + ': the last printed lower bound')
        uppers = [b[1] for b in rows if b[1] is not None]
        check('%.5f' % r['upper_bound'] == '%.5f' % uppers[-1], name + ': the last printed upper bound')
        with open(tr, newline='') as f:
            trace = list(csv.reader(f))
        check(trace[0] == ['iteration', 'seconds', 'lower_bound', 'upper_bound'], name + ': trace header')
        body = trace[1:]
        check(len(body) == len(rows), name + ': %d trace rows for %d report lines' % (len(body), len(rows)))
        its = [int(t[0]) for t in body]
        secs = [float(t[1]) for t in body]
        lows = [float(t[2]) for t in body]
        first_ok = its[0] > 0 if program in ('qapdnn', 'qapglb') else its[0] == 0
        check(first_ok and its == sorted(its), name + ': iterations from the first report line, never falling')
        check(its[-1] == r['iterations'] or program not in ('qapdnn', 'qapglb'),
              name + ': the last row is the last iteration')
        if program == 'qapdnn':
            shown = [sec for _, _, sec in printed_summary(program, out)]
            check(shown == ['%.2f' % x for x in secs], name + ': the trace seconds are those printed')
        check(secs == sorted(secs), name + ': seconds never falling')
        check(lows == sorted(lows), name + ': the lower bound never falls (it is the bound, not a candidate)')
        for (lo, up), t in zip(rows, body):
            if lo is not None:
                check('%.5f' % lo == '%.5f' % float(t[2]), name + ': row %s lower %s, printed %s' % (t[0], t[2], lo))
            if up is not None:
                check('%.5f' % up == '%.5f' % float(t[3]), name + ': row %s upper %s, printed %s' % (t[0], t[3], up))
        check('%.5f' % float(body[-1][2]) == '%.5f' % r['lower_bound'], name + ': the last row is the final bound')


def main():
    build, source = sys.argv[1], sys.argv[2]
    prog = lambda p: os.path.join(build, 'programs', p)
    nug08 = os.path.join(source, 'data', 'nug08.dat')
    big3 = os.path.join(source, 'tests', 'data', 'cuts_big3.dat')
    qaplib = os.path.join(source, 'tests', 'data', 'qaplib', 'nug12.dat')
    validate('qaprelax nug08', 'qaprelax', [prog('qaprelax'), nug08, '0.5'], 'converged', 0)
    validate('qaprelax limit', 'qaprelax', [prog('qaprelax'), '--max-iter', '50', nug08, '0.5'], 'limit', 0)
    validate('qaprelax diverged', 'qaprelax', [prog('qaprelax'), nug08, '1e308'], 'diverged', 4)
    validate('qaprelax QAPLIB', 'qaprelax', [prog('qaprelax'), '--max-iter', '3000', qaplib, '0.5'], 'limit', 0)
    validate('qaponecut', 'qaponecut', [prog('qaponecut'), nug08], 'converged', 0)
    validate('qapcuts', 'qapcuts', [prog('qapcuts'), big3], 'converged', 0)
    validate('qapcuts limit', 'qapcuts', [prog('qapcuts'), '--max-iter', '700', big3], 'limit', 0)
    # nug08: the bounds meet at the optimum (the first search for upper
    # bounds finds it), so two runs print the same bounds.
    validate('qapdnn', 'qapdnn', [prog('qapdnn'), nug08], 'converged', 0)
    validate('qapdnn limit', 'qapdnn', [prog('qapdnn'), '--max-iter', '30', '--method', 'admm', nug08], 'limit', 0)
    validate('qapglb', 'qapglb', [prog('qapglb'), nug08], 'converged', 0)
    validate('qapglb QAPLIB', 'qapglb', [prog('qapglb'), qaplib], 'converged', 0)

    # A file whose folder does not exist is a usage error before the run;
    # files that cannot be written end the run with status 3 and one line:
    # the trace at once, the results file when the run ends (nothing can be
    # created in /proc).
    cases = [('--results', '/nonexistent-dir/r.json', 2), ('--trace', '/dev/full', 3),
             ('--trace', '/nonexistent-dir/t.csv', 2)]
    if os.path.isdir('/proc/self'):
        cases.append(('--results', '/proc/lapqap-results.json', 3))
    for opt, path, status in cases:
        for p in PROGRAMS:
            args = [prog(p), opt, path, nug08] + (['0.5'] if p == 'qaprelax' else [])
            got = run(args)
            err = got.stderr.decode('latin-1')
            check(got.returncode == status and err.count('\n') == 1,
                  '%s %s %s: status %d, expected %d, stderr %r' % (p, opt, path, got.returncode, status, err))
            check(status == 3 or got.stdout == b'', '%s %s %s: nothing on standard output' % (p, opt, path))
    # Standard output that fails still leaves a results file saying so.
    for p in PROGRAMS:
        with tempfile.TemporaryDirectory() as tmp:
            res = os.path.join(tmp, 'r.json')
            args = [prog(p), '--results', res, nug08] + (['0.5'] if p == 'qaprelax' else [])
            with open('/dev/full', 'w') as full:
                got = subprocess.run(args, stdout=full, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                     timeout=300)
            check(got.returncode == 3, '%s >/dev/full: status %d' % (p, got.returncode))
            try:
                check(json.load(open(res))['status'] == 'error', '%s >/dev/full: results status error' % p)
            except (OSError, ValueError) as e:
                check(False, '%s >/dev/full: results file: %s' % (p, e))

    if FAILURES:
        print('%d check(s) failed' % len(FAILURES))
        return 1
    print('all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
