/* relax_bench -- the plain and the fused iteration of qaprelax side by side.

   relax_bench [ITERATIONS [REPETITIONS]]

   For n = 12, 20 and 30 a Koopmans-Beckmann instance of the QAPLIB kind
   (sparse flows, Manhattan distances on a grid) is built in memory.  Two
   windows of a run (step factor 0.5) are timed: its first iterations, where
   many pair variables are selected, and iterations after 5000, when the
   run is under way and selections are rare, as in the bulk of a run of
   tens of thousands of iterations.  From each window's state both forms
   run ITERATIONS iterations (default 20), REPETITIONS times each (default
   7), alternating; the least time of each is kept, since the machine is
   shared and noise only adds time.  Both forms must end in the same state;
   the ratio plain / fused is printed per n and window, after the form of
   the fused pass this processor runs. */
#include "cpu.h"
#include "qap.h"
#include "relax.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

/* A deterministic generator (splitmix64) for the instance. */
static unsigned long long bench_seed = 12345;
static int draw(int below)
{
    unsigned long long z = (bench_seed += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (int)((z ^ (z >> 31)) % (unsigned long long)below);
}

/* Pre: n >= 1.  Post: inst holds flows A (about 60 % zero, else 1..9,
   symmetric) times distances B (grid of width 5), as qapconvert forms it. */
static void make_instance(int n, qap_instance *inst, std::vector<double> &lin, std::vector<double *> &rows,
                          std::vector<int> &quad)
{
    std::vector<int> a(n * n, 0), b(n * n, 0);
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            a[i * n + k] = a[k * n + i] = draw(10) < 6 ? 0 : 1 + draw(9);
    for (int j = 0; j < n; j++)
        for (int l = 0; l < n; l++)
            b[j * n + l] = abs(j % 5 - l % 5) + abs(j / 5 - l / 5);
    lin.assign(n * n, 0.0);
    rows.resize(n);
    for (int i = 0; i < n; i++)
        rows[i] = lin.data() + i * n;
    quad.assign(n * n * n * n, 0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++)
                    if (k != i)
                        quad[((i * n + j) * n + k) * n + l] = a[i * n + k] * b[j * n + l];
    inst->n = n;
    inst->n2 = n * n;
    inst->n3 = n * n * n;
    inst->n4 = n * n * n * n;
    inst->lincost = rows.data();
    inst->quadcost = quad.data();
}

/* The carried state of a run (the rest is rebuilt every iteration). */
static void copy_state(relax_state *dst, const relax_state *src)
{
    size_t n3 = (size_t)src->n * src->n * src->n;
    memcpy(dst->mult1, src->mult1, n3 * sizeof(double));
    memcpy(dst->mult2, src->mult2, n3 * sizeof(double));
    memcpy(dst->mult3, src->mult3, n3 * sizeof(double));
    relax_transpose(dst);
    dst->run = src->run;
}

static double seconds_of(const qap_instance *inst, relax_state *st, const relax_state *from, int iterations,
                         int (*iterate)(const qap_instance *, relax_state *))
{
    copy_state(st, from);
    auto t0 = std::chrono::steady_clock::now();
    for (int it = 0; it < iterations; it++)
        iterate(inst, st);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

int main(int argc, char **argv)
{
    int iterations = argc > 1 ? atoi(argv[1]) : 20;
    int reps = argc > 2 ? atoi(argv[2]) : 7;
    if (argc > 3 || iterations < 1 || reps < 1) {
        fprintf(stderr, "usage: relax_bench [ITERATIONS [REPETITIONS]] (both at least 1)\n");
        return 2;
    }
    printf("fused pass: %s\n", cpu_wide() ? "AVX2 (256-bit)" : "SSE2 (128-bit)");
    printf("%4s %8s %10s %14s %14s %8s\n", "n", "after", "iterations", "plain s/iter", "fused s/iter", "ratio");
    for (int n : {12, 20, 30})
        for (int after : {0, 5000}) {
        qap_instance inst;
        std::vector<double> lin;
        std::vector<double *> rows;
        std::vector<int> quad;
        make_instance(n, &inst, lin, rows, quad);
        relax_state start, plain, fused;
        relax_alloc(&inst, 0, &start);
        relax_alloc(&inst, 1, &plain);
        relax_alloc(&inst, 0, &fused);
        double best_lb, best_ub;
        startup_lower(&inst, start.X, &best_lb, &best_ub);
        double candidate = qap_objective(&inst, start.X);
        if (candidate < best_ub)
            best_ub = candidate;
        relax_start(&start, 0.5, best_lb, best_ub, qap_gap(best_lb, best_ub));
        relax_start(&plain, 0.5, best_lb, best_ub, 0);
        relax_start(&fused, 0.5, best_lb, best_ub, 0);
        for (int it = 0; it < after; it++)
            relax_iterate(&inst, &start);

        double tp = 1e300, tf = 1e300;
        for (int r = 0; r < reps; r++) {
            double p = seconds_of(&inst, &plain, &start, iterations, relax_iterate_plain);
            double f = seconds_of(&inst, &fused, &start, iterations, relax_iterate);
            tp = p < tp ? p : tp;
            tf = f < tf ? f : tf;
        }
        size_t n3 = (size_t)n * n * n;
        if (memcmp(plain.mult1, fused.mult1, n3 * sizeof(double)) ||
            memcmp(plain.mult3, fused.mult3, n3 * sizeof(double)) || plain.run.best_lb != fused.run.best_lb ||
            plain.run.best_ub != fused.run.best_ub) {
            fprintf(stderr, "relax_bench: the two forms parted at n = %d\n", n);
            return 1;
        }
        printf("%4d %8d %10d %14.3e %14.3e %8.2f\n", n, after, iterations, tp / iterations, tf / iterations, tp / tf);
        relax_free(&start);
        relax_free(&plain);
        relax_free(&fused);
    }
    return 0;
}
