/* cli.cpp -- argument parsing, help and instance loading of the bound
   programs. */
#include "cli.h"
#include "output.h"
#include "quote.h"
#include "readnum.h"
#include "results.h"
#include "version.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

// Holds the command lines of the bound programs in one table, and parses, checks and documents
// them from it. parse_bound_args finds the program's row, answers help and version requests, then
// reads options and positional arguments into bound_args. A row's own options are stored by their
// index in its list, and the bound_ accessors find them again by name. A refused run is reported
// on standard error and, if a writable --results path was found, in that file too, before the
// exit. The start functions chain the output guard, parsing, limits and loading in that order.
static const char *const dnn_methods[] = {"restricted", "admm", nullptr};

// An entry's position is the slot of its value in the extra_ arrays of bound_args, so the length
// of such a list must fit those arrays.
static const extra_option dnn_extras[] = {
    {"--tol", EXTRA_POSITIVE, "X", nullptr, "stop when both residuals are below X (default 1e-05)"},
    {"--method", EXTRA_WORD, "M", dnn_methods,
     "restricted: the restricted splitting method (default);\nadmm: alternating directions"},
};

// The closing nullptr is required: words_of and parse_extra walk the list until they meet it.
static const char *const qpb_methods[] = {"qpb", "pb", nullptr};

// EXTRA_NUMBER takes zero and negative values, which a target may well be, while EXTRA_POSITIVE,
// as for --tol above, refuses them.
static const extra_option qpb_extras[] = {
    {"--method", EXTRA_WORD, "M", qpb_methods,
     "qpb: the convex quadratic programming bound (default);\npb: the projected-eigenvalue bound alone (one LAP)"},
    {"--target", EXTRA_NUMBER, "VALUE",
     nullptr, "stop once the lower bound reaches VALUE (any number), or once the\niterations show that it cannot"},
};

// --seed is an EXTRA_INTEGER and may be 0; --threads is an EXTRA_COUNT and starts at 1, with
// EXTRA_COUNT_MAX as its upper end.
static const extra_option search_extras[] = {
    {"--seed", EXTRA_INTEGER, "N", nullptr, "seed of the random choices, 0 or more (default 1)"},
    {"--threads", EXTRA_COUNT, "N", nullptr, "N independent searches that share the best assignment (default 1)"},
    {"--target", EXTRA_NUMBER, "VALUE", nullptr, "stop once an assignment costs VALUE or less"},
    {"--optimum", EXTRA_NUMBER, "VALUE", nullptr, "the optimum or best known value: the gap is printed to it"},
    {"--start", EXTRA_FILE, "FILE", nullptr,
     "start from the assignment in FILE (QAPLIB's solution format: n and\nthe objective, then the 1-based "
     "location of each facility)"},
};

/* The subgradient programs' own statuses: 0 and the internal failure 1. */
static const char *const subgradient_exits =
    "0 done (also at a limit); 1 an assignment without a location for some\nfacility; ";

// The two numbers after a name say whether the program takes a STEP argument and whether it takes
// --max-iter and --time-limit. Text fields that end in a newline are printed as they stand, so a
// new row must bring its own line breaks. A nonempty status text continues the exit status
// sentence of the help, and an empty one lets that sentence end.
static const bound_program programs[] = {
    {"qaprelax", 1, 1, "subgradient iterations in all", nullptr, 0,
     "Bounds a QAP instance by the Lagrangian relaxation of its level-1 reformulation-\n"
     "linearization, moving the multipliers by subgradient steps from the factor STEP,\n"
     "halved whenever the lower bound stalls; the run ends when the factor is below 1e-8.\n",
     "Every Lowerbound and Limite Inferior printed is a lower bound of the optimum;\n"
     "Upperbound and Limite Superior are the cost of the best assignment met.\n",
     subgradient_exits, "4 the multipliers stopped being finite (the step is too large: try a smaller one)\n",
     "the step factor fell below 1e-8", 1},
    {"qaponecut", 0, 1, "subgradient iterations in all", nullptr, 0,
     "Bounds a QAP instance by a decomposition with a single optimality cut, from the\n"
     "assignment of least linear cost; prints the final multipliers of the cut.\n",
     "The Lowerbound of every iteration line and the Limite Inferior Inicial are lower\n"
     "bounds; Limite Superior Inicial is the cost of the initial assignment.\n",
     subgradient_exits, "", "the subgradient iterations of the cut ran to their end", 1},
    {"qapcuts", 0, 1, "subgradient iterations in all", nullptr, 0,
     "Bounds a QAP instance by a decomposition with sixteen iterations, each adding the\n"
     "optimality cut of its best assignment. It waits for a key (reads one character of\n"
     "standard input) after each report block: run it unattended with < /dev/null.\n",
     "The lower bounds are the Limite Inferior lines (start-up and report blocks). The\n"
     "Lowerbound of an iteration line is that iteration's candidate, which can lie above\n"
     "the optimum. Limite Superior is the cost of the best assignment met.\n",
     subgradient_exits, "", "the sixteen decomposition iterations ran", 1},
    /* The numbers in qapdnn's text are those of dnn_default_settings (a
       test holds them to it). */
    {"qapdnn", 0, 1, "iterations in all (default 20000)", dnn_extras, (int)(sizeof dnn_extras / sizeof dnn_extras[0]),
     "Bounds a QAP instance by its doubly-nonnegative relaxation, iterated by a splitting\n"
     "method. Every 20 iterations the multiplier of the iteration is turned into a lower\n"
     "bound that holds whatever the state of convergence (rounding errors included), and\n"
     "the iterates give permutations whose objectives are upper bounds. The run stops\n"
     "when both residuals are below the tolerance, the bounds meet, or they have not\n"
     "moved for 100 reports.\n",
     "The lower bound of a report line and of the summary is the best one proved so far;\n"
     "the upper bound is the objective of the best permutation found (the summary lists\n"
     "it). Threads: the linear algebra uses OPENBLAS_NUM_THREADS threads when it is set,\n"
     "otherwise one below n = 25 and four from n = 25 on.\n",
     "0 done (also at a limit); ",
     "4 the iteration failed (an iterate no longer finite, or a linear algebra failure;\n"
     "the bounds printed still hold)\n",
     "both residuals fell below the tolerance"},
    {"qapglb", 0, 0, "", nullptr, 0,
     "Bounds a QAP instance by the classic facility-by-location bound: for each facility\n"
     "i and location j, one LAP of size n-1 bounds the pair costs q(i,j,k,l) of the other\n"
     "facilities k on the other locations l; one LAP over lincost[i][j] plus those values\n"
     "is the lower bound.\n",
     "The lower bound printed is that bound (for pair costs that are not symmetric, the\n"
     "larger of two splits), for integer data raised to the next integer (the next even\n"
     "integer where every objective is even; the classic bound line then shows it before);\n"
     "the upper bound is the exact objective of the assignment of the last LAP.\n",
     "0 done; ", "", "the bound was computed"},
    {"qapqpb", 0, 1, "conditional gradient iterations (default 1000)", qpb_extras,
     (int)(sizeof qpb_extras / sizeof qpb_extras[0]),
     "Bounds a QAP instance of the flow-distance form (a QAPLIB file, at any n) by the\n"
     "projected-eigenvalue bound (PB) and the convex quadratic programming bound (QPB),\n"
     "the latter by conditional gradient iterations with one LAP each; every bound is\n"
     "certified with the rounding errors accounted for. One of A and B asymmetric: it\n"
     "is made symmetric (M + M') and the bound halved. Both asymmetric, or a four-index\n"
     "file: the bounds do not apply (status 2; qapglb and qapdnn bound those).\n",
     "The lower bound of a report line and of the summary is the best one proved so far;\n"
     "the LAP objective is the cost of that iteration's LAP assignment, the upper bound\n"
     "the least of them (the summary lists its permutation). The linear algebra uses\n"
     "one BLAS thread unless OPENBLAS_NUM_THREADS is set.\n",
     "0 done (also at a limit, or when the target is reached\nor out of reach); ", "",
     "the iterations ended (converged, the target reached or out of reach)"},
    /* The 10 s are qapsearch's default_seconds. */
    {"qapsearch", 0, 1, "tabu moves in each thread", search_extras,
     (int)(sizeof search_extras / sizeof search_extras[0]),
     "Searches for a good assignment of a QAP instance (QAPLIB files at any n): a robust\n"
     "tabu search on the swap neighbourhood, restarted from the best assignment after\n"
     "random swaps whose number adapts to the progress. With --threads N, N searches\n"
     "from different seeds share their best assignment at fixed move counts, so the\n"
     "same --seed and N give the same run, move for move, unless a time limit ends it.\n"
     "Without --max-iter, --time-limit and --target the run stops after 10 s. A line\n"
     "is printed when the best improves (at most ten a second) and every 10 s.\n",
     "Every objective printed is the cost of an assignment (an upper bound on the\n"
     "optimum); the search proves no lower bound.\n",
     "0 done (the target or a limit reached); ", "", "the search ended"},
};

static const bound_program *program_of(const char *prog)
{
    // Names are compared whole. A program without a row is a mistake in the program and not in its
    // command line, hence the abort; callers can rely on a row being returned.
    for (const bound_program &p : programs)
        if (!strcmp(p.prog, prog))
            return &p;
    fprintf(stderr, "%s: no command line is described for this program\n", prog);
    abort();
}

/* "  LABEL  TEXT", TEXT's later lines indented under its first. */
static void option_help(FILE *out, const char *label, const char *text)
{
    // Two spaces, a label padded to 20 and two more spaces put the text in column 24, and the
    // indent written after each newline is as wide. A label longer than 20 characters pushes its
    // first line to the right.
    fprintf(out, "  %-20s  ", label);
    for (const char *t = text; *t; t++) {
        fputc(*t, out);
        if (*t == '\n')
            fputs("                        ", out);
    }
    fputc('\n', out);
}

/* "restricted|admm" */
static std::string words_of(const extra_option &o)
{
    std::string words;
    for (int w = 0; o.words[w]; w++)
        words += (w ? "|" : "") + std::string(o.words[w]);
    return words;
}

/* A whole number of decimal digits, 0 .. 2^63 - 1. */
static int parse_whole(const char *text, long long *value)
{
    // An empty text would otherwise pass the loop and count as 0.
    if (!*text)
        return 0;
    unsigned long long v = 0;
    for (const char *t = text; *t; t++) {
        // The limit is tested before multiplying, so v cannot overflow. At v = 922337203685477580
        // a digit 7 is accepted, as (2^63 - 1 - 7) / 10 equals v, while for an 8 the quotient is
        // one less and the text is refused. Signs and spaces are refused as nondigits.
        if (*t < '0' || *t > '9' || v > (9223372036854775807ULL - (unsigned)(*t - '0')) / 10)
            return 0;
        v = v * 10 + (unsigned)(*t - '0');
    }
    *value = (long long)v;
    return 1;
}

/* "--tol X"; in the usage line a word option shows its words. */
static std::string extra_label(const extra_option &o, int in_usage)
{
    // For --method of qapdnn the usage line shows "--method restricted|admm" and the option list
    // "--method M", whose help text explains the words.
    return std::string(o.name) + " " + (o.kind == EXTRA_WORD && in_usage ? words_of(o) : std::string(o.value));
}

static void usage(FILE *out, const bound_program *h)
{
    // The limits are shown only where the row allows them, matching parse_bound_args, which treats
    // them as unknown options elsewhere.
    fprintf(out, "usage: %s %s", h->prog, h->limits ? "[--max-iter N] [--time-limit SECONDS] " : "");
    for (int k = 0; k < h->nextras; k++)
        fprintf(out, "[%s] ", extra_label(h->extras[k], 1).c_str());
    fprintf(out, "[--results FILE] [--trace FILE] INSTANCE%s\n", h->with_step ? " STEP" : "");
    fputs(h->does, out);
    fprintf(out, "  INSTANCE  QAP instance file, either form:\n"
                 "            four-index: n, then n*n linear costs (reals), then n^4 integer\n"
                 "              pair costs q(i,j,k,l), l fastest;\n"
                 "            QAPLIB: n, then the n x n integer matrices A and B\n");
    if (h->with_step)
        fprintf(out, "  STEP      initial step factor, a finite number (0 or less runs one iteration)\n");
    if (h->limits) {
        fprintf(out, "  --max-iter N          stop after N %s\n", h->iterations);
        fprintf(out, "  --time-limit SECONDS  stop after the iteration that passes SECONDS of wall clock\n"
                     "                        (a limit ends the run with its usual final report for\n"
                     "                        the bounds reached and a line on standard error)\n");
    }
    for (int k = 0; k < h->nextras; k++)
        option_help(out, extra_label(h->extras[k], 0).c_str(), h->extras[k].help);
    fprintf(out, "  --results FILE        write one JSON object with the outcome when the run ends\n"
                 "  --trace FILE          write CSV, one row per report line: iteration, seconds,\n"
                 "                        lower bound, upper bound\n");
    // help_pinned only leaves this line out of the help; parse_bound_args accepts --version for
    // every program.
    if (!h->help_pinned)
        fprintf(out, "  --version             the version and the build's features (AVX2, BLAS)\n");
    fputs(h->bounds, out);
    // The sentence ends with a period when the row has no further status, otherwise with a
    // semicolon, and the row's text follows on the next line.
    fprintf(out,
            "Exit status: %s2 bad command line or instance; 3 the output (standard output,\n"
            "--results, --trace) could not be written%s\n",
            h->exits, *h->status ? ";" : ".");
    fputs(h->status, out);
}

void print_bound_usage(FILE *out, const char *prog) { usage(out, program_of(prog)); }

/* The results file a refused run writes its error into: --results as the
   command line gives it, when its path is one a run could write. */
static const char *error_results;

/* {"status": "error", "message": message, ...} into error_results, where
   there is one (a failure to write it changes nothing: the run is refused
   anyway). */
static void write_error_results(const char *prog, const char *instance, const char *message)
{
    // Null before the command line has been scanned, and also when no usable --results path was
    // found; the message on standard error is then the whole report.
    if (!error_results)
        return;
    run_summary s;
    // Fields not set below stay zero or null, so the object claims no bounds for a run that never
    // started.
    memset(&s, 0, sizeof s);
    s.program = prog;
    s.instance = instance;
    s.status = RUN_ERROR;
    s.refused = 1;
    s.stop_reason = "the run was refused";
    s.message = message;
    char err[512 + QUOTE_SIZE];
    write_results(error_results, &s, err, sizeof err);
    // Cleared after the write, so one refusal at most reaches the file.
    error_results = nullptr;
}

// Does not return, so callers go on without an else branch. what and detail are joined without a
// separator: detail brings its own leading space or colon, as in "--tol" followed by " 'x' is not
// a positive number". The results get a null instance because the positional arguments have not
// been accepted yet.
[[noreturn]] static void usage_error(const bound_program *h, const char *what, const char *detail)
{
    fprintf(stderr, "%s: %s%s; usage: %s [OPTIONS] INSTANCE%s (-h for help)\n", h->prog, what, detail, h->prog,
            h->with_step ? " STEP" : "");
    std::string message = std::string(what) + detail;
    write_error_results(h->prog, nullptr, message.c_str());
    exit(EXIT_USAGE);
}

/* argv[a] is "--name" or "--name=V". */
static int is_option(const char *arg, const char *name)
{
    // The character after the name decides: "--tol" and "--tol=1" match "--tol", but "--tolerance"
    // does not.
    size_t len = strlen(name);
    return !strncmp(arg, name, len) && (arg[len] == '\0' || arg[len] == '=');
}

/* The value of option argv[*a] given as "--opt V" or "--opt=V". */
static const char *option_value(int argc, char **argv, int *a, const char *name, const bound_program *h)
{
    size_t len = strlen(name);
    // "--opt=" yields an empty string, which is left to the check of that option to judge.
    if (argv[*a][len] == '=')
        return argv[*a] + len + 1;
    if (*a + 1 >= argc)
        usage_error(h, name, " needs a value");
    // The next argument is taken even if it starts with a dash, so "--target -5" works. Moving *a
    // onto the value lets the caller's loop step past both.
    return argv[++*a];
}

/* Why path cannot be a file the run writes when it ends (or while it goes
   on; in_place: the trace), in detail, or null: its folder must be there
   now, the name must be one of a file, a file must be creatable there, and
   it must not reach a descriptor closed at the start. */
static const char *output_path_problem(const char *path, int in_place, char *detail, size_t len)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    // "r.json" gives ".", "/r.json" gives "/", and "out/r.json" gives "out".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct stat st;
    int fd;
    char err[512 + QUOTE_SIZE];
    // The order matters: the tests on the name and the folder come first, and
    // output_file_writable, which tries the file itself, is reached only when the others found
    // nothing. Each failing branch fills detail, which is then returned; the last branch returns
    // null for a usable path.
    if (p.empty() || p.back() == '/')
        snprintf(detail, len, ": '%s' is not a file name", quoted(path));
    else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        snprintf(detail, len, ": the folder of '%s' does not exist", quoted(path));
    else if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        snprintf(detail, len, ": '%s' is a folder", quoted(path));
    else if ((fd = path_descriptor(path)) >= 0 && output_closed_at_start(fd))
        snprintf(detail, len, ": '%s' is descriptor %d, which was closed at the start", quoted(path), fd);
    else if (output_file_writable(path, in_place, err, sizeof err) != 0)
        snprintf(detail, len, ": %s", err);
    else
        return nullptr;
    return detail;
}

static const char *output_path(const char *path, const char *name, int in_place, const bound_program *h)
{
    char detail[640 + 2 * QUOTE_SIZE];
    // Checked while the command line is read, so that a path that cannot be written is refused at
    // once and not found out after a long computation.
    if (output_path_problem(path, in_place, detail, sizeof detail))
        usage_error(h, name, detail);
    return path;
}

/* The --results of the command line before it is parsed, for the error
   results of a refused command line: the options as the parser reads
   them, every one with a value skipping it. */
static const char *results_before_parsing(int argc, char **argv, const bound_program *h)
{
    // These and the row's own options are the ones whose value must be skipped. An option with a
    // value that is added to parse_bound_args belongs here as well, or its value would be read as
    // an option or as the end of the options.
    static const char *const with_value[] = {"--max-iter", "--time-limit", "--trace"};
    const char *found = nullptr;
    // Stops where the parser stops: at the first argument without a dash, at a lone "-", or at
    // "--".
    for (int a = 1; a < argc && argv[a][0] == '-' && argv[a][1] != '\0' && strcmp(argv[a], "--"); a++) {
        const char *arg = argv[a];
        if (is_option(arg, "--results")) {
            const char *eq = strchr(arg, '=');
            // A later --results replaces an earlier one, as in the parser. As the last argument,
            // without a value, it gives null.
            found = eq ? eq + 1 : a + 1 < argc ? argv[++a] : nullptr;
            continue;
        }
        int takes = 0;
        for (const char *o : with_value)
            takes |= is_option(arg, o);
        for (int k = 0; k < h->nextras; k++)
            takes |= is_option(arg, h->extras[k].name);
        // Only the form "--opt V" occupies a second argument; "--opt=V" carries its value with it.
        if (takes && !strchr(arg, '='))
            a++;
    }
    char detail[640 + 2 * QUOTE_SIZE];
    // No error is raised here for a path that cannot be written: null is returned, and the parser
    // refuses the same path on standard error when it gets there.
    return found && !output_path_problem(found, 0, detail, sizeof detail) ? found : nullptr;
}

/* One of the program's own options, argv[*a]; returns 0 when argv[*a] is
   none of them. */
static int parse_extra(int argc, char **argv, int *a, const bound_program *h, bound_args *args)
{
    char detail[320];
    for (int k = 0; k < h->nextras; k++) {
        const extra_option *o = &h->extras[k];
        if (!is_option(argv[*a], o->name))
            continue;
        // This moves *a to the value when it is a separate argument, so nothing below may read
        // argv[*a] as the option's name.
        const char *text = option_value(argc, argv, a, o->name, h);
        if (o->kind == EXTRA_POSITIVE || o->kind == EXTRA_NUMBER) {
            double value;
            numstatus st = parse_real(text, &value);
            // Written as !(value > 0) so that a NaN, for which every comparison is false, is
            // refused along with zero and negative numbers.
            if (o->kind == EXTRA_POSITIVE && (st != NUM_OK || !(value > 0))) {
                snprintf(detail, sizeof detail, " '%s' is not a positive number", quoted(text));
                usage_error(h, o->name, detail);
            }
            // Sign and zero are free here, but infinities and NaN are not.
            if (o->kind == EXTRA_NUMBER && (st != NUM_OK || !std::isfinite(value))) {
                snprintf(detail, sizeof detail, " '%s' is not a finite number", quoted(text));
                usage_error(h, o->name, detail);
            }
            args->extra_number[k] = value;
        } else if (o->kind == EXTRA_INTEGER || o->kind == EXTRA_COUNT) {
            long long value;
            // parse_whole already limits the value to 0 .. 2^63 - 1; a count is narrowed further
            // to 1 .. EXTRA_COUNT_MAX, so "--seed 0" passes and "--threads 0" does not.
            if (!parse_whole(text, &value) || (o->kind == EXTRA_COUNT && (value < 1 || value > EXTRA_COUNT_MAX))) {
                if (o->kind == EXTRA_COUNT)
                    snprintf(detail, sizeof detail, " '%s' is not a whole number from 1 to %d", quoted(text),
                             EXTRA_COUNT_MAX);
                else
                    snprintf(detail, sizeof detail, " '%s' is not a whole number from 0 to 2^63 - 1", quoted(text));
                usage_error(h, o->name, detail);
            }
            args->extra_integer[k] = value;
        } else if (o->kind == EXTRA_FILE) {
            // Only an empty name is refused here; whether the file can be read is left to the
            // program that uses it.
            if (!*text)
                usage_error(h, o->name, " needs a file name");
            args->extra_word[k] = text;
        } else {
            // Words must match whole, with no abbreviations: "adm" runs to the nullptr and is
            // refused with the list of allowed words.
            int w = 0;
            while (o->words[w] && strcmp(o->words[w], text))
                w++;
            if (!o->words[w]) {
                snprintf(detail, sizeof detail, " '%s' is not one of %s", quoted(text), words_of(*o).c_str());
                usage_error(h, o->name, detail);
            }
            // The table's own string is stored, not the argument's.
            args->extra_word[k] = o->words[w];
        }
        // Tells a value of 0 that was given, as in "--seed 0", from an option that was not, since
        // both leave 0 in the number's slot. A repeated option simply overwrites its slot, so the
        // last one counts.
        args->extra_given[k] = 1;
        return 1;
    }
    return 0;
}

void parse_bound_args(int argc, char **argv, const char *prog, bound_args *args)
{
    const bound_program *h = program_of(prog);
    // Zero stands for "not given" in max_iter and time_limit, which cannot clash with a user's
    // value because the checks below refuse 0 for both. The paths start as null in the same way.
    memset(args, 0, sizeof *args);
    args->program = h;
    // Help is looked for in the whole line up to "--" before anything is checked, so it is printed
    // even beside a wrong option or after the instance. It also wins over --version.
    for (int a = 1; a < argc && strcmp(argv[a], "--"); a++)
        if (!strcmp(argv[a], "-h") || !strcmp(argv[a], "--help")) {
            usage(stdout, h);
            exit(0);
        }
    for (int a = 1; a < argc && strcmp(argv[a], "--"); a++)
        if (!strcmp(argv[a], "--version")) {
            print_version(stdout, h->prog, nullptr);
            // The status comes from output_done and not from a plain 0, so that a version line
            // that could not be written can show in it.
            exit(output_done());
        }

    // Set before the first option is checked, so that an error in an early option is also recorded
    // when --results comes after it, as in "--bad --results r.json FILE".
    error_results = results_before_parsing(argc, argv, h);

    /* Options come before the positional arguments; "--" ends them, so
       that an instance file may start with a dash. */
    int a = 1;
    char detail[320];
    // A lone "-" is no option and ends the loop as a positional argument.
    for (; a < argc && argv[a][0] == '-' && argv[a][1] != '\0'; a++) {
        const char *arg = argv[a];
        if (!strcmp(arg, "--")) {
            a++;
            break;
        }
        if (h->limits && is_option(arg, "--max-iter")) {
            const char *text = option_value(argc, argv, &a, "--max-iter", h);
            int value;
            // A count that does not fit an int is refused by parse_int's status rather than cut to
            // size.
            if (parse_int(text, &value) != NUM_OK || value < 1) {
                snprintf(detail, sizeof detail, " '%s' is not a positive integer", quoted(text));
                usage_error(h, "--max-iter", detail);
            }
            args->max_iter = value;
        } else if (h->limits && is_option(arg, "--time-limit")) {
            const char *text = option_value(argc, argv, &a, "--time-limit", h);
            double value;
            // The negated comparison refuses NaN too.
            if (parse_real(text, &value) != NUM_OK || !(value > 0)) {
                snprintf(detail, sizeof detail, " '%s' is not a positive number of seconds", quoted(text));
                usage_error(h, "--time-limit", detail);
            }
            args->time_limit = value;
        } else if (is_option(arg, "--results")) {
            args->results = output_path(option_value(argc, argv, &a, "--results", h), "--results", 0, h);
        } else if (is_option(arg, "--trace")) {
            // The 1 marks the trace as a file that is written while the run goes on, unlike the
            // results, which are written when it ends.
            args->trace = output_path(option_value(argc, argv, &a, "--trace", h), "--trace", 1, h);
        } else if (!parse_extra(argc, argv, &a, h, args)) {
            // The text is already complete in detail, so it goes in as the first part and the
            // second stays empty.
            snprintf(detail, sizeof detail, "unknown option '%s'", quoted(arg));
            usage_error(h, detail, "");
        }
    }

    // Everything after the first positional argument is counted, options included: qapdnn with
    // "x.dat --tol 1" is told that 1 argument was expected and 3 were given.
    int want = h->with_step ? 2 : 1, got = argc - a;
    if (got != want) {
        snprintf(detail, sizeof detail, "expected %d argument%s, got %d", want, want == 1 ? "" : "s", got);
        usage_error(h, detail, "");
    }
    args->instance = argv[a];
    if (h->with_step) {
        // Only the status is tested, so a step of 0 or less passes, as the help text says. The
        // instance is known by now and goes into the error results, which is why usage_error,
        // which passes null for it, is not used.
        numstatus s = parse_real(argv[a + 1], &args->step);
        if (s != NUM_OK) {
            char message[320];
            snprintf(message, sizeof message, "the initial step '%s' %s", quoted(argv[a + 1]), numstatus_text(s, 0));
            fprintf(stderr, "%s: %s\n", h->prog, message);
            write_error_results(h->prog, args->instance, message);
            exit(EXIT_USAGE);
        }
    }
}

static int extra_index(const bound_args *args, const char *name)
{
    const bound_program *h = args->program;
    // The index found is the same one parse_extra stored the value under, as both walk the row's
    // list.
    for (int k = 0; k < h->nextras; k++)
        if (!strcmp(h->extras[k].name, name))
            return k;
    fprintf(stderr, "%s: %s is not an option of this program\n", h->prog, name);
    // Asking for an option that the row does not list is a mistake in the calling program, so it
    // aborts instead of returning a fallback that would hide it.
    abort();
}

long long bound_integer(const bound_args *args, const char *name, long long fallback)
{
    int k = extra_index(args, name);
    // Meant for EXTRA_INTEGER and EXTRA_COUNT options. The kind is not checked: for an option of
    // another kind that was given, the slot still holds the zero from parse_bound_args.
    return args->extra_given[k] ? args->extra_integer[k] : fallback;
}

int bound_given(const bound_args *args, const char *name) { return args->extra_given[extra_index(args, name)]; }

double bound_number(const bound_args *args, const char *name, double fallback)
{
    int k = extra_index(args, name);
    // Serves EXTRA_POSITIVE and EXTRA_NUMBER options, the two kinds for which parse_extra fills
    // extra_number.
    return args->extra_given[k] ? args->extra_number[k] : fallback;
}

const char *bound_word(const bound_args *args, const char *name, const char *fallback)
{
    int k = extra_index(args, name);
    // For a word option this is one of the words in the row's table, for a file option the text
    // from the command line. Neither belongs to the caller, so it must not be freed.
    return args->extra_given[k] ? args->extra_word[k] : fallback;
}

void load_instance_or_exit(const char *prog, const char *path, qap_instance *inst)
{
    char err[512];
    // An instance that cannot be read ends with the same status as a bad command line, and the
    // reader's message goes unchanged to standard error and into the error results.
    if (read_instance(path, inst, err, sizeof err) != 0) {
        fprintf(stderr, "%s: %s\n", prog, err);
        write_error_results(prog, path, err);
        exit(EXIT_USAGE);
    }
}

// For refusals that a program finds itself after parsing, for example an instance it cannot treat.
// The message takes the same two ways as a loading error, and the call does not return.
void refuse_run(const bound_args *args, const char *message)
{
    fprintf(stderr, "%s: %s\n", args->program->prog, message);
    write_error_results(args->program->prog, args->instance, message);
    exit(EXIT_USAGE);
}

void start_bound_program(int argc, char **argv, const char *prog, bound_args *args, run_limits *lim, qap_instance *inst)
{
    // The order is needed: parsing may already print help or check output paths, the limits come
    // from the parsed arguments, and the instance is read last so that a bad command line is
    // refused without touching it.
    output_guard();
    parse_bound_args(argc, argv, prog, args);
    limits_start(lim, args->max_iter, args->time_limit);
    load_instance_or_exit(prog, args->instance, inst);
}

void start_bound_program_fd(int argc, char **argv, const char *prog, bound_args *args, run_limits *lim,
                            fd_instance *fd, qap_instance *four, int *form)
{
    // The same sequence as in start_bound_program, but read_problem is handed both kinds of
    // instance and form, for programs that treat the flow-distance form on its own.
    output_guard();
    parse_bound_args(argc, argv, prog, args);
    limits_start(lim, args->max_iter, args->time_limit);
    char err[512];
    if (read_problem(args->instance, fd, four, form, err, sizeof err) != 0) {
        fprintf(stderr, "%s: %s\n", prog, err);
        write_error_results(prog, args->instance, err);
        exit(EXIT_USAGE);
    }
}
