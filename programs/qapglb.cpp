/* qapglb -- the classic facility-by-location lower bound of a QAP instance,
   and the objective of the assignment its last LAP picks (an upper bound).

       qapglb [--results FILE] INSTANCE */
#include "glb.h"
#include "qap.h"
#include "report.h"
#include "results.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const char *prog = "qapglb";

struct glb_args {
    const char *instance;
    const char *results; /* nullptr: none */
};

static void usage(FILE *out)
{
    fprintf(out,
            "usage: %s [--results FILE] INSTANCE\n"
            "  INSTANCE        QAP instance file: n, then n*n linear costs (reals),\n"
            "                  then n^4 integer pair costs q(i,j,k,l), l fastest\n"
            "  --results FILE  write a JSON summary of the run to FILE when it ends\n"
            "  -h, --help      this text\n"
            "For each facility i and location j, one LAP of size n-1 bounds the pair costs\n"
            "q(i,j,k,l) of the other facilities k on the other locations l; one LAP over\n"
            "lincost[i][j] plus those values is the lower bound.  Its assignment is\n"
            "evaluated exactly: its objective is the upper bound printed.\n"
            "Exit status: 0 done, 1 the results file could not be written,\n"
            "2 a bad command line or instance.\n",
            prog);
}

static void usage_error(const char *what)
{
    fprintf(stderr, "%s: %s; usage: %s [--results FILE] INSTANCE (-h for help)\n", prog, what, prog);
    exit(2);
}

/* The whole command line; ends the process on -h (status 0) and on any
   error (status 2). */
static void parse_glb_args(int argc, char **argv, glb_args *args)
{
    args->instance = nullptr;
    args->results = nullptr;
    for (int a = 1; a < argc && strcmp(argv[a], "--"); a++)
        if (!strcmp(argv[a], "-h") || !strcmp(argv[a], "--help")) {
            usage(stdout);
            exit(0);
        }
    char detail[600];
    int a = 1;
    for (; a < argc && argv[a][0] == '-' && argv[a][1] != '\0'; a++) {
        const char *arg = argv[a];
        if (!strcmp(arg, "--")) {
            a++;
            break;
        }
        if (!strncmp(arg, "--results", 9) && (arg[9] == '\0' || arg[9] == '=')) {
            const char *v = arg[9] == '=' ? arg + 10 : a + 1 < argc ? argv[++a] : nullptr;
            if (!v)
                usage_error("--results needs a value");
            char err[560];
            if (check_output_folder(v, err, sizeof err) != 0) {
                snprintf(detail, sizeof detail, "--results: %s", err);
                usage_error(detail);
            }
            args->results = v;
        } else {
            snprintf(detail, sizeof detail, "unknown option '%.256s'", arg);
            usage_error(detail);
        }
    }
    if (argc - a != 1) {
        snprintf(detail, sizeof detail, "expected 1 argument, got %d", argc - a);
        usage_error(detail);
    }
    args->instance = argv[a];
}

int main(int argc, char **argv)
{
    glb_args args;
    parse_glb_args(argc, argv, &args);
    double start = seconds_now();
    qap_instance inst;
    char err[600];
    if (read_instance(args.instance, &inst, err, sizeof err) != 0) {
        fprintf(stderr, "%s: %s\n", prog, err);
        return 2;
    }
    int n = inst.n;
    objective_kind kind = classify_objective(&inst);
    std::vector<int> perm(n);
    int split;
    /* The bound as the method defines it: for integer data its LAP values
       are exact integers; not raised to the next even value, so that it
       can be compared with the published values of the bound. */
    double lower = glb_instance(&inst, perm.data(), &split);
    double upper = objective_upper(&inst, &kind, perm.data());
    double seconds = seconds_now() - start;

    printf("%s: classic facility-by-location bound of %s, n = %d\n", prog, args.instance, n);
    if (split)
        printf("pair costs are not symmetric: the split of each pair into two halves gave the larger bound\n");
    print_summary(stdout, &kind, lower, upper, n, perm.data());
    printf("time: %.3f s\n", seconds);
    fflush(stdout);

    int status = 0;
    if (args.results) {
        run_summary s{prog, args.instance, n, nullptr, 0, RUN_CONVERGED, 1, seconds, lower, upper,
                      gap_percent(lower, upper), perm.data(), upper};
        if (write_results(args.results, &s, err, sizeof err) != 0) {
            fprintf(stderr, "%s: %s\n", prog, err);
            status = 1;
        }
    }
    free_instance(&inst);
    return status;
}
