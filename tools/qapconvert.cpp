/* qapconvert -- a QAPLIB instance as a four-index instance file.

   A QAPLIB file holds n and two n x n integer matrices A (flows between
   facilities) and B (distances between locations); a permutation p costs
   the sum over all i, k of A[i][k] * B[p(i)][p(k)].  The four-index form
   that the bound programs read carries the same costs:
     lincost[i][j]   = A[i][i] * B[j][j]            (the terms with i = k)
     q(i,j,k,l)      = A[i][k] * B[j][l]  for i != k, 0 for i = k,
   so every assignment has the same objective in both.

   With a solution file (n and the stated objective, then p(1..n), 1-based)
   the permutation is evaluated with the bound programs' own objective and
   compared with the stated value.  Some published files list the inverse
   permutation (location -> facility); when the permutation as listed
   misses and its inverse matches, that is said.

   Exit status: 0 converted (and the solution matches), 1 converted but the
   solution matches neither way, 2 bad command line or input (an output
   path that reaches a descriptor closed at the start included: opening it
   would open whatever took the descriptor's place), 3 standard output
   closed at the start or not written. */
#include "output.h"
#include "qap.h"
#include "quote.h"
#include "readnum.h"
#include "version.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const char *prog = "qapconvert";

static void usage(FILE *out)
{
    fprintf(out,
            "usage: %s QAPLIB-FILE OUTPUT-FILE [SOLUTION-FILE]\n"
            "  QAPLIB-FILE    n, then the n x n integer matrices A and B\n"
            "  OUTPUT-FILE    the four-index instance written for qaprelax, qapcuts, qaponecut\n"
            "  SOLUTION-FILE  n and the objective value, then the permutation (1-based); its\n"
            "                 objective in the four-index form is compared with the stated one\n"
            "  --version      the version and the build's features\n",
            prog);
}

[[noreturn]] static void die(const char *msg)
{
    fprintf(stderr, "%s: %s\n", prog, msg);
    exit(2);
}

/* One integer token of file path, or a one-line message and status 2.
   token is the 1-based position, what names the entry. */
static int read_or_die(FILE *in, const char *path, long token, const char *what)
{
    char tok[TOKEN_MAX + 1], msg[512 + QUOTE_SIZE];
    int value = 0;
    numstatus s = read_int(in, &value, tok);
    if (s == NUM_EOF)
        snprintf(msg, sizeof msg, "%s: token %ld (%s) is missing: the file ends early", quoted(path), token, what);
    else if (s != NUM_OK)
        snprintf(msg, sizeof msg, "%s: token %ld (%s): '%s' %s", quoted(path), token, what, quoted(tok),
                 numstatus_text(s, 1));
    else
        return value;
    die(msg);
}

static FILE *open_or_die(const char *path, const char *mode, const char *what)
{
    char msg[512 + QUOTE_SIZE];
    FILE *f = *mode == 'r' ? open_instance_file(path, what, msg, sizeof msg) : fopen(path, mode);
    if (!f) {
        if (*mode != 'r')
            snprintf(msg, sizeof msg, "cannot open %s '%s': %s", what, quoted(path), strerror(errno));
        die(msg);
    }
    return f;
}

/* Pre:  path names a QAPLIB file.
   Post: inst holds its four-index form, or the process has ended with a
         message: a token that is not an integer (named by its matrix, row
         and column), a file too short, a four-index file (which needs no
         conversion), a product the four-index form cannot carry. */
static void read_qaplib(const char *path, qap_instance *inst)
{
    FILE *in = open_or_die(path, "r", "QAPLIB file");
    char msg[512 + QUOTE_SIZE];
    if (read_instance_forms(in, instance_name(path), QAP_FORM_QAPLIB, inst, nullptr, msg, sizeof msg) != 0)
        die(msg);
    close_instance_file(in);
}

/* n, the linear costs row by row, then the pair costs in flat order, n to
   a line; or the process has ended on a write error. */
static void write_instance(const qap_instance *inst, const char *path)
{
    FILE *out = open_or_die(path, "w", "output file");
    int n = inst->n;
    fprintf(out, "%d\n\n", n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            fprintf(out, "%.0f%c", inst->lincost[i][j], j + 1 < n ? ' ' : '\n');
    fputc('\n', out);
    for (int t = 0; t < inst->n4; t++)
        fprintf(out, "%d%c", inst->quadcost[t], (t + 1) % n ? ' ' : '\n');
    int bad = ferror(out);
    if (fclose(out) != 0 || bad) {
        char msg[512];
        snprintf(msg, sizeof msg, "cannot write output file '%s': %s", quoted(path), strerror(errno));
        die(msg);
    }
}

/* Objective of the permutation p (facility i on location p[i], 0-based)
   through the bound programs' own qap_objective. */
static double permutation_objective(const qap_instance *inst, const std::vector<int> &p)
{
    int **X = alloc_assignment(inst->n);
    for (int i = 0; i < inst->n; i++)
        X[i][p[i]] = 1;
    double obj = qap_objective(inst, X);
    free_assignment(X, inst->n);
    return obj;
}

/* Pre:  n is the instance's dimension.
   Post: *stated and p (0-based, facility i on location p[i]) read from the
         solution file, p checked to be a permutation; or the process has
         ended with status 2 naming the token. */
static void read_solution(const char *file, int n, int *stated, std::vector<int> &p)
{
    FILE *in = open_or_die(file, "r", "solution file");
    const char *path = instance_name(file); /* in messages */
    char msg[512];
    int sn = read_or_die(in, path, 1, "the dimension n");
    if (sn != n) {
        snprintf(msg, sizeof msg, "%s: the solution is for n = %d, the instance has n = %d", quoted(path), sn, n);
        die(msg);
    }
    *stated = read_or_die(in, path, 2, "the objective value");
    p.assign(n, -1);
    std::vector<int> seen(n, 0);
    char what[64];
    for (int i = 0; i < n; i++) {
        snprintf(what, sizeof what, "p(%d)", i + 1);
        int loc = read_or_die(in, path, 3 + i, what);
        if (loc < 1 || loc > n) {
            snprintf(msg, sizeof msg, "%s: token %d (%s): %d is not a location 1..%d", quoted(path), 3 + i, what, loc,
                     n);
            die(msg);
        }
        if (seen[loc - 1]++) {
            snprintf(msg, sizeof msg, "%s: token %d (%s): location %d is listed twice, so this is not a permutation",
                     quoted(path), 3 + i, what, loc);
            die(msg);
        }
        p[i] = loc - 1;
    }
    close_instance_file(in);
}

/* Pre:  p a permutation of 0..n-1, stated the value the file claims.
   Post: one report line on standard output; returns 0 when p or its
         inverse reaches the stated value, else 1. */
static int report_solution(const qap_instance *inst, const char *path, int stated, const std::vector<int> &p)
{
    std::vector<int> inv(inst->n);
    for (int i = 0; i < inst->n; i++)
        inv[p[i]] = i;
    double listed = permutation_objective(inst, p);
    if (listed == (double)stated) {
        printf("%s: objective %.0f in the four-index form equals the stated %d\n", quoted(path), listed, stated);
        return 0;
    }
    double inverse = permutation_objective(inst, inv);
    if (inverse == (double)stated) {
        printf("%s: objective %.0f of the permutation as listed differs from the stated %d; its inverse gives "
               "%.0f, equal (the file lists location -> facility)\n",
               quoted(path), listed, stated, inverse);
        return 0;
    }
    printf("%s: objective %.0f in the four-index form differs from the stated %d (its inverse gives %.0f)\n",
           quoted(path), listed, stated, inverse);
    return 1;
}

int main(int argc, char **argv)
{
    output_guard();
    /* A closed standard output would take the place of a file opened later
       (the guard puts /dev/null there): refused before anything is read. */
    if (output_closed_at_start(1))
        output_failed("cannot write the standard output: it was closed at the start");
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        }
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--version")) {
            print_version(stdout, prog, nullptr);
            return output_done();
        }
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "%s: expected 2 or 3 arguments, got %d; usage: %s QAPLIB-FILE OUTPUT-FILE [SOLUTION-FILE]\n",
                prog, argc - 1, prog);
        return 2;
    }
    /* An output onto a descriptor closed at the start is refused before
       anything is read. */
    int out_fd = path_descriptor(argv[2]);
    if (out_fd >= 0 && output_closed_at_start(out_fd)) {
        char msg[512 + QUOTE_SIZE];
        snprintf(msg, sizeof msg, "cannot open output file '%s': it is descriptor %d, which was closed at the start",
                 quoted(argv[2]), out_fd);
        die(msg);
    }
    qap_instance inst;
    read_qaplib(argv[1], &inst);
    int n = inst.n;
    /* The solution is checked for form before anything is written. */
    int stated = 0;
    std::vector<int> p;
    if (argc == 4)
        read_solution(argv[3], n, &stated, p);
    write_instance(&inst, argv[2]);
    int status = argc == 4 ? report_solution(&inst, instance_name(argv[3]), stated, p) : 0;
    free_instance(&inst);
    output_flush();
    return status;
}
