/* lapsolve -- the assignment of least (or greatest) total for a cost matrix
   typed as text or written by a spreadsheet: parse the command line, read
   the matrix (textmatrix.h), solve it (textsolve.h), print the pairs, the
   total and, as JSON, the costs and the duals (textprint.h). */
#include "output.h"
#include "quote.h"
#include "textfields.h"
#include "textmatrix.h"
#include "textnumber.h"
#include "textprint.h"
#include "textsolve.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Turns the command line into one options value, then takes a matrix through reading, solving and
// printing, with one error string shared by the stages that can refuse it. Failures found here end
// in fail, which exits at once, so code after a check can rely on that check having passed.
// Parsing has to finish before the input is read, because the separator, the missing-cell text and
// the sense all steer the reading. The answer is printed only once the solve has succeeded, so a
// refused matrix leaves no partial result on standard output.
static const char short_usage[] = "usage: lapsolve [--maximize] [--json] [--one-based] [--sep CHAR] [--header] "
                                  "[--index-column] [--missing inf|NUMBER] [FILE]";

// Printed whole by --help, while short_usage is what goes into one-line errors; a new option has
// to be added to both.
static const char usage[] =
    "usage: lapsolve [--maximize] [--json] [--one-based] [--sep CHAR] [--header]\n"
    "                [--index-column] [--missing inf|NUMBER] [FILE]\n"
    "\n"
    "Assigns every row of the smaller side of a cost matrix to a distinct column\n"
    "(or column to row) at least total cost, or greatest with --maximize, and\n"
    "prints one pair 'row column' a line (counted from 0), then 'total T'.\n"
    "\n"
    "The matrix is read from FILE, or from standard input when FILE is absent or\n"
    "'-': one row a line, as typed or as a spreadsheet writes it (CSV).\n"
    "  separators  a comma, a semicolon, a tab or white space, detected from the\n"
    "              first lines (--sep to choose); fields may be quoted (\"...\",\n"
    "              \"\" for a quote); white space around a field is not part of it\n"
    "  header      a first line of names (no number after its first field) names\n"
    "              the columns; a first field of text (not beginning as a number\n"
    "              does) on every row names the rows; the pairs are then printed\n"
    "              with the names (--header, --index-column for names of digits)\n"
    "  comments    '#' at the start of a field or after white space, to the end\n"
    "              of the line; blank lines are skipped, and so are lines of\n"
    "              empty fields (,,,) and a UTF-8 byte order mark at the start\n"
    "  entries     integers (solved exactly: up to 37 digits), reals (a decimal\n"
    "              point, or a decimal comma with the semicolon separator), and\n"
    "              inf for a forbidden pair (-inf with --maximize).  Only inf\n"
    "              forbids: 9223372036854775807 and -9223372036854775808, which\n"
    "              the library's int64 matrices take as forbidden, are costs here.\n"
    "              Integers beyond int64 are solved exactly too (each row's least\n"
    "              cost subtracted first), or refused when even then too wide;\n"
    "              with a real in the matrix it is solved in double, and an\n"
    "              integer that double cannot hold exactly is refused, not\n"
    "              rounded.  An empty cell is an error unless --missing says what\n"
    "              it is.\n"
    "\n"
    "  --maximize      the greatest total instead of the least\n"
    "  --json          print one JSON object instead:\n"
    "                  {\"rows\": R, \"columns\": C, \"maximize\": false,\n"
    "                   \"one_based\": false, \"pairs\": [[row, column], ...],\n"
    "                   \"costs\": [cost of each pair, ...], \"total\": T,\n"
    "                   \"row_duals\": [...], \"column_duals\": [...]}\n"
    "                  and \"row_labels\", \"column_labels\" where the file has names;\n"
    "                  the duals are null for reals whose total is beyond double\n"
    "  --one-based     rows and columns counted from 1\n"
    "  --sep CHAR      the separator: , ; tab space (runs of white space) or\n"
    "                  another single character\n"
    "  --header        the first line names the columns, even if it holds numbers\n"
    "  --index-column  the first field of every line names its row\n"
    "  --missing inf   an empty cell is a forbidden pair (--missing NUMBER: that\n"
    "                  cost)\n"
    "  -h, --help      this text\n"
    "  --version       the version and the build's features\n"
    "\n"
    "Exit status 0; 2 with one line on standard error, naming the file, for a bad\n"
    "command line, an unreadable file, a bad entry (its row and column are named,\n"
    "from 1, with the line), rows of different lengths, or a matrix without a\n"
    "complete assignment; 3 when the output cannot be written.\n";

// The sense is held twice: here for the solver and the printer, and inside text for the reader. A
// null file means standard input; otherwise it points into argv and is not owned.
struct options {
    bool maximize = false, json = false, one_based = false;
    text_options text;
    const char *file = nullptr;
};

// Does not return. Callers depend on that: main goes on to use the opened stream, the matrix and
// the solution with no further test.
static void fail(const std::string &what)
{
    fprintf(stderr, "lapsolve: %s\n", what.c_str());
    exit(2);
}

static void usage_error(const std::string &what) { fail(what + " (" + short_usage + "; -h for help)"); }

/* The separator of --sep: a character, or a name. */
static char separator_of(const char *v)
{
    // A shell passes \t in plain quotes as two characters, a backslash and a t, so that spelling
    // is accepted beside the name and a real tab.
    if (!strcmp(v, "tab") || !strcmp(v, "\\t") || !strcmp(v, "\t"))
        return '\t';
    if (!strcmp(v, "space") || !strcmp(v, " "))
        return white_space;
    // One printable ASCII character. The double quote and '#' are excluded because they already
    // mark quoted fields and comments; a character of several UTF-8 bytes fails the length test.
    if (strlen(v) == 1 && v[0] > ' ' && v[0] < 127 && v[0] != '"' && v[0] != '#')
        return v[0];
    usage_error(std::string("--sep takes one character, tab or space, not '") + quoted(v) + "'");
    // Not reached, since usage_error exits; it only gives the function a return on every path.
    return 0;
}

/* The value of an option: "--opt=V" or the next argument. */
static const char *value_of(int argc, char **argv, int *k, const char *name)
{
    const char *a = argv[*k];
    size_t n = strlen(name);
    // Relies on is_option having matched name first, so a[n] is either '=' or the end of the
    // string. For "--sep=;" n is 5 and the result is ";"; "--sep=" yields an empty string, which
    // the caller has to judge.
    if (a[n] == '=')
        return a + n + 1;
    if (*k + 1 >= argc)
        usage_error(std::string(name) + " needs a value");
    // Moves the caller's index onto the value so that the loop in parse_args does not read it
    // again as an argument. A value may begin with '-', which is what lets "--missing -5" work.
    return argv[++*k];
}

static bool is_option(const char *a, const char *name)
{
    size_t n = strlen(name);
    // The character after the prefix is tested so that "--separator" is not taken for "--sep".
    return !strncmp(a, name, n) && (a[n] == '\0' || a[n] == '=');
}

static options parse_args(int argc, char **argv)
{
    options o;
    bool only_files = false;
    for (int k = 1; k < argc; k++) {
        const char *a = argv[k];
        // A lone "-" counts as a file name, as does everything after "--", so a file whose name
        // begins with '-' can still be given.
        if (only_files || a[0] != '-' || !a[1]) {
            if (o.file)
                usage_error("more than one file given");
            o.file = a;
        } else if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            fputs(usage, stdout);
            // The status comes from output_done, so help that could not be written does not have
            // to end as a success.
            exit(output_done());
        } else if (!strcmp(a, "--version")) {
            print_version(stdout, "lapsolve", nullptr);
            exit(output_done());
        } else if (!strcmp(a, "--maximize")) {
            o.maximize = true;
        } else if (!strcmp(a, "--json")) {
            o.json = true;
        } else if (!strcmp(a, "--one-based")) {
            o.one_based = true;
        } else if (!strcmp(a, "--header")) {
            o.text.header = true;
        } else if (!strcmp(a, "--index-column")) {
            o.text.index_column = true;
        } else if (is_option(a, "--sep")) {
            o.text.sep = separator_of(value_of(argc, argv, &k, "--sep"));
        } else if (is_option(a, "--missing")) {
            // The number is parsed here only to reject a bad one before any input is read; cell is
            // then dropped and the text itself is kept for the reader. Spellings of infinity in
            // any letter case are reduced to "inf", and an empty value is refused.
            const char *v = value_of(argc, argv, &k, "--missing");
            cell_value cell;
            std::string why;
            if (!strcasecmp(v, "inf") || !strcasecmp(v, "+inf") || !strcasecmp(v, "infinity"))
                v = "inf";
            else if (!*v || !read_cell(v, false, &cell, &why))
                usage_error(std::string("--missing takes inf or a number, not '") + quoted(v) + "'");
            o.text.missing = v;
            o.text.missing_given = true;
        } else if (!strcmp(a, "--")) {
            only_files = true;
        } else {
            usage_error(std::string("unknown option '") + quoted(a) + "'");
        }
    }
    // Copied after the loop, so --maximize has the same effect wherever it stands among the
    // arguments.
    o.text.maximize = o.maximize;
    return o;
}

int main(int argc, char **argv)
{
    output_guard();
    options o = parse_args(argc, argv);
    FILE *in = stdin;
    std::string name = "standard input";
    // Both no file and "-" leave the stream on stdin and the name as "standard input", which the
    // later error messages use.
    if (o.file && strcmp(o.file, "-")) {
        name = quoted(o.file);
        in = fopen(o.file, "r");
        if (!in)
            fail("cannot open " + name + ": " + strerror(errno));
    }
    text_matrix m;
    std::string error;
    // The error text carries no file name, so it is put in front here, and again after the solve.
    if (!read_text_matrix(in, o.text, &m, &error))
        fail(name + ": " + error);
    if (in != stdin)
        fclose(in);
    text_solution s;
    // Takes the same sense the reader was given through o.text; the two must agree, because which
    // sign of infinity forbids a pair depends on it.
    if (!solve_text_matrix(m, o.maximize, &s, &error))
        fail(name + ": " + error);
    print_options p;
    p.json = o.json;
    p.one_based = o.one_based;
    p.maximize = o.maximize;
    print_solution(stdout, m, s, p);
    return output_done();
}
