"""lapqap.qap_solve (branch and bound) and qap_lower_bound's 'qpb' and
sorted 'glb': proven optima against enumeration of every permutation and
the QAPLIB optima of tests/data/qaplib, --upper's two outcomes, limits,
Ctrl-C in both phases of a run, bounds never above the optimum, the classic
bound beyond the four-index form recomputed here, and the version."""
import itertools
import os
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import lapqap

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
QAPLIB = os.path.join(SOURCE, "tests", "data", "qaplib")


def score(A, B, perm):
    A, B = np.asarray(A), np.asarray(B)
    return int(np.trace(A.T @ B[perm][:, perm]))


def brute_force(A, B):
    return min(score(A, B, list(p)) for p in itertools.permutations(range(len(A))))


def qaplib(name):
    with open(os.path.join(QAPLIB, name + ".dat")) as f:
        tokens = f.read().split()
    n = int(tokens[0])
    values = np.array(tokens[1:], dtype=np.int64)
    return values[: n * n].reshape(n, n), values[n * n :].reshape(n, n)


def stated_optimum(name):
    with open(os.path.join(QAPLIB, name + ".sln")) as f:
        return int(f.read().split()[1])


def symmetric(M):
    return np.triu(M) + np.triu(M, 1).T


# Families of small instances: (name, A, B) from a seed and n.
FAMILIES = {
    "symmetric": lambda r, n: (symmetric(r.integers(0, 10, (n, n))), symmetric(r.integers(0, 10, (n, n)))),
    "asymmetric": lambda r, n: (r.integers(0, 10, (n, n)), r.integers(0, 10, (n, n))),
    "negative": lambda r, n: (r.integers(-6, 7, (n, n)), symmetric(r.integers(-6, 7, (n, n)))),
    "sparse flows": lambda r, n: (r.integers(0, 10, (n, n)) * (r.random((n, n)) < 0.3), r.integers(1, 10, (n, n))),
    "reals of whole value": lambda r, n: (r.integers(0, 9, (n, n)).astype(float), r.integers(0, 9, (n, n))),
}


@pytest.mark.parametrize("family", sorted(FAMILIES))
@pytest.mark.parametrize("threads", [1, 3])
def test_optimum_by_enumeration(family, threads):
    for seed in range(6):
        r = np.random.default_rng(100 * seed + threads)
        n = 1 + seed + (seed > 3)  # 1 .. 7
        A, B = FAMILIES[family](r, n)
        res = lapqap.qap_solve(A, B, threads=threads)
        best = brute_force(A, B)
        assert res.status == "optimal", (family, seed)
        assert res.fun == best == score(A, B, res.col_ind) == res.lower_bound, (family, seed)
        assert sorted(res.col_ind) == list(range(n)) and res.nodes == res.nit >= 1


@pytest.mark.parametrize("name", ["nug12", "had12", "rou12", "tai12a", "scr12", "chr12a"])
def test_qaplib_optimum(name):
    A, B = qaplib(name)
    optimum = stated_optimum(name)
    res = lapqap.qap_solve(A, B, threads=4)
    assert res.status == "optimal"
    assert res.fun == optimum == score(A, B, res.col_ind) == res.lower_bound
    assert isinstance(res.fun, np.int64) and res.col_ind.dtype == np.intp


def test_upper_at_and_above_the_optimum():
    A, B = qaplib("nug12")
    at = lapqap.qap_solve(A, B, threads=2, upper=578)
    assert at.status == "no_better" and at.col_ind is None and at.fun is None and at.lower_bound == 578
    above = lapqap.qap_solve(A, B, threads=2, upper=579)
    assert above.status == "optimal" and above.fun == 578 == score(A, B, above.col_ind)


def test_limits_keep_a_valid_lower_bound():
    A, B = qaplib("nug12")
    for kwargs in ({"node_limit": 3}, {"node_limit": 50, "threads": 2}):
        res = lapqap.qap_solve(A, B, search=0, **kwargs)
        assert res.status == "limit"
        assert res.lower_bound <= 578 <= res.fun == score(A, B, res.col_ind)
    none_found = lapqap.qap_solve(A, B, node_limit=1, upper=500, threads=1)
    assert none_found.status == "limit" and none_found.col_ind is None and none_found.lower_bound <= 500


def test_empty_and_refused():
    empty = lapqap.qap_solve(np.zeros((0, 0)), np.zeros((0, 0)))
    assert empty.status == "optimal" and empty.fun == 0 and len(empty.col_ind) == 0
    one = lapqap.qap_solve([[3]], [[2]])
    assert one.status == "optimal" and one.fun == 6 and list(one.col_ind) == [0]
    A, B = qaplib("nug08")
    for bad, kwargs, match in [
        (A * 0.5, {}, "whole numbers"),
        (A[:3], {}, "must be square"),
        (A, {"threads": 0}, "threads"),
        (A, {"time_limit": -1}, "time_limit"),
        (A, {"node_limit": 2.5}, "node_limit"),
        (A, {"search": -1}, "search"),
        (A, {"search": "long"}, "search"),
        (A * 2**58, {}, "64-bit"),
    ]:
        with pytest.raises(ValueError, match=match):
            lapqap.qap_solve(bad, B, **kwargs)
    with pytest.raises(ValueError, match="equal size"):
        lapqap.qap_solve(A, B[:3, :3])


INTERRUPTED = r"""
import signal, sys
# A shell that starts a job in the background (`... &`) hands it SIGINT
# ignored, and Python then leaves it so: Ctrl-C's handler, explicitly.
signal.signal(signal.SIGINT, signal.default_int_handler)
import numpy as np
import lapqap
sys.path.insert(0, {here!r})
from test_qap_solve import qaplib
A, B = qaplib("nug30")
print("started", flush=True)
try:
    lapqap.qap_solve(A, B, threads=2, search={search})
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(3)
print("finished", flush=True)
"""


@pytest.mark.parametrize("phase,search", [("the tree", 0), ("the local search", 10**6)])
def test_ctrl_c_stops_the_run(phase, search):
    """SIGINT while the search or the tree runs (nug30 takes hours on two
    threads): KeyboardInterrupt, nothing returned."""
    code = INTERRUPTED.format(here=HERE, search=search)
    p = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True, env=os.environ.copy())
    assert p.stdout.readline().strip() == "started"
    time.sleep(0.5)  # into the call (a signal before it raises as well)
    p.send_signal(signal.SIGINT)
    try:
        out, _ = p.communicate(timeout=120)  # a hang guard only: the stop is at once
    except subprocess.TimeoutExpired:
        p.kill()
        raise AssertionError("qap_solve went on after SIGINT (" + phase + ")")
    assert out.strip() == "interrupted" and p.returncode == 3, (phase, out, p.returncode)


@pytest.mark.parametrize("seed", range(5))
def test_qpb_bound_holds(seed):
    r = np.random.default_rng(seed)
    n = 4 + seed % 4
    A = symmetric(r.integers(0, 10, (n, n)))
    B = r.integers(0, 10, (n, n)) if seed % 2 else symmetric(r.integers(0, 10, (n, n)))  # one side asymmetric
    res = lapqap.qap_lower_bound(A, B, method="qpb")
    assert res.lower_bound <= brute_force(A, B) <= res.fun == score(A, B, res.col_ind)
    assert res.nit >= 1


def test_qpb_on_qaplib():
    A, B = qaplib("nug12")
    res = lapqap.qap_lower_bound(A, B, method="qpb")
    assert res.lower_bound == 482  # qapqpb's bound of nug12 (its default 1000 iterations)
    assert res.fun == score(A, B, res.col_ind) >= 578
    short = lapqap.qap_lower_bound(A, B, method="qpb", max_iter=5)
    assert short.nit == 5 and short.lower_bound <= res.lower_bound
    with pytest.raises(ValueError, match="needs A or B symmetric"):
        lapqap.qap_lower_bound(*qaplib("bur26a"), method="qpb")  # both asymmetric


def classic_bound(A, B):
    """The classic bound of symmetric A, B recomputed here: A_ii B_jj plus
    the least scalar product of row i of A and row j of B without their
    diagonals, then the LAP of those costs."""
    n = len(A)
    off = ~np.eye(n, dtype=bool)
    ra = np.sort(A[off].reshape(n, n - 1), axis=1)
    rb = -np.sort(-B[off].reshape(n, n - 1), axis=1)
    cost = np.outer(np.diag(A), np.diag(B)) + ra @ rb.T
    rows, cols = lapqap.linear_sum_assignment(cost)
    return int(cost[rows, cols].sum())


def test_glb_beyond_the_four_index_form():
    r = np.random.default_rng(5)
    n = 230  # above 215, the four-index limit
    A = symmetric(r.integers(0, 100, (n, n)))
    B = symmetric(r.integers(0, 100, (n, n)))
    res = lapqap.qap_lower_bound(A, B)
    assert res.lower_bound == classic_bound(A, B)
    assert res.fun == score(A, B, res.col_ind) >= res.lower_bound
    with pytest.raises(ValueError, match="any n for symmetric"):
        lapqap.qap_lower_bound(A + np.triu(np.ones_like(A)), B)


def test_glb_sorted_on_qaplib():
    for name in ("nug12", "had12", "chr12a", "nug30"):
        A, B = qaplib(name)
        assert lapqap.qap_lower_bound(A, B).lower_bound == classic_bound(A, B), name
    assert lapqap.qap_lower_bound(*qaplib("nug12")).lower_bound == 493  # the published value


def test_version_is_the_projects():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        version = re.search(r"project\(\s*lapqap\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    assert lapqap.__version__ == version
    import importlib.metadata as metadata

    try:
        dist = metadata.distribution("lapqap")
    except metadata.PackageNotFoundError:  # the build tree's module, not an installed one
        return
    here = os.path.realpath(lapqap.__file__)
    if os.path.realpath(str(dist.locate_file(os.path.join("lapqap", os.path.basename(here))))) == here:
        assert dist.version == version  # the module imported is the one installed
