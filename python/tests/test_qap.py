"""lapqap.quadratic_assignment and lapqap.qap_lower_bound: scipy's contract
(the same errors and messages as scipy.optimize.quadratic_assignment on the
same bad input, warnings, maximisation, empty and complete problems,
lists), objectives equal to the score of col_ind, optima by enumeration and
on QAPLIB files, repeatable runs, the certified bounds, the type stubs and
docstrings."""
import ast
import itertools
import os
import warnings

import numpy as np
import pytest

import lapqap

HERE = os.path.dirname(os.path.abspath(__file__))
QAPLIB = os.path.join(HERE, "..", "..", "tests", "data", "qaplib")

try:
    import scipy.optimize as scipy_optimize
except ImportError:  # the comparisons with scipy are skipped
    scipy_optimize = None
needs_scipy = pytest.mark.skipif(scipy_optimize is None, reason="scipy is needed for the comparison")

A4 = np.array([[0, 5, 8, 6], [5, 0, 5, 1], [8, 5, 0, 2], [6, 1, 2, 0]])
B4 = np.array([[0, 1, 8, 4], [1, 0, 5, 2], [8, 5, 0, 5], [4, 2, 5, 0]])


def score(A, B, perm):
    """scipy's objective of col_ind: trace(A^T P B P^T)."""
    A, B = np.asarray(A), np.asarray(B)
    return np.trace(A.T @ B[perm][:, perm])


def qaplib(name):
    with open(os.path.join(QAPLIB, name + ".dat")) as f:
        tokens = f.read().split()
    n = int(tokens[0])
    values = np.array(tokens[1:], dtype=np.int64)
    return values[: n * n].reshape(n, n), values[n * n :].reshape(n, n)


def brute_force(A, B, maximize=False):
    n = len(A)
    values = [score(A, B, list(p)) for p in itertools.permutations(range(n))]
    return max(values) if maximize else min(values)


# Bad input, and what scipy answers to it: the exception's type and text.
BAD_INPUT = [
    ("A one-dimensional", A4[0], B4, None),
    ("A three-dimensional", A4[None], B4, None),
    ("A not square", A4[:3], B4[:3], None),
    ("B not square", A4, B4[:3], None),
    ("sizes differ", A4, B4[:3, :3], None),
    ("empty lists", [], [], None),
    ("zero rows", np.zeros((0, 3)), np.zeros((0, 3)), None),
    ("NaN", A4 * np.nan, B4, None),
    ("seeds beyond n", A4, B4, {"partial_match": [[0, 1]] * 5}),
    ("three columns", A4, B4, {"partial_match": [[0, 1, 2]]}),
    ("no columns", A4, B4, {"partial_match": []}),
    ("three dimensions", A4, B4, {"partial_match": [[[0, 1], [1, 0]]]}),
    ("negative index", A4, B4, {"partial_match": [[-1, 1]]}),
    ("index beyond n", A4, B4, {"partial_match": [[0, 4]]}),
    ("index beyond n, second column", A4, B4, {"partial_match": [[4, 0]]}),
    ("repeated in A", A4, B4, {"partial_match": [[0, 1], [0, 2]]}),
    ("repeated in B", A4, B4, {"partial_match": [[0, 1], [2, 1]]}),
    ("not numbers", A4, B4, {"partial_match": "ab"}),
    ("bad rng", A4, B4, {"rng": "x"}),
]


def outcome(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 (the comparison is the point)
        return type(e), str(e)
    return None


@needs_scipy
@pytest.mark.parametrize("label,A,B,options", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_as_scipy(label, A, B, options):
    theirs = outcome(lambda: scipy_optimize.quadratic_assignment(A, B, options=options))
    ours = outcome(lambda: lapqap.quadratic_assignment(A, B, options=options))
    assert theirs is not None, label
    assert ours == theirs


@pytest.mark.parametrize("label,A,B,options", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_is_refused(label, A, B, options):
    with pytest.raises(ValueError):
        lapqap.quadratic_assignment(A, B, options=options)


def test_partial_match_is_read_as_scipy_reads_it():
    # A one-dimensional pair is one seed; floats are cut to integers.
    for pm, want in [([2, 3], {2: 3}), ([[1.7, 0.2]], {1: 0}), (np.zeros((0, 2)), {})]:
        res = lapqap.quadratic_assignment(A4, B4, options={"partial_match": pm, "rng": 0})
        for i, j in want.items():
            assert res.col_ind[i] == j


def test_unknown_options_warn():
    category = scipy_optimize.OptimizeWarning if scipy_optimize else lapqap.OptimizeWarning
    with pytest.warns(category, match="Unknown solver options: foo, P0"):
        lapqap.quadratic_assignment(A4, B4, options={"foo": 1, "P0": "barycenter", "rng": 1})
    assert issubclass(lapqap.OptimizeWarning, UserWarning)


@needs_scipy
def test_unknown_option_message_as_scipy():
    with warnings.catch_warnings(record=True) as theirs:
        warnings.simplefilter("always")
        scipy_optimize.quadratic_assignment(A4, B4, options={"foo": 1, "bar": 2})
    with warnings.catch_warnings(record=True) as ours:
        warnings.simplefilter("always")
        lapqap.quadratic_assignment(A4, B4, options={"foo": 1, "bar": 2})
    assert [(w.category, str(w.message)) for w in ours] == [(w.category, str(w.message)) for w in theirs]


@pytest.mark.parametrize("options", [[1], "maximize"])
def test_options_must_be_a_mapping(options):
    with pytest.raises(TypeError):
        lapqap.quadratic_assignment(A4, B4, options=options)


@pytest.mark.parametrize(
    "options",
    [{"maxiter": 0}, {"maxiter": 2.5}, {"maxiter": True}, {"time_limit": -1}, {"time_limit": "x"},
     {"threads": 0}, {"target": float("nan")}, {"rng": -1}],
)
def test_bad_option_values(options):
    with pytest.raises(ValueError):
        lapqap.quadratic_assignment(A4, B4, options=options)


def test_unknown_method():
    with pytest.raises(ValueError, match="must be in"):
        lapqap.quadratic_assignment(A4, B4, method="faq")


def test_result_has_attribute_and_key_access():
    res = lapqap.quadratic_assignment(A4, B4, options={"rng": 3})
    assert set(res.keys()) == {"col_ind", "fun", "nit"}
    assert res.fun == res["fun"] and res.nit == res["nit"]
    assert res.col_ind is res["col_ind"]
    assert res.col_ind.dtype == np.intp
    with pytest.raises(AttributeError):
        res.nothing  # noqa: B018
    assert "fun" in repr(res)


@pytest.mark.parametrize("dtype", [np.int64, np.int32, np.uint8, np.float64, bool])
def test_fun_is_the_score_of_col_ind(dtype):
    rng = np.random.default_rng(5)
    A = rng.integers(0, 9, (9, 9)).astype(dtype)
    B = rng.integers(0, 9, (9, 9)).astype(dtype)
    res = lapqap.quadratic_assignment(A, B, options={"rng": 2})
    want = score(A.astype(np.int64), B.astype(np.int64), res.col_ind)
    assert res.fun == want
    assert isinstance(res.fun, np.float64 if np.dtype(dtype).kind == "f" else np.int64)
    assert sorted(res.col_ind) == list(range(9))


def test_empty_problem():
    for dtype, kind in [(np.float64, np.float64), (np.int64, np.int64)]:
        res = lapqap.quadratic_assignment(np.zeros((0, 0), dtype), np.zeros((0, 0), dtype))
        assert res.fun == 0 and res.nit == 0 and len(res.col_ind) == 0
        assert isinstance(res.fun, kind)


def test_complete_partial_match_is_returned():
    pm = [[0, 1], [1, 0], [2, 3], [3, 2]]
    res = lapqap.quadratic_assignment(A4, B4, options={"partial_match": pm})
    assert list(res.col_ind) == [1, 0, 3, 2]
    assert res.nit == 0
    assert res.fun == score(A4, B4, res.col_ind)


def test_lists_and_scalars():
    res = lapqap.quadratic_assignment(A4.tolist(), B4.tolist(), options={"rng": 1})
    assert res.fun == brute_force(A4, B4)
    one = lapqap.quadratic_assignment(3, 4)
    assert list(one.col_ind) == [0] and one.fun == 12


@pytest.mark.parametrize("seed", range(4))
def test_optimum_by_enumeration(seed):
    rng = np.random.default_rng(seed)
    n = 7
    A = rng.integers(-5, 10, (n, n))  # asymmetric, negative entries, a diagonal
    B = rng.integers(0, 10, (n, n))
    for maximize in (False, True):
        res = lapqap.quadratic_assignment(A, B, options={"maximize": maximize, "rng": seed, "maxiter": 20000})
        assert res.fun == brute_force(A, B, maximize)
        assert res.fun == score(A, B, res.col_ind)


def test_partial_match_is_kept_and_the_rest_best():
    rng = np.random.default_rng(11)
    n = 7
    A = rng.integers(0, 10, (n, n))
    B = rng.integers(0, 10, (n, n))
    pm = np.array([[0, 3], [4, 1]])
    res = lapqap.quadratic_assignment(A, B, options={"partial_match": pm, "rng": 1, "maxiter": 20000})
    assert res.col_ind[0] == 3 and res.col_ind[4] == 1
    best = min(score(A, B, list(p)) for p in itertools.permutations(range(n)) if p[0] == 3 and p[4] == 1)
    assert res.fun == best


def test_real_data():
    rng = np.random.default_rng(8)
    A, B = rng.random((12, 12)), rng.random((12, 12))
    res = lapqap.quadratic_assignment(A, B, options={"rng": 1})
    assert isinstance(res.fun, np.float64)
    assert res.fun == pytest.approx(score(A, B, res.col_ind), rel=1e-12)
    worse = lapqap.quadratic_assignment(A, B, options={"rng": 1, "maximize": True})
    assert worse.fun == pytest.approx(score(A, B, worse.col_ind), rel=1e-12)
    assert worse.fun > res.fun


@pytest.mark.parametrize("name,optimum", [("nug12", 578), ("had12", 1652), ("rou12", 235528), ("tai12a", 224416)])
def test_qaplib_optimum(name, optimum):
    A, B = qaplib(name)
    res = lapqap.quadratic_assignment(A, B, options={"rng": 1, "maxiter": 200000, "target": optimum})
    assert res.fun == optimum
    assert score(A, B, res.col_ind) == optimum


def test_target_stops_the_run():
    A, B = qaplib("nug12")
    res = lapqap.quadratic_assignment(A, B, options={"rng": 1, "maxiter": 10**7, "target": 10**6})
    assert res.nit == 0  # the start already costs less


def test_same_seed_same_result():
    A, B = qaplib("nug20")
    for threads in (1, 3):
        opts = {"rng": 7, "maxiter": 20000, "threads": threads}
        one, two = lapqap.quadratic_assignment(A, B, options=opts), lapqap.quadratic_assignment(A, B, options=opts)
        assert list(one.col_ind) == list(two.col_ind) and one.nit == two.nit == 20000 * threads
    # A generator gives one draw; numpy's global state serves None.
    gen = lapqap.quadratic_assignment(A, B, options={"rng": np.random.default_rng(1), "maxiter": 1000})
    np.random.seed(4)
    one = lapqap.quadratic_assignment(A, B, options={"maxiter": 1000})
    np.random.seed(4)
    two = lapqap.quadratic_assignment(A, B, options={"maxiter": 1000})
    assert list(one.col_ind) == list(two.col_ind)
    assert gen.fun == score(A, B, gen.col_ind)


@needs_scipy
def test_as_good_as_scipy_on_qaplib():
    for name in ("nug12", "had12", "scr12", "chr12a"):
        A, B = qaplib(name)
        ours = lapqap.quadratic_assignment(A, B, options={"rng": 1})
        for method in ("faq", "2opt"):
            theirs = scipy_optimize.quadratic_assignment(A, B, method=method, options={"rng": 1})
            assert ours.fun <= theirs.fun
            # scipy's own score of our answer is our fun
            assert ours.fun == score(A, B, ours.col_ind)


def test_lower_bounds():
    A, B = qaplib("nug12")
    glb = lapqap.qap_lower_bound(A, B)
    assert glb.lower_bound == 493  # the published classic bound of nug12
    assert glb.fun == score(A, B, glb.col_ind) and glb.fun >= 578
    dnn = lapqap.qap_lower_bound(A, B, method="dnn", max_iter=100)
    assert 493 < dnn.lower_bound <= 578 and dnn.nit == 100
    assert dnn.fun == score(A, B, dnn.col_ind) >= 578
    small = lapqap.qap_lower_bound(A4, B4, method="dnn")
    assert small.lower_bound <= brute_force(A4, B4) <= small.fun
    assert lapqap.qap_lower_bound(np.zeros((0, 0)), np.zeros((0, 0))).lower_bound == 0


def test_lower_bound_refusals():
    with pytest.raises(ValueError, match="must be in"):
        lapqap.qap_lower_bound(A4, B4, method="pb")
    with pytest.raises(ValueError, match="whole numbers"):
        lapqap.qap_lower_bound(A4 * 0.5, B4)
    with pytest.raises(ValueError, match="must be square"):
        lapqap.qap_lower_bound(A4[:3], B4)


PUBLIC = ["linear_sum_assignment", "quadratic_assignment", "qap_lower_bound", "qap_solve"]


def test_docstrings_in_numpy_style():
    for name in PUBLIC:
        doc = getattr(lapqap, name).__doc__
        for section in ("Parameters\n----------", "Returns\n-------"):
            assert section in doc, (name, section)
    assert lapqap.OptimizeResult.__doc__ and lapqap.OptimizeWarning.__doc__


def test_type_stubs_name_every_function():
    folder = os.path.dirname(lapqap.__file__)
    assert os.path.exists(os.path.join(folder, "py.typed"))
    with open(os.path.join(folder, "__init__.pyi")) as f:
        tree = ast.parse(f.read())
    stubbed = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in dir(lapqap) if not name.startswith("__")}
    assert public <= stubbed, public - stubbed
