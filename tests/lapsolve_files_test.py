#!/usr/bin/env python3
"""lapsolve on the files that users type and spreadsheets write.

usage: lapsolve_files_test.py LAPSOLVE

A table of inputs, each with the matrix it must be read as (forbidden
pairs as None) and its labels: run with --json, the pairs must be an
optimal assignment (by enumeration, in exact integers or in floats), the
costs and the total those of the matrix, the duals a certificate (exact
for integers), the labels as written.  Then the text output with labels,
and a table of inputs that must be refused with one line naming the file,
the row, the column and the line."""
import itertools
import json
import math
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

LAPSOLVE = sys.argv[1]
N = None  # a forbidden pair

TOP = 9223372036854775807

CASES = [
    # name, text, options, matrix, row labels, column labels
    ("spaces", "4 1 3\n2 0 5\n3 2 2\n", [], [[4, 1, 3], [2, 0, 5], [3, 2, 2]], None, None),
    ("commas_with_spaces", " 4 , 1,3\n2,  0 ,5\n", [], [[4, 1, 3], [2, 0, 5]], None, None),
    ("semicolons", "4;1;3\n2;0;5\n", [], [[4, 1, 3], [2, 0, 5]], None, None),
    ("tabs", "4\t1\t3\n2\t0\t5\n", [], [[4, 1, 3], [2, 0, 5]], None, None),
    ("tabs_and_spaces_typed", "4\t1 3\n2 0\t5\n", [], [[4, 1, 3], [2, 0, 5]], None, None),
    ("decimal_comma", "1,5;2,25\n0,5;3\n", [], [[1.5, 2.25], [0.5, 3.0]], None, None),
    ("decimal_point_with_semicolons", "1.5;2.25\n0.5;3\n", [], [[1.5, 2.25], [0.5, 3.0]], None, None),
    ("quoted_numbers", '"4","1"\n"2", "0"\n', [], [[4, 1], [2, 0]], None, None),
    ("quoted_labels", '"a,b",x,"y ""z"""\n"c\nd",1,2\ne,3,0\n', [], [[1, 2], [3, 0]], ["c\nd", "e"],
     ["x", 'y "z"']),
    ("header_row", "A,B,C\n4,1,3\n2,0,5\n", [], [[4, 1, 3], [2, 0, 5]], None, ["A", "B", "C"]),
    ("label_column", "alice 4 1\nbob 2 0\n", [], [[4, 1], [2, 0]], ["alice", "bob"], None),
    ("header_and_labels", ",Job A,Job B\nalice,4,1\nbob,2,0\n", [], [[4, 1], [2, 0]], ["alice", "bob"],
     ["Job A", "Job B"]),
    ("header_without_corner", "A,B\nalice,4,1\nbob,2,0\n", [], [[4, 1], [2, 0]], ["alice", "bob"], ["A", "B"]),
    ("spreadsheet_semicolons", "\ufeff;Montag;Dienstag\r\nAnna;1,5;2\r\nJörg;2,5;0,25\r\n;;\r\n", [],
     [[1.5, 2.0], [2.5, 0.25]], ["Anna", "Jörg"], ["Montag", "Dienstag"]),
    ("tab_labels_with_spaces", "\tNew York\tBoston\nAl Smith\t3\t1\nBo Li\t2\t5\n", [], [[3, 1], [2, 5]],
     ["Al Smith", "Bo Li"], ["New York", "Boston"]),
    ("comments", "# the costs\n4 1 # first row\n\n   # indented\n2 0\n", [], [[4, 1], [2, 0]], None, None),
    ("label_with_hash", "item#1,4,1\nitem#2,2,0\n", [], [[4, 1], [2, 0]], ["item#1", "item#2"], None),
    ("empty_rows_below", "4,1\n2,0\n,\n , \n", [], [[4, 1], [2, 0]], None, None),
    ("missing_inf", "4,,3\n2,0,\n", ["--missing", "inf"], [[4, N, 3], [2, 0, N]], None, None),
    ("missing_inf_maximize", "4,,3\n2,0,\n", ["--missing=inf", "--maximize"], [[4, N, 3], [2, 0, N]], None,
     None),
    ("missing_number", "4,,3\n2,0,5\n", ["--missing", "7"], [[4, 7, 3], [2, 0, 5]], None, None),
    ("header_forced", "1,2\n4,1\n2,0\n", ["--header"], [[4, 1], [2, 0]], None, ["1", "2"]),
    ("index_forced", "7 4 1\n8 2 0\n", ["--index-column"], [[4, 1], [2, 0]], ["7", "8"], None),
    ("sep_character", "4|1\n2|0\n", ["--sep", "|"], [[4, 1], [2, 0]], None, None),
    ("wide", "5 9 1 7\n3 2 8 4\n", [], [[5, 9, 1, 7], [3, 2, 8, 4]], None, None),
    ("tall", "5 9\n1 7\n3 2\n8 4\n", [], [[5, 9], [1, 7], [3, 2], [8, 4]], None, None),
    ("tall_maximize", "5 9\n1 7\n3 2\n8 4\n", ["--maximize"], [[5, 9], [1, 7], [3, 2], [8, 4]], None, None),
    ("inf_with_integers", "1 inf\n2 3\n", [], [[1, N], [2, 3]], None, None),
    ("minus_inf_maximize", "1 -inf\n2 3\n", ["--maximize"], [[1, N], [2, 3]], None, None),
    ("int64_max_is_a_cost", f"{TOP} {TOP - 1}\n{TOP - 2} {TOP}\n", [], [[TOP, TOP - 1], [TOP - 2, TOP]], None,
     None),
    ("int64_max_beside_small", f"{TOP} 5\n{TOP - 1} 7\n", [], [[TOP, 5], [TOP - 1, 7]], None, None),
    ("int64_min_maximize", f"{-TOP - 1} {-TOP}\n{-TOP + 1} {-TOP - 1}\n", ["--maximize"],
     [[-TOP - 1, -TOP], [-TOP + 1, -TOP - 1]], None, None),
    ("beyond_int64", "99999999999999999999 99999999999999999998\n1 2\n", [],
     [[99999999999999999999, 99999999999999999998], [1, 2]], None, None),
    ("beyond_int64_maximize", "99999999999999999999 99999999999999999998\n1 2\n", ["--maximize"],
     [[99999999999999999999, 99999999999999999998], [1, 2]], None, None),
    ("beyond_int64_wide", "-99999999999999999999 -99999999999999999998 -99999999999999999990\n1 2 5\n", [],
     [[-99999999999999999999, -99999999999999999998, -99999999999999999990], [1, 2, 5]], None, None),
    ("thirty_seven_digits", f"{10**36 + 5} {10**36 + 1}\n{10**36 + 2} {10**36 + 7}\n{10**36} {10**36 + 3}\n", [],
     [[10**36 + 5, 10**36 + 1], [10**36 + 2, 10**36 + 7], [10**36, 10**36 + 3]], None, None),
    ("huge_reals", "1e305 2e305\n3e305 1e305\n", [], [[1e305, 2e305], [3e305, 1e305]], None, None),
    ("reals_near_the_top", "1.7e308 1e308\n1e308 1.7e308\n", [], [[1.7e308, 1e308], [1e308, 1.7e308]], None,
     None),
    ("total_beyond_double", "1.7e308 1.7e308\n1.7e308 1.6e308\n", [], [[1.7e308, 1.7e308], [1.7e308, 1.6e308]],
     None, None),
    ("integers_exact_among_reals", "9007199254740992 0.5\n1 2\n", [], [[9007199254740992.0, 0.5], [1.0, 2.0]],
     None, None),
    ("one_based", "4 1 3\n2 0 5\n3 2 2\n", ["--one-based"], [[4, 1, 3], [2, 0, 5], [3, 2, 2]], None, None),
    ("unicode_labels", ",Zürich,Genève\nAna,1,2\nJosé,3,0\n", [], [[1, 2], [3, 0]], ["Ana", "José"],
     ["Zürich", "Genève"]),
]

ERRORS = [
    # name, text, options, what standard error must hold
    ("empty_cell", "1,,3\n4,5,6\n", [], "row 1, column 2 (line 1) is empty (--missing inf"),
    ("empty_cell_after_header", "A,B\n1,2\n3,\n", [], "row 2, column 2 (line 3) is empty"),
    ("ragged", "1 2 3\n4 5\n", [], "row 2 (line 2) has 2 entries, row 1 (line 1) has 3"),
    ("not_a_number", "1 2\n3 abc\n", [], "row 2, column 2 (line 2): 'abc' is not a number"),
    ("not_a_number_after_label", "a,1,2\nb,3,x\n", [], "row 2, column 2 (line 2): 'x' is not a number"),
    ("label_on_one_row", "x 1 2\n3 4 5\n6 7 8\n", [],
     "row 1, column 1 (line 1): 'x' is not a number, but row 2 (line 2) starts with one"),
    ("unclosed_quote", '"abc,1\n2,3\n', [], "row 1, column 1 (line 1) has a quote that is never closed"),
    ("text_after_quote", '1,"2"x\n3,4\n', [], "row 1, column 2 (line 1) has text after its closing quote"),
    ("header_width", "A,B,C\n1,2\n3,4\n", [], "the header (line 1) has 3 names, the rows have 2 entries"),
    ("too_wide_integers", f"{TOP} 0\n0 {TOP}\n", [], "too wide to be solved exactly"),
    ("integer_beyond_37_digits", "10000000000000000000000000000000000000 1\n2 3\n", [],
     "row 1, column 1 (line 1): '10000000000000000000000000000000000000' is too large to be held exactly"),
    ("integer_rounded_among_reals", "99999999999999999999 0.5\n1 2\n", [],
     "row 1, column 1 (line 1): the integer '99999999999999999999' would be rounded in a matrix of reals"),
    ("integer_rounded_after_reals", "0.5 1\n2 9007199254740993\n", [],
     "row 2, column 2 (line 2): the integer '9007199254740993' would be rounded"),
    ("real_beyond_double", "1e999 1\n2 3\n", [], "row 1, column 1 (line 1): '1e999' is too large for a double"),
    ("infeasible", "inf inf\n1 2\n", [], "infeasible"),
    ("minus_inf_minimize", "1 -inf\n2 3\n", [], "NaN or an infinity of the wrong sign"),
    ("inf_maximize", "1 inf\n2 3\n", ["--maximize"], "NaN or an infinity of the wrong sign"),
    ("decimal_comma_without_semicolons", "1,5 2\n3 4\n", [], "row 1"),
    ("sep_space_on_commas", "4,1 2\n", ["--sep=space"], "row 1, column 1 (line 1): '4,1' is not a number"),
    ("labels_only", "a\nb\n", [], "row 1, column 1 (line 2): 'b' is not a number"),
    ("endless_field", "x" * 300 + "\n", [], "is too long to be a number or a label"),
]

# The text output: labels as written, quoted where they hold white space, a
# quote or a control byte; numbers counted from 1 with --one-based.
TEXT_CASES = [
    ("\tNew York\tBoston\nAl\t3\t1\nBo\t2\t5\n", [], 'Al Boston\nBo "New York"\ntotal 3\n'),
    ("alice 4 1\nbob 2 0\n", ["--one-based"], "alice 2\nbob 1\ntotal 3\n"),
    ("4 1\n2 0\n", ["--one-based"], "1 2\n2 1\ntotal 3\n"),
    (',"a\tb",c\n"x ""q""",1,2\ny,3,0\n', [], '"x ""q""" "a\\x09b"\ny c\ntotal 1\n'),
    ("99999999999999999999 99999999999999999998\n1 2\n", [], "0 1\n1 0\ntotal 99999999999999999999\n"),
]

USAGE = [
    (["--sep", "ab"], "--sep takes one character"),
    (["--sep"], "--sep needs a value"),
    (["--missing", "none"], "--missing takes inf or a number"),
    (["--what"], "unknown option '--what'"),
]


def run(path, options, stdin=None):
    return subprocess.run([LAPSOLVE, *options, *([path] if path else [])], input=stdin, capture_output=True,
                          timeout=120)


def best(matrix, maximize):
    """The optimal total by enumeration (exact for integers), or None."""
    tall = len(matrix) > len(matrix[0])
    m = [list(r) for r in zip(*matrix)] if tall else matrix
    totals = []
    for cols in itertools.permutations(range(len(m[0])), len(m)):
        xs = [m[i][j] for i, j in enumerate(cols)]
        if all(x is not None for x in xs):
            totals.append(sum(Fraction(x) for x in xs))
    return (max if maximize else min)(totals) if totals else None


def check_solution(name, matrix, options, out, rows, cols):
    maximize = "--maximize" in options
    base = 1 if "--one-based" in options else 0
    r = json.loads(out, parse_float=str)  # reals as their text: a total beyond double stays exact
    nr, nc = len(matrix), len(matrix[0])
    real = any(isinstance(x, float) for row in matrix for x in row)
    assert (r["rows"], r["columns"], r["maximize"], r["one_based"]) == (nr, nc, maximize, bool(base)), name
    pairs = [(i - base, j - base) for i, j in r["pairs"]]
    assert len(pairs) == min(nr, nc), name
    assert [i for i, _ in pairs] == sorted({i for i, _ in pairs}), name
    assert len({j for _, j in pairs}) == len(pairs), name
    costs = [matrix[i][j] for i, j in pairs]
    assert None not in costs, name
    assert [float(c) if real else c for c in r["costs"]] == costs, (name, r["costs"], costs)
    want = best(matrix, maximize)
    if real:
        total = Fraction(r["total"])
        assert abs(total - want) <= Fraction(1, 10**12) * abs(want), (name, r["total"], float(want))
    else:
        assert r["total"] == want == sum(costs) and isinstance(r["total"], int), (name, r["total"], want)
    assert r.get("row_labels") == rows and r.get("column_labels") == cols, (name, r)
    if r["row_duals"] is None:
        assert real and abs(sum(Fraction(c) for c in costs)) > Fraction(1.7976931348623157e308), name
        return
    u, v = r["row_duals"], r["column_duals"]
    if real:
        u, v = [float(x) for x in u], [float(x) for x in v]
    sense = -1 if maximize else 1
    for i in range(nr):
        for j in range(nc):
            if matrix[i][j] is None:
                continue
            red = matrix[i][j] - u[i] - v[j]
            slack = 1e-12 * (abs(matrix[i][j]) + abs(u[i]) + abs(v[j])) if real else 0
            assert sense * red >= -slack, (name, i, j, red)
            if (i, j) in pairs:
                assert abs(red) <= slack, (name, i, j, red)
    used_rows, used_cols = {i for i, _ in pairs}, {j for _, j in pairs}
    for i in range(nr):
        assert i in used_rows or u[i] == 0, (name, "row dual", i)
    for j in range(nc):
        assert j in used_cols or v[j] == 0, (name, "column dual", j)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, text, options, matrix, rows, cols in CASES:
            path = os.path.join(tmp, name + ".csv")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            p = run(path, options + ["--json"])
            try:
                assert p.returncode == 0 and p.stderr == b"", (name, p.returncode, p.stderr)
                check_solution(name, matrix, options, p.stdout, rows, cols)
            except AssertionError as e:
                failures += 1
                print(f"FAIL {name}: {e}\n  stdout: {p.stdout!r}")

        for text, options, want in TEXT_CASES:
            path = os.path.join(tmp, "text.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            p = run(path, options)
            if p.returncode != 0 or p.stdout.decode() != want:
                failures += 1
                print(f"FAIL text output of {text!r} {options}: {p.stdout!r}, wanted {want!r}; {p.stderr!r}")

        # Refusals: status 2, nothing on standard output, one line naming
        # the file (or standard input) and the place.
        for name, text, options, message in ERRORS:
            path = os.path.join(tmp, name + ".txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            for where, p in ((path, run(path, options)), ("standard input", run(None, options, text.encode()))):
                err = p.stderr.decode()
                ok = (p.returncode == 2 and p.stdout == b"" and err.count("\n") == 1 and
                      err.startswith(f"lapsolve: {where}: ") and message in err)
                if not ok:
                    failures += 1
                    print(f"FAIL error {name} ({where}): status {p.returncode}, stderr {err!r}, wanted {message!r}")
        for options, message in USAGE:
            p = run(None, options, b"1 2\n3 4\n")
            err = p.stderr.decode()
            if p.returncode != 2 or p.stdout or err.count("\n") != 1 or message not in err:
                failures += 1
                print(f"FAIL usage {options}: status {p.returncode}, stderr {err!r}, wanted {message!r}")
    total = len(CASES) + len(TEXT_CASES) + 2 * len(ERRORS) + len(USAGE)
    print(f"{total - failures} of {total} lapsolve cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
