"""The instances of a sweep: which format a file is in, its conversion to
the four-index form, its dimension and, where known, its optimum."""
import os
import subprocess


def read_tokens(path):
    with open(path, 'rb') as f:
        return f.read().split()


def classify(path):
    """('qaplib' | 'four-index' | 'unknown', n or None).

    A QAPLIB file holds n and two n x n matrices (1 + 2n^2 numbers), a
    four-index file n, n^2 linear and n^4 pair costs; the counts differ for
    every n >= 2.  A file of neither shape is given to the programs as it
    is, and they report what is wrong with it.  (For n = 1 both hold three
    numbers; such a file is taken as four-index.)"""
    try:
        tokens = read_tokens(path)
        n = int(tokens[0])
    except (OSError, IndexError, ValueError):
        return 'unknown', None
    if n < 1:
        return 'unknown', None
    if n >= 2 and len(tokens) == 1 + 2 * n * n:
        return 'qaplib', n
    if len(tokens) == 1 + n * n + n ** 4:
        return 'four-index', n
    return 'unknown', n


def read_optima(path):
    """A reference table: {name: {'optimum': text, 'level1': text or None}}.

    Lines are 'NAME VALUE', or follow a header comment '# name n optimum
    level1' (any order) that names the columns; '#' starts a comment."""
    table, columns = {}, None
    with open(path) as f:
        for line in f:
            words = line.split('#', 1)[0].split()
            if not words:
                head = line.lstrip('#').split()
                if line.startswith('#') and head[:1] == ['name'] and 'optimum' in head:
                    columns = head
                continue
            row = dict(zip(columns, words)) if columns else dict(zip(['name', 'optimum'], words))
            if row.get('optimum'):
                table[words[0]] = dict(optimum=row['optimum'], level1=row.get('level1'))
    return table


def optima_for(path, given):
    """The table given with --optima, else optima.txt beside the instance."""
    if given is not None:
        return given
    beside = os.path.join(os.path.dirname(os.path.abspath(path)), 'optima.txt')
    return read_optima(beside) if os.path.exists(beside) else {}


def solution_value(path):
    """The objective stated on the first line of a QAPLIB .sln file."""
    try:
        return read_tokens(path)[1].decode()
    except (OSError, IndexError):
        return None


def last_line(text):
    lines = [l for l in text.strip().split('\n') if l.strip()]
    return lines[-1] if lines else ''


def convert(qapconvert, path, out, sln):
    cmd = [qapconvert, path, out] + ([sln] if sln else [])
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors='replace')


def prepare(path, name, workdir, qapconvert, optima):
    """One instance ready to run: a dict with name, source, path (the file
    the programs read), kind, n, optimum, optimum_from and error (None, or
    {exit, message} when it could not be converted)."""
    kind, n = classify(path)
    stem = os.path.splitext(path)[0]
    sln = stem + '.sln' if os.path.exists(stem + '.sln') else None
    inst = dict(name=name, source=os.path.abspath(path), path=os.path.abspath(path), kind=kind, n=n,
                optimum=None, optimum_from=None, level1=None, error=None, note=None)
    known = optima_for(path, optima).get(name)
    if known:
        inst['optimum'], inst['level1'], inst['optimum_from'] = known['optimum'], known['level1'], 'reference table'
    elif sln and solution_value(sln):
        inst['optimum'], inst['optimum_from'] = solution_value(sln), os.path.basename(sln)
    if kind != 'qaplib':
        return inst
    out = os.path.join(workdir, name + '.qap')
    try:
        done = convert(qapconvert, path, out, sln)
        if done.returncode == 2 and sln:
            # A broken solution file costs the optimum, not the instance.
            inst['note'] = last_line(done.stderr)
            if inst['optimum_from'] == os.path.basename(sln):
                inst['optimum'] = inst['optimum_from'] = None
            done = convert(qapconvert, path, out, None)
    except OSError as e:
        inst['error'] = dict(exit=127, message='cannot run %s: %s' % (qapconvert, e.strerror))
        return inst
    if done.returncode == 2:
        inst['error'] = dict(exit=2, message=last_line(done.stderr))
        return inst
    inst['path'] = os.path.abspath(out)
    if done.returncode == 1:
        # Converted, but the stated objective is not reproduced by the
        # listed permutation: the value is kept and the table says so.
        inst['note'] = last_line(done.stderr or done.stdout)
    return inst
