#!/usr/bin/env python3
"""dnn_table -- the DNN bound (qapdnn's run) and the classic bound (qapglb)
on QAPLIB instances, one time budget each, and tables of what the run
reaches, how fast, and where each stall rule would have ended it.

    bench/dnn_table.py [--build DIR] [--qaplib DIR] [--budget SECONDS]
                       [--jobs N] [--large] [--out FILE] [NAME...]
    bench/dnn_table.py --speedup ITERATIONS [--build DIR] [--qaplib DIR] NAME...

Default instances: nug12 had12 rou12 scr12 tai12a chr12a nug20 had20 rou20
tai20a scr20 nug30; with --large: tho30 tai30a kra30a tho40 wil50 sko49
sko56 tai50b tai64c.  Default budgets: 30 s at n = 12, 120 s at n = 20,
1200 s at n = 30, 600 s above (--budget sets one for all).  The run is
qapdnn's own (`dnn_bench run`: the same engine call, settings and thread
count), made with the plain stall rule only, so that the earlier end of
the default rule can be read off the same run: both rules see the same
reports up to the point where they stop.  Runs go --jobs at a time
(default 1; a run uses one thread below n = 25 and four above).  --out
appends each run's JSON line to FILE as it ends (the tables can be made
again from it with --from FILE).

Table 1 (bounds): the certified DNN bound, its percentage of the optimum,
the percentage of the way from the classic bound to the optimum it closes,
the published DNN value and the bound's percentage of it, the target and
whether it is met (and when), the upper bound's excess over the optimum.
Table 2 (speed): threads, iterations, milliseconds per iteration, eigenvectors
formed per iteration (of the K of a whole decomposition), seconds to the
final bound, peak resident memory against the working-set estimate.
Table 3 (stall rules): where the plain rule (100 reports without a move)
and the default rule (also 20 reports when the bound has stopped moving)
end the run, with the bound each has then.

--speedup runs `dnn_bench threads` (whole and partial eigen step, 1, 2, 4
and 8 threads, side by side) on each instance and prints its lines.
"""
import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile

# Published DNN values: the method note's table (n <= 30) and, for the
# larger instances, the restricted splitting method (2022) and the
# Newton-bracketing Lagrangian bound where both are known; None where no
# value was given to us.
PUBLISHED = {
    "nug12": 568, "had12": 1652, "rou12": 235528, "scr12": 31410, "tai12a": 224416, "chr12a": None,
    "nug20": 2508, "had20": 6922, "rou20": 695181, "tai20a": 671675, "scr20": 106802, "nug30": 5950,
    "tho40": 226522, "wil50": 48126, "sko49": 22654, "tai50b": 431245612,
    "tho30": None, "tai30a": None, "kra30a": None, "sko56": None, "tai64c": None,
}
# Targets: (bound, seconds) -- the bound to reach and the time to reach it in.
TARGET = {"chr12a": (9552, None), "nug20": (2495, None), "tai20a": (668300, None), "had20": (6890, None),
          "nug30": (5900, None), "tho40": (226477, 100), "wil50": (48116, 200), "sko49": (22650, 200)}
DEFAULT = ["nug12", "had12", "rou12", "scr12", "tai12a", "chr12a", "nug20", "had20", "rou20", "tai20a", "scr20", "nug30"]
LARGE = ["tho30", "tai30a", "kra30a", "tho40", "wil50", "sko49", "sko56", "tai50b", "tai64c"]
STALL_EVALS, STALL_WINDOW = 100, 20  # dnn_default_settings


def optimum(path):
    with open(path) as f:
        return int(f.read().split()[1])


def size_of(path):
    with open(path) as f:
        return int(f.read().split()[0])


def target_of(name, n):
    if name in TARGET:
        return TARGET[name]
    pub = PUBLISHED.get(name)
    if pub is None:
        return (None, None)
    return (pub if n <= 12 else 0.995 * pub, None)


def run_one(name, args, work):
    src = os.path.join(args.qaplib, name + ".dat")
    n = size_of(src)
    budget = args.budget or (30 if n <= 12 else 120 if n <= 20 else 1200 if n <= 30 else 600)
    out = subprocess.run([os.path.join(args.build, "bench", "dnn_bench"), "run", str(budget), "0", src],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    run = json.loads(out)
    gres = os.path.join(work, name + ".glb.json")
    subprocess.run([os.path.join(args.build, "programs", "qapglb"), "--results", gres, src], check=True,
                   stdout=subprocess.DEVNULL)
    with open(gres) as f:
        run["classic"] = json.load(f)["lower_bound"]
    run["name"], run["budget"] = name, budget
    run["opt"] = optimum(os.path.join(args.qaplib, name + ".sln"))
    if args.out:
        with open(args.out, "a") as f:
            f.write(json.dumps(run) + "\n")
    return run


def step_gap(lower, raw):
    """How far the raw bound must rise before the printed bound moves."""
    if lower != raw:
        return lower - raw
    return (math.floor(raw * 1e6) + 1) * 1e-6 - raw if abs(raw) < 1e9 else 0.0


def stop_of(run, window):
    """The report at which the stall rule with this window ends the run
    (None: it does not, the run ended otherwise)."""
    reps = run["reports"]
    last_lower, last_upper, still, raw = -math.inf, math.inf, 0, []
    for k, (it, sec, lower, upper, rawb) in enumerate(reps):
        raw.append(rawb)
        if k == len(reps) - 1:
            break  # the run's own end
        if lower >= upper:
            return None
        if lower > last_lower or upper < last_upper:
            still = 0
        else:
            still += 1
            if still >= STALL_EVALS:
                return k
            if window and still >= window and len(raw) > window and math.isfinite(raw[-1 - window]):
                rise = raw[-1] - raw[-1 - window]
                if rise == 0 or rise * STALL_EVALS / window < step_gap(lower, raw[-1]):
                    return k
        last_lower, last_upper = lower, upper
    return None


def first_reaching(run, bound):
    for it, sec, lower, upper, raw in run["reports"]:
        if lower >= bound:
            return sec
    return None


def fmt(x, form="%g"):
    return "-" if x is None else form % x


def num(x):
    """A bound: whole numbers in full, others to three decimals."""
    return "%.0f" % x if x == math.floor(x) else "%.3f" % x


def table(head, rows):
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(str(c) for c in r) + " |")
    print()
    sys.stdout.flush()


def tables(runs):
    rows1, rows2, rows3 = [], [], []
    for r in runs:
        name, n, lb, ub, opt, glb = r["name"], r["n"], r["lower"], r["upper"], r["opt"], r["classic"]
        pub = PUBLISHED.get(name)
        tgt, tsec = target_of(name, n)
        closed = 100.0 * (lb - glb) / (opt - glb) if opt != glb else 100.0
        reached = first_reaching(r, tgt) if tgt is not None else None
        met = "" if tgt is None else ("NO" if reached is None else
                                      "yes at %.0f s" % reached + ("" if tsec is None else " (%s %g s)" % (
                                          "within" if reached <= tsec else "NOT within", tsec)))
        rows1.append([name, n, "%g" % r["budget"], opt, num(glb), num(lb), "%.2f" % (100.0 * lb / opt),
                      "%.1f" % closed, pub or "-", fmt(100.0 * lb / pub if pub else None, "%.3f"),
                      "-" if tgt is None else num(tgt), met, num(ub), "%.2f" % (100.0 * (ub - opt) / opt)])
        its = r["iterations"]
        rows2.append([name, n, r["threads"], its, "%.1f" % (1e3 * r["seconds"] / its if its else 0),
                      "%.0f of %d" % (r["vectors_per_iteration"], r["K"]), "%.1f" % r["lower_seconds"],
                      "%.0f (%.0f)" % (r["peak_mb"], r["working_set_mb"]),
                      "%s after %d iterations, %.0f s" % (r["stop"], its, r["seconds"])])
        reps = r["reports"]
        cells = [name]
        for window in (0, STALL_WINDOW):
            k = stop_of(r, window)
            it, sec, lower = (reps[k][0], reps[k][1], reps[k][2]) if k is not None else (its, r["seconds"], lb)
            cells += ["%d" % it, "%.0f" % sec, num(lower) + ("" if k is not None else " (%s)" % r["stop"])]
        cells.append("yes" if cells[6].split()[0] == cells[3].split()[0] else "NO: the bound drops")
        rows3.append(cells)
    table(["instance", "n", "budget s", "optimum", "classic", "DNN bound", "% of opt", "% of way closed",
           "published DNN", "% of published", "target", "met", "upper bound", "ub % over opt"], rows1)
    table(["instance", "n", "threads", "iterations", "ms per iteration", "eigenvectors per iteration",
           "s to final bound", "peak MB (estimate)", "end"], rows2)
    table(["instance", "plain rule: iteration", "s", "bound", "default rule: iteration", "s", "bound",
           "same bound"], rows3)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--qaplib", default=os.path.join(here, "..", "..", "shared", "qaplib"))
    ap.add_argument("--budget", type=float, default=0)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--large", action="store_true")
    ap.add_argument("--out", default="")
    ap.add_argument("--from", dest="source", default="")
    ap.add_argument("--speedup", type=int, default=0)
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    names = a.names or (LARGE if a.large else DEFAULT)
    if a.speedup:
        for nm in names:
            subprocess.run([os.path.join(a.build, "bench", "dnn_bench"), "threads", str(a.speedup),
                            os.path.join(a.qaplib, nm + ".dat")], check=True)
            sys.stdout.flush()
        return
    if a.source:
        with open(a.source) as f:
            runs = [json.loads(line) for line in f if line.strip()]
        if a.names:
            runs = [r for r in runs if r["name"] in a.names]
    else:
        with tempfile.TemporaryDirectory() as work:
            with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
                runs = list(pool.map(lambda nm: run_one(nm, a, work), names))
    tables(runs)


if __name__ == "__main__":
    main()
