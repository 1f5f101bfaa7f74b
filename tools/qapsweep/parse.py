"""Bounds and convergence series read from the report text of the bound
programs (qaprelax, qaponecut, qapcuts) -- the fallback for programs that do
not write a --results file.

parse(program, lines), lines being (seconds or None, text) pairs as
output_lines() reads them, returns a dict:
  lb, ub, gap   final bounds and gap, as the program printed them (strings;
                the gap of qaponecut, which never prints one, is computed)
  iterations    last subgradient iteration printed (qapcuts: the total over
                its decomposition iterations, whose counters restart at 1)
  series        [(iteration, seconds, lower, upper)] at the start-up lines
                and at every change of a bound, lower being the program's
                bound
or None when not even the start-up lines are there.  Only whole lines
count: a line cut off by a killed run is ignored.

Which printed values are bounds: the start-up lines of all three; the report
lines of qaprelax; the iteration lines of qaponecut (its best bound so far);
for qapcuts only the report blocks ('Limite Inferior', then the best upper
bound as the first 'Limite Superior').  The 'Lowerbound:' of a qapcuts
iteration line is that iteration's candidate, which can lie above the
optimum; it only counts iterations here.
"""
import re

from values import number

NUM = r'(\S+)'
INITIAL = {kind: re.compile(r'^ Limite %s Inicial: +%s $' % (kind, NUM))
           for kind in ('Inferior', 'Superior')}
INITIAL['Gap'] = re.compile(r'^ Gap-otimalidade Inicial: +%s $' % NUM)

RELAX_REPORT = re.compile(r'^  Iteracao: (\d+) --- Lowerbound: +%s --- Upperbound: +%s --- Gap: +%s $'
                          % (NUM, NUM, NUM))
ONECUT_LINE = re.compile(r'^  Iteracao: (\d+) --- Lowerbound: +%s --- NormaSG: +%s $' % (NUM, NUM))
CUTS_LINE = re.compile(r'^  Iteracao: (\d+) --- Lowerbound: +%s --- Lambda: +%s $' % (NUM, NUM))
DECAY = re.compile(r'^diminuindo passo : (\d+) \S+$')
BLOCK = re.compile(r'^ Iteracao Benders: (\d+) $')
CUTS_LOWER = re.compile(r'^ Limite Inferior : +%s $' % NUM)
CUTS_UPPER = re.compile(r'^ Limite Superior : +%s $' % NUM)
CUTS_GAP = re.compile(r'^ Gap-otimalidade  : +%s $' % NUM)


def output_lines(stdout_path, times_path=None):
    """(seconds, line) for every whole line of a job's saved output; the
    seconds come from the times file beside it, lines "L S" saying that the
    lines up to line L were read S seconds after the start (None where it
    says nothing)."""
    times = None
    if times_path:
        try:
            times = open(times_path, 'rb')
        except OSError:
            times = None
    upto, t = 0, None
    try:
        with open(stdout_path, 'rb') as f:
            for i, raw in enumerate(f, 1):
                if not raw.endswith(b'\n'):
                    break
                while times and i > upto:
                    entry = times.readline(256).split()
                    if len(entry) != 2 or not entry[0].isdigit() or number(entry[1]) is None:
                        times.close()
                        times, t = None, None
                        break
                    upto, t = int(entry[0]), number(entry[1])
                # The programs write single-byte text (an ISO-8859-1 byte in qaponecut).
                yield (t if i <= upto else None), raw[:-1].decode('latin-1')
    except OSError:
        return
    finally:
        if times:
            times.close()


def lines_of(text, seconds=None):
    """(seconds, line) pairs of a text, for a text at hand; a last line
    without its newline is dropped as a cut-off one."""
    if isinstance(text, bytes):
        text = text.decode('latin-1')
    lines = text.split('\n')[:-1]
    return [(seconds[i] if seconds else None, l) for i, l in enumerate(lines)]


def gap_text(lb, ub):
    """The programs' own gap formula, printed their way."""
    low, up = number(lb), number(ub)
    if low is None or up is None or up == 0:
        return ''
    return '%.5f' % ((up - low) * 100 / up)


def num(text):
    v = number(text)
    return float('nan') if v is None else v


class Start:
    """The three start-up lines, taken once each."""

    def __init__(self):
        self.found, self.seconds = {}, None

    def take(self, t, line):
        if len(self.found) == 3:
            return False
        for kind, rx in INITIAL.items():
            m = rx.match(line)
            if m and kind not in self.found:
                self.found[kind] = m.group(1)
                if len(self.found) == 3:
                    self.seconds = t
                return True
        return False

    def done(self):
        return len(self.found) == 3

    def complete(self, t, line, series):
        """Takes a line of the start-up; True when it was the last of the
        three (its bounds then begin the series at iteration 0)."""
        if not (self.take(t, line) and self.done()):
            return False
        lb, ub, _ = self.values()
        series.add(0, t, num(lb), num(ub))
        return True

    def values(self):
        return self.found['Inferior'], self.found['Superior'], self.found['Gap']


class Series:
    """Bound points, kept only where a bound moves."""

    def __init__(self):
        self.points = []

    def add(self, it, t, lb, ub):
        if not self.points or (lb, ub) != self.points[-1][2:]:
            self.points.append((it, t, lb, ub))


def parse_relax(lines):
    start, series = Start(), Series()
    lb = ub = gap = None
    last = 0
    for t, line in lines:
        if not start.done():
            if start.complete(t, line, series):
                lb, ub, gap = start.values()
            continue
        m = RELAX_REPORT.match(line)
        if m:
            last = int(m.group(1))
            lb, ub, gap = m.group(2), m.group(3), m.group(4)
            series.add(last, t, num(lb), num(ub))
            continue
        m = DECAY.match(line)
        if m:
            last = max(last, int(m.group(1)))
    if not start.done():
        return None
    return dict(lb=lb, ub=ub, gap=gap, iterations=last, series=series.points)


def parse_onecut(lines):
    start, series = Start(), Series()
    lb = ub = gap = None
    last = 0
    for t, line in lines:
        if not start.done():
            if start.complete(t, line, series):
                lb, ub, gap = start.values()
            continue
        m = ONECUT_LINE.match(line) or DECAY.match(line)
        if m:
            last = max(last, int(m.group(1)))
            if m.re is ONECUT_LINE:
                lb = m.group(2)
                series.add(last, t, num(lb), num(ub))
    if not start.done():
        return None
    # The upper bound never moves after start-up and no gap is printed
    # after the start-up line: the final gap is computed the programs' way.
    gap = gap_text(lb, ub) or gap
    return dict(lb=lb, ub=ub, gap=gap, iterations=last, series=series.points)


def parse_cuts(lines):
    start, series = Start(), Series()
    lb = ub = gap = None
    total = 0      # iterations of the finished decomposition iterations
    current = 0    # last iteration number of the one in progress
    block, uppers = None, []
    for t, line in lines:
        m = CUTS_LINE.match(line)
        if m:
            it = int(m.group(1))
            if it <= current:      # the counter restarts: the next decomposition iteration
                total += current
            current = it
            continue
        if not start.done():
            if start.complete(t, line, series):
                lb, ub, gap = start.values()
            continue
        if BLOCK.match(line):
            block, uppers = None, []
            continue
        m = CUTS_LOWER.match(line)
        if m:
            block = m.group(1)
            continue
        m = CUTS_UPPER.match(line)
        if m:
            uppers.append(m.group(1))   # the first is the best so far, the second this cut's
            continue
        m = CUTS_GAP.match(line)
        if m and block is not None and uppers:
            # Only a whole block counts: a run killed inside one keeps
            # the bounds of the block before.
            lb, ub, gap = block, uppers[0], m.group(1)
            series.add(total + current, t, num(lb), num(ub))
            block, uppers = None, []
    if not start.done():
        return None
    return dict(lb=lb, ub=ub, gap=gap, iterations=total + current, series=series.points)


PARSERS = {'qaprelax': parse_relax, 'qaponecut': parse_onecut, 'qapcuts': parse_cuts}


def parse(program, lines):
    """program: qaprelax, qaponecut or qapcuts (a path is reduced to its
    name); None for a program whose report text is not known."""
    name = program.rsplit('/', 1)[-1]
    if name not in PARSERS:
        return None
    return PARSERS[name](lines)
