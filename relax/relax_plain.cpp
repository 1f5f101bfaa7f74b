/* relax_plain.cpp -- the Lagrangian bound and the plain subgradient
   iteration of qaprelax.

   The plain form follows the method literally: every pair variable is
   written out, the subgradients are summed from them, the objective runs
   over all n^4 terms.  It is the reference that the fused form
   (relax_fused.cpp) must reproduce bit for bit. */
#include "relax.h"
#include "relax_steps.h"
#include "splx_lap.h"

#include <cmath>

/* Pre:  the multipliers of n^3 entries, adjcost and X of n x n.
   Post: adjcost[i][j] = lincost[i][j] - sum over l != j of mult3(i,j,l)
         - sum over h < i of mult1(h,i,j) - sum over k > i of mult2(i,k,j),
         subtracted in that order, then solved by splx_lap_shifted, whose
         value is returned. */
static double adjusted_lap(const qap_instance *inst, const double *mult1, const double *mult2, const double *mult3,
                           double **adjcost, int **X)
{
    int n = inst->n, n2 = inst->n2;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double a = inst->lincost[i][j];
            for (int l = 0; l < n; l++)
                if (l != j)
                    a -= mult3[i * n2 + j * n + l];
            adjcost[i][j] = a;
        }
    subtract_pair_families(inst, mult1, mult2, adjcost);
    return splx_lap_shifted(n, adjcost, X);
}

double lagrangian_bound(const qap_instance *inst, const double *mult1, const double *mult2, const double *mult3,
                        double **adjcost, int **X, double *yvar)
{
    const double limit = qaprelax_settings.select_limit;
    int n = inst->n, n2 = inst->n2, n3 = inst->n3;
    double v = adjusted_lap(inst, mult1, mult2, mult3, adjcost, X);
    double ysum = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++) {
                    if (l == j)
                        continue;
                    double c = (double)pair_cost(inst, i, j, k, l) + mult1[i * n2 + k * n + l] +
                               mult2[i * n2 + k * n + j] + mult3[i * n2 + j * n + l] + mult3[k * n2 + l * n + j];
                    /* Written as "not above", so that a NaN cost (diverged
                       multipliers) is selected, as the plain rule says. */
                    if (c > limit) {
                        yvar[i * n3 + j * n2 + k * n + l] = 0.0;
                    } else {
                        yvar[i * n3 + j * n2 + k * n + l] = 1.0;
                        ysum += c;
                    }
                }
    return v + ysum;
}

/* Pre:  the subgradients of this iteration and their sums of squares.
   Post: each family moved by subgrad * step, step = (best_ub - lb) *
         lambda / sqnorm; a family with sqnorm 0 stays as it is (its
         subgradient is zero, and the formula would divide 0 by 0).
         Returns whether every moved multiplier is finite. */
static int move_multipliers(const qap_instance *inst, relax_state *st, double sq1, double sq2, double sq3)
{
    int n = inst->n, n2 = inst->n2;
    const relax_plain_arrays *pl = &st->plain;
    double diff = st->run.best_ub - st->run.lb;
    int finite = 1;
    if (sq1 != 0) {
        double step1 = diff * st->run.lambda / sq1;
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                for (int l = 0; l < n; l++) {
                    double m = st->mult1[i * n2 + k * n + l] += pl->subgrad1[i * n2 + k * n + l] * step1;
                    finite &= std::isfinite(m);
                }
    }
    if (sq2 != 0) {
        double step2 = diff * st->run.lambda / sq2;
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                for (int j = 0; j < n; j++) {
                    double m = st->mult2[i * n2 + k * n + j] += pl->subgrad2[i * n2 + k * n + j] * step2;
                    finite &= std::isfinite(m);
                }
    }
    if (sq3 != 0) {
        double step3 = diff * st->run.lambda / sq3;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++)
                    if (l != j) {
                        double m = st->mult3[i * n2 + j * n + l] += pl->subgrad3[i * n2 + j * n + l] * step3;
                        finite &= std::isfinite(m);
                    }
    }
    return finite;
}

int relax_iterate_plain(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = inst->n2, n3 = inst->n3;
    relax_plain_arrays *pl = &st->plain;
    const double *y = pl->yvar;
    double *g1 = pl->subgrad1, *g2 = pl->subgrad2, *g3 = pl->subgrad3;
    int **X = st->X;
    double lb = lagrangian_bound(inst, st->mult1, st->mult2, st->mult3, st->adjcost, X, pl->yvar);
    int improved = lower_test(&st->run, lb);

    double sq1 = 0.0, sq2 = 0.0, sq3 = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++) {
                double s = 0.0;
                for (int j = 0; j < n; j++)
                    s += y[i * n3 + j * n2 + k * n + l];
                g1[i * n2 + k * n + l] = s - X[k][l];
            }
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++)
                sq1 += g1[i * n2 + k * n + l] * g1[i * n2 + k * n + l];

    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++) {
                double s = 0.0;
                for (int l = 0; l < n; l++)
                    s += y[i * n3 + j * n2 + k * n + l];
                g2[i * n2 + k * n + j] = s - X[i][j];
            }
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++)
                sq2 += g2[i * n2 + k * n + j] * g2[i * n2 + k * n + j];

    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++) {
                if (l == j)
                    continue;
                double s = 0.0;
                for (int k = i + 1; k < n; k++)
                    s += y[i * n3 + j * n2 + k * n + l];
                double t = 0.0;
                for (int k = 0; k < i; k++)
                    t += y[k * n3 + l * n2 + i * n + j];
                g3[i * n2 + j * n + l] = s + t - X[i][j];
            }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++)
                sq3 += g3[i * n2 + j * n + l] * g3[i * n2 + j * n + l];

    int events = divergence_event(&st->run, move_multipliers(inst, st, sq1, sq2, sq3));
    return events | finish_iteration(&st->run, qap_objective(inst, X), improved);
}
