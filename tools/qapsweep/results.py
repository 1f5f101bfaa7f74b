"""The machine-readable files a bound program writes when asked to:

--results FILE  one JSON object at the end of the run, with the keys
                program, instance, n, options, status (one of STATUSES),
                iterations, seconds, lower_bound (null for a program that
                finds only assignments; a branch and bound gives its proved
                bound as global_lower_bound), upper_bound, gap_percent,
                permutation (the 1-based location of each facility) and
                permutation_objective, and maybe stop_reason; a run that
                could not start writes only {"status": "error", "message"};
--trace FILE    CSV, header iteration,seconds,lower_bound,upper_bound, one
                row per report line, the lower bound being the program's
                bound; a bound the program does not have is left empty (or
                written null or nan; a lower bound -inf, an upper inf).

Both are checked field by field before any value is used: a file that is
not what it should be is reported as such (with the reason), never half
believed.  check_results() returns the object with 'lower' and 'upper' added:
the bounds to use (None where there is none)."""
import csv
import io
import json
import math

from values import shown

STATUSES = ('optimal', 'no_better', 'converged', 'stalled', 'limit', 'interrupted', 'diverged', 'error')
TRACE_HEADER = ['iteration', 'seconds', 'lower_bound', 'upper_bound']
MAX_BYTES = 1 << 20       # a results file of n <= 215 is a few kilobytes


class Bad(Exception):
    pass


def _refuse_constant(name):
    raise Bad('holds %s, which is not a number' % name)


def _is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def _is_number(v):
    return (isinstance(v, (int, float)) and not isinstance(v, bool)) and math.isfinite(v)


def check_results(data):
    """The checked fields of a results object; Bad(reason) otherwise."""
    if not isinstance(data, dict):
        raise Bad('is not a JSON object')
    if not isinstance(data.get('status'), str):
        raise Bad('has no text status')
    if data['status'] not in STATUSES:
        raise Bad('has the status %s, not one of %s' % (shown(data['status']), ', '.join(STATUSES)))
    for key in ('message', 'stop_reason'):
        if data.get(key) is not None and not isinstance(data[key], str):
            raise Bad('has a %s that is not text' % key)
    if data['status'] == 'error' and not any(k in data for k in ('program', 'n', 'lower_bound', 'upper_bound')):
        # A run that could not start: the status and a message.
        data.update(lower=None, upper=None, iterations=None, gap_percent=None, permutation=None)
        return data
    for key in ('program', 'instance'):
        if not isinstance(data.get(key), str):
            raise Bad('has no text %s' % key)
    n = data.get('n')
    if not _is_int(n) or n < 1:
        raise Bad('has no dimension n')
    if not isinstance(data.get('options'), dict):
        raise Bad('has no options object')
    if not _is_int(data.get('iterations')) or data['iterations'] < 0:
        raise Bad('has no iteration count')
    if not _is_number(data.get('seconds')) or data['seconds'] < 0:
        raise Bad('has no seconds')
    # A run that ended in an error may have no bounds to give; a program
    # that finds only assignments has no lower bound.
    for key in ('lower_bound', 'upper_bound', 'gap_percent', 'permutation_objective'):
        if key not in data:
            raise Bad('has no %s' % key)
    for key in ('lower_bound', 'upper_bound', 'gap_percent', 'permutation_objective', 'global_lower_bound'):
        if data.get(key) is not None and not _is_number(data[key]):
            raise Bad('has a %s that is not a finite number' % key)
    # The proved bound of a branch and bound is its global one.
    data['lower'] = data['global_lower_bound'] if data.get('global_lower_bound') is not None else data['lower_bound']
    data['upper'] = data['upper_bound']
    if data['status'] != 'error' and data['lower'] is None and data['upper'] is None:
        raise Bad('has no bounds although the status is %s' % data['status'])
    perm = data.get('permutation', 'missing')
    if perm == 'missing':
        raise Bad('has no permutation')
    if perm is not None:
        if not isinstance(perm, list) or len(perm) != n or not all(_is_int(p) for p in perm) \
                or sorted(perm) != list(range(1, n + 1)):
            raise Bad('has a permutation that is not one of 1..%d' % n)
        if data['permutation_objective'] is None:
            raise Bad('has a permutation without its objective')
    return data


def read_results(path):
    """(results dict, None) or (None, reason)."""
    try:
        with open(path, 'rb') as f:
            raw = f.read(MAX_BYTES + 1)
    except FileNotFoundError:
        return None, 'no results file'
    except OSError as e:
        return None, 'cannot read the results file: %s' % e.strerror
    if len(raw) > MAX_BYTES:
        return None, 'the results file is larger than %d bytes' % MAX_BYTES
    try:
        data = json.loads(raw.decode('utf-8'), parse_constant=_refuse_constant)
        return check_results(data), None
    except UnicodeDecodeError:
        return None, 'the results file is not UTF-8 text'
    except ValueError as e:
        return None, 'the results file is not JSON (%s)' % e
    except Bad as e:
        return None, 'the results file %s' % e


NO_BOUND = {'lower': ('', 'null', 'nan', '-inf'), 'upper': ('', 'null', 'nan', 'inf', '+inf')}


def bound(text, which):
    """A bound cell: a finite number, or NaN where the program has none
    (a lower bound of -inf, an upper bound of inf)."""
    t = text.strip().lower()
    if t in NO_BOUND[which]:
        return float('nan')
    v = float(t)
    if not math.isfinite(v):
        raise ValueError
    return v


def read_trace(path):
    """([(iteration, seconds, lower, upper)], problem or None).

    The rows up to the first one that is not right are kept, and the
    problem names that row; a last row without its newline (a run killed
    while writing it) is dropped silently.  A bound the program does not
    have is NaN."""
    rows = []
    try:
        f = open(path, 'rb')
    except FileNotFoundError:
        return rows, 'no trace file'
    except OSError as e:
        return rows, 'cannot read the trace file: %s' % e.strerror
    with f:
        header = f.readline(4096)
        # A program may add columns after the four (qapsolve: open nodes, ...);
        # every row then has as many fields as the header.
        names = header.rstrip(b'\r\n').decode('ascii', 'replace').split(',')
        if names[:4] != TRACE_HEADER:
            return rows, 'the trace file does not start with the header %s' % ','.join(TRACE_HEADER)
        for lineno, raw in enumerate(f, 2):
            if not raw.endswith(b'\n'):
                break
            try:
                fields = next(csv.reader(io.StringIO(raw.decode('ascii'))))
                if len(fields) != len(names):
                    raise ValueError
                fields = fields[:4]
                it = int(fields[0])
                values = [float(fields[1]), bound(fields[2], 'lower'), bound(fields[3], 'upper')]
                if it < 0 or not math.isfinite(values[0]) or values[0] < 0:
                    raise ValueError
            except (ValueError, UnicodeDecodeError, StopIteration):
                return rows, 'the trace file line %d is not iteration,seconds,lower,upper: %s' % (
                    lineno, shown(raw.rstrip(b'\r\n')))
            rows.append((it, values[0], values[1], values[2]))
    return rows, None


def bounds_meet(lb, ub, integer):
    """The bounds prove the assignment behind ub optimal: lb >= ub, for
    integer data once lb is rounded up (the optimum is an integer at least
    lb).  The small allowance takes a bound printed with five decimals
    (a printed 1652.00000 may be 1651.999996, whose round-up is 1652 too)."""
    if integer:
        return math.ceil(lb - 1e-9 * max(1.0, abs(lb))) >= ub
    return lb >= ub - 1e-9 * max(1.0, abs(ub))
