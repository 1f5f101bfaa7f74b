#!/usr/bin/env python3
"""limits_check.py GOLDEN|- MAXITER|- -- PROGRAM ARGS...

Runs a bound program with a run limit and checks how it ends: exit status
0, one line on standard error naming the limit, and standard output that is
the unlimited run's output (GOLDEN) up to where the limit struck, followed
by exactly the program's final report (GOLDEN "-": the output of the same
command without the limit options, run here): for qaprelax at most one report line
(none when the last iteration printed one), for qaponecut the multiplier
block, for qapcuts one report block.  With MAXITER, the number of
subgradient iterations is checked too where the output shows it."""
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
    if len(err) != 1 or "stopped at the" not in err[0] or "limit" not in err[0]:
        fail(f"standard error should name the limit in one line: {err}")
    out = run.stdout.split(b"\n")
    if golden == "-":
        plain, skip = [], False
        for a in cmd:
            if skip:
                skip = False
            elif a in ("--max-iter", "--time-limit"):
                skip = True
            elif not a.startswith(("--max-iter=", "--time-limit=")):
                plain.append(a)
        whole = subprocess.run(plain, stdin=subprocess.DEVNULL, capture_output=True, timeout=600).stdout
    else:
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


if __name__ == "__main__":
    main()
