"""lapqap.linear_sum_assignment against scipy.optimize.linear_sum_assignment:
the same optimal totals on every cost family of the benchmark, in every
shape, dtype, memory layout and sense, the same contract for empty input,
forbidden entries and errors; reading in place, and the solve running
without the interpreter lock."""
import threading
import tracemalloc
import zlib

import os
import sys

import numpy as np
import pytest

import lapqap

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from lap_families import FAMILIES, make as family  # noqa: E402

scipy_optimize = pytest.importorskip("scipy.optimize", reason="scipy is needed for the comparison")
scipy_lsa = scipy_optimize.linear_sum_assignment


SHAPES = [(1, 1), (2, 2), (7, 7), (150, 150), (257, 257), (40, 160), (160, 40), (1, 200), (200, 1), (99, 100)]


def check_contract(c, rows, cols):
    assert rows.dtype == np.intp and cols.dtype == np.intp
    assert rows.ndim == 1 and cols.ndim == 1
    assert len(rows) == len(cols) == min(c.shape)
    assert np.all(np.diff(rows) > 0)
    assert len(np.unique(cols)) == len(cols)
    assert rows.min(initial=0) >= 0 and rows.max(initial=0) < c.shape[0]
    assert cols.min(initial=0) >= 0 and cols.max(initial=0) < c.shape[1]


def same_total(c, ours, theirs):
    a = c[ours].astype(np.float64).sum() if c.dtype.kind == "f" else int(c[ours].astype(np.int64).sum())
    b = c[theirs].astype(np.float64).sum() if c.dtype.kind == "f" else int(c[theirs].astype(np.int64).sum())
    if c.dtype.kind == "f":
        assert a == pytest.approx(b, rel=1e-12, abs=1e-9)
    else:
        assert a == b


@pytest.mark.parametrize("name", FAMILIES)
@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("maximize", [False, True])
def test_families_match_scipy(name, shape, maximize):
    rng = np.random.default_rng(zlib.crc32(repr((name, shape, maximize)).encode()))
    c = family(name, shape, rng)
    for dtype in (np.float64, np.int64) if c.dtype.kind == "i" else (np.float64,):
        m = c.astype(dtype)
        rows, cols = lapqap.linear_sum_assignment(m, maximize=maximize)
        check_contract(m, rows, cols)
        same_total(m, (rows, cols), scipy_lsa(m.astype(np.float64), maximize=maximize))


@pytest.mark.parametrize("name", ["euclid", "ties", "unit"])
@pytest.mark.parametrize("shape", [(1100, 1100), (300, 1100), (1100, 300)], ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("maximize", [False, True])
def test_large_matrices_on_candidate_pairs(name, shape, maximize):
    """Large matrices (of any cost, from 1024 columns on) start on candidate pairs."""
    c = family(name, shape, np.random.default_rng(zlib.crc32(repr((name, shape)).encode())))
    rows, cols = lapqap.linear_sum_assignment(c, maximize=maximize)
    check_contract(c, rows, cols)
    same_total(c, (rows, cols), scipy_lsa(c.astype(np.float64), maximize=maximize))


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int32, np.int64])
@pytest.mark.parametrize("order", ["C", "F", "rows_strided", "cols_strided", "negative", "both_strided"])
@pytest.mark.parametrize("shape", [(60, 60), (30, 70), (70, 30)], ids=lambda s: f"{s[0]}x{s[1]}")
def test_dtypes_and_layouts(dtype, order, shape):
    rng = np.random.default_rng(5)
    base = rng.integers(0, 1000, (2 * shape[0], 2 * shape[1])).astype(dtype)
    if order == "C":
        m = np.ascontiguousarray(base[: shape[0], : shape[1]])
    elif order == "F":
        m = np.asfortranarray(base[: shape[0], : shape[1]])
    elif order == "rows_strided":
        m = base[::2, : shape[1]]
    elif order == "cols_strided":
        m = np.asfortranarray(base)[: shape[0], ::2]
    elif order == "negative":
        m = base[: shape[0], : shape[1]][::-1, ::-1]
    else:
        m = base[::2, ::2]
    assert m.shape == shape
    for maximize in (False, True):
        rows, cols = lapqap.linear_sum_assignment(m, maximize=maximize)
        check_contract(m, rows, cols)
        same_total(m, (rows, cols), scipy_lsa(np.array(m, dtype=np.float64), maximize=maximize))


@pytest.mark.parametrize("shape", [(8, 8), (6, 9), (9, 6), (120, 120), (50, 130), (130, 50)],
                         ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("maximize", [False, True])
@pytest.mark.parametrize("share", [0.2, 0.6, 0.9])
def test_forbidden_entries_match_scipy(shape, maximize, share):
    rng = np.random.default_rng(int(share * 100) + shape[0] + 1000 * maximize)
    for rep in range(4):
        c = rng.integers(0, 100, shape).astype(np.float64)
        c[rng.random(shape) < share] = -np.inf if maximize else np.inf
        try:
            theirs = scipy_lsa(c, maximize=maximize)
        except ValueError as e:
            with pytest.raises(ValueError, match="infeasible"):
                lapqap.linear_sum_assignment(c, maximize=maximize)
            assert "infeasible" in str(e)
            continue
        rows, cols = lapqap.linear_sum_assignment(c, maximize=maximize)
        check_contract(c, rows, cols)
        assert np.all(np.isfinite(c[rows, cols]))
        assert c[rows, cols].sum() == c[theirs].sum()


def test_integer_marker_forbids_like_infinity():
    rng = np.random.default_rng(11)
    c = rng.integers(0, 100, (40, 50))
    mask = rng.random(c.shape) < 0.5
    for maximize in (False, True):
        as_int = np.where(mask, np.iinfo(np.int64).min if maximize else np.iinfo(np.int64).max, c)
        as_float = np.where(mask, -np.inf if maximize else np.inf, c.astype(np.float64))
        rows, cols = lapqap.linear_sum_assignment(as_int, maximize=maximize)
        assert not mask[rows, cols].any()
        assert c[rows, cols].sum() == as_float[scipy_lsa(as_float, maximize=maximize)].sum()


@pytest.mark.parametrize("shape", [(0, 0), (0, 5), (5, 0)])
def test_empty_gives_empty_arrays(shape):
    for maximize in (False, True):
        rows, cols = lapqap.linear_sum_assignment(np.zeros(shape), maximize=maximize)
        assert rows.dtype == np.intp and cols.dtype == np.intp
        assert rows.shape == (0,) and cols.shape == (0,)


def test_array_likes():
    c = [[4, 1, 3], [2, 0, 5], [3, 2, 2]]
    for like in (c, tuple(map(tuple, c)), np.array(c, dtype=np.uint8), np.array(c, dtype=np.int16),
                 np.array(c, dtype=np.float16), np.array(c) > 1):
        rows, cols = lapqap.linear_sum_assignment(like)
        theirs = scipy_lsa(like)
        m = np.asarray(like, dtype=np.float64)
        assert list(rows) == [0, 1, 2]
        assert m[rows, cols].sum() == m[theirs].sum()


@pytest.mark.parametrize("bad, maximize, error, text", [
    ([[1, np.nan], [2, 3]], False, ValueError, "invalid numeric entries"),
    ([[1, np.nan], [2, 3]], True, ValueError, "invalid numeric entries"),
    ([[1, -np.inf], [2, 3]], False, ValueError, "invalid numeric entries"),
    ([[1, np.inf], [2, 3]], True, ValueError, "invalid numeric entries"),
    ([[np.inf, np.inf], [1, 2]], False, ValueError, "infeasible"),
    ([[np.inf, 1, np.inf], [np.inf, 2, np.inf]], False, ValueError, "infeasible"),
    ([[-np.inf], [-np.inf]], True, ValueError, "infeasible"),
    ([1, 2, 3], False, ValueError, "2-D"),
    (np.zeros((2, 2, 2)), False, ValueError, "2-D"),
    (5, False, ValueError, "2-D"),
    ([[1, 2], [3]], False, ValueError, ""),
    (np.array([[1 + 1j, 2], [3, 4]]), False, TypeError, ""),
    (np.array([[1, 2], [3, None]], dtype=object), False, TypeError, ""),
    ([["a", "b"], ["c", "d"]], False, TypeError, "dtype <U1"),
    (np.array([[2**62, -2**62], [0, 1]], dtype=np.int64), False, ValueError, "too large"),
])
def test_errors(bad, maximize, error, text):
    with pytest.raises(error, match=text):
        lapqap.linear_sum_assignment(bad, maximize=maximize)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int32, np.int64])
@pytest.mark.parametrize("order", ["C", "F"])
def test_reads_in_place(dtype, order):
    """No allocation of the size of the matrix while solving: well under
    the matrix's size is allocated through numpy (the result is two index
    arrays)."""
    n = 600
    c = np.asarray(np.random.default_rng(3).integers(0, 1000, (n, n)), dtype=dtype, order=order)
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        lapqap.linear_sum_assignment(c)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 0.1 * c.nbytes


def test_strided_input_is_converted_not_misread():
    c = np.random.default_rng(4).random((80, 160))
    view = c[:, ::2]
    rows, cols = lapqap.linear_sum_assignment(view)
    assert view[rows, cols].sum() == pytest.approx(view[scipy_lsa(view)].sum(), rel=1e-12)


def test_solve_runs_without_the_interpreter_lock():
    """While one thread solves, another keeps running Python code."""
    c = np.random.default_rng(8).random((1500, 1500))
    state = {"inside": False, "done": False}

    def solve():
        state["inside"] = True
        lapqap.linear_sum_assignment(c)
        state["inside"] = False
        state["done"] = True

    counted = 0
    worker = threading.Thread(target=solve)
    worker.start()
    while not state["done"]:
        if state["inside"]:
            counted += 1
    worker.join()
    assert counted > 1000
