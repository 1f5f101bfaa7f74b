/* cli.cpp -- argument parsing and instance loading of the bound programs. */
#include "cli.h"
#include "quote.h"
#include "readnum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

/* What each program's help says beyond the shared options. */
struct program_help {
    const char *prog;
    const char *does;   /* what the program computes */
    const char *bounds; /* which of its report lines are bounds */
    const char *status; /* exit statuses of its own, or "" */
};

static const program_help helps[] = {
    {"qaprelax",
     "Bounds a QAP instance by the Lagrangian relaxation of its level-1 reformulation-\n"
     "linearization, moving the multipliers by subgradient steps from the factor STEP,\n"
     "halved whenever the lower bound stalls; the run ends when the factor is below 1e-8.\n",
     "Every Lowerbound and Limite Inferior printed is a lower bound of the optimum;\n"
     "Upperbound and Limite Superior are the cost of the best assignment met.\n",
     "4 the multipliers stopped being finite (the step is too large: try a smaller one)\n"},
    {"qaponecut",
     "Bounds a QAP instance by a decomposition with a single optimality cut, from the\n"
     "assignment of least linear cost; prints the final multipliers of the cut.\n",
     "The Lowerbound of every iteration line and the Limite Inferior Inicial are lower\n"
     "bounds; Limite Superior Inicial is the cost of the initial assignment.\n",
     ""},
    {"qapcuts",
     "Bounds a QAP instance by a decomposition with sixteen iterations, each adding the\n"
     "optimality cut of its best assignment. It waits for a key (reads one character of\n"
     "standard input) after each report block: run it unattended with < /dev/null.\n",
     "The lower bounds are the Limite Inferior lines (start-up and report blocks). The\n"
     "Lowerbound of an iteration line is that iteration's candidate, which can lie above\n"
     "the optimum. Limite Superior is the cost of the best assignment met.\n",
     ""},
};

static void usage(FILE *out, const char *prog, int with_step)
{
    const program_help *h = nullptr;
    for (const program_help &p : helps)
        if (!strcmp(p.prog, prog))
            h = &p;
    fprintf(out, "usage: %s [--max-iter N] [--time-limit SECONDS] [--results FILE] [--trace FILE] INSTANCE%s\n",
            prog, with_step ? " STEP" : "");
    if (h)
        fputs(h->does, out);
    fprintf(out, "  INSTANCE  QAP instance file, either form:\n"
                 "            four-index: n, then n*n linear costs (reals), then n^4 integer\n"
                 "              pair costs q(i,j,k,l), l fastest;\n"
                 "            QAPLIB: n, then the n x n integer matrices A and B\n");
    if (with_step)
        fprintf(out, "  STEP      initial step factor, a finite number (0 or less runs one iteration)\n");
    fprintf(out, "  --max-iter N          stop after N subgradient iterations in all\n"
                 "  --time-limit SECONDS  stop after the iteration that passes SECONDS of wall clock\n"
                 "                        (a limit ends the run with its usual final report for\n"
                 "                        the bounds reached and a line on standard error)\n"
                 "  --results FILE        write one JSON object with the outcome when the run ends\n"
                 "  --trace FILE          write CSV, one row per report line: iteration, seconds,\n"
                 "                        lower bound, upper bound\n");
    if (h)
        fputs(h->bounds, out);
    fprintf(out, "Exit status: 0 done (also at a limit); 1 an assignment without a location for some\n"
                 "facility; 2 bad command line or instance; 3 the output (standard output,\n"
                 "--results, --trace) could not be written%s\n",
            h && *h->status ? ";" : ".");
    if (h && *h->status)
        fputs(h->status, out);
}

static void usage_error(const char *prog, int with_step, const char *what, const char *detail)
{
    fprintf(stderr, "%s: %s%s; usage: %s [OPTIONS] INSTANCE%s (-h for help)\n", prog,
            what, detail, prog, with_step ? " STEP" : "");
    exit(2);
}

/* The value of option argv[*a] given as "--opt V" or "--opt=V". */
static const char *option_value(int argc, char **argv, int *a, const char *name, const char *prog, int with_step)
{
    size_t len = strlen(name);
    if (argv[*a][len] == '=')
        return argv[*a] + len + 1;
    if (*a + 1 >= argc)
        usage_error(prog, with_step, name, " needs a value");
    return argv[++*a];
}

void parse_bound_args(int argc, char **argv, const char *prog, int with_step, bound_args *args)
{
    args->instance = nullptr;
    args->step = 0;
    args->max_iter = 0;
    args->time_limit = 0;
    args->results = nullptr;
    args->trace = nullptr;
    for (int a = 1; a < argc && strcmp(argv[a], "--"); a++)
        if (!strcmp(argv[a], "-h") || !strcmp(argv[a], "--help")) {
            usage(stdout, prog, with_step);
            exit(0);
        }

    /* Options come before the positional arguments; "--" ends them, so
       that an instance file may start with a dash. */
    int a = 1;
    char detail[320];
    for (; a < argc && argv[a][0] == '-' && argv[a][1] != '\0'; a++) {
        const char *arg = argv[a];
        if (!strcmp(arg, "--")) {
            a++;
            break;
        }
        if (!strncmp(arg, "--max-iter", 10) && (arg[10] == '\0' || arg[10] == '=')) {
            const char *text = option_value(argc, argv, &a, "--max-iter", prog, with_step);
            int value;
            if (parse_int(text, &value) != NUM_OK || value < 1) {
                snprintf(detail, sizeof detail, " '%s' is not a positive integer", quoted(text));
                usage_error(prog, with_step, "--max-iter", detail);
            }
            args->max_iter = value;
        } else if (!strncmp(arg, "--time-limit", 12) && (arg[12] == '\0' || arg[12] == '=')) {
            const char *text = option_value(argc, argv, &a, "--time-limit", prog, with_step);
            double value;
            if (parse_real(text, &value) != NUM_OK || !(value > 0)) {
                snprintf(detail, sizeof detail, " '%s' is not a positive number of seconds", quoted(text));
                usage_error(prog, with_step, "--time-limit", detail);
            }
            args->time_limit = value;
        } else if (!strncmp(arg, "--results", 9) && (arg[9] == '\0' || arg[9] == '=')) {
            args->results = option_value(argc, argv, &a, "--results", prog, with_step);
        } else if (!strncmp(arg, "--trace", 7) && (arg[7] == '\0' || arg[7] == '=')) {
            args->trace = option_value(argc, argv, &a, "--trace", prog, with_step);
        } else {
            snprintf(detail, sizeof detail, "unknown option '%s'", quoted(arg));
            usage_error(prog, with_step, detail, "");
        }
    }

    int want = with_step ? 2 : 1, got = argc - a;
    if (got != want) {
        snprintf(detail, sizeof detail, "expected %d argument%s, got %d", want, want == 1 ? "" : "s", got);
        usage_error(prog, with_step, detail, "");
    }
    args->instance = argv[a];
    if (with_step) {
        numstatus s = parse_real(argv[a + 1], &args->step);
        if (s != NUM_OK) {
            fprintf(stderr, "%s: the initial step '%s' %s\n", prog, quoted(argv[a + 1]), numstatus_text(s, 0));
            exit(2);
        }
    }
}

void load_instance_or_exit(const char *prog, const char *path, qap_instance *inst)
{
    char err[512];
    if (read_instance(path, inst, err, sizeof err) != 0) {
        fprintf(stderr, "%s: %s\n", prog, err);
        exit(2);
    }
}

void start_bound_program(int argc, char **argv, const char *prog, int with_step, bound_args *args, run_limits *lim,
                         qap_instance *inst)
{
    parse_bound_args(argc, argv, prog, with_step, args);
    limits_start(lim, args->max_iter, args->time_limit);
    load_instance_or_exit(prog, args->instance, inst);
}
