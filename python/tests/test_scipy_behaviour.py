"""lapqap.linear_sum_assignment held to what scipy documents for
scipy.optimize.linear_sum_assignment and what its users rely on: each case
written from that documentation (the example, rectangular matrices, the
sense, forbidden entries, errors, the identity for a constant matrix, the
argument forms), the optimum checked by enumerating every assignment."""
import itertools

import numpy as np
import pytest

import lapqap

lsa = lapqap.linear_sum_assignment


def best_total(c, maximize):
    """The optimal total by enumeration: every row of the smaller side to a
    distinct line of the other side, forbidden entries (infinite) avoided;
    None when every assignment uses one."""
    c = np.asarray(c, dtype=np.float64)
    t = c if c.shape[0] <= c.shape[1] else c.T
    sign = -1 if maximize else 1
    best = None
    for cols in itertools.permutations(range(t.shape[1]), t.shape[0]):
        x = t[np.arange(t.shape[0]), list(cols)]
        if np.all(np.isfinite(x)):
            s = sign * x.sum()
            best = s if best is None or s < best else best
    return None if best is None else sign * best


def check_pairs(c, rows, cols):
    c = np.asarray(c)
    assert rows.dtype == np.intp and cols.dtype == np.intp
    assert rows.shape == cols.shape == (min(c.shape),)
    assert np.all(np.diff(rows) > 0)
    assert len(set(cols.tolist())) == len(cols)
    if c.shape[0] <= c.shape[1]:
        assert rows.tolist() == list(range(c.shape[0]))


HAND = {
    "docstring_example": [[4, 1, 3], [2, 0, 5], [3, 2, 2]],
    "square_reals": [[0.5, 1.25, 3.0], [2.75, 0.125, 1.0], [1.5, 2.0, 0.25]],
    "wide": [[400, 150, 400, 1], [400, 450, 600, 2], [300, 225, 300, 3]],
    "tall": [[400, 150, 400], [400, 450, 600], [300, 225, 300], [1, 2, 3]],
    "negative": [[-1, -5, 3], [2, -7, 0], [-3, 4, -2]],
    "one_row": [[3, 1, 2]],
    "one_column": [[3], [1], [2]],
    "forbidden": [[np.inf, 2, 3], [1, np.inf, np.inf], [4, 5, np.inf]],
    "forbidden_wide": [[np.inf, 1, np.inf, 7], [np.inf, np.inf, 2, 3]],
    "ties": [[1, 1, 2], [1, 1, 2], [2, 2, 1]],
}


@pytest.mark.parametrize("name", sorted(HAND))
@pytest.mark.parametrize("maximize", [False, True])
def test_hand_matrices_are_optimal(name, maximize):
    c = np.array(HAND[name], dtype=np.float64)
    if maximize:
        c = np.where(np.isinf(c), -np.inf, c)
    rows, cols = lsa(c, maximize=maximize)
    check_pairs(c, rows, cols)
    assert np.all(np.isfinite(c[rows, cols]))
    assert c[rows, cols].sum() == best_total(c, maximize)


def test_docstring_example():
    rows, cols = lsa(np.array([[4, 1, 3], [2, 0, 5], [3, 2, 2]]))
    assert rows.tolist() == [0, 1, 2] and cols.tolist() == [1, 0, 2]


@pytest.mark.parametrize("seed", range(40))
def test_random_small_matrices_by_enumeration(seed):
    rng = np.random.default_rng(seed)
    shape = tuple(rng.integers(1, 6, 2))
    c = rng.integers(-20, 20, shape).astype(np.float64)
    c[rng.random(shape) < 0.15] = np.inf
    maximize = bool(seed % 2)
    if maximize:
        c = -c
    want = best_total(c, maximize)
    if want is None:
        with pytest.raises(ValueError, match="infeasible"):
            lsa(c, maximize=maximize)
        return
    rows, cols = lsa(c, maximize=maximize)
    check_pairs(c, rows, cols)
    assert c[rows, cols].sum() == want


@pytest.mark.parametrize("shape", [(1, 1), (3, 3), (8, 8), (3, 7), (7, 3), (50, 50), (300, 300), (1100, 1100)],
                         ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int32, np.int64, np.bool_])
@pytest.mark.parametrize("maximize", [False, True])
def test_constant_matrix_gives_the_identity(shape, dtype, maximize):
    """Every assignment costs the same; scipy answers (k, k), and its users
    rely on it (a mended report)."""
    for value in (1, 0, 7):
        c = np.full(shape, value, dtype=dtype)
        rows, cols = lsa(c, maximize=maximize)
        k = min(shape)
        assert rows.tolist() == list(range(k)) and cols.tolist() == list(range(k))
        rows, cols = lsa(np.asfortranarray(c), maximize=maximize)
        assert rows.tolist() == list(range(k)) and cols.tolist() == list(range(k))


TRUE = ["yes", "no", 1, -1, 0.5, [1], (0,), np.bool_(True), np.array([1]), object()]
FALSE = ["", 0, 0.0, None, [], (), np.bool_(False), np.array([0]), False]


@pytest.mark.parametrize("value", TRUE, ids=repr)
def test_any_true_value_maximizes(value):
    c = [[1, 2], [3, 0]]
    assert lsa(c, maximize=value)[1].tolist() == [1, 0]
    assert lsa(c, value)[1].tolist() == [1, 0]


@pytest.mark.parametrize("value", FALSE, ids=repr)
def test_any_false_value_minimizes(value):
    assert lsa([[1, 2], [3, 0]], maximize=value)[1].tolist() == [0, 1]


def test_maximize_whose_truth_is_undefined_raises_its_error():
    with pytest.raises(ValueError, match="ambiguous"):
        lsa([[1, 2], [3, 0]], maximize=np.array([1, 0]))


def test_arguments_bind_as_in_python():
    c = [[1, 2], [3, 0]]
    assert lsa(cost_matrix=c)[1].tolist() == [0, 1]
    assert lsa(maximize=True, cost_matrix=c)[1].tolist() == [1, 0]
    for call, text in [
        (lambda: lsa(), "missing required argument 'cost_matrix'"),
        (lambda: lsa(c, True, 3), "at most 2 arguments"),
        (lambda: lsa(c, cost_matrix=c), "multiple values for argument 'cost_matrix'"),
        (lambda: lsa(c, True, maximize=False), "multiple values for argument 'maximize'"),
        (lambda: lsa(c, sense="max"), "unexpected keyword argument 'sense'"),
    ]:
        with pytest.raises(TypeError, match=text):
            call()


@pytest.mark.parametrize("bad", [
    np.array([["4", "1"], ["2", "0"]]),
    [["4", "1"], ["2", "0"]],
    np.array([[b"4", b"1"], [b"2", b"0"]]),
    np.array([["a", "b"], ["c", "d"]]),
    np.zeros((0, 3), dtype=str),
    np.array([[1, 2], [3, 4]], dtype=object),
    np.array([[1 + 0j, 2], [3, 4]]),
    np.array([["2001-01-01"]], dtype="datetime64[D]"),
    np.zeros((2, 2), dtype=[("a", "f8"), ("b", "f8")]),
], ids=lambda a: str(np.asarray(a).dtype))
def test_non_real_entries_raise_type_error(bad):
    with pytest.raises(TypeError, match="dtype"):
        lsa(bad)


@pytest.mark.parametrize("c, maximize, text", [
    ([[np.nan, 1], [2, 3]], False, "invalid numeric entries"),
    ([[-np.inf, 1], [2, 3]], False, "invalid numeric entries"),
    ([[np.inf, 1], [2, 3]], True, "invalid numeric entries"),
    ([[np.inf, np.inf], [1, 2]], False, "infeasible"),
    ([[-np.inf, -np.inf, -np.inf], [1, 2, 3]], True, "infeasible"),
    ([[np.inf, 1], [np.inf, 2], [np.inf, 3]], False, "infeasible"),
    ([1, 2, 3], False, "2-D"),
    (np.ones((2, 2, 2)), False, "2-D"),
    (3.5, False, "2-D"),
])
def test_value_errors(c, maximize, text):
    with pytest.raises(ValueError, match=text):
        lsa(c, maximize=maximize)


@pytest.mark.parametrize("shape", [(0, 0), (0, 4), (4, 0)])
@pytest.mark.parametrize("dtype", [np.float64, np.int64, np.bool_])
def test_empty_matrices_give_empty_index_arrays(shape, dtype):
    rows, cols = lsa(np.zeros(shape, dtype=dtype))
    assert rows.dtype == cols.dtype == np.intp
    assert rows.shape == cols.shape == (0,)


def test_the_input_is_left_as_it_was():
    c = np.random.default_rng(2).random((30, 40))
    before = c.copy()
    lsa(c)
    lsa(c, maximize=True)
    assert np.array_equal(c, before)


def test_results_are_fresh_writable_arrays():
    c = np.array([[4, 1], [2, 0]])
    a = lsa(c)
    b = lsa(c)
    assert a[0] is not b[0] and a[0].flags.writeable and a[0].flags.owndata
    a[0][0] = 99
    assert b[0][0] == 0
