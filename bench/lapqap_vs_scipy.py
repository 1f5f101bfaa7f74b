#!/usr/bin/python3
"""lapqap.linear_sum_assignment against scipy.optimize.linear_sum_assignment,
side by side in one Python process on the identical numpy arrays.

usage: bench/lapqap_vs_scipy.py BUILD_DIR [--sizes N ...] [--big] [--repeat R]
                                [--families F ...] [--no-rect] [--no-memory]

Families (the dtype is the smallest that holds the totals, but for
euclid64):
  int999   uniform integers 0..999            int32
  int1e6   uniform integers 0..10^6           int64
  int1e9   uniform integers 0..10^9           int64
  unit     uniform reals in [0, 1)            float64
  euclid   rounded distances between two random point sets in a 10^6
           square                             float64
  euclid64 the same distances                 int64
  ties     uniform integers 0..n/10           int32
  product  (p(i)+1)(q(j)+1) for random permutations p, q (every column's
           least entry in one row)            int64, n = 1200 only (scipy
                                              takes n^3 steps on it)
square n = 1000, 2000, 4000 (--big adds 8000), and rectangular 1000 x 4000
and 4000 x 1000 (int999 and unit).

Each case: the two solvers alternate REPEAT times (default 5) on the same
array, the least time of each is kept (the machine is shared; noise only
adds time), and the totals must agree (exactly for integers, to 1e-12
relative for reals).  Printed per case: both times, the ratio scipy / lapqap
of the least times, the median of the ratios of the alternating pairs, and
the target (5; 10 for the uniform families at n >= 2000; 3 for
rectangular; 2 for product).  At n = 1000 the call's overhead: the call's time less the
solver's own (lapqap._last_solve_seconds()), as a share of the solver's.
Peak memory (unless --no-memory; n <= 4000): a fresh interpreter per case
loads the array from a file and solves it once; the growth of its peak
resident set during the call is shown, and as a share of the array plus
the result.  A first call also pages in the module's code and the
interpreter's paths to it (about 0.2 MiB, whatever the size), so the share
is shown a second time for a run that solved a 4 x 4 matrix of the same
dtype first ("warm"): what the solver itself takes.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    from scipy.optimize import linear_sum_assignment as scipy_lsa
except ImportError:
    sys.exit("lapqap_vs_scipy: needs numpy and scipy: apt-get install -y python3-numpy python3-scipy")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lap_families import make as make_family  # noqa: E402

FAMILIES = ["int999", "int1e6", "int1e9", "unit", "euclid", "euclid64", "ties", "product"]
UNIFORM = {"int999", "int1e6", "int1e9", "unit"}
DTYPES = {"int999": np.int32, "int1e6": np.int64, "int1e9": np.int64, "ties": np.int32, "euclid64": np.int64,
          "product": np.int64}
BASE = {"euclid64": "euclid"}   # families drawn as another, in their own dtype
OWN_SIZES = {"product": [1200]}  # families timed at their own sizes only


def make(name, shape, seed):
    return make_family(BASE.get(name, name), shape, np.random.default_rng(seed), DTYPES.get(name))


def target(name, shape):
    if shape[0] != shape[1]:
        return 3
    if name == "product":
        return 2
    return 10 if name in UNIFORM and shape[0] >= 2000 else 5


def total(c, rows, cols):
    picked = c[rows, cols]
    return int(picked.astype(np.int64).sum()) if c.dtype.kind == "i" else float(picked.sum())


def timed(fn, c):
    t0 = time.perf_counter()
    rows, cols = fn(c)
    return time.perf_counter() - t0, rows, cols


# Loads the array from a file, so that nothing but the array is allocated
# before the call, and solves it once while a thread samples the resident
# set every half millisecond (the solver runs without the interpreter lock).
MEMORY_PROBE = r"""
import os, sys, threading, time, numpy as np
sys.path.insert(0, sys.argv[1])
import lapqap
page = os.sysconf("SC_PAGE_SIZE")
def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * page
m = np.load(sys.argv[2])
if sys.argv[3] == "warm":
    lapqap.linear_sum_assignment(np.arange(16, dtype=m.dtype).reshape(4, 4) % 5)
m.sum()
base = resident()
peak = [base]
done = threading.Event()
def sample():
    while not done.is_set():
        peak[0] = max(peak[0], resident())
        time.sleep(0.0005)
t = threading.Thread(target=sample)
t.start()
rows, cols = lapqap.linear_sum_assignment(m)
done.set()
t.join()
peak[0] = max(peak[0], resident())
print(m.nbytes, rows.nbytes + cols.nbytes, peak[0] - base)
"""


def memory(build, c):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "c.npy")
        np.save(path, c)
        shares = []
        for mode in ("cold", "warm"):
            out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, os.path.join(build, "python"), path, mode],
                                 check=True, stdout=subprocess.PIPE, text=True).stdout.split()
            array, result, growth = (int(x) for x in out)
            shares.append(growth)
    return array, result, shares[0], shares[1]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--sizes", type=int, nargs="+", default=[1000, 2000, 4000])
    ap.add_argument("--big", action="store_true", help="add n = 8000")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--families", nargs="+", default=FAMILIES, choices=FAMILIES)
    ap.add_argument("--no-rect", action="store_true", help="leave out the rectangular cases")
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import lapqap

    sizes = args.sizes + ([8000] if args.big else [])
    cases = [(f, (n, n)) for n in sizes for f in args.families if f not in OWN_SIZES]
    cases += [(f, (n, n)) for f in args.families for n in OWN_SIZES.get(f, [])]
    if not args.no_rect:
        cases += [(f, s) for f in ("int999", "unit") for s in ((1000, 4000), (4000, 1000))]
    print(f"least of {args.repeat}, seconds; ratio = scipy / lapqap; overhead = (call - solver) / solver")
    head = f"{'family':<8} {'shape':>11} {'dtype':>7} {'lapqap':>8} {'scipy':>8} {'ratio':>6} {'median':>6} {'target':>6}  " \
           f"{'overhead':>8} {'extra MiB':>9} {'of in+out':>9} {'warm':>6}"
    print(head)
    missed = 0
    for name, shape in cases:
        c = make(name, shape, 1)
        ours, theirs, inner = [], [], []
        for _ in range(args.repeat):
            t, rows, cols = timed(lapqap.linear_sum_assignment, c)
            ours.append(t)
            inner.append(lapqap._last_solve_seconds())
            t2, r2, c2 = timed(scipy_lsa, c)
            theirs.append(t2)
            a, b = total(c, rows, cols), total(c, r2, c2)
            if c.dtype.kind == "i" and a != b or c.dtype.kind == "f" and abs(a - b) > 1e-12 * max(1.0, abs(b)):
                sys.exit(f"lapqap_vs_scipy: totals differ for {name} {shape}: lapqap {a}, scipy {b}")
        lt, st = min(ours), min(theirs)
        ratio = st / lt
        median = float(np.median([b / a for a, b in zip(ours, theirs)]))
        goal = target(name, shape)
        missed += ratio < goal
        k = ours.index(lt)
        over = f"{(ours[k] - inner[k]) / inner[k] * 100:7.1f}%" if shape == (1000, 1000) else ""
        mem = ""
        if not args.no_memory and shape[0] <= 4000 and shape[1] <= 4000:
            array, result, growth, warm = memory(args.build, c)
            mem = f"{growth / 2**20:9.1f} {growth / (array + result) * 100:8.1f}% {warm / (array + result) * 100:5.1f}%"
        print(f"{name:<8} {shape[0]:>5}x{shape[1]:<5} {str(c.dtype):>7} {lt:8.4f} {st:8.4f} {ratio:6.1f} {median:6.1f} "
              f"{goal:>6}{'' if ratio >= goal else '!'}  {over:>8} {mem}", flush=True)
    print(f"{missed} case(s) below target (marked !)")


if __name__ == "__main__":
    main()
