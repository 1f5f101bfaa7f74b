#!/usr/bin/env python3
"""dnn_table -- qapdnn and qapglb on QAPLIB instances, one time budget each,
and a table of what they reach against the optimum and the published DNN
value.

    bench/dnn_table.py [--build DIR] [--qaplib DIR] [--budget SECONDS]
                       [--jobs N] [NAME...]

Default instances: nug12 had12 rou12 scr12 tai12a chr12a nug20 had20 rou20 tai20a
scr20 nug30; default budgets 30 s at n = 12, 120 s at n = 20, 1200 s at
n = 30 (--budget sets one for all).  Each QAPLIB file is converted with
qapconvert; the optimum is the value of its .sln file.  Runs go --jobs at a
time (default 1; qapdnn uses one BLAS thread below n = 25 and four above).

Columns: the certified DNN bound, its percentage of the optimum, the
percentage of the way from the classic bound to the optimum it closes,
the published DNN value, whether the target of the size is met, the
seconds until the final bound was first reached, and the best upper bound
with its excess over the optimum.
"""
import argparse
import concurrent.futures
import csv
import json
import os
import subprocess
import sys
import tempfile

# Published DNN values (the method note's table); targets from the issue.
PUBLISHED = {
    "nug12": 568, "had12": 1652, "rou12": 235528, "scr12": 31410, "tai12a": 224416, "chr12a": None,
    "nug20": 2508, "had20": 6922, "rou20": 695181, "tai20a": 671675, "scr20": 106802, "nug30": 5950,
}
TARGET = {"chr12a": 9552, "nug20": 2495, "tai20a": 668300, "had20": 6890, "nug30": 5900}
DEFAULT = ["nug12", "had12", "rou12", "scr12", "tai12a", "chr12a", "nug20", "had20", "rou20", "tai20a", "scr20", "nug30"]


def optimum(path):
    with open(path) as f:
        return int(f.read().split()[1])


def target_of(name, n):
    if name in TARGET:
        return TARGET[name]
    pub = PUBLISHED.get(name)
    if pub is None:
        return None
    return pub if n <= 12 else 0.995 * pub


def run_one(name, args, work):
    src = os.path.join(args.qaplib, name + ".dat")
    inst = os.path.join(work, name + ".dat")
    subprocess.run([os.path.join(args.build, "tools", "qapconvert"), src, inst], check=True,
                   stdout=subprocess.DEVNULL)
    with open(src) as f:
        n = int(f.read().split()[0])
    budget = args.budget or (30 if n <= 12 else 120 if n <= 20 else 1200)
    gres, dres, trace = (os.path.join(work, name + s) for s in (".glb.json", ".dnn.json", ".csv"))
    subprocess.run([os.path.join(args.build, "programs", "qapglb"), "--results", gres, inst], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(args.build, "programs", "qapdnn"), "--time-limit", str(budget), "--results", dres,
                    "--trace", trace, inst], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(gres) as f:
        glb = json.load(f)
    with open(dres) as f:
        dnn = json.load(f)
    reached = None
    with open(trace) as f:
        for row in csv.DictReader(f):
            if reached is None and float(row["lower_bound"]) >= dnn["lower_bound"]:
                reached = float(row["seconds"])
    opt = optimum(os.path.join(args.qaplib, name + ".sln"))
    return dict(name=name, n=n, budget=budget, opt=opt, glb=glb["lower_bound"], dnn=dnn, reached=reached)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--qaplib", default=os.path.join(here, "..", "..", "shared", "qaplib"))
    ap.add_argument("--budget", type=float, default=0)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("names", nargs="*", default=DEFAULT)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            rows = list(pool.map(lambda nm: run_one(nm, a, work), a.names))
    head = ["instance", "n", "budget s", "optimum", "classic", "DNN bound", "% of opt", "% of way closed",
            "published DNN", "target", "met", "s to final bound", "upper bound", "ub % over opt", "end"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        d = r["dnn"]
        lb, ub, opt, glb = d["lower_bound"], d["upper_bound"], r["opt"], r["glb"]
        tgt = target_of(r["name"], r["n"])
        closed = 100.0 * (lb - glb) / (opt - glb) if opt != glb else 100.0
        met = "" if tgt is None else ("yes" if lb >= tgt else "NO")
        cells = [r["name"], r["n"], "%g" % r["budget"], opt, "%g" % glb, "%g" % lb, "%.2f" % (100.0 * lb / opt),
                 "%.1f" % closed, PUBLISHED.get(r["name"]) or "-", "-" if tgt is None else "%g" % tgt, met,
                 "%.1f" % r["reached"] if r["reached"] is not None else "-", "%g" % ub,
                 "%.2f" % (100.0 * (ub - opt) / opt), "%s after %d iterations" % (d["status"], d["iterations"])]
        print("| " + " | ".join(str(c) for c in cells) + " |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
