/* cuts_bench -- the straightforward and the fast cut-multiplier loop side
   by side, in whole runs of the two cut programs' algorithms.

   For n = 12, 20 and 30 (or the dimensions given) two random instances in
   the form QAPLIB instances convert to (see make_instance) go through what
   qapcuts does
   (start-up cut, sixteen solve_master calls over a growing pool, a cut at
   each best assignment) and what qaponecut does (one cut, one call), once
   with solve_master_plain and once with solve_master, and where the
   processor has AVX2 once more with solve_master kept to its SSE2 forms.
   The loop's lines go to /dev/null; what the drivers would print around
   them is left out.  Each time is the least of the repetitions; the ratio
   is straightforward / fast, the AVX2 gain SSE2 / AVX2 (both fast), and
   every run's bounds and multipliers must agree.

       cuts_bench [-r REPETITIONS] [-s STALL] [-o FORM] [-p PROGRAM] [-f INSTANCE]... [n ...]

   -r  repetitions of each run (default 3);
   -s  stall limit of both columns instead of the programs' 300 and 1000:
       fewer iterations per call, the same work per iteration (for n = 30,
       whose straightforward qapcuts run takes minutes otherwise);
   -o  run only FORM, plain or fast, with no ratio (for a profiler such as
       callgrind, which should see one form only);
   -p  run only PROGRAM, qapcuts or qaponecut;
   -f  an instance file instead of the random instances (for example a
       QAPLIB instance converted with qapconvert).

   What is left of a fast iteration is mostly the LAP solve, which both
   forms share. */
#include "cpu.h"
#include "cuts.h"
#include "qap.h"
#include "splx_lap.h"
#include "support.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

/* Two families of instances in the form QAPLIB instances convert to:
   q(i,j,k,l) = a(i,k) * b(j,l) for i != k, lincost a(i,i) * b(j,j).
   "dense": flows a and distances b uniform in 0..9;
   "grid":  as QAPLIB's nug instances, the locations on a grid with Manhattan
            distances, symmetric flows 0..9 of which about half are 0, and
            zero diagonals (so no linear costs). */
static void make_instance(int n, int grid, uint64_t seed, qap_instance *inst)
{
    rng r(seed);
    std::vector<int> a(n * n), b(n * n);
    int width = 1;
    while (width * width < n)
        width++;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            if (!grid) {
                a[i * n + k] = (int)(r.next() % 10);
                b[i * n + k] = (int)(r.next() % 10);
            } else if (i < k) {
                int f = (int)(r.next() % 20);
                a[i * n + k] = a[k * n + i] = f < 10 ? 0 : f - 10;
            }
            if (grid)
                b[i * n + k] = abs(i / width - k / width) + abs(i % width - k % width);
        }
    inst->n = n;
    inst->n2 = n * n;
    inst->n3 = n * n * n;
    inst->n4 = n * n * n * n;
    inst->lincost = (double **)malloc(n * sizeof(double *));
    for (int i = 0; i < n; i++) {
        inst->lincost[i] = (double *)malloc(n * sizeof(double));
        for (int j = 0; j < n; j++)
            inst->lincost[i][j] = a[i * n + i] * b[j * n + j];
    }
    inst->quadcost = (int *)calloc((size_t)inst->n4, sizeof(int));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++)
                    if (i != k)
                        inst->quadcost[i * inst->n3 + j * inst->n2 + k * n + l] = a[i * n + k] * b[j * n + l];
}

typedef int (*master_fn)(const qap_instance *, int, const double *, const double *, double *, double *, double *,
                         int **, int **, double *, double *, const master_settings *, run_limits *);

/* What a run ends with, to compare the two forms. */
struct run_end {
    double best_lb, best_ub, mult_sum;
};

/* qapcuts's algorithm (cuts = 16) or qaponecut's (cuts = 0); returns the
   seconds it took. */
static double run_program(const qap_instance *inst, master_fn fn, const master_settings *set, int cuts, run_end *end)
{
    int n = inst->n, n2 = inst->n2, n3 = inst->n3;
    auto start = std::chrono::steady_clock::now();
    int **x = alloc_assignment(n), **best_x = alloc_assignment(n);
    std::vector<double> cut_v(n3, 0.0), cut_u(n3, 0.0);
    double best_lb, best_ub;
    double lb0 = startup_lower(inst, x, &best_lb, &best_ub);
    best_ub = lb0 + solve_slave(n, inst->quadcost, x, cut_v.data(), cut_u.data());
    std::vector<double> pool_u(cut_u), pool_v(cut_v), cutmult;
    for (int i = 0; i < n; i++)
        memcpy(best_x[i], x[i], n * sizeof(int));
    end->mult_sum = 0;
    if (cuts == 0) {
        cutmult.assign(n2, 0.0);
        fn(inst, 1, cut_u.data(), cut_v.data(), cutmult.data(), &best_lb, &best_ub, x, NULL, NULL, NULL, set, NULL);
        for (double m : cutmult)
            end->mult_sum += m;
    }
    for (int T = 1; T <= cuts; T++) {
        cutmult.assign((size_t)T * n2, 0.0);
        fn(inst, T, pool_u.data(), pool_v.data(), cutmult.data(), &best_lb, &best_ub, x, best_x, cut_v.data(),
           cut_u.data(), set, NULL);
        for (double m : cutmult)
            end->mult_sum += m;
        double sub = solve_slave(n, inst->quadcost, best_x, cut_v.data(), cut_u.data());
        double linear = qap_linear(inst, best_x);
        if (best_ub > linear + sub)
            best_ub = linear + sub;
        pool_u.insert(pool_u.end(), cut_u.begin(), cut_u.end());
        pool_v.insert(pool_v.end(), cut_v.begin(), cut_v.end());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    end->best_lb = best_lb;
    end->best_ub = best_ub;
    free_assignment(x, n);
    free_assignment(best_x, n);
    return seconds;
}

/* The iterations of a qapcuts run: one "  Iteracao:" line each, counted
   in an untimed run whose lines go to a scratch file. */
static long count_iterations(const qap_instance *inst, const master_settings *set)
{
    char path[] = "/tmp/cuts_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    fflush(stdout);
    int saved = dup(1);
    dup2(fd, 1);
    run_end end;
    run_program(inst, solve_master, set, 16, &end);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    long count = 0;
    FILE *in = fdopen(fd, "r");
    char line[256];
    rewind(in);
    while (fgets(line, sizeof line, in))
        count += strncmp(line, "  Iteracao:", 11) == 0;
    fclose(in);
    unlink(path);
    return count;
}

static bool same_end(const run_end &a, const run_end &b)
{
    return memcmp(&a.best_lb, &b.best_lb, sizeof a.best_lb) == 0 &&
           memcmp(&a.best_ub, &b.best_ub, sizeof a.best_ub) == 0 &&
           memcmp(&a.mult_sum, &b.mult_sum, sizeof a.mult_sum) == 0;
}

static int usage(void)
{
    fprintf(stderr, "usage: cuts_bench [-r REPETITIONS] [-s STALL] [-o FORM] [-p PROGRAM] [-f INSTANCE]... [n ...]\n");
    return 2;
}

int main(int argc, char **argv)
{
    int reps = 3, stall = 0;
    int only = 0;               /* 1: only the plain form, 2: only the fast one */
    const char *program = NULL; /* the one program to run, or null for both */
    std::vector<int> dims;
    std::vector<const char *> files;
    for (int a = 1; a < argc; a++) {
        if (!strcmp(argv[a], "-r") && a + 1 < argc)
            reps = atoi(argv[++a]);
        else if (!strcmp(argv[a], "-s") && a + 1 < argc)
            stall = atoi(argv[++a]);
        else if (!strcmp(argv[a], "-o") && a + 1 < argc) {
            a++;
            only = !strcmp(argv[a], "plain") ? 1 : !strcmp(argv[a], "fast") ? 2 : -1;
            if (only < 0)
                return usage();
        } else if (!strcmp(argv[a], "-p") && a + 1 < argc) {
            program = argv[++a];
            if (strcmp(program, "qapcuts") && strcmp(program, "qaponecut"))
                return usage();
        } else if (!strcmp(argv[a], "-f") && a + 1 < argc)
            files.push_back(argv[++a]);
        else if (atoi(argv[a]) >= 2 && atoi(argv[a]) <= 60)
            dims.push_back(atoi(argv[a]));
        else
            return usage();
    }
    if (reps < 1 || stall < 0)
        return usage();
    if (dims.empty() && files.empty())
        dims = {12, 20, 30};

    /* The loop prints its lines; keep the terminal out of the timing. */
    FILE *report = fdopen(dup(fileno(stdout)), "w");
    if (!report || !freopen("/dev/null", "w", stdout)) {
        fprintf(stderr, "cuts_bench: cannot redirect standard output\n");
        return 2;
    }
    master_settings cuts = qapcuts_master, onecut = qaponecut_master;
    if (stall) {
        cuts.stall_limit = stall;
        onecut.stall_limit = stall;
    }
    fprintf(report, "stall limits %d and %d; least of %d runs each\n", cuts.stall_limit, onecut.stall_limit, reps);
    int wide = cpu_wide();
    fprintf(report, "%-10s %-6s %3s %10s %12s %12s %8s %12s %6s\n", "program", "family", "n", "iterations", "plain s",
            "fast s", "ratio", "fast sse2 s", "avx2");
    /* The instances: two random ones per dimension, then the files. */
    struct job {
        int n, grid;
        const char *file;
    };
    std::vector<job> jobs;
    for (int n : dims)
        for (int grid = 0; grid < 2; grid++)
            jobs.push_back({n, grid, nullptr});
    for (const char *f : files)
        jobs.push_back({0, 0, f});
    for (const job &jb : jobs) {
        {
            qap_instance inst;
            const char *family = jb.grid ? "grid" : "dense";
            if (jb.file) {
                char err[512];
                if (read_instance(jb.file, &inst, err, sizeof err) != 0) {
                    fprintf(stderr, "cuts_bench: %s\n", err);
                    return 2;
                }
                family = strrchr(jb.file, '/') ? strrchr(jb.file, '/') + 1 : jb.file;
            } else {
                make_instance(jb.n, jb.grid, 1000 + jb.n, &inst);
            }
            int n = inst.n;
            struct {
                const char *name;
                const master_settings *set;
                int cuts;
            } programs[] = {{"qapcuts", &cuts, 16}, {"qaponecut", &onecut, 0}};
            for (auto &p : programs) {
                if (program && strcmp(program, p.name))
                    continue;
                double best_plain = 1e300, best_fast = 1e300, best_sse = 1e300;
                bool agree = true;
                long iterations = 0;
                for (int r = 0; r < reps; r++) {
                    run_end ep, ef, es;
                    double tp = only != 2 ? run_program(&inst, solve_master_plain, p.set, p.cuts, &ep) : 0;
                    double tf = only != 1 ? run_program(&inst, solve_master, p.set, p.cuts, &ef) : 0;
                    double ts = 0;
                    if (wide && !only) {
                        cpu_allow_wide(0);
                        ts = run_program(&inst, solve_master, p.set, p.cuts, &es);
                        cpu_allow_wide(1);
                        agree = agree && same_end(es, ef);
                    }
                    best_plain = tp < best_plain ? tp : best_plain;
                    best_fast = tf < best_fast ? tf : best_fast;
                    best_sse = ts < best_sse ? ts : best_sse;
                    agree = agree && (only || same_end(ep, ef));
                }
                if (only) {
                    fprintf(report, "%-10s %-6s %3d %10s %12.4f %12.4f %8s\n", p.name, family, n, "-", best_plain,
                            best_fast, "-");
                    fflush(report);
                    continue;
                }
                if (p.cuts)
                    iterations = count_iterations(&inst, p.set);
                char its[32] = "-", sse[32] = "-", gain[32] = "-";
                if (iterations > 0)
                    snprintf(its, sizeof its, "%ld", iterations);
                if (wide) {
                    snprintf(sse, sizeof sse, "%.4f", best_sse);
                    snprintf(gain, sizeof gain, "%.2fx", best_sse / best_fast);
                }
                fprintf(report, "%-10s %-6s %3d %10s %12.4f %12.4f %7.1fx %12s %6s%s\n", p.name, family, n, its,
                        best_plain, best_fast, best_plain / best_fast, sse, gain,
                        agree ? "" : "  (the forms disagree!)");
                fflush(report);
            }
            free_instance(&inst);
        }
    }
    return 0;
}
