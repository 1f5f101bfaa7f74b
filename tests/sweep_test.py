#!/usr/bin/env python3
"""A small qapsweep run checked against the programs themselves.

usage: sweep_test.py BUILD_DIR INSTANCE INSTANCE

Sweeps the two instances and a malformed one with three runs under a short
time limit, then checks: the CSV columns and one row per job; the bounds in
the CSV equal those on the programs' own output (re-read here with plain
string handling, and for runs that finished, against a direct run of the
program); the malformed instance's jobs show exit status 2 and the
program's message while every other job still has its bounds; one PNG per
instance.  Exit 77 (skipped) without GNU parallel; without gnuplot only the
plot check is skipped.
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.join(os.path.dirname(HERE), 'tools', 'qapsweep', 'qapsweep')
COLUMNS = ['instance', 'n', 'run', 'lower_bound', 'upper_bound', 'gap_percent', 'iterations',
           'wall_seconds', 'exit_status', 'end', 'optimum', 'lb_percent_of_optimum', 'level1_bound',
           'message']
RUNS = ['qaprelax 0.5', 'qaponecut', 'qapcuts']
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


def known_optimum(instance):
    """The optimum that optima.txt beside the instance gives ('' if none)."""
    table = os.path.join(os.path.dirname(instance), 'optima.txt')
    name = os.path.splitext(os.path.basename(instance))[0]
    if os.path.exists(table):
        for line in open(table):
            words = line.split()
            if words and words[0] == name:
                return words[2]
    return ''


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
    out = os.path.join(tmp, 'out')
    cmd = [SWEEP, '--no-install', '--build', build, '-o', out, '-j', '4', '-t', LIMIT]
    for r in RUNS:
        cmd += ['-r', r]
    done = subprocess.run(cmd + instances + [bad], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(done.returncode == 0, 'qapsweep exit status %d: %s' % (done.returncode, done.stderr))

    with open(os.path.join(out, 'results.csv'), newline='') as f:
        reader = csv.DictReader(f)
        check(reader.fieldnames == COLUMNS, 'CSV columns %s' % reader.fieldnames)
        rows = list(reader)
    names = [os.path.splitext(os.path.basename(p))[0] for p in instances] + ['malformed']
    check(sorted((r['instance'], r['run']) for r in rows) == sorted((i, r) for i in names for r in RUNS),
          'one CSV row per job: %s' % [(r['instance'], r['run']) for r in rows])
    with open(os.path.join(out, 'results.md')) as f:
        md = [l for l in f if l.startswith('|')]
    check(len(md) == 2 + len(rows), 'Markdown table: header, rule and %d rows' % len(rows))

    jobs = {(j['instance'], j['run']): j for j in json.load(open(os.path.join(out, 'sweep.json')))['jobs']}
    paths = dict(zip(names, instances))
    limited = 0
    for r in rows:
        key = '%s / %s' % (r['instance'], r['run'])
        if r['instance'] == 'malformed':
            check(r['exit_status'] == '2' and r['end'] == 'failed', key + ': exit status 2, failed')
            check("'x'" in r['message'] and r['run'].split()[0] in r['message'],
                  key + ": the program's message, got %r" % r['message'])
            check(r['lower_bound'] == r['upper_bound'] == '', key + ': no bounds')
            continue
        program, args = r['run'].split()[0], r['run'].split()[1:]
        saved = open(os.path.join(jobs[(r['instance'], r['run'])]['dir'], 'stdout'), 'rb').read()
        check((r['lower_bound'], r['upper_bound'], r['gap_percent'])
              == bounds_on_output(program, saved.decode('latin-1')), key + ': bounds equal the saved output')
        check(int(r['iterations']) > 0 and float(r['wall_seconds']) >= 0, key + ': iterations and wall time')
        if r['end'] == 'done':
            check(r['exit_status'] == '0', key + ': exit status 0')
            check(saved == direct_run(build, program, paths[r['instance']], args),
                  key + ': saved output equals a direct run')
        else:
            limited += 1
            check(r['end'] in ('killed at time limit', 'stopped by limit'), key + ': end %r' % r['end'])
            # Nothing printed before the limit is lost: no line is cut off.
            check(saved.endswith(b'\n'), key + ': the saved output ends with a whole line')
        check(r['optimum'] == known_optimum(paths[r['instance']]), key + ': optimum from optima.txt')
        if r['optimum']:
            pct = 100 * float(r['lower_bound']) / float(r['optimum'])
            check(r['lb_percent_of_optimum'] == '%.2f' % pct, key + ': lower bound in percent of the optimum')
    check(limited > 0, 'at least one job ended by the %s s limit' % LIMIT)

    if shutil.which('gnuplot'):
        for name in names[:2]:
            png = os.path.join(out, 'plots', name + '.png')
            ok = os.path.exists(png) and open(png, 'rb').read(8) == b'\x89PNG\r\n\x1a\n'
            check(ok and os.path.getsize(png) > 10000, 'a PNG plot for ' + name)
        check(not os.path.exists(os.path.join(out, 'plots', 'malformed.png')), 'no plot without bounds')
    else:
        print('SKIPPED plot check: gnuplot is not installed (install it with: apt-get install -y gnuplot-nox)')

    if failures:
        print('%d check(s) failed; results kept in %s' % (len(failures), out))
        return 1
    shutil.rmtree(tmp)
    print('sweep test passed: %d jobs, %d ended by the time limit' % (len(rows), limited))
    return 0


if __name__ == '__main__':
    sys.exit(main())
