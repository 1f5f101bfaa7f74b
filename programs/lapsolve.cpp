/* lapsolve -- the assignment of least (or greatest) total for a cost matrix
   typed as text: parse the command line, read the matrix, solve it with
   the library, print the pairs and the total. */
#include "lapqap/lapqap.h"
#include "output.h"
#include "quote.h"
#include "textmatrix.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Control runs straight down from main: parse_args fills an options value, read_text_matrix fills
// a text_matrix, and solve_and_print solves and prints it as int64_t or as double. Errors in the
// arguments, the file, the matrix or the solve all end in fail, which exits at once, so each step
// may rely on the one before having succeeded. Results are printed only after the solver reports
// ok, so a refused matrix leaves no partial answer on standard output.
static const char usage[] = "usage: lapsolve [--maximize] [--json] [FILE]\n"
                            "\n"
                            "Assigns every row of the smaller side of a cost matrix to a distinct column\n"
                            "(or column to row) at least total cost, or greatest with --maximize, and\n"
                            "prints one pair 'row column' a line (counted from 0), then 'total T'.\n"
                            "\n"
                            "The matrix is read from FILE, or from standard input when FILE is absent or\n"
                            "'-': one row a line, entries separated by white space or commas, every row\n"
                            "of the same length; integers (solved exactly), reals, and inf for a\n"
                            "forbidden pair (-inf with --maximize).  Blank lines are skipped, and so is\n"
                            "a UTF-8 byte order mark at the start (spreadsheets write one).\n"
                            "\n"
                            "  --maximize   the greatest total instead of the least\n"
                            "  --json       print one JSON object instead:\n"
                            "               {\"rows\": R, \"columns\": C, \"maximize\": false,\n"
                            "                \"pairs\": [[row, column], ...], \"total\": T}\n"
                            "  -h, --help   this text\n"
                            "\n"
                            "Exit status 0; 2 with one line on standard error for a bad command line,\n"
                            "an unreadable file, a bad entry (its row and column are named, from 1), rows\n"
                            "of different lengths, or a matrix without a complete assignment; 3 when the\n"
                            "output cannot be written.\n";

// A null file means that no name was given; main then reads standard input, as it does for "-".
struct options {
    bool maximize = false, json = false;
    const char *file = nullptr;
};

// Does not return, so callers need no else branch or cleanup after it.
static void fail(const std::string &what)
{
    fprintf(stderr, "lapsolve: %s\n", what.c_str());
    exit(2);
}

// Arguments are handled from left to right and the first decisive one wins: -h exits with 0 even
// if a bad option follows it, but not if one comes before.
static options parse_args(int argc, char **argv)
{
    options o;
    // Set by "--"; from then on every argument is a file name, so "-- -h" opens a file called -h.
    bool only_files = false;
    for (int k = 1; k < argc; k++) {
        const char *a = argv[k];
        if (!only_files && (!strcmp(a, "-h") || !strcmp(a, "--help"))) {
            fputs(usage, stdout);
            exit(0);
        } else if (!only_files && !strcmp(a, "--maximize")) {
            o.maximize = true;
        } else if (!only_files && !strcmp(a, "--json")) {
            o.json = true;
        } else if (!only_files && !strcmp(a, "--")) {
            only_files = true;
        } else if (!only_files && a[0] == '-' && a[1]) {
            // The a[1] test lets a lone "-" through to be stored as the file.
            fail(std::string("unknown option '") + a + "' (usage: lapsolve [--maximize] [--json] [FILE]; -h for help)");
        } else if (o.file) {
            fail("more than one file given (usage: lapsolve [--maximize] [--json] [FILE])");
        } else {
            o.file = a;
        }
    }
    return o;
}

/* The shortest decimal text that reads back as x. */
static std::string shortest(double x)
{
    char buf[64];
    // Tries 1, 2, ... significant digits and stops at the first text that converts back exactly;
    // 17 are enough for any finite IEEE double. For 14.5, "1e+01" and "14" fail and "14.5" is
    // kept; 100 stops at once as "1e+02".
    for (int p = 1; p <= 17; p++) {
        snprintf(buf, sizeof buf, "%.*g", p, x);
        if (strtod(buf, nullptr) == x)
            break;
    }
    return buf;
}

// The overloads let the template print either total: integers keep every digit, since they never
// pass through a double.
static std::string text_of(int64_t x) { return std::to_string(x); }
static std::string text_of(double x) { return shortest(x); }

template <class T> static void solve_and_print(const text_matrix &m, const T *cells, const options &o)
{
    lapqap::result<T> r = lapqap::solve(cells, m.rows, m.cols, m.cols, o.maximize);
    if (r.state != lapqap::status::ok)
        fail(lapqap::status_text(r.state));
    if (o.json) {
        printf("{\"rows\": %ld, \"columns\": %ld, \"maximize\": %s, \"pairs\": [", m.rows, m.cols,
               o.maximize ? "true" : "false");
        for (size_t k = 0; k < r.row.size(); k++)
            printf("%s[%td, %td]", k ? ", " : "", r.row[k], r.col[k]);
        printf("], \"total\": %s}\n", text_of(r.total).c_str());
    } else {
        for (size_t k = 0; k < r.row.size(); k++)
            printf("%td %td\n", r.row[k], r.col[k]);
        printf("total %s\n", text_of(r.total).c_str());
    }
}

int main(int argc, char **argv)
{
    output_guard();
    options o = parse_args(argc, argv);
    FILE *in = stdin;
    std::string name = "standard input";
    if (o.file && strcmp(o.file, "-")) {
        name = quoted(o.file);
        in = fopen(o.file, "r");
        if (!in)
            fail("cannot open " + std::string(quoted(o.file)) + ": " + strerror(errno));
    }
    text_matrix m;
    std::string error;
    if (!read_text_matrix(in, &m, &error))
        fail(name + ": " + error);
    if (in != stdin)
        fclose(in);
    // One entry such as 2.5 or inf makes the whole matrix real, and the reader then empties whole,
    // so that vector may be used only while integer is true.
    if (m.integer)
        solve_and_print(m, m.whole.data(), o);
    else
        solve_and_print(m, m.real.data(), o);
    return output_done();
}
