#!/usr/bin/python3
"""Times asgbench against scipy.optimize.linear_sum_assignment on identical
matrices, side by side in one run.

usage: bench/vs_scipy.py BUILD_DIR [n ...]      (default n: 1000 2000 4000)

For each n, asgbench is run on the single dimension n and scipy on the same
rand() % 1000 matrix (written by bench/randmatrix); both optimal costs are
printed and must agree.  The solve times are asgbench's own runtime field
(the lap call alone) and the time of the linear_sum_assignment call alone.
Each n is measured REPEAT times, alternating the two; the machines are
shared and noisy, so the least time of each side is taken (noise only ever
adds time) and their ratio printed.  Peak memory of asgbench (GNU time's
maximum resident set size) is reported against the size of the matrix.
"""
import os
import re
import subprocess
import sys
import time

REPEAT = 7

try:
    import numpy as np
    from scipy.optimize import linear_sum_assignment
except ImportError:
    sys.exit("vs_scipy: needs numpy and scipy for /usr/bin/python3; "
             "install them with: apt-get install -y python3-scipy")


def run_asgbench(build, n):
    proc = subprocess.Popen([os.path.join(build, "programs", "asgbench")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out, _ = proc.communicate(f"{n} {n} 0\n".encode())
    m = re.search(rb"dim +(\d+) - lap cost +(-?\d+) - runtime +([0-9.]+)", out)
    if proc.returncode != 0 or not m:
        sys.exit(f"vs_scipy: asgbench failed for n={n}")
    return int(m.group(2)), float(m.group(3))


def peak_rss_kib(build, n):
    """GNU time measures the solver process itself; a child's own rusage
    would also count the pages of this Python process it was forked from."""
    if not os.path.exists("/usr/bin/time"):
        return None
    res = subprocess.run(["/usr/bin/time", "-f", "%M", os.path.join(build, "programs", "asgbench")],
                         input=f"{n} {n} 0\n".encode(), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True)
    return int(res.stderr.decode().split()[-1])


def scipy_solve(build, n):
    raw = subprocess.run([os.path.join(build, "bench", "randmatrix"), str(n)],
                         check=True, stdout=subprocess.PIPE).stdout
    c = np.frombuffer(raw, dtype="<i4").reshape(n, n)
    t0 = time.perf_counter()
    rows, cols = linear_sum_assignment(c)
    t1 = time.perf_counter()
    return int(c[rows, cols].sum()), t1 - t0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    sizes = [int(a) for a in sys.argv[2:]] or [1000, 2000, 4000]
    print(f"{'n':>6} {'lap cost':>9} {'scipy cost':>10} {'lap s':>8} {'scipy s':>8} "
          f"{'ratio':>6} {'peak MiB':>9} {'matrix MiB':>10}")
    for n in sizes:
        laps, scis = [], []
        for _ in range(REPEAT):
            lcost, lt = run_asgbench(build, n)
            scost, st = scipy_solve(build, n)
            if lcost != scost:
                sys.exit(f"vs_scipy: costs differ for n={n}: lap {lcost}, scipy {scost}")
            laps.append(lt)
            scis.append(st)
        rss = peak_rss_kib(build, n)
        rss = f"{rss / 1024.0:9.1f}" if rss else "        -"
        matrix = n * n * 4 / 1048576.0
        lt, st = min(laps), min(scis)
        print(f"{n:>6} {lcost:>9} {scost:>10} {lt:>8.3f} {st:>8.3f} "
              f"{st / max(lt, 0.0005):>6.1f} {rss} {matrix:>10.1f}")
    print("asgbench prints its time with three decimals: ratios for small n are coarse.")


if __name__ == "__main__":
    main()
