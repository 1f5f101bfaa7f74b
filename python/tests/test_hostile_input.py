"""Inputs that once went wrong, each as it was met: a matrix too large to
copy, float costs near the top of float64's range, strings, float128
entries beyond float64, arrays at an odd address or in the other byte
order.  Each is held to scipy, or to enumeration where scipy has no
answer."""
import itertools

import numpy as np
import pytest

import lapqap

scipy_optimize = pytest.importorskip("scipy.optimize", reason="scipy is needed for the comparison")
scipy_lsa = scipy_optimize.linear_sum_assignment
lsa = lapqap.linear_sum_assignment


def test_a_matrix_too_large_to_copy_raises_memory_error():
    """A broadcast view (strides 0) must be copied to be solved; 800 TB
    fit no machine's memory or address space."""
    with pytest.raises(MemoryError):
        lsa(np.broadcast_to(1.0, (10**7, 10**7)))
    with pytest.raises(MemoryError):
        lsa(np.broadcast_to(np.int32(3), (10**7, 10**7)))


def scaled_total(c, rows, cols):
    """The total of the chosen costs at 2^-64 (no overflow, exact scaling)."""
    return float(np.ldexp(c[rows, cols], -64).sum())


@pytest.mark.parametrize("n", [1, 2, 3, 10, 1000])
@pytest.mark.parametrize("top", [1e305, 9.4e305, 1e307, 1e308, np.finfo(np.float64).max])
@pytest.mark.parametrize("maximize", [False, True])
def test_float_costs_near_the_top_of_the_range_are_solved(n, top, maximize):
    """Held to scipy on the same matrix times 2^-64, which it solves
    without overflow (on the matrix itself, when maximising near the top
    of the range, scipy's own answer is not optimal)."""
    rng = np.random.default_rng(n)
    c = rng.random((n, n)) * top
    if n > 1:
        c[0, 0] = -top / 2
    rows, cols = lsa(c, maximize=maximize)
    theirs = scipy_lsa(np.ldexp(c, -64), maximize=maximize)
    assert rows.tolist() == list(range(n))
    assert scaled_total(c, rows, cols) == pytest.approx(scaled_total(c, *theirs), rel=1e-12)


def test_float_costs_whose_total_overflows_still_give_the_pairs():
    big = np.finfo(np.float64).max
    c = np.array([[big, big], [big, big * 0.75]])
    rows, cols = lsa(c)
    assert cols.tolist() == [0, 1]
    c = np.array([[big, -big, 0], [-big, big, 0]])
    rows, cols = lsa(c)  # -2 * big: no finite total, but an optimum
    assert cols.tolist() == [1, 0]


def test_float_costs_of_every_magnitude_together():
    """Entries far apart in magnitude: the scaling by a power of two keeps
    every comparison the solver makes."""
    rng = np.random.default_rng(3)
    for rep in range(20):
        c = rng.random((5, 5)) * 10.0 ** rng.integers(-300, 308, (5, 5))
        rows, cols = lsa(c)
        best = min(sum(c[i, p[i]] for i in range(5)) for p in itertools.permutations(range(5)))
        assert c[rows, cols].sum() == pytest.approx(best, rel=1e-15)


@pytest.mark.parametrize("strings", [
    np.array([["4", "1"], ["2", "0"]]),
    np.array([[b"4", b"1"], [b"2", b"0"]]),
    [["4", "1"], ["2", "0"]],
    np.array([["1e400", "1"], ["2", "0"]]),
], ids=["str", "bytes", "list", "huge"])
def test_string_arrays_raise_type_error(strings):
    with pytest.raises(TypeError, match="real numbers"):
        lsa(strings)


longdouble_wider = np.finfo(np.longdouble).max > np.finfo(np.float64).max


@pytest.mark.skipif(not longdouble_wider, reason="long double is float64 here")
@pytest.mark.parametrize("first", [
    "1e4000",
    "-1e4000",
    "1e-4000",
    "1 + eps",
], ids=["beyond_range", "beyond_range_negative", "below_range", "beyond_precision"])
def test_float128_beyond_float64_raises_type_error(first):
    x = np.longdouble(1) + np.finfo(np.longdouble).eps if first == "1 + eps" else np.longdouble(first)
    c = np.array([[x, np.longdouble("1e4001")], [1, 2]], dtype=np.longdouble)
    c[0, 1] = 1
    assert np.all(np.isfinite(c)) and c[0, 0] != 0
    for m in (c, c.astype(c.dtype.newbyteorder())):
        with pytest.raises(TypeError, match="float64 cannot hold exactly"):
            lsa(m)


@pytest.mark.skipif(not longdouble_wider, reason="long double is float64 here")
@pytest.mark.parametrize("maximize", [False, True])
def test_float128_that_float64_holds_is_solved_as_float64(maximize):
    c = np.random.default_rng(5).random((40, 30))
    c[3, 4] = -np.inf if maximize else np.inf
    wide = c.astype(np.longdouble)
    swapped = wide.astype(wide.dtype.newbyteorder())
    for m in (wide, np.asfortranarray(wide), wide[::2], swapped):
        rows, cols = lsa(m, maximize=maximize)
        expect = scipy_lsa(np.asarray(m, dtype=np.float64), maximize=maximize)
        assert m[rows, cols].sum() == m[expect].sum()


def odd_address(a):
    """A copy of a whose data start one byte past an aligned address."""
    buf = np.empty(a.nbytes + 1, dtype=np.uint8)
    view = buf[1:].view(a.dtype).reshape(a.shape)
    view[...] = a
    assert view.ctypes.data % a.dtype.alignment != 0
    return view


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int32, np.int64])
@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("shape", [(7, 7), (40, 40), (20, 50), (50, 20)], ids=lambda s: f"{s[0]}x{s[1]}")
def test_arrays_at_an_odd_address_are_copied(dtype, order, shape):
    """Read in place, a misaligned element is undefined behaviour (the
    sanitizer build reports it)."""
    c = np.asarray(np.random.default_rng(6).integers(0, 1000, shape), dtype=dtype, order=order)
    odd = odd_address(c)
    if order == "F":
        odd = odd_address(c.T).T
    assert not odd.flags.aligned
    for maximize in (False, True):
        rows, cols = lsa(odd, maximize=maximize)
        expect = scipy_lsa(c.astype(np.float64), maximize=maximize)
        assert c[rows, cols].astype(np.float64).sum() == c[expect].astype(np.float64).sum()


def test_frombuffer_at_offset_one():
    """As it was met: np.frombuffer(b'\\0' + ..., offset=1)."""
    c = np.random.default_rng(7).random((30, 30))
    odd = np.frombuffer(b"\0" + c.tobytes(), dtype=np.float64, offset=1).reshape(30, 30)
    rows, cols = lsa(odd)
    assert odd[rows, cols].sum() == pytest.approx(c[scipy_lsa(c)].sum(), rel=1e-12)


@pytest.mark.parametrize("dtype", [">f8", ">f4", ">i4", ">i8", "<f8"])
def test_either_byte_order(dtype):
    c = np.random.default_rng(8).integers(-500, 500, (25, 35))
    m = c.astype(dtype)
    for maximize in (False, True):
        rows, cols = lsa(m, maximize=maximize)
        assert c[rows, cols].sum() == c[scipy_lsa(c, maximize=maximize)].sum()
