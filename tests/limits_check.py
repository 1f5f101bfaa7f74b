#!/usr/bin/env python3
"""limits_check.py GOLDEN|- MAXITER|- -- PROGRAM ARGS...

Runs a bound program with a run limit and checks how it ends: exit status
0, one line on standard error naming the limit, and standard output that is
the unlimited run's output (GOLDEN) up to where the limit struck, followed
by exactly the program's final report: for qaprelax at most one report line
(none when the last iteration printed one), for qaponecut the multiplier
block, for qapcuts one report block.  With MAXITER, the number of
subgradient iterations is checked too where the output shows it.

GOLDEN "-" is for a time limit: the output must be exactly that of the same
command with the time limit replaced by --max-iter N, N being the iteration
count that standard error names (an iteration limit's output is held to the
golden files by the tests above).  This check does not rest on the
machine's speed: the instances given run for seconds to minutes without the
limit, and a machine so fast that the run ends by itself before it gets the
plain run's output compared with nothing to cut (and a note saying so)."""
import re
import subprocess
import sys

REPORT = re.compile(rb"^  Iteracao: (\d+) --- Lowerbound: .* --- Upperbound: .* --- Gap: .* $")
CUT_LINE = re.compile(rb"^  Iteracao: \d+ --- Lowerbound: .* --- Lambda: .* $")


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def main():
    golden, maxiter = sys.argv[1], sys.argv[2]
    cmd = sys.argv[sys.argv.index("--") + 1:]
    prog = cmd[0].rsplit("/", 1)[-1]
    run = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    if run.returncode != 0:
        fail(f"exit status {run.returncode}")
    err = run.stderr.decode(errors="replace").splitlines()
    if golden == "-":
        return time_limit(cmd, run, err)
    if len(err) != 1 or "stopped at the" not in err[0] or "limit" not in err[0]:
        fail(f"standard error should name the limit in one line: {err}")
    out = run.stdout.split(b"\n")
    whole = open(golden, "rb").read()
    full = whole.split(b"\n")
    same = 0
    while same < len(out) and same < len(full) and out[same] == full[same]:
        same += 1
    rest = out[same:]
    if rest and rest[-1] == b"":
        rest = rest[:-1]  # the final newline

    if prog == "qaprelax":
        if len(rest) > 1 or (rest and not REPORT.match(rest[0])):
            fail(f"after the common part expected at most one report line, got {rest[:3]}")
        last = [l for l in out if REPORT.match(l)][-1]
        if maxiter != "-" and int(REPORT.match(last).group(1)) != int(maxiter):
            fail(f"the final report is for iteration {REPORT.match(last).group(1)}, expected {maxiter}")
    elif prog == "qaponecut":
        if not rest or rest[0] != b"Imprimindo vari\xe1veis duais:":
            fail(f"expected the multiplier block after the common part, got {rest[:2]}")
        n = int(open(cmd[-1]).read().split()[0])
        if len(rest) != n + 1:
            fail(f"the multiplier block has {len(rest) - 1} lines, expected {n}")
    elif prog == "qapcuts":
        # The output ends with one report block: two empty lines, the head,
        # then the lower, upper, upper and gap lines, each with an empty
        # line after it.  Before it, after the common part, only iteration
        # lines (each with its empty line) of the interrupted call.
        shape = [b"", b"", b" Iteracao Benders: ", b"", b" Limite Inferior : ", b"",
                 b" Limite Superior : ", b"", b" Limite Superior : ", b"", b" Gap-otimalidade  : ", b""]
        body = out[:-1] if out and out[-1] == b"" else out
        tail = body[-len(shape):]
        if len(tail) != len(shape) or not all(t.startswith(s) for t, s in zip(tail, shape)):
            fail(f"the output does not end with a report block: {tail}")
        extra = rest[:max(0, len(rest) - (len(shape) - 2))]
        if any(not CUT_LINE.match(l) and l != b"" for l in extra):
            fail(f"between the common part and the final report only iteration lines may come: {extra[:3]}")
        if maxiter != "-":
            count = sum(1 for l in out if CUT_LINE.match(l))
            if count != int(maxiter):
                fail(f"{count} iteration lines, expected {maxiter}")
    else:
        fail(f"unknown program {prog}")
    print("ok:", err[0])


def time_limit(cmd, run, err):
    """The time-limited run against an iteration-limited run of as many iterations."""
    if not err:
        # Ended by itself before the limit: nothing was cut.
        print("note: the run ended before its time limit on this machine; the limit was not exercised")
        return
    m = re.search(r"stopped at the time limit \(--time-limit .*\) after (\d+) iterations?$", err[-1])
    if len(err) != 1 or not m:
        fail(f"standard error should name the time limit and the iterations in one line: {err}")
    plain, skip = [], False
    for a in cmd:
        if skip:
            skip = False
        elif a == "--time-limit":
            skip = True
            plain += ["--max-iter", m.group(1)]
        elif a.startswith("--time-limit="):
            plain += ["--max-iter", m.group(1)]
        else:
            plain.append(a)
    ref = subprocess.run(plain, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    if ref.returncode != 0 or "--max-iter" not in ref.stderr.decode(errors="replace"):
        fail(f"the reference run {plain[1:]} failed: {ref.returncode} {ref.stderr[:200]}")
    if run.stdout != ref.stdout:
        fail(f"the output differs from that of the same command with --max-iter {m.group(1)}")
    print("ok:", err[0])


if __name__ == "__main__":
    main()
