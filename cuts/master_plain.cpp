/* master_plain.cpp -- the straightforward steps of the cut-multiplier loop.

   Multiplier m(t,i,k) >= 0 weighs cut t on the pair of facilities i < k.
   For fixed multipliers the Lagrangian bound is the LAP of
       lincost[k][l] + sum m * pool_v(t,i,k,l)   (k as the pair's second)
                     - sum m * pool_u(t,i,k,j)   (i as the pair's first, on j)
   and it is a bound only while each pair's multipliers sum to at most 1;
   pairs beyond that are penalised.  Every step below walks the whole
   pool in t, i, k order; their results define what the fast steps must
   give bit for bit. */
#include "cuts.h"
#include "master_steps.h"
#include "splx_lap.h"

#include <cstdlib>

static void plain_begin(master_work *w)
{
    const qap_instance *inst = w->inst;
    int n = inst->n, n2 = n * n;
    const char *what = "the subgradient loop";
    w->plain.g = (double *)alloc_or_exit((size_t)w->T * n2, sizeof(double), what);
    w->plain.offset = (double *)alloc_or_exit((size_t)n2, sizeof(double), what);
    w->plain.least = (double *)alloc_or_exit((size_t)n2, sizeof(double), what);
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            w->plain.least[i * n + k] = (double)least_pair_cost(inst, i, k);
}

static void plain_end(master_work *w)
{
    free(w->plain.g);
    free(w->plain.offset);
    free(w->plain.least);
}

/* c = lincost, then for each multiplier in t, i, k order: + m * pool_v on
   facility k's row, - m * pool_u on facility i's. */
static void plain_costs(master_work *w)
{
    int n = w->inst->n, n2 = n * n, n3 = n2 * n;
    double **c = w->c;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            c[i][j] = w->inst->lincost[i][j];
    for (int t = 0; t < w->T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                double m = w->cutmult[t * n2 + i * n + k];
                const double *v = w->pool_v + t * n3 + i * n2 + k * n; /* pool_v(t,i,k,l) at v[l] */
                const double *u = w->pool_u + t * n3 + i * n2 + k * n; /* pool_u(t,i,k,j) at u[j] */
                for (int l = 0; l < n; l++)
                    c[k][l] += m * v[l];
                for (int j = 0; j < n; j++)
                    c[i][j] -= m * u[j];
            }
}

static double plain_solve(master_work *w)
{
    int n = w->inst->n;
    return w->shift ? splx_lap_shifted(n, w->c, w->x) : splx_lap(n, w->c, w->x);
}

static double plain_objective(master_work *w)
{
    double sub = solve_slave(w->inst->n, w->inst->quadcost, w->x, w->cut_v, w->cut_u);
    return qap_linear(w->inst, w->x) + sub;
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

static double plain_penalty(master_work *w, int *penalised)
{
    return cut_penalty(w->inst->n, w->T, w->cutmult, w->plain.offset, penalised);
}

/* The bound treats each pair's quadratic cost as at least 0; with negative
   pair costs it is at least the least pair cost instead, whose share
   (1 - s) is added pair by pair.  Without negative pair costs nothing is
   added. */
static double plain_negative_pairs(master_work *w, double bound)
{
    int n = w->inst->n;
    const double *least = w->plain.least;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            if (least[i * n + k] < 0)
                bound += least[i * n + k] * (1 - pair_sum(n, w->T, w->cutmult, i, k));
    return bound;
}

/* Each component: the value of the cut on the pair at x, less the
   penalty offset; then the squares summed in the same order. */
static double plain_subgradient(master_work *w, int penalised)
{
    (void)penalised; /* the offsets are 0 where nothing is penalised */
    int n = w->inst->n, n2 = n * n, n3 = n2 * n, T = w->T;
    int **x = w->x;
    double *g = w->plain.g;
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                const double *v = w->pool_v + t * n3 + i * n2 + k * n; /* pool_v(t,i,k,l) at v[l] */
                const double *u = w->pool_u + t * n3 + i * n2 + k * n; /* pool_u(t,i,k,j) at u[j] */
                double sum = 0;
                for (int l = 0; l < n; l++)
                    sum += v[l] * x[k][l];
                for (int j = 0; j < n; j++)
                    sum -= u[j] * x[i][j];
                sum -= w->plain.offset[i * n + k];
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
static void plain_update(master_work *w, double step)
{
    int n = w->inst->n, n2 = n * n;
    for (int t = 0; t < w->T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                double *m = &w->cutmult[t * n2 + i * n + k];
                *m = *m + w->plain.g[t * n2 + i * n + k] * step;
                if (*m < 0)
                    *m = 0;
            }
}

const master_steps plain_steps = {plain_begin,          plain_end,         plain_costs,
                                  plain_solve,          plain_objective,   plain_penalty,
                                  plain_negative_pairs, plain_subgradient, plain_update};
