#!/usr/bin/env python3
"""A small qapsweep run checked against the programs themselves.

usage: sweep_test.py BUILD_DIR INSTANCE INSTANCE

Sweeps the two four-index instances, a small QAPLIB file with its solution
file, a malformed instance and one that a program's results file breaks,
with three bound programs and four stand-ins that write --results and
--trace files (as qapdnn, qapglb, qapsearch with no lower bound and qapsolve
with a global one), under a short time limit.  The limit case
does not rest on the machine's speed: the stand-ins run on an instance
named 'slow' until the limit has passed, so those jobs always end by it,
while every real program may finish any of its jobs before the limit.  Checks: the CSV
columns and one row per job; the bounds in the CSV equal those on the
programs' own output (re-read here with plain string handling, and for
runs that finished, against a direct run of the program); the stand-ins'
bounds, permutation and seconds come from their files; the optimum, the
level-1 value and both percentages; the malformed instance's jobs show exit
status 2 and the program's message while every other job still has its
bounds; qapsweep exits 1 for the failed jobs; one figure per instance with
bounds and the summary figure, and their paths printed; a line per
finished job counting up to all; the BLAS threads each job was given; a
run's "proved optimal" exactly when its bounds meet, and then its upper
bound is the optimum found by enumerating every assignment (the small
QAPLIB file's solution file states a value that is not optimal).  Exit 77
(skipped) without GNU parallel;
without gnuplot only the figure check is skipped.
"""
import concurrent.futures
import csv
import itertools
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.join(os.path.dirname(HERE), 'tools', 'qapsweep', 'qapsweep')
COLUMNS = ['instance', 'n', 'run', 'lower_bound', 'upper_bound', 'gap_percent', 'iterations',
           'wall_seconds', 'seconds_to_lower', 'seconds_to_upper', 'exit_status', 'end', 'optimum',
           'lb_percent_of_optimum', 'level1_bound', 'percent_of_level1', 'permutation', 'message']
RUNS = ['qaprelax 0.5', 'qaponecut', 'qapcuts']
FAKES = ['qapdnn', 'qapglb', 'qapsearch', 'qapsolve']
LIMIT = '1.5'
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL: ' + what)


def value(line):
    return line.rsplit(':', 1)[1].strip()


def bounds_on_output(program, text):
    """(lower, upper, gap) as the program printed them last."""
    lines = text.split('\n')[:-1]          # a line cut off by a kill does not count
    initial = [value(l) for l in lines if 'Inicial:' in l]
    lb, ub, gap = initial
    if program == 'qaprelax':
        reports = [l for l in lines if 'Upperbound:' in l]
        if reports:
            lb, ub, gap = [f.split(':')[1].strip() for f in reports[-1].split('---')[1:]]
    elif program == 'qaponecut':
        steps = [l for l in lines if 'NormaSG:' in l]
        if steps:
            lb = steps[-1].split('---')[1].split(':')[1].strip()
            gap = '%.5f' % ((float(ub) - float(lb)) * 100 / float(ub))
    else:
        lowers = [value(l) for l in lines if l.startswith(' Limite Inferior :')]
        uppers = [value(l) for l in lines if l.startswith(' Limite Superior :')]
        gaps = [value(l) for l in lines if l.startswith(' Gap-otimalidade  :')]
        if gaps:
            lb, ub, gap = lowers[-1], uppers[-2], gaps[-1]
    return lb, ub, gap


def reference(instance):
    """(optimum, level1) that optima.txt beside the instance, or its .sln, gives."""
    table = os.path.join(os.path.dirname(instance), 'optima.txt')
    name = os.path.splitext(os.path.basename(instance))[0]
    if os.path.exists(table):
        for line in open(table):
            words = line.split()
            if words and words[0] == name:
                return words[2], words[3]
    sln = os.path.splitext(instance)[0] + '.sln'
    if os.path.exists(sln):
        return open(sln).read().split()[1], ''
    return '', ''


def true_optimum(instance, stated):
    """The optimum: enumerated over every assignment for n <= 8 (a solution
    file may state a value that is not optimal), else the table's."""
    words = open(instance).read().split()
    n = int(words[0])
    if n > 8:
        return float(stated)
    num = [float(w) for w in words[1:]]
    if len(words) == 1 + 2 * n * n:          # QAPLIB: flows, then distances
        def cost(p):
            return sum(num[i * n + k] * num[n * n + p[i] * n + p[k]] for i in range(n) for k in range(n))
    else:                                    # four-index: linear costs, then q(i,j,k,l), l fastest
        def cost(p):
            q = n * n
            return sum(num[i * n + p[i]] for i in range(n)) + sum(
                num[q + ((i * n + p[i]) * n + k) * n + p[k]] for i in range(n) for k in range(n) if k != i)
    return min(cost(p) for p in itertools.permutations(range(n)))


def direct_run(build, program, instance, args):
    cmd = [os.path.join(build, 'programs', program), instance] + args
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120).stdout


def main():
    build, instances = sys.argv[1], sys.argv[2:4]
    v = subprocess.run(['parallel', '--version'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) \
        if shutil.which('parallel') else None
    if not v or b'GNU parallel' not in v.stdout:
        print('SKIPPED: GNU parallel is not installed (install it with: apt-get install -y parallel)')
        return 77
    tmp = tempfile.mkdtemp(prefix='sweep_test.')
    bad = os.path.join(tmp, 'malformed.dat')
    with open(bad, 'w') as f:
        f.write('3\n1 2 x\n')
    broken = os.path.join(tmp, 'broken.dat')
    shutil.copy(os.path.join(HERE, 'data', 'cuts_sym3.dat'), broken)
    slow = os.path.join(tmp, 'slow.dat')
    shutil.copy(os.path.join(HERE, 'data', 'cuts_sym3.dat'), slow)
    qaplib = os.path.join(HERE, 'data', 'qaplib_small.dat')
    bindir = os.path.join(tmp, 'bin')
    os.mkdir(bindir)
    for name in FAKES:
        os.symlink(os.path.join(HERE, 'fake_bound_program.py'), os.path.join(bindir, name))
    out = os.path.join(tmp, 'out')
    cmd = [SWEEP, '--no-install', '--build', build, '-o', out, '-j', '6', '-t', LIMIT]
    for r in RUNS + [os.path.join(bindir, f) for f in FAKES]:
        cmd += ['-r', r]
    paths_run = instances + [qaplib, bad, broken, slow]
    done = subprocess.run(cmd + paths_run, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(done.returncode == 1, 'qapsweep exit status 1 (some jobs failed), got %d: %s'
          % (done.returncode, done.stderr))

    # A line as each job ends, counting up to all of them; the BLAS threads
    # of a job are a share of the cores; the figures' paths.
    progress = [l for l in done.stdout.splitlines() if re.match(r'qapsweep: \d+/\d+ ', l)]
    total = len(paths_run) * len(RUNS + FAKES)
    check([l.split()[1] for l in progress] == ['%d/%d' % (k, total) for k in range(1, total + 1)],
          'a line per finished job: %s' % progress[:3])
    check(bool(progress) and 'all jobs ended' in progress[-1] and all(' left' in l for l in progress[:-1]),
          'the time left on each line')
    cores = int(subprocess.run(['parallel', '--number-of-cores'], stdout=subprocess.PIPE).stdout)
    cores = min(cores, len(os.sched_getaffinity(0)))
    threads = max(1, cores // 6)
    check('running 6 at a time, at most %d BLAS thread' % threads in done.stdout, 'the BLAS threads said')
    shown = re.findall(r"qapsweep: figure: '([^']+)'", done.stdout)

    with open(os.path.join(out, 'results.csv'), newline='') as f:
        reader = csv.DictReader(f)
        check(reader.fieldnames == COLUMNS, 'CSV columns %s' % reader.fieldnames)
        rows = list(reader)
    paths = instances + [qaplib, bad, broken, slow]
    names = [os.path.splitext(os.path.basename(p))[0] for p in paths]
    labels = RUNS + [os.path.join(bindir, f) for f in FAKES]
    check(sorted((r['instance'], r['run']) for r in rows) == sorted((i, r) for i in names for r in labels),
          'one CSV row per job: %s' % [(r['instance'], r['run']) for r in rows])
    with open(os.path.join(out, 'results.md')) as f:
        md = [l for l in f if l.startswith('|')]
    check(len(md) == 2 + len(rows), 'Markdown table: header, rule and %d rows' % len(rows))

    sweep = json.load(open(os.path.join(out, 'sweep.json')))
    jobs = {(j['instance'], j['run']): j for j in sweep['jobs']}
    check([i['kind'] for i in sweep['instances']] == ['other', 'other', 'qaplib', 'other', 'other', 'other'],
          'instance kinds %s' % [i['kind'] for i in sweep['instances']])
    byname = dict(zip(names, paths))
    limited = 0
    pool = concurrent.futures.ThreadPoolExecutor(8)
    direct = []
    for r in rows:
        key = '%s / %s' % (r['instance'], r['run'])
        program = os.path.basename(r['run'].split()[0])
        optimum, level1 = reference(byname[r['instance']])
        if r['instance'] == 'malformed':
            check(r['exit_status'] == '2' and r['end'] == 'failed', key + ': exit status 2, failed')
            check(program in r['message'], key + ": the program's message, got %r" % r['message'])
            if program not in FAKES:
                check("'x'" in r['message'], key + ': the token in the message, got %r' % r['message'])
            check(r['lower_bound'] == r['upper_bound'] == '', key + ': no bounds')
            continue
        if r['instance'] == 'broken' and program in FAKES:
            check(r['end'] == 'failed' and 'not JSON' in r['message'], key + ': a results file that is not JSON')
            continue
        check(r['optimum'] == optimum, key + ': optimum %r, got %r' % (optimum, r['optimum']))
        check(r['level1_bound'] == level1, key + ': level-1 value %r, got %r' % (level1, r['level1_bound']))
        jobdir = os.path.join(out, jobs[(r['instance'], r['run'])]['dir'])
        if program in FAKES:
            res = json.load(open(os.path.join(jobdir, 'results.json')))
            # qapdnn takes one thread by itself below n = 25: no more is given.
            want = 1 if program == 'qapdnn' else threads
            check(res['options']['blas_threads'] == str(want), key + ': OPENBLAS_NUM_THREADS=%d' % want)
            end = 'stopped by limit' if r['instance'] == 'slow' else 'proved optimal' if program == 'qapsolve' \
                else 'done'
            lower = {'qapsearch': '', 'qapsolve': '130.00000' if r['instance'] == 'slow' else '240.00000'}
            check((r['lower_bound'], r['upper_bound'], r['end']) == (lower.get(program, '130.00000'), '240.00000', end),
                  key + ': bounds from the results file, end %r' % r['end'])
            if r['instance'] == 'slow':
                limited += 1
                check(float(r['wall_seconds']) >= float(LIMIT), key + ': ran until the limit')
            check(r['permutation'] == ' '.join(str(p) for p in res['permutation']), key + ': permutation')
            trace = [l.split(',') for l in open(os.path.join(jobdir, 'trace.csv')).read().split('\n')[1:-1]]
            if program == 'qapsearch':
                check(r['seconds_to_lower'] == '' and all(t[2] == '' for t in trace), key + ': no lower bound')
            elif program != 'qapsolve':
                check(r['seconds_to_lower'] == '%.3f' % float(trace[3][1]), key + ': seconds to the final lower bound')
            check(r['seconds_to_upper'] == '%.3f' % float(trace[3][1]), key + ': seconds to the final upper bound')
            check(r['iterations'] == '30', key + ': iterations from the results file')
        else:
            saved = open(os.path.join(jobdir, 'stdout'), 'rb').read()
            check((r['lower_bound'], r['upper_bound'], r['gap_percent'])
                  == bounds_on_output(program, saved.decode('latin-1')), key + ': bounds equal the saved output')
            check(int(r['iterations']) > 0, key + ': iterations')
            # The program's own results file: its bounds are the printed
            # ones, its permutation is one and costs the upper bound.
            res = json.load(open(os.path.join(jobdir, 'results.json')))
            check(('%.5f' % res['lower_bound'], '%.5f' % res['upper_bound']) == (r['lower_bound'], r['upper_bound']),
                  key + ': the results file has the printed bounds')
            perm = res['permutation']
            check(sorted(perm) == list(range(1, res['n'] + 1)), key + ': a permutation, 1-based')
            check(r['permutation'] == ' '.join(str(p) for p in perm), key + ': the permutation in the table')
            check('%.5f' % res['permutation_objective'] == r['upper_bound'],
                  key + ': the permutation costs the upper bound')
            check(res['program'] == program and res['status'] in ('converged', 'optimal', 'limit'), key + ': program, status')
            args = r['run'].split()[1:]
            # Every instance here has integer data: the bounds prove the
            # assignment optimal once the lower one rounds up to the upper
            # one, and then the upper bound is the optimum.
            met = math.ceil(float(r['lower_bound']) - 1e-6) >= float(r['upper_bound'])
            check((r['end'] == 'proved optimal') == met, key + ': proved optimal exactly when the bounds meet')
            if met:
                best = true_optimum(byname[r['instance']], optimum)
                check(float(r['upper_bound']) == best, key + ': a proof finds the optimum %s' % best)
            if r['end'] in ('done', 'proved optimal'):
                check(r['exit_status'] == '0', key + ': exit status 0')
                direct.append((saved, pool.submit(direct_run, build, program,
                                                  jobs[(r['instance'], r['run'])]['command'][-1 - len(args)], args),
                               key))
            else:
                limited += 1
                check(r['end'] == 'stopped by limit', key + ': end %r' % r['end'])
                check(saved.endswith(b'\n'), key + ': the saved output ends with a whole line')
        wall = float(r['wall_seconds'])
        for column in ('seconds_to_lower', 'seconds_to_upper')[program in ('qapsearch', 'qapsolve'):]:
            check(r[column] != '' and 0 <= float(r[column]) <= wall + 0.01, key + ': %s within the run' % column)
        for column, ref in (('lb_percent_of_optimum', optimum), ('percent_of_level1', level1)):
            want = '%.2f' % (100 * float(r['lower_bound']) / float(ref)) if ref and r['lower_bound'] else ''
            check(r[column] == want, key + ': %s %r, got %r' % (column, want, r[column]))
    for saved, run, key in direct:
        check(saved == run.result(), key + ': saved output equals a direct run')
    check(limited > 0, 'at least one job ended by the %s s limit' % LIMIT)

    if shutil.which('gnuplot'):
        for name in names[:3] + ['broken']:
            png = os.path.join(out, 'plots', name + '.png')
            ok = os.path.exists(png) and open(png, 'rb').read(8) == b'\x89PNG\r\n\x1a\n'
            check(ok and os.path.getsize(png) > 10000, 'a PNG figure for ' + name)
        check(not os.path.exists(os.path.join(out, 'plots', 'malformed.png')), 'no figure without bounds')
        png = os.path.join(out, 'summary.png')
        check(os.path.exists(png) and os.path.getsize(png) > 10000, 'the summary figure')
        want = [os.path.join(out, 'plots', n + '.png') for n in names if n != 'malformed'] + [png]
        check(shown == want, 'the paths of the figures printed: %s' % shown)
    else:
        print('SKIPPED figure check: gnuplot is not installed (install it with: apt-get install -y gnuplot-nox)')

    if failures:
        print('%d check(s) failed; results kept in %s' % (len(failures), out))
        return 1
    shutil.rmtree(tmp)
    print('sweep test passed: %d jobs, %d ended by the time limit' % (len(rows), limited))
    return 0


if __name__ == '__main__':
    sys.exit(main())
