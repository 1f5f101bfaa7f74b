"""The instances of a sweep: whether a file is a QAPLIB file (then converted
to the four-index form the programs read), its dimension and, where known,
its optimum and its level-1 relaxation value."""
import os
import stat
import subprocess

from values import number, shown, warn

# The programs refuse larger dimensions (n^4 must fit in an int).
MAX_N = 215
# No number of an instance is this long; a longer token (a file of NUL
# bytes, /dev/zero) ends the look at once.
TOKEN_MAX = 64
CHUNK = 1 << 16
# The level-1 values of QAPLIB instances shipped with the sources.
LEVEL1_TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))),
                            'data', 'level1.txt')


class TooLong(Exception):
    pass


class Tokens:
    """The blank-separated tokens of a binary file, read in chunks, never
    more than budget bytes and never a token longer than TOKEN_MAX: memory
    and time stay bounded whatever the file holds."""

    def __init__(self, f, budget):
        self.f, self.budget, self.read = f, budget, 0
        self.pending, self.tail, self.eof = [], b'', False

    def next(self):
        """The next token, None at the end of the file; TooLong past a bound."""
        while not self.pending:
            if self.eof:
                return None
            if self.read >= self.budget:
                raise TooLong
            chunk = self.f.read(CHUNK)
            self.read += len(chunk)
            if not chunk:
                self.eof = True
                tail, self.tail = self.tail, b''
                if tail:
                    self.pending.append(tail)
                continue
            parts = (self.tail + chunk).split()
            self.tail = parts.pop() if parts and not chunk[-1:].isspace() else b''
            if len(self.tail) > TOKEN_MAX or any(len(p) > TOKEN_MAX for p in parts):
                raise TooLong
            self.pending = parts[::-1]
        return self.pending.pop()


def is_integer(token):
    t = token[1:] if token[:1] in (b'+', b'-') else token
    return t.isdigit()


def classify(path):
    """('qaplib' | 'other', n or None, integer).

    A QAPLIB file holds n and two n x n matrices, 1 + 2n^2 numbers; it is
    converted.  Anything else -- a four-index file (1 + n^2 + n^4 numbers),
    or a file with a fault the programs will name -- is given to the programs
    as it is, so only those first 2n^2 + 2 tokens need to be looked at.  For
    n = 1 both forms hold three numbers; such a file is taken as
    four-index.

    integer: every objective is an integer -- a QAPLIB file of integers, or
    a four-index file whose n^2 linear costs are integers (its pair costs
    are integers by its form)."""
    n = None
    try:
        mode = os.stat(path).st_mode
        if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or stat.S_ISDIR(mode):
            return 'other', None, False     # reading could block, or fails
        with open(path, 'rb') as f:
            tokens = Tokens(f, 4096)
            first = tokens.next()
            n = int(first) if first is not None and first.isdigit() else None
            if n is None or not 1 <= n <= MAX_N:
                return 'other', n, False
            want = 1 + 2 * n * n
            tokens.budget = 4096 + 128 * (want + 1)
            count, integer = 1, True
            while count <= want:
                t = tokens.next()
                if t is None:
                    break
                count += 1
                # Pair costs are integers by the form, the programs refuse others.
                integer = integer and is_integer(t)
            if n >= 2 and count == want and tokens.next() is None:
                return 'qaplib', n, integer
            return 'other', n, integer and count >= 1 + n * n
    except (OSError, TooLong, ValueError):
        return 'other', n, False


# Column names of a reference table and what they hold.
ALIASES = {'value': 'optimum', 'best_known': 'optimum'}
PROVED = {'optimal': True, 'best_known': False}


def read_table(path, columns=('name', 'optimum')):
    """A reference table: {name: {'optimum': text or None, 'level1': text or
    None, 'proved': True, False or None}}.

    Lines are 'NAME VALUE...' in the given column order, or follow a header
    line that names the columns: '# name n optimum level1' (any order), or
    'name n value status' as a tab-separated table has it ('value' is the
    optimum, 'status' optimal or best_known says whether it is proved);
    '#' starts a comment.  A value that is not a number is left out with a
    warning naming the file and line."""
    table = {}
    with open(path, 'rb') as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.decode('utf-8', 'surrogateescape')
            words = line.split('#', 1)[0].split()
            head = line.lstrip('#').split()
            if head[:1] == ['name'] and len(head) > 1 and (line.startswith('#') or lineno == 1):
                columns = [ALIASES.get(c, c) for c in head]
                continue
            if not words:
                continue
            row = dict(zip(columns, words))
            entry = {'proved': PROVED.get(row.get('status'))}
            for key in ('optimum', 'level1'):
                if row.get(key) is None:
                    entry[key] = None
                elif number(row[key]) is None:
                    warn('%s line %d: the %s %s of %s is not a number; left out'
                         % (shown(path), lineno, key, shown(row[key]), shown(words[0])))
                    entry[key] = None
                else:
                    entry[key] = row[key]
            table[words[0]] = entry
    return table


def read_level1():
    """The shipped level-1 values, {} when the table is not there."""
    try:
        return read_table(LEVEL1_TABLE, ('name', 'level1'))
    except OSError:
        return {}


def optima_for(path, given, cache):
    """The table given with --optima, else optima.txt beside the instance."""
    if given is not None:
        return given
    beside = os.path.join(os.path.dirname(os.path.abspath(path)), 'optima.txt')
    if beside not in cache:
        try:
            cache[beside] = read_table(beside)
        except OSError:
            cache[beside] = {}
    return cache[beside]


def solution_value(path):
    """The objective stated on the first line of a QAPLIB .sln file, as
    text, or None (with a warning when it is there but not a number)."""
    try:
        with open(path, 'rb') as f:
            words = f.readline(4096).split()
    except OSError:
        return None
    if len(words) < 2:
        return None
    value = words[1].decode('ascii', 'replace')
    if number(value) is None:
        warn('%s: the objective %s on its first line is not a number; left out'
             % (shown(path), shown(words[1])))
        return None
    return value


def last_line(text):
    lines = [l for l in text.strip().split('\n') if l.strip()]
    return lines[-1] if lines else ''


def convert(qapconvert, path, out, sln):
    cmd = [qapconvert, path, out] + ([sln] if sln else [])
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, errors='replace')


def prepare(path, name, workdir, qapconvert, optima, level1, cache):
    """One instance ready to run: a dict with name, source, path (the file
    the programs read), kind, n, optimum, optimum_from, level1, error (None,
    or {exit, message} when it could not be converted) and note."""
    kind, n, integer = classify(path)
    stem = os.path.splitext(path)[0]
    sln = stem + '.sln' if os.path.isfile(stem + '.sln') else None
    inst = dict(name=name, source=os.path.abspath(path), path=os.path.abspath(path), kind=kind, n=n,
                integer=integer, optimum=None, optimum_from=None, proved=None, level1=None, error=None, note=None)
    key = os.path.splitext(os.path.basename(path))[0]
    known = optima_for(path, optima, cache).get(key) or {}
    stated = solution_value(sln) if sln else None
    if known.get('optimum'):
        inst['optimum'], inst['optimum_from'] = known['optimum'], 'reference table'
        inst['proved'] = known.get('proved')
    elif stated:
        inst['optimum'], inst['optimum_from'] = stated, os.path.basename(sln)
    inst['level1'] = known.get('level1') or (level1.get(key) or {}).get('level1')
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
