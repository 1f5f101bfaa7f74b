"""Bounds and convergence series read from the report lines of the bound
programs (qaprelax, qaponecut, qapcuts).

parse(program, text) returns a dict:
  lb, ub, gap   final bounds and gap, as the program printed them (strings;
                the gap of qaponecut, which never prints one, is computed)
  iterations    last subgradient iteration printed (qapcuts: the total over
                its decomposition iterations, whose counters restart at 1)
  series        [(iteration, lower, upper)] at every change of a bound,
                iteration 0 being the start-up lines
or None when not even the start-up lines are there.  Lines cut off by a
killed run never match, so a partial last line is ignored.
"""
import re

NUM = r'(\S+)'
INITIAL = {kind: re.compile(r'^ Limite %s Inicial: +%s $' % (kind, NUM))
           for kind in ('Inferior', 'Superior')}
INITIAL['Gap'] = re.compile(r'^ Gap-otimalidade Inicial: +%s $' % NUM)

RELAX_REPORT = re.compile(r'^  Iteracao: (\d+) --- Lowerbound: +%s --- Upperbound: +%s --- Gap: +%s $'
                          % (NUM, NUM, NUM))
ONECUT_LINE = re.compile(r'^  Iteracao: (\d+) --- Lowerbound: +%s --- NormaSG: +%s $' % (NUM, NUM))
CUTS_LINE = re.compile(r'^  Iteracao: (\d+) --- Lowerbound: +%s --- Lambda: +%s $' % (NUM, NUM))
DECAY = re.compile(r'^diminuindo passo : (\d+) \S+$')
BENDERS = re.compile(r'^ Iteracao Benders: (\d+) $')
CUTS_LOWER = re.compile(r'^ Limite Inferior : +%s $' % NUM)
CUTS_UPPER = re.compile(r'^ Limite Superior : +%s $' % NUM)
CUTS_GAP = re.compile(r'^ Gap-otimalidade  : +%s $' % NUM)


def gap_text(lb, ub):
    """The programs' own gap formula, printed their way."""
    try:
        low, up = float(lb), float(ub)
        return '%.5f' % ((up - low) * 100 / up)
    except (ValueError, ZeroDivisionError):
        return ''


def num(text):
    try:
        return float(text)
    except ValueError:
        return float('nan')


def initial(lines):
    """The three start-up values, or None when one is missing."""
    found = {}
    for line in lines:
        for kind, rx in INITIAL.items():
            m = rx.match(line)
            if m and kind not in found:
                found[kind] = m.group(1)
        if len(found) == 3:
            return found['Inferior'], found['Superior'], found['Gap']
    return None


class Series:
    """Bound points, kept only where a bound moves (the plots draw steps)."""

    def __init__(self, lb, ub):
        self.points = [(0, num(lb), num(ub))]
        self.last_iter = 0

    def add(self, it, lb, ub):
        self.last_iter = max(self.last_iter, it)
        if (lb, ub) != self.points[-1][1:]:
            self.points.append((it, lb, ub))

    def close(self):
        """A last point at the last iteration, so a flat tail is drawn."""
        if self.last_iter > self.points[-1][0]:
            self.points.append((self.last_iter,) + self.points[-1][1:])
        return self.points


def parse_relax(lines):
    start = initial(lines)
    if not start:
        return None
    lb, ub, gap = start
    series = Series(lb, ub)
    last = 0
    for line in lines:
        m = RELAX_REPORT.match(line)
        if m:
            last = int(m.group(1))
            lb, ub, gap = m.group(2), m.group(3), m.group(4)
            series.add(last, num(lb), num(ub))
        else:
            m = DECAY.match(line)
            if m:
                last = max(last, int(m.group(1)))
                series.last_iter = max(series.last_iter, last)
    return dict(lb=lb, ub=ub, gap=gap, iterations=last, series=series.close())


def parse_onecut(lines):
    start = initial(lines)
    if not start:
        return None
    lb, ub, gap = start
    series = Series(lb, ub)
    last = 0
    for line in lines:
        m = ONECUT_LINE.match(line) or DECAY.match(line)
        if m:
            last = max(last, int(m.group(1)))
            if m.re is ONECUT_LINE:
                lb = m.group(2)
                series.add(last, num(lb), num(ub))
            series.last_iter = last
    # The upper bound never moves after start-up and no gap is printed
    # after the start-up line: the final gap is computed the programs' way.
    gap = gap_text(lb, ub) or gap
    return dict(lb=lb, ub=ub, gap=gap, iterations=last, series=series.close())


def parse_cuts(lines):
    start = initial(lines)
    if not start:
        return None
    lb, ub, gap = start
    series = Series(lb, ub)
    # The iteration lines show each iteration's candidate bound; the best
    # lower bound is their running maximum (it starts at the start-up
    # value and rises only on a strictly larger candidate).  The upper
    # bound is printed only in the report blocks.
    total = 0      # iterations of the finished solve_master calls
    current = 0    # last iteration number of the call in progress
    best, best_ub = num(lb), num(ub)
    block, uppers = None, []
    for line in lines:
        m = CUTS_LINE.match(line)
        if m:
            it = int(m.group(1))
            if it <= current:      # a new solve_master call
                total += current
            current = it
            best = max(best, num(m.group(2)))
            series.add(total + current, best, best_ub)
            continue
        m = BENDERS.match(line)
        if m:
            block, uppers = None, []
            continue
        m = CUTS_LOWER.match(line)
        if m:
            block = m.group(1)
            continue
        m = CUTS_UPPER.match(line)
        if m:
            uppers.append(m.group(1))
            if len(uppers) == 1:   # the best so far; the second is this cut's
                best_ub = num(m.group(1))
                series.add(total + current, best, best_ub)
            continue
        m = CUTS_GAP.match(line)
        if m and block is not None and uppers:
            # Only a whole block counts: a run killed inside one keeps
            # the bounds of the block before.
            lb, ub, gap = block, uppers[0], m.group(1)
    return dict(lb=lb, ub=ub, gap=gap, iterations=total + current, series=series.close())


PARSERS = {'qaprelax': parse_relax, 'qaponecut': parse_onecut, 'qapcuts': parse_cuts}


def parse(program, text):
    """program: qaprelax, qaponecut or qapcuts (a path is reduced to its name)."""
    name = program.rsplit('/', 1)[-1]
    if name not in PARSERS:
        return None
    # The programs write single-byte text (an ISO-8859-1 byte in qaponecut).
    if isinstance(text, bytes):
        text = text.decode('latin-1')
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    elif lines:
        lines.pop()                # cut off mid-line by a kill
    return PARSERS[name](lines)
