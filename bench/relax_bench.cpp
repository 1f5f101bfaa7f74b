/* relax_bench -- the plain and the fused iteration of qaprelax side by
   side, and the fused form's AVX2 procedures beside their SSE2 twins.

   relax_bench [ITERATIONS [REPETITIONS]]

   For n = 12, 20 and 30 a Koopmans-Beckmann instance of the QAPLIB kind
   (sparse flows, Manhattan distances on a grid) is built in memory.  Two
   windows of a run (step factor 0.5) are timed: its first iterations, where
   many pair variables are selected, and iterations after 5000, when the
   run is under way and selections are rare, as in the bulk of a run of
   tens of thousands of iterations.  From each window's state every side
   runs ITERATIONS iterations (default 20), REPETITIONS times (default 7),
   the sides alternating; the least time of each is kept, since the machine
   is shared and noise only adds time.

   The first table holds the plain form against the fused one (with the
   AVX2 forms where the processor has them); both must end in the same
   state.  The second, where the processor has AVX2, gives SSE2 time / AVX2
   time for the whole fused iteration and for each procedure that has an
   AVX2 form, run alone over the window's state: the selection over every
   pair's block, the adjusted linear costs, and the packed subgradient step
   (sum of squares and move over n^3 entries); it also covers n = 13 and
   25, since an odd n takes the forms' last-row and last-column paths. */
#include "cpu.h"
#include "qap.h"
#include "relax.h"
#include "relax_pass.h"
#include "support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

/* The tests' deterministic generator, for the instance. */
static rng bench_rng(12345);
static int draw(int below) { return bench_rng.below(below); }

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

typedef int iterate_fn(const qap_instance *, relax_state *);

/* ITERATIONS iterations of iterate from the state of from; wide chooses
   the fused form's vector procedures. */
static double seconds_of(const qap_instance *inst, relax_state *st, const relax_state *from, int iterations,
                         iterate_fn *iterate, int wide)
{
    copy_state(st, from);
    cpu_allow_wide(wide);
    auto t0 = std::chrono::steady_clock::now();
    for (int it = 0; it < iterations; it++)
        iterate(inst, st);
    auto t1 = std::chrono::steady_clock::now();
    cpu_allow_wide(1);
    return std::chrono::duration<double>(t1 - t0).count();
}

/* The selection over every pair's block of st's multipliers, the count of
   selections returned so that nothing is left out. */
static long select_all(const relax_state *st, select_block_fn *select)
{
    int n = st->n, n2 = n * n;
    long rows = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            rows += select(st->tab.pairblock[i * n + k], st->mult1 + i * n2 + k * n, st->mult2 + i * n2 + k * n,
                           st->mult3 + i * n2, st->tab.mult3t + k * n2, n, st->fs.hitpos, st->fs.hitcost,
                           st->fs.hitcount, st->fs.hitrows);
    return rows;
}

/* One procedure of the fused pass over st's multipliers, ITERATIONS times;
   form 0 the SSE2 form, 1 the AVX2 one. */
enum procedure { SELECTION, ADJUSTED, DENSE };
static long check_sum; /* keeps the selections' work from being dropped */
static double seconds_of_procedure(const qap_instance *inst, relax_state *st, procedure what, int wide, int iterations)
{
    if (what == DENSE) {
        /* A subgradient of small integers over a copy of mult1, refilled
           before each step outside the clock. */
        int n3 = st->n * st->n * st->n;
        std::vector<int> g(n3);
        std::vector<double> m(st->mult1, st->mult1 + n3);
        double seconds = 0;
        for (int it = 0; it < iterations; it++) {
            for (int t = 0; t < n3; t++)
                g[t] = t % 5 - 1;
            auto t0 = std::chrono::steady_clock::now();
            double sq = (wide ? dense_squares_avx2 : dense_squares_sse2)(g.data(), 0, n3);
            check_sum += (wide ? dense_move_avx2 : dense_move_sse2)(m.data(), g.data(), 0, n3, 1e-9 / sq);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        return seconds;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int it = 0; it < iterations; it++)
        if (what == SELECTION)
            check_sum += select_all(st, wide ? select_block_avx2 : select_block_sse2);
        else
            (wide ? adjusted_costs_avx2 : adjusted_costs_sse2)(inst, st->tab.mult3t, st->mult1, st->mult2, st->adjcost);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

static int same_state(const relax_state *a, const relax_state *b)
{
    size_t n3 = (size_t)a->n * a->n * a->n;
    return !memcmp(a->mult1, b->mult1, n3 * sizeof(double)) && !memcmp(a->mult2, b->mult2, n3 * sizeof(double)) &&
           !memcmp(a->mult3, b->mult3, n3 * sizeof(double)) && a->run.best_lb == b->run.best_lb &&
           a->run.best_ub == b->run.best_ub && a->run.iter == b->run.iter;
}

/* The least of reps alternating runs of each side. */
struct least {
    double t = 1e300;
    void take(double s) { t = s < t ? s : t; }
};

int main(int argc, char **argv)
{
    int iterations = argc > 1 ? atoi(argv[1]) : 20;
    int reps = argc > 2 ? atoi(argv[2]) : 7;
    if (argc > 3 || iterations < 1 || reps < 1) {
        fprintf(stderr, "usage: relax_bench [ITERATIONS [REPETITIONS]] (both at least 1)\n");
        return 2;
    }
    int has_wide = cpu_allow_wide(1);
    struct figures {
        int n, after;
        double plain, fused, iter_sse2, iter_avx2, sel_sse2, sel_avx2, adj_sse2, adj_avx2, den_sse2, den_avx2;
    };
    std::vector<figures> rows;
    for (int n : {12, 13, 20, 25, 30})
        for (int after : {0, 5000}) {
            int with_plain = n % 2 == 0; /* the first table's dimensions */
            if (!with_plain && !has_wide)
                continue;
            qap_instance inst;
            std::vector<double> lin;
            std::vector<double *> lrows;
            std::vector<int> quad;
            make_instance(n, &inst, lin, lrows, quad);
            relax_state start, plain, fused, other;
            relax_alloc(&inst, 0, &start);
            relax_alloc(&inst, 1, &plain);
            relax_alloc(&inst, 0, &fused);
            relax_alloc(&inst, 0, &other);
            double best_lb, best_ub;
            startup_lower(&inst, start.X, &best_lb, &best_ub);
            double candidate = qap_objective(&inst, start.X);
            if (candidate < best_ub)
                best_ub = candidate;
            relax_start(&start, 0.5, best_lb, best_ub, qap_gap(best_lb, best_ub));
            relax_start(&plain, 0.5, best_lb, best_ub, 0);
            relax_start(&fused, 0.5, best_lb, best_ub, 0);
            relax_start(&other, 0.5, best_lb, best_ub, 0);
            for (int it = 0; it < after; it++)
                relax_iterate(&inst, &start);

            least tp, tf, ts, tw, ss, sw, as, aw, ds, dw;
            /* The two tables in loops of their own, so that the plain and the
               fused form alternate with each other only. */
            for (int r = 0; r < reps; r++) {
                if (with_plain)
                    tp.take(seconds_of(&inst, &plain, &start, iterations, relax_iterate_plain, 1));
                tf.take(seconds_of(&inst, &fused, &start, iterations, relax_iterate, 1));
            }
            for (int r = 0; r < reps && has_wide; r++) {
                ts.take(seconds_of(&inst, &other, &start, iterations, relax_iterate, 0));
                tw.take(seconds_of(&inst, &fused, &start, iterations, relax_iterate, 1));
                ss.take(seconds_of_procedure(&inst, &start, SELECTION, 0, iterations));
                sw.take(seconds_of_procedure(&inst, &start, SELECTION, 1, iterations));
                as.take(seconds_of_procedure(&inst, &start, ADJUSTED, 0, iterations));
                aw.take(seconds_of_procedure(&inst, &start, ADJUSTED, 1, iterations));
                ds.take(seconds_of_procedure(&inst, &start, DENSE, 0, iterations));
                dw.take(seconds_of_procedure(&inst, &start, DENSE, 1, iterations));
            }
            if ((with_plain && !same_state(&plain, &fused)) || (has_wide && !same_state(&fused, &other))) {
                fprintf(stderr, "relax_bench: the forms parted at n = %d\n", n);
                return 1;
            }
            rows.push_back({n, after, tp.t, tf.t, ts.t, tw.t, ss.t, sw.t, as.t, aw.t, ds.t, dw.t});
            relax_free(&start);
            relax_free(&plain);
            relax_free(&fused);
            relax_free(&other);
        }

    printf("plain and fused iteration (fused: %s forms)\n", has_wide ? "AVX2" : "SSE2");
    printf("%4s %8s %10s %14s %14s %8s\n", "n", "after", "iterations", "plain s/iter", "fused s/iter", "ratio");
    for (const figures &f : rows)
        if (f.n % 2 == 0)
            printf("%4d %8d %10d %14.3e %14.3e %8.2f\n", f.n, f.after, iterations, f.plain / iterations,
                   f.fused / iterations, f.plain / f.fused);
    if (!has_wide) {
        printf("\nno AVX2 on this processor: the SSE2 forms only\n");
        return 0;
    }
    printf("\nAVX2 and SSE2 forms of the fused pass (SSE2 time / AVX2 time)\n");
    printf("%4s %8s %10s %10s %10s %10s\n", "n", "after", "iteration", "selection", "adjusted", "dense step");
    for (const figures &f : rows)
        printf("%4d %8d %10.2f %10.2f %10.2f %10.2f\n", f.n, f.after, f.iter_sse2 / f.iter_avx2,
               f.sel_sse2 / f.sel_avx2, f.adj_sse2 / f.adj_avx2, f.den_sse2 / f.den_avx2);
    return check_sum < 0;
}
