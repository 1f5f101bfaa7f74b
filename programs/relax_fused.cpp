/* relax_fused.cpp -- the fused subgradient iteration of qaprelax.

   It gives bit for bit the results of the plain form (relax.cpp) at a
   fraction of the cost:
   - one pass over the pair variables selects them, adds their costs and
     counts them for the three subgradients at once, reading the pair costs
     from a table laid out in the pass's order;
   - the subgradients and the moves touch only the entries that can be
     non-zero: those of selected pair variables and of the assignment;
   - the objective of the assignment is formed in O(n^2).
   Every floating-point sum keeps the plain order (the adjusted costs, the
   sum of the selected costs in the order i, k, j, l, the objective).  Only
   integer work is reordered: counts, and the sums of their squares, are
   exact in any order. */
#include "relax.h"
#include "relax_steps.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* One more selected pair variable in entry t of a family's counts; the
   first one lists the entry. */
static inline void bump(int *count, int *touched, int *ntouched, int t)
{
    if (count[t]++ == 0)
        touched[(*ntouched)++] = t;
}

/* Pair variable (i,j,k,l) is selected with adjusted cost c. */
static inline void take(relax_state *st, int i, int j, int k, int l, double c, double *ysum)
{
    int n = st->n, n2 = n * n;
    *ysum += c;
    bump(st->count1, st->touched1, &st->ntouched1, i * n2 + k * n + l);
    bump(st->count2, st->touched2, &st->ntouched2, i * n2 + k * n + j);
    bump(st->count3, st->touched3, &st->ntouched3, i * n2 + j * n + l);
    bump(st->count3, st->touched3, &st->ntouched3, k * n2 + l * n + j);
}

/* The selected ones among `count` costs c[e] at locations l + e (bit e of
   hits), in ascending order; the diagonal l + e = j never is.  Out of line,
   so that the loop that finds hits keeps its registers. */
static __attribute__((noinline)) void take_hits(relax_state *st, int i, int j, int k, int l, int hits,
                                                const double *c, int count, double *ysum)
{
    for (int e = 0; e < count; e++)
        if ((hits >> e & 1) && l + e != j)
            take(st, i, j, k, l + e, c[e], ysum);
}

/* All rows of pair (i,k): for each location j of i and l of k the
   adjusted cost p(i,j,k,l) + mult1(i,k,l) + mult2(i,k,j) + mult3(i,j,l) +
   mult3(k,l,j), added in that order, and the selected ones taken in the
   order j, l.
   Pre: the pair block holds +infinity at j = l, so that the diagonal is not
   selected while the multipliers are finite; it is skipped in any case. */
static void select_pair(relax_state *st, int i, int k, double *ysum)
{
    int n = st->n, n2 = n * n, j = 0;
    const double *block = st->pairblock[i * n + k]; /* p(i,j,k,l) at j*n + l */
    const double *m1 = st->mult1 + i * n2 + k * n;  /* mult1(i,k,l) by l */
    const double *m2 = st->mult2 + i * n2 + k * n;  /* mult2(i,k,j) by j */
    const double *m3i = st->mult3 + i * n2;         /* mult3(i,j,l) at j*n + l */
    const double *m3k = st->mult3t + k * n2;        /* mult3(k,l,j) at j*n + l */
#if defined(__SSE2__)
    /* Two rows j, j + 1 at a time, two entries of each per packed
       addition.  Packed additions are the same IEEE operations in the same
       order as the scalar expression below, so the costs have the same
       bits.  Selections are rare in a run under way, so most groups of four
       costs take one test; the hits are then taken in the scalar order,
       those of row j + 1 held back until row j is done. */
    const __m128d limit = _mm_set1_pd(select_limit);
    for (; j + 2 <= n; j += 2) {
        const double *p0 = block + j * n, *p1 = p0 + n;
        const double *a0 = m3i + j * n, *a1 = a0 + n;
        const double *b0 = m3k + j * n, *b1 = b0 + n;
        const __m128d m20 = _mm_set1_pd(m2[j]), m21 = _mm_set1_pd(m2[j + 1]);
        int l = 0, ndefer = 0;
        for (; l + 2 <= n; l += 2) {
            __m128d w = _mm_loadu_pd(m1 + l);
            __m128d c0 = _mm_add_pd(_mm_loadu_pd(p0 + l), w);
            __m128d c1 = _mm_add_pd(_mm_loadu_pd(p1 + l), w);
            c0 = _mm_add_pd(c0, m20);
            c1 = _mm_add_pd(c1, m21);
            c0 = _mm_add_pd(c0, _mm_loadu_pd(a0 + l));
            c1 = _mm_add_pd(c1, _mm_loadu_pd(a1 + l));
            c0 = _mm_add_pd(c0, _mm_loadu_pd(b0 + l));
            c1 = _mm_add_pd(c1, _mm_loadu_pd(b1 + l));
            /* "not above" holds for NaN too, as in the scalar test */
            int hits = _mm_movemask_pd(_mm_cmpngt_pd(c0, limit)) | _mm_movemask_pd(_mm_cmpngt_pd(c1, limit)) << 2;
            if (hits) {
                double c[4];
                _mm_storeu_pd(c, c0);
                _mm_storeu_pd(c + 2, c1);
                if (hits & 3)
                    take_hits(st, i, j, k, l, hits & 3, c, 2, ysum);
                /* Row j + 1 is taken after the whole of row j. */
                for (int e = 0; e < 2; e++)
                    if ((hits >> (2 + e) & 1) && l + e != j + 1) {
                        st->deferpos[ndefer] = l + e;
                        st->defercost[ndefer++] = c[2 + e];
                    }
            }
        }
        if (l < n) {
            double c = p0[l] + m1[l] + m2[j] + a0[l] + b0[l];
            if (l != j && !(c > select_limit))
                take(st, i, j, k, l, c, ysum);
        }
        for (int d = 0; d < ndefer; d++)
            take(st, i, j + 1, k, st->deferpos[d], st->defercost[d], ysum);
        if (l < n) {
            double c = p1[l] + m1[l] + m2[j + 1] + a1[l] + b1[l];
            if (l != j + 1 && !(c > select_limit))
                take(st, i, j + 1, k, l, c, ysum);
        }
    }
#endif
    for (; j < n; j++) {
        const double *p = block + j * n, *a = m3i + j * n, *b = m3k + j * n;
        for (int l = 0; l < n; l++) {
            if (l == j)
                continue;
            double c = p[l] + m1[l] + m2[j] + a[l] + b[l];
            if (!(c > select_limit))
                take(st, i, j, k, l, c, ysum);
        }
    }
}

/* Clears the counts left by the last pass and iteration: every non-zero
   entry is listed as touched or as moved. */
static void clear_counts(relax_state *st)
{
    int *counts[] = {st->count1, st->count2, st->count3};
    int *touched[] = {st->touched1, st->touched2, st->touched3};
    int *moved[] = {st->moved1, st->moved2, st->moved3};
    int ntouched[] = {st->ntouched1, st->ntouched2, st->ntouched3};
    int nmoved[] = {st->nmoved1, st->nmoved2, st->nmoved3};
    for (int f = 0; f < 3; f++) {
        for (int e = 0; e < ntouched[f]; e++)
            counts[f][touched[f][e]] = 0;
        for (int e = 0; e < nmoved[f]; e++)
            counts[f][moved[f][e]] = 0;
    }
    st->ntouched1 = st->ntouched2 = st->ntouched3 = 0;
    st->nmoved1 = st->nmoved2 = st->nmoved3 = 0;
}

double fused_bound(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = inst->n2;
    const double *mult3t = st->mult3t;
    clear_counts(st);

    /* The adjusted linear costs as the plain form builds them, each
       entry's family-3 terms subtracted in ascending l; with l outermost
       the n entries of a row are independent and read mult3t
       contiguously. */
    double **adjcost = st->adjcost;
    for (int i = 0; i < n; i++) {
        double *a = adjcost[i];
        for (int j = 0; j < n; j++)
            a[j] = inst->lincost[i][j];
        for (int l = 0; l < n; l++) {
            const double *m3 = mult3t + i * n2 + l * n; /* mult3(i,j,l) by j */
            for (int j = 0; j < l; j++)
                a[j] -= m3[j];
            for (int j = l + 1; j < n; j++)
                a[j] -= m3[j];
        }
    }
    subtract_pair_families(inst, st->mult1, st->mult2, adjcost);
    double v = solve_adjusted(n, adjcost, st->X);

    double ysum = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            select_pair(st, i, k, &ysum);
    return v + ysum;
}

/* st->perm from the permutation matrix X. */
static void find_perm(relax_state *st, int **X)
{
    for (int i = 0; i < st->n; i++)
        for (int j = 0; j < st->n; j++)
            if (X[i][j]) {
                st->perm[i] = j;
                break;
            }
}

/* qap_objective adds the same non-zero terms in this order; its other
   terms are zeros, and adding a zero to a sum that started at +0 never
   changes it (the sum cannot become -0). */
static double perm_objective(const qap_instance *inst, const relax_state *st)
{
    int n = inst->n;
    const int *perm = st->perm;
    double obj = 0;
    for (int i = 0; i < n; i++) {
        obj += inst->lincost[i][perm[i]];
        for (int k = i + 1; k < n; k++)
            obj += st->pairblock[i * n + k][perm[i] * n + perm[k]];
    }
    return obj;
}

double fused_objective(const qap_instance *inst, relax_state *st, int **X)
{
    find_perm(st, X);
    return perm_objective(inst, st);
}

/* Turns one family's counts into its subgradient, the count minus the
   assignment's side of the constraint, and lists the non-zero entries.
   Pre:  assigned[0 .. nassigned) are the entries whose assignment side is
         1, each once; touched lists every non-zero count; mark is all 0.
   Post: count[t] = the subgradient at every entry; moved lists its
         non-zero entries; mark is all 0 again; returns the sum of squares,
         exact in 64 bits. */
static long long family_subgradient(int *count, const int *touched, int ntouched, const int *assigned, int nassigned,
                                    char *mark, int *moved, int *nmoved)
{
    int nm = 0;
    long long sq = 0;
    for (int e = 0; e < nassigned; e++) {
        int t = assigned[e];
        int g = --count[t];
        sq += (long long)g * g;
        mark[t] = 1;
        moved[nm] = t; /* kept when g is not 0 */
        nm += g != 0;
    }
    for (int e = 0; e < ntouched; e++) {
        int t = touched[e];
        if (mark[t])
            continue; /* counted above */
        int g = count[t];
        sq += (long long)g * g;
        moved[nm++] = t;
    }
    for (int e = 0; e < nassigned; e++)
        mark[assigned[e]] = 0;
    *nmoved = nm;
    return sq;
}

/* The move of one family: m[t] += g[t] * step for the entries t of list;
   with a transpose table (family 3) also mt[transpose[t]].  Returns 0 when
   some result is not finite. */
static int move_listed(double *m, const int *g, const int *list, int count, double step, double *mt,
                       const int *transpose)
{
    int finite = 1;
    for (int e = 0; e < count; e++) {
        int t = list[e];
        double x = m[t] += g[t] * step;
        finite &= std::isfinite(x);
        if (transpose)
            mt[transpose[t]] = x;
    }
    return finite;
}

/* Pre:  g = the family's subgradient, sq its sum of squares, moved its
         non-zero entries, used all its entries.
   With a finite step a zero entry leaves its multiplier unchanged bit for
   bit (m + 0 = m, since a multiplier is never -0: it starts at +0 and a
   sum is -0 only when both terms are), so only the non-zero entries are
   moved.  A step that is not finite (a diverging run) turns even the zero
   entries into NaN, as the plain form does, so then all are moved.  A
   family with sq = 0 stays as it is. */
static int move_family(const relax_state *st, double *m, const int *g, long long sq, const int *moved, int nmoved,
                       const int *used, int nused, double *mt, const int *transpose)
{
    if (sq == 0)
        return 1;
    double step = (st->best_ub - st->lb) * st->lambda / (double)sq;
    if (std::isfinite(step))
        return move_listed(m, g, moved, nmoved, step, mt, transpose);
    return move_listed(m, g, used, nused, step, mt, transpose);
}

int relax_iterate(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = inst->n2;
    double lb = fused_bound(inst, st);
    int improved = lower_test(st, lb);
    find_perm(st, st->X);
    const int *perm = st->perm;

    /* The assignment's side is X[k][l] in family 1, X[i][j] in families 2
       and 3: 1 at the entries below, 0 elsewhere. */
    int *assigned = st->assigned, na = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            assigned[na++] = i * n2 + k * n + perm[k];
    long long sq1 =
        family_subgradient(st->count1, st->touched1, st->ntouched1, assigned, na, st->mark, st->moved1, &st->nmoved1);
    na = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            assigned[na++] = i * n2 + k * n + perm[i];
    long long sq2 =
        family_subgradient(st->count2, st->touched2, st->ntouched2, assigned, na, st->mark, st->moved2, &st->nmoved2);
    na = 0;
    for (int i = 0; i < n; i++)
        for (int l = 0; l < n; l++)
            if (l != perm[i])
                assigned[na++] = i * n2 + perm[i] * n + l;
    long long sq3 =
        family_subgradient(st->count3, st->touched3, st->ntouched3, assigned, na, st->mark, st->moved3, &st->nmoved3);

    /* The plain form's sums of squares are these integers, exactly. */
    int finite = move_family(st, st->mult1, st->count1, sq1, st->moved1, st->nmoved1, st->used1, st->nused1, nullptr,
                             nullptr);
    finite &= move_family(st, st->mult2, st->count2, sq2, st->moved2, st->nmoved2, st->used2, st->nused2, nullptr,
                          nullptr);
    finite &= move_family(st, st->mult3, st->count3, sq3, st->moved3, st->nmoved3, st->used3, st->nused3, st->mult3t,
                          st->transpose3);
    int events = 0;
    if (!finite && !st->nonfinite) {
        st->nonfinite = 1;
        events = RELAX_DIVERGED;
    }
    return events | finish_iteration(st, perm_objective(inst, st), improved);
}
