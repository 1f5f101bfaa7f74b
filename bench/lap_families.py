"""The cost families of the module's benchmark and tests, as numpy arrays.

make(name, shape, rng, dtype=None): name one of FAMILIES; dtype None keeps
numpy's own (int64 for the integer families, float64 for the others)."""
import numpy as np

FAMILIES = ["int999", "int1e6", "int1e9", "unit", "euclid", "ties", "product"]


def make(name, shape, rng, dtype=None):
    n = max(shape)
    if name == "int999":
        c = rng.integers(0, 1000, shape)
    elif name == "int1e6":
        c = rng.integers(0, 10**6 + 1, shape)
    elif name == "int1e9":
        c = rng.integers(0, 10**9 + 1, shape)
    elif name == "unit":
        c = rng.random(shape)
    elif name == "euclid":
        # rounded distances between two random point sets in a 10^6 square
        p = rng.random((shape[0], 2)) * 1e6
        q = rng.random((shape[1], 2)) * 1e6
        c = np.rint(np.hypot(p[:, None, 0] - q[None, :, 0], p[:, None, 1] - q[None, :, 1]))
    elif name == "ties":
        c = rng.integers(0, n // 10 + 1, shape)
    elif name == "product":
        # (p(i)+1)(q(j)+1) for random permutations p, q
        c = np.outer(rng.permutation(shape[0]) + 1, rng.permutation(shape[1]) + 1)
    else:
        raise ValueError(name)
    return c if dtype is None else c.astype(dtype)
