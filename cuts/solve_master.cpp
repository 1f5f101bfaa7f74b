/* solve_master.cpp -- the projected subgradient loop over the multipliers
   of a pool of cuts, one loop for both cut programs.

   Multiplier m(t,i,k) >= 0 weighs cut t on the pair of facilities i < k.
   For fixed multipliers the Lagrangian bound is the LAP of
       lincost[k][l] + sum m * pool_v(t,i,k,l)   (k as the pair's second)
                     - sum m * pool_u(t,i,k,j)   (i as the pair's first, on j)
   and it is a bound only while each pair's multipliers sum to at most 1;
   pairs beyond that are penalised, and such an iteration never counts as
   an improvement.

   The steps below are the straightforward ones; master_fast.cpp has the
   same steps in O(T n^2) per iteration (plus the non-zero multipliers'
   rows), with the same results bit for bit. */
#include "cuts.h"
#include "master_fast.h"
#include "splx_lap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

/* The two programs' columns of one table.
                 lambda0 stall decay lambda_stop norm_stop shift upper_bound line decay_notice */
const master_settings qapcuts_master = {0.1, 300, 0.1, 1e-5, 1e-12, 0, 1, LINE_LAMBDA, 0};
const master_settings qaponecut_master = {0.01, 1000, 0.1, 1e-15, 1e-12, 1, 0, LINE_NORM, 1};

/* Report lines, one function each.  Each iteration line reaches the
   reader at once, also through a pipe or into a file: runs are long. */
static void print_line_gap(void)
{
    printf("\n");
}

static void print_lambda_line(int iter, double bound, double lambda)
{
    printf("  Iteracao: %d --- Lowerbound: %10.5f --- Lambda: %15.10f \n", iter, bound, lambda);
    fflush(stdout);
}

static void print_norm_line(int iter, double best_lb, double norm)
{
    printf("  Iteracao: %d --- Lowerbound: %10.5f --- NormaSG: %10.5f \n", iter, best_lb, norm);
    fflush(stdout);
}

static void print_decay_notice(int iter, double lambda)
{
    std::cout << "diminuindo passo : " << iter << " " << lambda << "\n";
    fflush(stdout); /* the stream writes through standard output's buffer */
}

/* Lagrangian costs c (n rows of n) for the multipliers cutmult. */
static void build_costs(int n, double **lincost, int T, const double *pool_u, const double *pool_v,
                        const double *cutmult, double **c)
{
    int n2 = n * n, n3 = n2 * n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            c[i][j] = lincost[i][j];
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                double m = cutmult[t * n2 + i * n + k];
                const double *v = pool_v + t * n3 + i * n2 + k * n; /* pool_v(t,i,k,l) at v[l] */
                const double *u = pool_u + t * n3 + i * n2 + k * n; /* pool_u(t,i,k,j) at u[j] */
                for (int l = 0; l < n; l++)
                    c[k][l] += m * v[l];
                for (int j = 0; j < n; j++)
                    c[i][j] -= m * u[j];
            }
}

/* Sum over the cuts of the multipliers of pair (i, k), from 0. */
static double pair_sum(int n, int T, const double *cutmult, int i, int k)
{
    int n2 = n * n;
    double s = 0;
    for (int t = 0; t < T; t++)
        s += cutmult[t * n2 + i * n + k];
    return s;
}

double cut_penalty(int n, int T, const double *cutmult, double *offset, int *penalised)
{
    double penalty = 0;
    *penalised = 0;
    for (int p = 0; p < n * n; p++)
        offset[p] = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            double s = pair_sum(n, T, cutmult, i, k);
            if (1 - s > -1e-12)
                continue;
            penalty = penalty - 1e6;
            offset[i * n + k] = 1e6 / (1 - s);
            (*penalised)++;
        }
    return penalty;
}

/* The bound treats each pair's quadratic cost as at least 0; with negative
   pair costs it is at least least[i*n + k] instead, whose share (1 - s)
   is added pair by pair.  Without negative pair costs nothing is added. */
static double add_negative_pairs(int n, int T, const double *cutmult, const double *least, double bound)
{
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            if (least[i * n + k] < 0)
                bound += least[i * n + k] * (1 - pair_sum(n, T, cutmult, i, k));
    return bound;
}

/* Subgradient g (T blocks of n^2, pair i < k at t*n2 + i*n + k): the value
   of each cut on each pair at the assignment x, less the penalty offset.
   Returns its squared norm. */
static double subgradient(int n, int T, const double *pool_u, const double *pool_v, int **x, const double *offset,
                          double *g)
{
    int n2 = n * n, n3 = n2 * n;
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                const double *v = pool_v + t * n3 + i * n2 + k * n; /* pool_v(t,i,k,l) at v[l] */
                const double *u = pool_u + t * n3 + i * n2 + k * n; /* pool_u(t,i,k,j) at u[j] */
                double sum = 0;
                for (int l = 0; l < n; l++)
                    sum += v[l] * x[k][l];
                for (int j = 0; j < n; j++)
                    sum -= u[j] * x[i][j];
                sum -= offset[i * n + k];
                g[t * n2 + i * n + k] = sum;
            }
    double squared = 0;
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                squared += g[t * n2 + i * n + k] * g[t * n2 + i * n + k];
    return squared;
}

/* cutmult += g * step, none below 0. */
static void update(int n, int T, const double *g, double step, double *cutmult)
{
    int n2 = n * n;
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                double *m = &cutmult[t * n2 + i * n + k];
                *m = *m + g[t * n2 + i * n + k] * step;
                if (*m < 0)
                    *m = 0;
            }
}

/* The upper-bound candidate of the assignment x: its linear part, summed
   over i, then j, plus its quadratic part. */
static double objective_plain(const qap_instance *inst, int **x, double *cut_v, double *cut_u)
{
    int n = inst->n;
    double sub = solve_slave(n, inst->quadcost, x, cut_v, cut_u);
    return qap_linear(inst, x) + sub;
}

/* The same from the locations (qap_linear_perm is qap_linear bit for bit,
   and slave_value is solve_slave's result). */
static double objective_fast(const qap_instance *inst, const int *loc)
{
    double sub = slave_value(inst->n, inst->quadcost, loc);
    return qap_linear_perm(inst, loc) + sub;
}

/* Pre/Post: as solve_master; fast picks the steps of master_fast.cpp. */
static int master_loop(const qap_instance *inst, int T, const double *pool_u, const double *pool_v,
                       double *cutmult, double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v,
                       double *cut_u, const master_settings *set, run_limits *lim, int fast)
{
    int n = inst->n, n2 = n * n;
    double **c = (double **)alloc_or_exit((size_t)n, sizeof(double *), "the subgradient loop");
    for (int i = 0; i < n; i++)
        c[i] = (double *)alloc_or_exit((size_t)n, sizeof(double), "the subgradient loop");
    double *g = NULL, *offset = NULL, *least = NULL;
    fast_loop f;
    if (fast)
        fast_begin(&f, inst, T, pool_u, pool_v, cutmult);
    else {
        g = (double *)alloc_or_exit((size_t)T * n2, sizeof(double), "the subgradient loop");
        offset = (double *)alloc_or_exit((size_t)n2, sizeof(double), "the subgradient loop");
        least = (double *)alloc_or_exit((size_t)n2, sizeof(double), "the subgradient loop"); /* pair i < k at i*n + k */
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                least[i * n + k] = (double)least_pair_cost(inst, i, k);
    }

    double lambda = set->lambda0;
    int iter = 0, stall = 0, limit = LIMIT_NONE;
    double norm = 1.0;
    while (norm > set->norm_stop) {
        if (fast)
            fast_costs(&f, c);
        else
            build_costs(n, inst->lincost, T, pool_u, pool_v, cutmult, c);
        double lapval = set->shift ? splx_lap_shifted(n, c, x) : splx_lap(n, c, x);
        if (fast)
            locate_assignment(n, x, f.loc);

        if (set->upper_bound) {
            double candidate = fast ? objective_fast(inst, f.loc) : objective_plain(inst, x, cut_v, cut_u);
            print_line_gap();
            if (*best_ub > candidate)
                *best_ub = candidate;
        }

        int penalised;
        double bound = lapval + (fast ? fast_penalty(&f, &penalised) : cut_penalty(n, T, cutmult, offset, &penalised));
        if (!penalised)
            bound = fast ? fast_negative_pairs(&f, bound) : add_negative_pairs(n, T, cutmult, least, bound);

        int improving = !penalised && bound > *best_lb;
        if (improving) {
            *best_lb = bound;
            stall = 0;
            if (set->upper_bound)
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++)
                        best_x[i][j] = x[i][j];
        } else
            stall++;

        double squared = fast ? fast_subgradient(&f, penalised) : subgradient(n, T, pool_u, pool_v, x, offset, g);
        norm = sqrt(squared);
        /* All components 0: the step is undefined and there is nowhere to
           move; the norm test ends the loop. */
        if (squared != 0) {
            double step = (*best_ub - bound) * lambda / squared;
            if (fast)
                fast_update(&f, step, c);
            else
                update(n, T, g, step, cutmult);
        }
        iter++;

        if (set->line == LINE_LAMBDA)
            print_lambda_line(iter, bound, lambda);
        else if (improving)
            print_norm_line(iter, *best_lb, norm);

        if (stall == set->stall_limit) {
            lambda = lambda * set->decay;
            if (set->decay_notice) {
                print_decay_notice(iter, lambda);
                print_norm_line(iter, *best_lb, norm);
            }
            stall = 0;
        }
        int reached = lim ? limits_step(lim) : LIMIT_NONE;
        if (lambda < set->lambda_stop)
            break;
        /* A run limit ends the loop only where another iteration would
           follow. */
        if (reached != LIMIT_NONE && norm > set->norm_stop) {
            limit = reached;
            break;
        }
    }

    if (fast)
        fast_end(&f, cutmult);
    for (int i = 0; i < n; i++)
        free(c[i]);
    free(c);
    free(g);
    free(offset);
    free(least);
    return limit;
}

int solve_master(const qap_instance *inst, int T, const double *pool_u, const double *pool_v, double *cutmult,
                 double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v, double *cut_u,
                 const master_settings *set, run_limits *lim)
{
    return master_loop(inst, T, pool_u, pool_v, cutmult, best_lb, best_ub, x, best_x, cut_v, cut_u, set, lim, 1);
}

int solve_master_plain(const qap_instance *inst, int T, const double *pool_u, const double *pool_v, double *cutmult,
                       double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v, double *cut_u,
                       const master_settings *set, run_limits *lim)
{
    return master_loop(inst, T, pool_u, pool_v, cutmult, best_lb, best_ub, x, best_x, cut_v, cut_u, set, lim, 0);
}
