/* relax.cpp -- the Lagrangian bound and the plain subgradient iteration
   of qaprelax, and the run state.

   The plain form follows the method literally: every pair variable is
   written out, the subgradients are summed from them, the objective runs
   over all n^4 terms.  It is the reference that the fused form
   (relax_fused.cpp) must reproduce bit for bit. */
#include "relax.h"
#include "relax_steps.h"
#include "relax_wide.h"
#include "splx_lap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

/* Pre:  the multipliers of n^3 entries, adjcost and X of n x n.
   Post: adjcost[i][j] = lincost[i][j] - sum over l != j of mult3(i,j,l)
         - sum over h < i of mult1(h,i,j) - sum over k > i of mult2(i,k,j),
         subtracted in that order, then solved by splx_lap_shifted, whose
         value is returned. */
static double linear_part(const qap_instance *inst, const double *mult1, const double *mult2, const double *mult3,
                          double **adjcost, int **X)
{
    int n = inst->n, n2 = inst->n2;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double a = inst->lincost[i][j];
            // The entry at l = j belongs to no constraint, since two facilities cannot share a
            // location, so it is left out of the sum.
            for (int l = 0; l < n; l++)
                if (l != j)
                    a -= mult3[i * n2 + j * n + l];
            adjcost[i][j] = a;
        }
    subtract_pair_families(inst, mult1, mult2, adjcost);
    return splx_lap_shifted(n, adjcost, X);
}

// With the multipliers fixed, each pair variable can be chosen alone: a selected one adds its
// adjusted cost c to the bound, an unselected one adds 0. Taking the costs that are not above the
// limit therefore gives the least sum, up to the small tolerance.
double lagrangian_bound(const qap_instance *inst, const double *mult1, const double *mult2, const double *mult3,
                        double **adjcost, int **X, double *yvar)
{
    int n = inst->n, n2 = inst->n2, n3 = inst->n3;
    double v = linear_part(inst, mult1, mult2, mult3, adjcost, X);
    double ysum = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++) {
                    // yvar at l = j is not written here. It keeps the zero from relax_start, and
                    // relax_iterate_plain relies on that when it sums over all j or all l.
                    if (l == j)
                        continue;
                    // mult3 enters twice, once seen from i and once from k. For n = 3 and
                    // (i,j,k,l) = (0,1,2,0) the entries are mult1[6], mult2[7], mult3[3] and
                    // mult3[19]. The order of the additions decides the rounding, so keep it.
                    double c = (double)pair_cost(inst, i, j, k, l) + mult1[i * n2 + k * n + l] +
                               mult2[i * n2 + k * n + j] + mult3[i * n2 + j * n + l] + mult3[k * n2 + l * n + j];
                    /* Written as "not above", so that a NaN cost (diverged
                       multipliers) is selected, as the plain rule says. */
                    if (c > select_limit) {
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
         Returns RELAX_DIVERGED the first time a multiplier is not finite. */
static int move_multipliers(const qap_instance *inst, relax_state *st, double sq1, double sq2, double sq3)
{
    int n = inst->n, n2 = inst->n2;
    // The three families share this gap but divide by their own sum of squares. With best_ub 110,
    // lb 100, lambda 2 and sq1 4, step1 is 5, and a subgradient of -1 lowers its multiplier by 5.
    double diff = st->best_ub - st->lb;
    int finite = 1;
    if (sq1 != 0) {
        double step1 = diff * st->lambda / sq1;
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                for (int l = 0; l < n; l++) {
                    // m receives the value after the addition, so the finiteness test sees the
                    // moved multiplier. There is no early exit: the remaining entries still move
                    // after one has overflowed.
                    double m = st->mult1[i * n2 + k * n + l] += st->subgrad1[i * n2 + k * n + l] * step1;
                    finite &= std::isfinite(m);
                }
    }
    if (sq2 != 0) {
        double step2 = diff * st->lambda / sq2;
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                for (int j = 0; j < n; j++) {
                    double m = st->mult2[i * n2 + k * n + j] += st->subgrad2[i * n2 + k * n + j] * step2;
                    finite &= std::isfinite(m);
                }
    }
    if (sq3 != 0) {
        double step3 = diff * st->lambda / sq3;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++)
                    if (l != j) {
                        double m = st->mult3[i * n2 + j * n + l] += st->subgrad3[i * n2 + j * n + l] * step3;
                        finite &= std::isfinite(m);
                    }
    }
    // nonfinite is a latch: the flag goes out once per run, and later iterations return 0 even
    // though the multipliers stay non-finite. relax_start clears it.
    if (finite || st->nonfinite)
        return 0;
    st->nonfinite = 1;
    return RELAX_DIVERGED;
}

int relax_iterate_plain(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = inst->n2, n3 = inst->n3;
    // An alias of the array that lagrangian_bound fills below; the sums read it only after that
    // call.
    const double *y = st->yvar;
    int **X = st->X;
    double lb = lagrangian_bound(inst, st->mult1, st->mult2, st->mult3, st->adjcost, X, st->yvar);
    int improved = lower_test(st, lb);

    // Every subgradient is a sum of zeros and ones minus an entry of the integer matrix X. These
    // are small whole numbers, exact in double, so the order of summing does not change them.
    double sq1 = 0.0, sq2 = 0.0, sq3 = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++) {
                double s = 0.0;
                for (int j = 0; j < n; j++)
                    s += y[i * n3 + j * n2 + k * n + l];
                // Positive when more pair variables are selected than the assignment allows. Two
                // selected with X[k][l] = 1 give 1, so with best_ub above lb the multiplier rises
                // and makes those pairs dearer; none selected gives -1 and makes them cheaper.
                st->subgrad1[i * n2 + k * n + l] = s - X[k][l];
            }
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++)
                sq1 += st->subgrad1[i * n2 + k * n + l] * st->subgrad1[i * n2 + k * n + l];

    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++) {
                double s = 0.0;
                for (int l = 0; l < n; l++)
                    s += y[i * n3 + j * n2 + k * n + l];
                // The same entry layout as family 1, but the last index is now j, the location of
                // the earlier facility i, and the sum runs over l.
                st->subgrad2[i * n2 + k * n + j] = s - X[i][j];
            }
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++)
                sq2 += st->subgrad2[i * n2 + k * n + j] * st->subgrad2[i * n2 + k * n + j];

    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++) {
                if (l == j)
                    continue;
                double s = 0.0;
                for (int k = i + 1; k < n; k++)
                    s += y[i * n3 + j * n2 + k * n + l];
                // y is stored only with the smaller facility first, so for k < i the roles swap.
                // With n = 3 and (i,j,l) = (1,0,2), s reads y[35] for k = 2 and t reads y[21] for
                // k = 0.
                double t = 0.0;
                for (int k = 0; k < i; k++)
                    t += y[k * n3 + l * n2 + i * n + j];
                st->subgrad3[i * n2 + j * n + l] = s + t - X[i][j];
            }
    // The entries at l = j were skipped above and still hold the zeros of relax_start, so
    // including them adds nothing to the sum.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++)
                sq3 += st->subgrad3[i * n2 + j * n + l] * st->subgrad3[i * n2 + j * n + l];

    // The multipliers move before this iteration's objective reaches finish_iteration, so the
    // steps do not yet see an upper bound that X may bring.
    int events = move_multipliers(inst, st, sq1, sq2, sq3);
    return events | finish_iteration(st, qap_objective(inst, X), improved);
}

int relax_alloc(const qap_instance *inst, int with_plain, relax_state *st)
{
    // Clearing first makes every pointer null and every counter 0, so relax_free can run after a
    // partial failure and the used lists start empty.
    memset(st, 0, sizeof *st);
    int n = inst->n, n2 = inst->n2;
    size_t n3 = (size_t)inst->n3;
    size_t pairs = (size_t)n * (size_t)(n - 1) / 2;
    st->n = n;
    double **doubles[] = {&st->mult1, &st->mult2, &st->mult3, &st->mult3t, &st->subgrad1, &st->subgrad2,
                          &st->subgrad3};
    int ok = 1;
    // Without an early exit, a failed allocation only clears ok; the others are still tried and
    // all are released together below.
    for (double **a : doubles)
        ok &= (*a = (double *)calloc(n3, sizeof(double))) != nullptr;
    int **ints[] = {&st->count1, &st->count2, &st->count3, &st->touched1, &st->touched2,
                    &st->touched3, &st->used1,  &st->used2,  &st->used3,  &st->transpose3};
    for (int **a : ints)
        ok &= (*a = (int *)calloc(n3, sizeof(int))) != nullptr;
    // One block of n2 costs per pair i < k: n = 4 gives 6 blocks of 16. The extra element keeps
    // the request above zero for n = 1, where calloc could return null and look like a failure.
    st->paircost = (double *)calloc(pairs * (size_t)n2 + 1, sizeof(double));
    st->pairblock = (double **)calloc((size_t)n2, sizeof(double *));
    st->assigned1 = (int *)calloc((size_t)n2, sizeof(int));
    st->assigned2 = (int *)calloc((size_t)n2, sizeof(int));
    st->assigned3 = (int *)calloc((size_t)n2, sizeof(int));
    st->perm = (int *)calloc((size_t)n, sizeof(int));
    st->ranges = (int *)calloc(2 * (size_t)n, sizeof(int));
    st->diag3 = (double *)calloc((size_t)n2, sizeof(double));
    st->hitpos = (int *)calloc((size_t)n * (n + 4), sizeof(int));
    st->hitcost = (double *)calloc((size_t)n * (n + 4), sizeof(double));
    st->hitcount = (int *)calloc((size_t)n, sizeof(int));
    st->hitrows = (int *)calloc((size_t)n, sizeof(int));
    st->wide = relax_wide_available();
    st->adjcost = (double **)calloc((size_t)n, sizeof(double *));
    st->X = (int **)calloc((size_t)n, sizeof(int *));
    if (with_plain)
        st->yvar = (double *)calloc((size_t)inst->n4, sizeof(double));
    ok &= st->paircost && st->pairblock && st->assigned1 && st->assigned2 && st->assigned3 && st->perm &&
          st->ranges && st->diag3 && st->hitpos && st->hitcost && st->hitcount && st->hitrows && st->adjcost &&
          st->X && (!with_plain || st->yvar);
    // Stops at the first failed row. Rows not reached stay null from calloc, which free accepts.
    for (int i = 0; ok && i < n; i++) {
        st->adjcost[i] = (double *)calloc((size_t)n, sizeof(double));
        st->X[i] = (int *)calloc((size_t)n, sizeof(int));
        ok = st->adjcost[i] && st->X[i];
    }
    if (!ok) {
        relax_free(st);
        return -1;
    }

    /* The entries each family uses: pairs i < k for families 1 and 2,
       locations j != l for family 3. */
    for (int i = 0; i < n; i++)
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++) {
                if (a > i) {
                    // The loops run in index order, so each list is ascending. For n = 3, families
                    // 1 and 2 get 9 entries each and family 3 gets 18.
                    st->used1[st->nused1++] = i * n2 + a * n + b;
                    st->used2[st->nused2++] = i * n2 + a * n + b;
                }
                if (b != a)
                    st->used3[st->nused3++] = i * n2 + a * n + b;
                // Swaps the two locations within facility i: for n = 3, entry (0,1,2) at 5 maps to
                // 7.
                st->transpose3[i * n2 + a * n + b] = i * n2 + b * n + a;
            }

    /* Pair costs once, as doubles, block by block in the pass's order. */
    double *block = st->paircost;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            st->pairblock[i * n + k] = block;
            // Adding finite multipliers to infinity leaves it infinite, so a diagonal entry cannot
            // fall to the selection limit.
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++)
                    block[j * n + l] = l == j ? INFINITY : (double)pair_cost(inst, i, j, k, l);
            // Moves on only for pairs i < k, so the blocks lie without gaps: for n = 4, pair (1,2)
            // is the fourth block, at offset 48.
            block += n2;
        }
    return 0;
}

void relax_free(relax_state *st)
{
    // The rows go before the tables that point to them. st->n was set before the first allocation,
    // so this also works on a state that relax_alloc left half built.
    for (int i = 0; i < st->n; i++) {
        if (st->adjcost)
            free(st->adjcost[i]);
        if (st->X)
            free(st->X[i]);
    }
    void *all[] = {st->adjcost, st->X, st->mult1, st->mult2, st->mult3, st->mult3t, st->subgrad1, st->subgrad2,
                   st->subgrad3, st->count1, st->count2, st->count3, st->touched1, st->touched2, st->touched3,
                   st->used1, st->used2, st->used3, st->transpose3, st->paircost, st->pairblock, st->assigned1,
                   st->assigned2, st->assigned3, st->perm, st->ranges, st->diag3, st->hitpos, st->hitcost, st->hitcount,
                   st->hitrows, st->yvar};
    for (void *a : all)
        free(a);
    // Leaves n at 0 and the pointers null, so a second call does nothing.
    memset(st, 0, sizeof *st);
}

void relax_start(relax_state *st, double lambda, double best_lb, double best_ub, double gap)
{
    int n = st->n;
    // Widened before multiplying, so the product is not formed in int.
    size_t n3 = (size_t)n * n * n;
    double *zeroed[] = {st->mult1, st->mult2, st->mult3, st->mult3t, st->subgrad1, st->subgrad2, st->subgrad3};
    for (double *a : zeroed)
        for (size_t t = 0; t < n3; t++)
            a[t] = 0.0;
    // Needed for more than tidiness: entries with i >= k or j = l are not rewritten by
    // lagrangian_bound and must read as 0 in the sums.
    if (st->yvar)
        for (size_t t = 0; t < n3 * (size_t)n; t++)
            st->yvar[t] = 0.0;
    int *counts[] = {st->count1, st->count2, st->count3};
    for (int *a : counts)
        memset(a, 0, n3 * sizeof(int));
    // A zero length empties a touched list; its old entries can stay, as the counts they pointed
    // to are cleared above.
    st->ntouched1 = st->ntouched2 = st->ntouched3 = 0;
    st->countsq1 = st->countsq2 = st->countsq3 = 0;
    st->nselected = 0;
    st->dense = 0;
    // Integer division: n = 10 gives 125.
    st->dense_from = (int)(n3 / 8);
    st->lambda = lambda;
    st->lb = 0.0;
    st->best_lb = best_lb;
    st->best_ub = best_ub;
    st->gap = gap;
    st->iter = 0;
    st->stall = 0;
    st->nonfinite = 0;
}

void relax_transpose(relax_state *st)
{
    int n = st->n, n2 = n * n;
    // The diagonal l = j is copied as well, so a caller that writes mult3 itself must keep +0
    // there for mult3t to have it too.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++)
                st->mult3t[i * n2 + l * n + j] = st->mult3[i * n2 + j * n + l];
}
