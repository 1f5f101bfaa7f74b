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
lower bounds never fall and its last row holds the final bounds; the
seconds to the final bounds are those of the trace rows from which they
stood; the version is the project's.  Then the statuses of runs that meet
their bounds, stall or reach a limit; a results or trace file whose folder
does not exist or where nothing can be created is a usage error (status 2,
nothing run); files that cannot be written end a run with status 3; a
refused command line or instance writes an error object; device nodes,
FIFOs and links to descriptors are written into, never replaced.
"""
import csv
import json
import os
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading

PROGRAMS = ('qaprelax', 'qaponecut', 'qapcuts', 'qapdnn', 'qapglb')
KEYS = ['program', 'instance', 'n', 'options', 'status', 'iterations', 'seconds', 'lower_bound', 'upper_bound',
        'gap_percent', 'permutation', 'permutation_objective', 'stop_reason', 'seconds_to_lower', 'seconds_to_upper',
        'message', 'version']
VERSION = None   # the project's, from the top CMakeLists.txt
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
        check(r['status'] in (expect_status if isinstance(expect_status, tuple) else (expect_status,)),
              name + ': status %r, expected %r' % (r['status'], expect_status))
        check(r['version'] == VERSION, name + ': version %r, the project has %r' % (r['version'], VERSION))
        check(isinstance(r['stop_reason'], str) and r['stop_reason'] and r['message'] is None,
              name + ': a stop reason, no message')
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
        # The final bounds stood from the first row of the last run of rows
        # that show them.
        for col, key in ((2, 'seconds_to_lower'), (3, 'seconds_to_upper')):
            k = len(body) - 1
            while k > 0 and body[k - 1][col] == body[-1][col]:
                k -= 1
            check(r[key] == float(body[k][1]), name + ': %s %r, the trace has %s' % (key, r[key], body[k][1]))
        return r


def project_version(source):
    text = open(os.path.join(source, 'CMakeLists.txt')).read()
    return re.search(r'project\(lapqap VERSION ([0-9.]+)', text).group(1)


def args_of(prog, p, *extra, instance=None, step=True):
    return [prog(p)] + list(extra) + [instance] + (['0.5'] if p == 'qaprelax' and step else [])


def error_objects(prog, nug08, tdata):
    """A refused command line or instance still writes the results asked
    for: status error, the message printed, every other key null."""
    cases = [('bad option', ['--no-such-option'], nug08, 'unknown option'),
             ('bad instance', [], os.path.join(tdata, 'bad_n_word.dat'), "'abc' is not an integer"),
             ('missing instance', [], os.path.join(tdata, 'no_such_file.dat'), 'cannot open')]
    for p in PROGRAMS:
        for what, extra, instance, text in cases:
            with tempfile.TemporaryDirectory() as tmp:
                res = os.path.join(tmp, 'r.json')
                got = run(args_of(prog, p, '--results', res, *extra, instance=instance))
                err = got.stderr.decode('latin-1')
                check(got.returncode == 2 and text in err, '%s %s: status %d, %r' % (p, what, got.returncode, err))
                try:
                    r = json.load(open(res))
                except (OSError, ValueError) as e:
                    check(False, '%s %s: no error object: %s' % (p, what, e))
                    continue
                check(list(r) == KEYS and r['status'] == 'error' and r['program'] == p,
                      '%s %s: an error object with every key: %r' % (p, what, r))
                check(isinstance(r['message'], str) and text in r['message'] and r['message'] in err,
                      '%s %s: the message printed: %r' % (p, what, r['message']))
                check(all(r[k] is None for k in ('n', 'iterations', 'lower_bound', 'upper_bound', 'permutation')),
                      '%s %s: no bounds in an error object' % (p, what))
                check(r['version'] == VERSION, '%s %s: version' % (p, what))
    # A bad results path itself writes nothing anywhere.
    with tempfile.TemporaryDirectory() as tmp:
        got = run([prog('qapglb'), '--results', os.path.join(tmp, 'no', 'r.json'), nug08])
        check(got.returncode == 2 and os.listdir(tmp) == [], 'qapglb, results in a missing folder: nothing written')


def written_into(prog, nug08):
    """Device nodes, FIFOs and links to descriptors are written into, never
    replaced (the node as root, made by mknod: skipped otherwise)."""
    with tempfile.TemporaryDirectory() as tmp:
        if os.geteuid() == 0:
            node = os.path.join(tmp, 'X')
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            for p in PROGRAMS:
                got = run(args_of(prog, p, '--results', node, '--trace', node, instance=nug08))
                check(got.returncode == 0, '%s --results NODE: status %d %r' % (p, got.returncode, got.stderr))
                check(stat.S_ISCHR(os.lstat(node).st_mode), '%s --results NODE: still a device' % p)
        else:
            print('SKIPPED: the device node case needs root (mknod)')
        fifo = os.path.join(tmp, 'fifo')
        os.mkfifo(fifo)
        got = {}
        reader = threading.Thread(target=lambda: got.update(text=open(fifo).read()))
        reader.start()
        done = run([prog('qapglb'), '--results', fifo, nug08])
        try:  # a writer that never came would leave the reader waiting
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        reader.join()
        check(done.returncode == 0 and stat.S_ISFIFO(os.lstat(fifo).st_mode), 'qapglb --results FIFO: still a FIFO')
        check('"program": "qapglb"' in got.get('text', ''), 'qapglb --results FIFO: the reader got the object')
        # A link to the standard output (as /dev/stdout is): the object
        # follows the report on the pipe, and when the output is a file, in
        # that file after the report.
        link = os.path.join(tmp, 'stdout')
        os.symlink('/proc/self/fd/1', link)
        done = run([prog('qapglb'), '--results', link, '--trace', link, nug08])
        out = done.stdout.decode('latin-1')
        check(done.returncode == 0 and os.path.islink(link), 'qapglb --results LINK: the link kept')
        check('qapglb: ' in out and '"program": "qapglb"' in out and 'iteration,seconds' in out,
              'qapglb --results LINK: report, trace and object on the pipe: %r' % out)
        report = os.path.join(tmp, 'report.txt')
        with open(report, 'w') as f:
            done = subprocess.run([prog('qapglb'), '--results', link, nug08], stdout=f, stdin=subprocess.DEVNULL,
                                  timeout=300)
        text = open(report).read()
        check(done.returncode == 0 and text.startswith('qapglb: ') and text.rstrip().endswith('}'),
              'qapglb --results LINK > FILE: the report, then the object: %r' % text)


def statuses(prog, source, tdata):
    """optimal where the bounds met, stalled or converged where qapdnn's
    bounds stopped moving, limit at a limit; the stop reason says which."""
    qaplib = os.path.join(tdata, 'qaplib')
    cases = [([prog('qapdnn'), os.path.join(qaplib, 'had12.dat')], 'optimal', 'the bounds met'),
             ([prog('qapdnn'), os.path.join(qaplib, 'nug12.dat')], ('stalled', 'converged'), ''),
             ([prog('qapdnn'), '--max-iter', '40', os.path.join(qaplib, 'tai12a.dat')], ('limit', 'optimal'), ''),
             ([prog('qaprelax'), '--max-iter', '20', os.path.join(source, 'data', 'chr12a.dat'), '0.5'], 'limit',
              'the iteration limit (--max-iter 20)'),
             # The level-1 bound of chr12a is its optimum, 9552: met.
             ([prog('qaprelax'), os.path.join(source, 'data', 'chr12a.dat'), '0.5'], 'optimal',
              'the step factor fell below 1e-8'),
             ([prog('qapglb'), os.path.join(tdata, 'qaplib_small.dat')], 'optimal', 'the bound was computed')]
    for cmd, want, reason in cases:
        with tempfile.TemporaryDirectory() as tmp:
            res = os.path.join(tmp, 'r.json')
            got = run(cmd[:1] + ['--results', res] + cmd[1:])
            name = ' '.join(os.path.basename(c) for c in cmd)
            try:
                r = json.load(open(res))
            except (OSError, ValueError) as e:
                check(False, name + ': results file: %s' % e)
                continue
            want = want if isinstance(want, tuple) else (want,)
            check(got.returncode == 0 and r['status'] in want, name + ': status %r, expected %r' % (r['status'], want))
            check(reason in r['stop_reason'], name + ': stop reason %r' % r['stop_reason'])
            if r['status'] == 'optimal':
                check(r['lower_bound'] >= r['upper_bound'] or r['upper_bound'] - r['lower_bound'] < 1,
                      name + ': optimal with bounds %r and %r' % (r['lower_bound'], r['upper_bound']))
            if r['status'] == 'limit':
                check(r['lower_bound'] < r['upper_bound'], name + ': limit, the bounds apart')


def beyond_2_53(prog):
    """Objectives beyond 2^53 (linear costs of 2^53, two facilities): the
    identity costs 2^54 + 1, which no double holds.  Every program's
    results give it exactly, and none calls it optimal from a lower bound
    of 2^54 (the double the subgradient programs print as their upper
    bound)."""
    q = [0] * 16
    q[3] = 1   # q(0,0,1,1): the identity costs 2^54 + 1
    q[6] = 3   # q(0,1,1,0): the exchange costs 2^54 + 3
    with tempfile.TemporaryDirectory() as tmp:
        inst = os.path.join(tmp, 'odd.dat')
        with open(inst, 'w') as f:
            f.write('2\n%d %d\n%d %d\n' % ((1 << 53,) * 4) + ' '.join(map(str, q)) + '\n')
        for p in PROGRAMS:
            res = os.path.join(tmp, 'r.json')
            got = run(args_of(prog, p, '--results', res, instance=inst))
            r = json.load(open(res))
            name = p + ' beyond 2^53'
            check(got.returncode == 0 and r['status'] != 'optimal',
                  name + ': status %r with bounds %r, %r' % (r['status'], r['lower_bound'], r['upper_bound']))
            cost = (1 << 54) + (1 if r['permutation'] == [1, 2] else 3)
            check(r['permutation_objective'] == cost and r['upper_bound'] == cost,
                  name + ': objective %r and upper bound %r, exactly %d' % (r['permutation_objective'],
                                                                            r['upper_bound'], cost))


def no_room_at_the_end(prog, nug08):
    """A results file that cannot be written when the run ends (a file size
    limit of 0: the temporary file is created, its first write fails) ends
    the run with status 3 and one line."""
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
    for p in PROGRAMS:
        with tempfile.TemporaryDirectory() as tmp:
            got = subprocess.run(args_of(prog, p, '--results', os.path.join(tmp, 'r.json'), instance=nug08),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=300, preexec_fn=limited)
            err = got.stderr.decode('latin-1')
            check(got.returncode == 3 and err.count('\n') == 1 and 'cannot write results file' in err,
                  '%s, results with no room: status %d, stderr %r' % (p, got.returncode, err))
            check(os.listdir(tmp) == [], '%s, results with no room: no temporary file left' % p)


def main():
    global VERSION
    build, source = sys.argv[1], sys.argv[2]
    VERSION = project_version(source)
    prog = lambda p: os.path.join(build, 'programs', p)
    nug08 = os.path.join(source, 'data', 'nug08.dat')
    tdata = os.path.join(source, 'tests', 'data')
    big3 = os.path.join(tdata, 'cuts_big3.dat')
    qaplib = os.path.join(tdata, 'qaplib', 'nug12.dat')
    validate('qaprelax nug08', 'qaprelax', [prog('qaprelax'), nug08, '0.5'], 'converged', 0)
    validate('qaprelax limit', 'qaprelax', [prog('qaprelax'), '--max-iter', '50', nug08, '0.5'], 'limit', 0)
    validate('qaprelax diverged', 'qaprelax', [prog('qaprelax'), nug08, '1e308'], 'diverged', 4)
    validate('qaprelax QAPLIB', 'qaprelax', [prog('qaprelax'), '--max-iter', '3000', qaplib, '0.5'], 'limit', 0)
    validate('qaponecut', 'qaponecut', [prog('qaponecut'), nug08], 'converged', 0)
    validate('qapcuts', 'qapcuts', [prog('qapcuts'), big3], 'converged', 0)
    validate('qapcuts limit', 'qapcuts', [prog('qapcuts'), '--max-iter', '700', big3], 'limit', 0)
    # nug08: the bounds meet at the optimum (the first search for upper
    # bounds finds it), so two runs print the same bounds.
    validate('qapdnn', 'qapdnn', [prog('qapdnn'), nug08], 'optimal', 0)
    validate('qapdnn limit', 'qapdnn', [prog('qapdnn'), '--max-iter', '30', '--method', 'admm', nug08], 'limit', 0)
    validate('qapglb', 'qapglb', [prog('qapglb'), nug08], 'converged', 0)
    validate('qapglb QAPLIB', 'qapglb', [prog('qapglb'), qaplib], 'converged', 0)

    # A file whose folder does not exist, or where nothing can be created
    # (in /proc, not even by root), is a usage error before the run; files
    # that cannot be written end the run with status 3 and one line.
    cases = [('--results', '/nonexistent-dir/r.json', 2), ('--trace', '/dev/full', 3),
             ('--trace', '/nonexistent-dir/t.csv', 2)]
    if os.path.isdir('/proc/self'):
        cases += [('--results', '/proc/lapqap-results.json', 2), ('--trace', '/proc/lapqap-trace.csv', 2)]
    for opt, path, status in cases:
        for p in PROGRAMS:
            args = [prog(p), opt, path, nug08] + (['0.5'] if p == 'qaprelax' else [])
            got = run(args)
            err = got.stderr.decode('latin-1')
            check(got.returncode == status and err.count('\n') == 1,
                  '%s %s %s: status %d, expected %d, stderr %r' % (p, opt, path, got.returncode, status, err))
            check(status == 3 or got.stdout == b'', '%s %s %s: nothing on standard output' % (p, opt, path))
    if os.geteuid() != 0:
        with tempfile.TemporaryDirectory() as tmp:
            ro = os.path.join(tmp, 'ro')
            os.mkdir(ro, 0o555)
            for p in PROGRAMS:
                got = run(args_of(prog, p, '--results', os.path.join(ro, 'r.json'), instance=nug08))
                check(got.returncode == 2 and got.stdout == b'' and b'Permission denied' in got.stderr,
                      '%s --results in a read-only folder: status %d' % (p, got.returncode))
            os.chmod(ro, 0o755)
    no_room_at_the_end(prog, nug08)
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
                r = json.load(open(res))
                check(r['status'] == 'error', '%s >/dev/full: results status error' % p)
                check('cannot write the standard output' in (r['message'] or ''), '%s >/dev/full: message' % p)
            except (OSError, ValueError) as e:
                check(False, '%s >/dev/full: results file: %s' % (p, e))
    error_objects(prog, nug08, tdata)
    written_into(prog, nug08)
    statuses(prog, source, tdata)
    beyond_2_53(prog)

    if FAILURES:
        print('%d check(s) failed' % len(FAILURES))
        return 1
    print('all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
