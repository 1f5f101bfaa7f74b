#!/usr/bin/python3
"""The time of one small call: lapqap.linear_sum_assignment against
scipy.optimize.linear_sum_assignment, side by side in one Python process on
the same arrays, from n = 2 to 100, where the call's own overhead (argument
handling, array checks, the result arrays) weighs as much as the solve.

usage: bench/lapqap_call_overhead.py BUILD_DIR [--sizes N ...] [--repeat R] [--seconds S]

Cases: uniform reals in [0, 1) (float64, C order and Fortran order, and
float32), uniform integers 0..999 (int64), and a constant matrix (float64).
For each case and size the two calls alternate REPEAT times (default 7),
each time a loop of as many calls as fill about SECONDS (default 0.05)
seconds; the least time per call of each is kept (the machine is shared;
noise only adds time) and their totals must agree.  Printed: microseconds
per call of each, and the ratio scipy / lapqap (at least 1 is the target:
no call slower than scipy's).
"""
import argparse
import os
import sys
import time

try:
    import numpy as np
    from scipy.optimize import linear_sum_assignment as scipy_lsa
except ImportError:
    sys.exit("lapqap_call_overhead: needs numpy and scipy: apt-get install -y python3-numpy python3-scipy")


def matrices(n, rng):
    unit = rng.random((n, n))
    return [
        ("float64 C", unit),
        ("float64 F", np.asfortranarray(unit)),
        ("float32", unit.astype(np.float32)),
        ("int64", rng.integers(0, 1000, (n, n))),
        ("constant", np.ones((n, n))),
    ]


def per_call(fn, c, calls):
    t0 = time.perf_counter()
    for _ in range(calls):
        fn(c)
    return (time.perf_counter() - t0) / calls


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--sizes", type=int, nargs="+", default=[2, 3, 5, 10, 20, 50, 100])
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--seconds", type=float, default=0.05)
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import lapqap

    print(f"least of {args.repeat} loops, microseconds per call; ratio = scipy / lapqap (target: at least 1)")
    print(f"{'case':<10} {'n':>4} {'lapqap':>9} {'scipy':>9} {'ratio':>6}")
    rng = np.random.default_rng(1)
    slower = 0
    for n in args.sizes:
        for name, c in matrices(n, rng):
            r1, c1 = lapqap.linear_sum_assignment(c)
            r2, c2 = scipy_lsa(c)
            a, b = c[r1, c1].astype(np.float64).sum(), c[r2, c2].astype(np.float64).sum()
            if abs(a - b) > 1e-9 * max(1.0, abs(b)):
                sys.exit(f"lapqap_call_overhead: totals differ for {name} n = {n}: lapqap {a}, scipy {b}")
            calls = max(10, int(args.seconds / max(per_call(scipy_lsa, c, 10), 1e-7)))
            ours, theirs = [], []
            for _ in range(args.repeat):
                ours.append(per_call(lapqap.linear_sum_assignment, c, calls))
                theirs.append(per_call(scipy_lsa, c, calls))
            lt, st = min(ours), min(theirs)
            slower += st < lt
            print(f"{name:<10} {n:>4} {lt * 1e6:9.3f} {st * 1e6:9.3f} {st / lt:6.2f}{'' if st >= lt else ' !'}",
                  flush=True)
    print(f"{slower} case(s) slower than scipy (marked !)")


if __name__ == "__main__":
    main()
