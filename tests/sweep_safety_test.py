#!/usr/bin/env python3
"""qapsweep against the faults a careful user or an attacker meets, each a
whole sweep of quick runs.

usage: sweep_safety_test.py BUILD_DIR GROUP [SHELL]

GROUP is one of:
  injection SHELL   file and folder names built to run commands (a newline,
                    quotes for fish, '!' for tcsh, $(...) and backquotes),
                    the sweep started from SHELL: nothing is created, every
                    job runs on its own file
  gnuplot           an optimum in a .sln file and in optima.txt built to run
                    a command through gnuplot, and a run label with quotes
  usage             the errors that must stop qapsweep before any job runs,
                    the default runs, and --force removing only the files
                    the earlier sweep lists as its own
  python            a sweep whose qapsweep and jobs run under the oldest
                    Python 3 (from 3.8 on) the machine has
  interrupt         SIGINT to the process group, SIGINT and SIGTERM to
                    qapsweep, a program that ignores SIGTERM, a second signal
  output            output that cannot be written (a file size limit, a
                    meta.json that cannot be written)

Exit 77 (skipped) without GNU parallel, or without the SHELL asked for.
"""
import csv
import glob
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), 'tools', 'qapsweep')
SWEEP = os.path.join(TOOL, 'qapsweep')
DATA = os.path.join(os.path.dirname(HERE), 'data')
BUILD = None
SHELL = None


def rows_of(out):
    with open(os.path.join(out, 'results.csv'), newline='') as f:
        return list(csv.DictReader(f))


def sweep(args, cwd=None, **kw):
    return subprocess.run([SWEEP, '--no-install', '--build', BUILD] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors='replace', **kw)


def processes_with(text, program=None):
    """The processes whose command line mentions text (and that run program)."""
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                argv = f.read().split(b'\0')
        except OSError:
            continue
        if text.encode() in b' '.join(argv) and (
                program is None or any(os.path.basename(a) == program.encode() for a in argv[:2])):
            found.append(int(pid))
    return found


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='sweep_safety.')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def all_names(self):
        return {name for _, dirs, files in os.walk(self.tmp) for name in dirs + files}


class Injection(Folder):
    NAMES = ['x\ntouch INJECTED #.dat',              # a newline splits a line of a job list
             'x\\\'";touch pwned_fish;#.dat',          # quoted for sh, not for fish
             'bang!1!!x;touch pwned_tcsh.dat',        # history expansion of tcsh
             '$(touch pwned_sub).dat', '`touch pwned_bq`.dat', "it's a file.dat"]
    MADE = {'INJECTED', 'INJ_O', 'pwned_fish', 'pwned_tcsh', 'pwned_sub', 'pwned_bq'}

    def test_names_run_nothing(self):
        shell = shutil.which(SHELL)
        d = os.path.join(self.tmp, 'd')
        os.mkdir(d)
        for name in self.NAMES:
            shutil.copy(os.path.join(DATA, 'nug08.dat'), os.path.join(d, name))
        out = os.path.join(self.tmp, 'o\ntouch INJ_O #')   # a newline in -o, reached by a glob
        os.mkdir(out)
        # The shell expands the globs itself: the names reach qapsweep
        # exactly as they are, whatever the shell's quoting rules.
        line = "'%s' --no-install --build '%s' -r qaponecut -t 20 -j 4 -o o* d/*" % (SWEEP, BUILD)
        env = dict(os.environ, SHELL=shell)
        env.pop('PARALLEL_SHELL', None)
        done = subprocess.run([shell, '-c', line], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors='replace')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(self.MADE & self.all_names(), 'a name ran a command')
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(['d', os.path.basename(out)]))
        # Each job ran on its own file, and got the bounds of nug08.
        sweep_json = json.load(open(os.path.join(out, 'sweep.json')))
        self.assertEqual(sorted(i['path'] for i in sweep_json['instances']),
                         sorted(os.path.join(d, n) for n in self.NAMES))
        for job in sweep_json['jobs']:
            meta = json.load(open(os.path.join(out, job['dir'], 'meta.json')))
            self.assertEqual(meta['command'][-1], job['command'][-1])
            self.assertIn(meta['command'][-1], [os.path.join(d, n) for n in self.NAMES])
        want = subprocess.run([os.path.join(BUILD, 'programs', 'qaponecut'), os.path.join(DATA, 'nug08.dat')],
                              stdout=subprocess.PIPE).stdout
        for job in sweep_json['jobs']:
            with open(os.path.join(out, job['dir'], 'stdout'), 'rb') as f:
                self.assertEqual(f.read(), want)
        rows = rows_of(out)
        self.assertEqual(len(rows), len(self.NAMES))
        self.assertTrue(all(r['end'] == 'done' and r['upper_bound'] == '296.00000' for r in rows), rows)
        # The printed paths are one line each.
        self.assertNotIn('\ntouch INJ_O', done.stdout)


class Gnuplot(Folder):
    def test_data_files_run_nothing_in_gnuplot(self):
        e, f = os.path.join(self.tmp, 'e'), os.path.join(self.tmp, 'f')
        os.mkdir(e)
        os.mkdir(f)
        shutil.copy(os.path.join(DATA, 'nug08.dat'), os.path.join(e, 'evil.dat'))
        with open(os.path.join(e, 'evil.sln'), 'w') as fh:
            fh.write('8 system("touch${IFS}PWNED")\n1 2 3 4 5 6 7 8\n')
        shutil.copy(os.path.join(DATA, 'nug08.dat'), os.path.join(f, 'evil2.dat'))
        with open(os.path.join(f, 'optima.txt'), 'w') as fh:
            fh.write('evil2 214+system("touch${IFS}PWNED2")*0\n')
        out = os.path.join(self.tmp, 'out')
        done = sweep(['-o', out, '-t', '20', '-r', 'qaponecut', '-r', "qaprelax --max-iter 2000 '0.5'",
                      os.path.join(e, 'evil.dat'), os.path.join(f, 'evil2.dat')])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse({'PWNED', 'PWNED2'} & self.all_names(), 'gnuplot ran a command')
        # Each value that is not a number is named, with its file, and left out.
        warnings = [l for l in done.stderr.splitlines() if 'not a number' in l]
        self.assertEqual(len(warnings), 2, done.stderr)
        self.assertTrue(any('evil.sln' in w for w in warnings) and any('optima.txt' in w for w in warnings))
        self.assertTrue(all(r['optimum'] == '' and r['lb_percent_of_optimum'] == '' for r in rows_of(out)))
        if shutil.which('gnuplot'):
            for name in ('evil', 'evil2'):
                self.assertTrue(os.path.getsize(os.path.join(out, 'plots', name + '.png')) > 10000)
            self.assertTrue(os.path.exists(os.path.join(out, 'summary.png')))


class Usage(Folder):
    def test_errors_before_any_job(self):
        a_file = os.path.join(self.tmp, 'a_file')
        with open(a_file, 'w') as fh:
            fh.write('keep me\n')
        nug08 = os.path.join(DATA, 'nug08.dat')
        cases = [(['-t', 'inf'], '-t'), (['-t', 'nan'], '-t'), (['-t', '0'], '-t'), (['-t', '-1'], '-t'),
                 (['-t', '1e999'], '-t'), (['-t', 'ten'], '-t'),
                 (['-r', 'qaprelax\n0.5'], 'control character'), (['-r', "qaprelax '0.5"], 'quotation'),
                 (['-r', 'qapfoo 1'], 'must be one of'), (['-j', '0'], '-j'), (['-j', 'x'], '-j'),
                 (['-r', 'qapsolve', '--build', self.tmp], 'qapsolve is not built'),
                 (['-r', 'qapsearch', '--build', self.tmp], 'qapsearch is not built'),
                 (['--optima', os.path.join(self.tmp, 'none.txt')], 'no such file')]
        for k, (args, part) in enumerate(cases):
            out = os.path.join(self.tmp, 'out%d' % k)
            done = sweep(['-o', out] + args + [nug08])
            self.assertEqual(done.returncode, 2, args)
            lines = done.stderr.splitlines()
            self.assertEqual(len(lines), 1, (args, done.stderr))
            self.assertTrue(lines[0].startswith('qapsweep: ') and part in lines[0], (args, lines))
            self.assertFalse(os.path.exists(out), args)
        done = sweep(['-o', a_file, nug08])
        self.assertEqual(done.returncode, 2)
        self.assertIn('is a file', done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertEqual(open(a_file).read(), 'keep me\n')

    def test_default_runs(self):
        out = os.path.join(self.tmp, 'out')
        done = sweep(['--prepare-only', '-o', out, os.path.join(DATA, 'nug08.dat')])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, 'jobs.txt')) as f:
            commands = [json.loads(l)['command'] for l in f]
        self.assertEqual([(os.path.basename(c[0]), c[-1]) for c in commands],
                         [('qapdnn', os.path.join(DATA, 'nug08.dat')), ('qapglb', os.path.join(DATA, 'nug08.dat')),
                          ('qaprelax', '0.5')])

    def test_force_keeps_the_users_files(self):
        """Files a user put into the folders of an earlier sweep stay; the
        sweep's own files go; a link put in place of one of its folders is
        not followed."""
        qaplib = os.path.join(HERE, 'data', 'qaplib_small.dat')
        out = os.path.join(self.tmp, 'out')
        self.assertEqual(sweep(['-o', out, '-r', 'qapglb', qaplib]).returncode, 0)
        job = os.path.join(out, 'runs', sorted(os.listdir(os.path.join(out, 'runs')))[0])
        theirs = [os.path.join(out, 'plots', 'mine.png'), os.path.join(out, 'runs', 'notes.txt'),
                  os.path.join(job, 'extra.txt'), os.path.join(out, 'instances', 'a.dat'),
                  os.path.join(out, 'notes.txt')]
        made = [os.path.join(job, 'meta.json'), os.path.join(job, 'results.json'),
                os.path.join(out, 'instances', 'qaplib_small.qap'), os.path.join(out, 'results.csv')]
        if shutil.which('gnuplot'):
            made += [os.path.join(out, 'plots', 'qaplib_small.png'), os.path.join(out, 'summary.png')]
        for path in theirs:
            with open(path, 'w') as fh:
                fh.write('mine\n')
        self.assertTrue(all(os.path.exists(p) for p in made))
        done = sweep(['--prepare-only', '--force', '-o', out, os.path.join(DATA, 'nug08.dat')])
        self.assertEqual(done.returncode, 0, done.stderr)
        for path in theirs:
            self.assertEqual(open(path).read(), 'mine\n', path)
        self.assertFalse([p for p in made if os.path.exists(p)])
        # The files kept are named.
        self.assertIn('kept 4 files the earlier sweep did not write', done.stderr)
        self.assertIn('plots/mine.png', done.stderr)
        # A link in place of the runs folder, to files of the names the
        # sweep lists: they stay.
        elsewhere = os.path.join(self.tmp, 'elsewhere')
        listed = json.load(open(os.path.join(out, '.qapsweep')))['files']
        inside = [f for f in listed if f.startswith('runs/')]
        for f in inside:
            os.makedirs(os.path.dirname(os.path.join(elsewhere, f[5:])), exist_ok=True)
            with open(os.path.join(elsewhere, f[5:]), 'w') as fh:
                fh.write('mine\n')
        shutil.rmtree(os.path.join(out, 'runs'))
        os.symlink(elsewhere, os.path.join(out, 'runs'))
        self.assertEqual(sweep(['--prepare-only', '--force', '-o', out, os.path.join(DATA, 'nug08.dat')]).returncode, 0)
        self.assertTrue(inside and all(os.path.exists(os.path.join(elsewhere, f[5:])) for f in inside))

    def test_force_refuses_a_folder_without_a_list(self):
        old = os.path.join(self.tmp, 'old')
        os.makedirs(os.path.join(old, 'runs'))
        with open(os.path.join(old, '.qapsweep'), 'w') as fh:
            fh.write('This folder holds the results of a qapsweep run; qapsweep --force may replace it.\n')
        done = sweep(['--prepare-only', '--force', '-o', old, os.path.join(DATA, 'nug08.dat')])
        self.assertEqual(done.returncode, 2)
        self.assertIn('no list of the files', done.stderr)
        self.assertEqual(sorted(os.listdir(old)), ['.qapsweep', 'runs'])

    def test_force_replaces_only_an_earlier_sweep(self):
        nug08 = os.path.join(DATA, 'nug08.dat')
        mine = os.path.join(self.tmp, 'mine')
        os.makedirs(os.path.join(mine, 'runs'))
        os.makedirs(os.path.join(mine, 'instances'))
        for path in (os.path.join(mine, 'runs', 'precious'), os.path.join(mine, 'instances', 'a.dat')):
            with open(path, 'w') as fh:
                fh.write('keep\n')
        # A folder qapsweep did not make stays as it is, --force or not.
        for force in ([], ['--force']):
            done = sweep(['--prepare-only', '-o', mine] + force + [nug08])
            self.assertEqual(done.returncode, 2)
            self.assertIn('holds no earlier sweep', done.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(mine, 'runs'))), ['precious'])
        # A sweep's folder: refused without --force, replaced with it.
        old = os.path.join(self.tmp, 'old')
        self.assertEqual(sweep(['--prepare-only', '-o', old, os.path.join(HERE, 'data', 'qaplib_small.dat')])
                         .returncode, 0)
        with open(os.path.join(old, 'notes.txt'), 'w') as fh:
            fh.write('mine\n')
        self.assertEqual(sweep(['--prepare-only', '-o', old, nug08]).returncode, 2)
        # An instance inside what --force would remove is not removed.
        converted = os.path.join(old, 'instances', 'qaplib_small.qap')
        done = sweep(['--prepare-only', '--force', '-o', old, converted])
        self.assertEqual(done.returncode, 2)
        self.assertIn('--force would remove', done.stderr)
        self.assertTrue(os.path.exists(converted))
        done = sweep(['--prepare-only', '--force', '-o', old, nug08])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(converted))
        self.assertEqual(open(os.path.join(old, 'notes.txt')).read(), 'mine\n')


class Interrupt(Folder):
    """A long job (qaprelax 0.1 on chr12a runs for minutes) beside a quick
    one; the signal comes once the quick one has ended."""

    def start(self, extra_runs=(), instances=None):
        long = os.path.join(self.tmp, 'long.dat')
        shutil.copy(os.path.join(DATA, 'chr12a.dat'), long)
        instances = instances or [long]
        self.out = os.path.join(self.tmp, 'out')
        cmd = [SWEEP, '--no-install', '--build', BUILD, '-o', self.out, '-t', '60', '-j', '4',
               '-r', 'qaponecut', '-r', 'qaprelax 0.1']
        for r in extra_runs:
            cmd += ['-r', r]
        proc = subprocess.Popen(cmd + instances, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            ended = 0
            runs = os.path.join(self.out, 'runs')
            for d in os.listdir(runs) if os.path.isdir(runs) else []:
                try:
                    ended += 'exit' in json.load(open(os.path.join(runs, d, 'meta.json')))
                except (OSError, ValueError):
                    pass
            programs = [p for r in ['qaprelax'] + [os.path.basename(r.split()[0]) for r in extra_runs]
                        for p in processes_with(instances[0], r)]
            if ended == 1 and len(programs) == 1 + len(extra_runs):
                time.sleep(0.3)          # the long programs have begun their iterations
                return proc
            time.sleep(0.05)
        proc.kill()
        self.fail('the jobs did not start')

    def finish(self, proc, status, within):
        t = time.monotonic()
        out, err = proc.communicate(timeout=30)
        self.assertLess(time.monotonic() - t, within, err)
        self.assertEqual(proc.returncode, status, err)
        # A process sent SIGKILL a moment ago may take some milliseconds to go;
        # an orphan would run on for minutes.
        deadline = time.monotonic() + 1
        while processes_with(self.tmp) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(processes_with(self.tmp), [], 'a process of the sweep survived')
        return out, err

    def check_tables(self, interrupted_runs):
        rows = {r['run']: r for r in rows_of(self.out)}
        self.assertEqual(rows['qaponecut']['end'], 'done')
        self.assertEqual(rows['qaponecut']['upper_bound'], '44126.00000')
        for run in interrupted_runs:
            self.assertEqual(rows[run]['end'], 'interrupted', rows[run])
        # The bounds the long run reached before the signal are kept.
        self.assertNotEqual(rows['qaprelax 0.1']['lower_bound'], '')

    def test_ctrl_c_to_the_process_group(self):
        proc = self.start()
        os.killpg(proc.pid, signal.SIGINT)
        self.finish(proc, 130, 10)
        self.check_tables(['qaprelax 0.1'])

    def test_sigint_to_qapsweep(self):
        proc = self.start()
        proc.send_signal(signal.SIGINT)
        self.finish(proc, 130, 10)
        self.check_tables(['qaprelax 0.1'])

    def test_sigterm_to_qapsweep(self):
        proc = self.start()
        proc.send_signal(signal.SIGTERM)
        self.finish(proc, 143, 10)
        self.check_tables(['qaprelax 0.1'])

    def stubborn(self):
        """The stand-in program, named qapdnn, ignoring SIGTERM."""
        bindir = os.path.join(self.tmp, 'bin')
        os.mkdir(bindir)
        os.symlink(os.path.join(HERE, 'fake_bound_program.py'), os.path.join(bindir, 'qapdnn'))
        stubborn = os.path.join(self.tmp, 'stubborn.dat')
        shutil.copy(os.path.join(DATA, 'chr12a.dat'), stubborn)
        return os.path.join(bindir, 'qapdnn {}'), stubborn

    def test_program_ignoring_sigterm_is_killed(self):
        run, stubborn = self.stubborn()
        proc = self.start([run], [stubborn])
        proc.send_signal(signal.SIGTERM)
        self.finish(proc, 143, 10)
        self.check_tables(['qaprelax 0.1', run])

    def test_interrupted_run_keeps_its_traced_bounds(self):
        """A program that writes a trace and its results only at the end
        (the stand-in named qapdnn, running until its limit), stopped by
        the sweep's SIGINT: its row has the bounds of its trace."""
        bindir = os.path.join(self.tmp, 'bin')
        os.mkdir(bindir)
        os.symlink(os.path.join(HERE, 'fake_bound_program.py'), os.path.join(bindir, 'qapdnn'))
        slow = os.path.join(self.tmp, 'slow.dat')
        shutil.copy(os.path.join(DATA, 'chr12a.dat'), slow)
        run = os.path.join(bindir, 'qapdnn')
        proc = self.start([run], [slow])
        trace = [os.path.join(self.out, 'runs', d, 'trace.csv') for d in os.listdir(os.path.join(self.out, 'runs'))
                 if d.endswith('qapdnn')][0]
        def rows():
            try:
                return open(trace).read().count('\n')
            except OSError:
                return 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and rows() < 4:
            time.sleep(0.05)            # the header and the three rows before it waits
        proc.send_signal(signal.SIGINT)
        self.finish(proc, 130, 10)
        row = {r['run']: r for r in rows_of(self.out)}[run]
        self.assertEqual((row['end'], row['lower_bound'], row['upper_bound'], row['iterations']),
                         ('interrupted', '120.00000', '260.00000', '20'))
        self.assertIn('bounds from trace.csv', row['message'])
        if shutil.which('gnuplot'):
            self.assertIn("runs/%s/bounds.dat" % os.path.basename(os.path.dirname(trace)),
                          open(os.path.join(self.out, 'plots', 'slow.gp')).read())

    def test_second_signal_ends_at_once(self):
        run, stubborn = self.stubborn()
        proc = self.start([run], [stubborn])
        proc.send_signal(signal.SIGTERM)
        time.sleep(0.5)              # qapsweep now waits for the stubborn job
        proc.send_signal(signal.SIGTERM)
        self.finish(proc, 143, 1.5)


def pythons():
    """{(major, minor, micro): path} of the Python 3 interpreters found: on
    PATH as python3.N, and those a version manager keeps."""
    found = []
    for d in os.environ.get('PATH', '').split(os.pathsep):
        found += glob.glob(os.path.join(d, 'python3.[0-9]*'))
    root = os.environ.get('PYENV_ROOT') or os.path.expanduser('~/.pyenv')
    found += glob.glob(os.path.join(root, 'versions', '3.*', 'bin', 'python3'))
    found += [sys.executable]
    versions = {}
    for path in found:
        if not os.access(path, os.X_OK) or path.endswith('-config'):
            continue
        try:
            v = subprocess.run([path, '-c', 'import sys; print(*sys.version_info[:3])'], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, timeout=20).stdout.split()
            versions.setdefault(tuple(int(x) for x in v), path)
        except (OSError, ValueError, subprocess.TimeoutExpired):
            pass
    return versions


class Python(Folder):
    """qapsweep and its jobs under the oldest Python the machine has from
    3.8 on (found as python3 first on PATH, as the scripts' first line
    asks for it); an older one gets a one-line refusal."""

    def path_with(self, interpreter):
        bindir = os.path.join(self.tmp, 'python-bin')
        os.makedirs(bindir, exist_ok=True)
        link = os.path.join(bindir, 'python3')
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(interpreter, link)
        return dict(os.environ, PATH=bindir + os.pathsep + os.environ.get('PATH', ''))

    def test_oldest_python(self):
        versions = pythons()
        supported = sorted(v for v in versions if v >= (3, 8))
        oldest = supported[0]
        print('oldest Python from 3.8 on: %s (%s)' % ('.'.join(map(str, oldest)), versions[oldest]))
        out = os.path.join(self.tmp, 'out')
        done = sweep(['-o', out, '-t', '20', '-r', 'qaponecut', '-r', 'qapglb', os.path.join(DATA, 'nug08.dat')],
                     env=self.path_with(versions[oldest]))
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = rows_of(out)
        self.assertEqual([(r['run'], r['end'], r['upper_bound']) for r in rows],
                         [('qaponecut', 'done', '296.00000'), ('qapglb', 'done', rows[1]['upper_bound'])])
        self.assertNotEqual(rows[1]['lower_bound'], '')
        for d in os.listdir(os.path.join(out, 'runs')):
            meta = json.load(open(os.path.join(out, 'runs', d, 'meta.json')))
            self.assertEqual((meta['state'], meta['python']), ('ended', '.'.join(map(str, oldest))))
        older = sorted(v for v in versions if v < (3, 8))
        if older:
            done = sweep(['--prepare-only', '-o', os.path.join(self.tmp, 'o2'), os.path.join(DATA, 'nug08.dat')],
                         env=self.path_with(versions[older[-1]]))
            self.assertEqual(done.returncode, 2)
            self.assertEqual(done.stderr, 'qapsweep: needs Python 3.8 or later, this is %d.%d\n' % older[-1][:2])


class Output(Folder):
    def test_output_that_cannot_be_written(self):
        """A file size limit makes the long output of qapcuts fail to be
        written, as a full disk would; the short one of qaponecut fits."""
        out = os.path.join(self.tmp, 'out')

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (300000, 300000))
        done = sweep(['-o', out, '-t', '20', '-r', 'qaponecut', '-r', 'qapcuts', os.path.join(DATA, 'nug08.dat')],
                     preexec_fn=limit)
        self.assertEqual(done.returncode, 1, done.stderr)
        rows = {r['run']: r for r in rows_of(out)}
        self.assertEqual(rows['qaponecut']['end'], 'done')
        self.assertEqual(rows['qapcuts']['end'], 'failed')
        self.assertIn('output lost: writing stdout failed after 300000 bytes', rows['qapcuts']['message'])
        for d in os.listdir(os.path.join(out, 'runs')):
            meta = json.load(open(os.path.join(out, 'runs', d, 'meta.json')))
            self.assertEqual(meta['state'], 'ended')

    def test_meta_that_cannot_be_written(self):
        """A job that cannot record anything (its meta.json goes to a full
        device) exits 1; parallel's log has it, the report says failed."""
        out = os.path.join(self.tmp, 'out')
        done = sweep(['--prepare-only', '-o', out, '-r', 'qaponecut', os.path.join(DATA, 'nug08.dat'),
                      os.path.join(DATA, 'nug12.dat')])
        self.assertEqual(done.returncode, 0, done.stderr)
        first = json.loads(open(os.path.join(out, 'jobs.txt')).readline())['dir']
        os.makedirs(os.path.join(out, first))
        os.symlink('/dev/full', os.path.join(out, first, 'meta.json.tmp'))
        subprocess.run(['parallel', '--will-cite', '--joblog', os.path.join(out, 'joblog.txt'),
                        os.path.join(TOOL, 'job'), out, '{}', ':::', '1', '2'], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        done = sweep(['--report', out])
        self.assertEqual(done.returncode, 1, done.stderr)
        rows = rows_of(out)
        self.assertEqual(rows[0]['end'], 'failed')
        self.assertIn('could not record its result (exit status 1', rows[0]['message'])
        self.assertEqual(rows[1]['end'], 'done')


GROUPS = {'injection': Injection, 'gnuplot': Gnuplot, 'usage': Usage, 'interrupt': Interrupt, 'output': Output,
          'python': Python}


def main():
    global BUILD, SHELL
    if len(sys.argv) < 3 or sys.argv[2] not in GROUPS:
        sys.stderr.write(__doc__.split('\n\n')[1] + '\n')
        return 2
    BUILD, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    v = subprocess.run(['parallel', '--version'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) \
        if shutil.which('parallel') else None
    if not v or b'GNU parallel' not in v.stdout:
        print('SKIPPED: GNU parallel is not installed (install it with: apt-get install -y parallel)')
        return 77
    if group == 'injection':
        SHELL = sys.argv[3] if len(sys.argv) > 3 else 'bash'
        if not shutil.which(SHELL):
            print('SKIPPED: %s is not installed' % SHELL)
            return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
