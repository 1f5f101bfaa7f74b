/* cli.cpp -- argument parsing and instance loading of the bound programs. */
#include "cli.h"
#include "readnum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void usage(FILE *out, const char *prog, int with_step)
{
    fprintf(out, "usage: %s INSTANCE%s\n", prog, with_step ? " STEP" : "");
    fprintf(out, "  INSTANCE  QAP instance file: n, then n*n linear costs (reals),\n"
                 "            then n^4 integer pair costs q(i,j,k,l), l fastest\n");
    if (with_step)
        fprintf(out, "  STEP      initial step factor, a finite number (0 or less runs one iteration)\n");
}

void parse_bound_args(int argc, char **argv, const char *prog, int with_step, bound_args *args)
{
    // The whole command line is scanned for help before the count is checked, so -h works with any
    // number of arguments and in any position.
    for (int a = 1; a < argc; a++)
        if (!strcmp(argv[a], "-h") || !strcmp(argv[a], "--help")) {
            usage(stdout, prog, with_step);
            exit(0);
        }
    // argc also counts the program name: with a step, want is 3, and a call with only the instance
    // has argc 2 and reports "expected 2 arguments, got 1".
    int want = with_step ? 3 : 2;
    if (argc != want) {
        fprintf(stderr, "%s: expected %d argument%s, got %d; usage: %s INSTANCE%s (-h for help)\n", prog, want - 1,
                want == 2 ? "" : "s", argc - 1, prog, with_step ? " STEP" : "");
        exit(2);
    }
    // Only the pointer is kept, so args->instance shares the storage of argv.
    args->instance = argv[1];
    // Programs without a step still get a defined value here.
    args->step = 0;
    if (with_step) {
        numstatus s = parse_real(argv[2], &args->step);
        // Only the parse status is tested; the sign of the step is not checked here.
        if (s != NUM_OK) {
            fprintf(stderr, "%s: the initial step '%s' %s\n", prog, argv[2], numstatus_text(s, 0));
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
