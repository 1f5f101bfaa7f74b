/* relax_fused.cpp -- the fused subgradient iteration of qaprelax.

   It gives bit for bit the results of the plain form (relax.cpp) at a
   fraction of the cost:
   - one pass over the pair variables selects them, adds their costs and
     counts them for the three subgradients at once, reading the pair costs
     from a table laid out in the pass's order;
   - the subgradients and the moves touch only the entries that can be
     non-zero: those of selected pair variables and of the assignment,
     listed as the pass counts them; a pass that selects very many stops
     listing and the step then runs over every entry in packed form, which
     is cheaper than the lists by then;
   - the objective of the assignment is formed in O(n^2).
   Every floating-point sum keeps the plain order (the adjusted costs, the
   sum of the selected costs in the order i, k, j, l, the objective).  Only
   integer work is reordered: counts, and the sums of their squares, are
   exact in any order. */
#include "relax.h"
#include "relax_steps.h"
#include "relax_wide.h"
#include "splx_lap.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The selected pair variables of row j of pair (i,k), at locations
   pos[0 .. count) in ascending order with adjusted costs cost[]: their
   costs are added to *ysum in that order and they are counted for the
   three subgradients, each family's sum of squared counts kept up to date
   ((c + 1)^2 = c^2 + 2c + 1).  The counters stay in registers over the row
   (the compiler cannot tell the lists' lengths apart from the counts they
   index), and an entry is listed without a branch: whether it is new is
   hard to predict, and a store past a list's end is harmless, since each
   list has room for every entry of its family.  Once the pass has selected
   more than dense_from pair variables only the counts are kept (see
   relax_iterate). */
static __attribute__((noinline)) void take_row(relax_state *st, int i, int j, int k, const int *pos,
                                               const double *cost, int count, double *ysum)
{
    int n = st->n, n2 = n * n;
    if (st->dense) {
        /* Counts only: the subgradient step will scan every entry. */
        int *count1 = st->count1 + i * n2 + k * n;  /* count1(i,k,l) by l */
        int *count3i = st->count3 + i * n2 + j * n; /* count3(i,j,l) by l */
        int *count3k = st->count3 + k * n2 + j;     /* count3(k,l,j) at l*n */
        double sum = *ysum;
        for (int e = 0; e < count; e++) {
            int l = pos[e];
            sum += cost[e];
            count1[l]++;
            count3i[l]++;
            count3k[l * n]++;
        }
        *ysum = sum;
        st->count2[i * n2 + k * n + j] += count;
        return;
    }
    st->nselected += count;
    if (st->nselected > st->dense_from)
        st->dense = 1; /* from the next row on */
    int *count1 = st->count1, *count2 = st->count2, *count3 = st->count3;
    int *touched1 = st->touched1, *touched3 = st->touched3;
    int nt1 = st->ntouched1, nt3 = st->ntouched3;
    long long sq1 = st->countsq1, sq3 = st->countsq3;
    int base1 = i * n2 + k * n;  /* count1(i,k,l) at base1 + l */
    int base3a = i * n2 + j * n; /* count3(i,j,l) at base3a + l */
    int base3b = k * n2 + j;     /* count3(k,l,j) at base3b + l * n */
    double sum = *ysum;
    for (int e = 0; e < count; e++) {
        int l = pos[e];
        sum += cost[e];
        int t = base1 + l, c = count1[t]++;
        touched1[nt1] = t;
        nt1 += c == 0;
        sq1 += 2 * c + 1;
        t = base3a + l;
        c = count3[t]++;
        touched3[nt3] = t;
        nt3 += c == 0;
        sq3 += 2 * c + 1;
        t = base3b + l * n;
        c = count3[t]++;
        touched3[nt3] = t;
        nt3 += c == 0;
        sq3 += 2 * c + 1;
    }
    *ysum = sum;
    st->ntouched1 = nt1;
    st->ntouched3 = nt3;
    st->countsq1 = sq1;
    st->countsq3 = sq3;
    /* count2(i,k,j) sums the whole row. */
    int t = base1 + j, c = count2[t];
    if (c == 0)
        st->touched2[st->ntouched2++] = t;
    count2[t] = c + count;
    st->countsq2 += 2LL * c * count + (long long)count * count;
}

#if defined(__SSE2__)
/* Two entries of a row; Aligned tells that the row starts on a 16-byte
   boundary, which lets the additions read their operand straight from
   memory. */
template <bool Aligned> static inline __m128d load2(const double *p)
{
    return Aligned ? _mm_load_pd(p) : _mm_loadu_pd(p);
}

/* Lists the selections among columns l, l + 1 of rows j (costs c0, bits
   hits0) and j + 1 (c1, hits1), leaving out the diagonal, without
   branches on the bits. */
static inline void list_hits(int l, int j, __m128d c0, __m128d c1, int hits0, int hits1, int *pos0, double *cost0,
                             int *n0, int *pos1, double *cost1, int *n1)
{
    if (l == j || l + 1 == j)
        hits0 &= ~(1 << (j - l));
    if (l == j + 1 || l + 1 == j + 1)
        hits1 &= ~(1 << (j + 1 - l));
    double c[4];
    _mm_storeu_pd(c, c0);
    _mm_storeu_pd(c + 2, c1);
    int a = *n0, b = *n1;
    pos0[a] = l;
    cost0[a] = c[0];
    a += hits0 & 1;
    pos0[a] = l + 1;
    cost0[a] = c[1];
    a += hits0 >> 1;
    pos1[b] = l;
    cost1[b] = c[2];
    b += hits1 & 1;
    pos1[b] = l + 1;
    cost1[b] = c[3];
    b += hits1 >> 1;
    *n0 = a;
    *n1 = b;
}

/* Rows j and j + 1 of pair (i,k), two entries of each per packed
   addition.  Packed additions are the same IEEE operations in the same
   order as the scalar expression, so the costs have the same bits.
   Selections are rare in a run under way, so most groups of eight costs
   take a single test; the selected ones are listed in ascending l per row,
   without branches. */
template <bool Aligned>
static inline void select_rows(const double *p0, const double *p1, const double *m1, double m2j0, double m2j1,
                               const double *a0, const double *a1, const double *b0, const double *b1, int n, int j,
                               int *pos0, double *cost0, int *count0, int *pos1, double *cost1, int *count1)
{
    const __m128d limit = _mm_set1_pd(select_limit);
    const __m128d m20 = _mm_set1_pd(m2j0), m21 = _mm_set1_pd(m2j1);
    int l = 0, n0 = 0, n1 = 0;
    /* Row j + 1 of each table lies n entries after row j; reading it at
       that offset from row j's place keeps the loop's pointers few enough
       for the registers. */
    const long stride = p1 - p0;
    const double *p = p0, *a = a0, *b = b0, *m = m1;
    /* The costs of columns l, l + 1 of both rows. */
#define ROWS_COSTS(off, c0, c1)                                                                                        \
    do {                                                                                                               \
        __m128d w_ = _mm_loadu_pd(m + (off));                                                                          \
        c0 = _mm_add_pd(load2<Aligned>(p + (off)), w_);                                                                \
        c1 = _mm_add_pd(load2<Aligned>(p + (off) + stride), w_);                                                       \
        c0 = _mm_add_pd(c0, m20);                                                                                      \
        c1 = _mm_add_pd(c1, m21);                                                                                      \
        c0 = _mm_add_pd(c0, load2<Aligned>(a + (off)));                                                                \
        c1 = _mm_add_pd(c1, load2<Aligned>(a + (off) + stride));                                                       \
        c0 = _mm_add_pd(c0, load2<Aligned>(b + (off)));                                                                \
        c1 = _mm_add_pd(c1, load2<Aligned>(b + (off) + stride));                                                       \
    } while (0)
    for (; l + 4 <= n; l += 4, p += 4, a += 4, b += 4, m += 4) {
        __m128d c0, c1, c2, c3;
        ROWS_COSTS(0, c0, c1);
        ROWS_COSTS(2, c2, c3);
        /* "not above" holds for NaN too, as in the scalar test */
        __m128d h0 = _mm_cmpngt_pd(c0, limit), h1 = _mm_cmpngt_pd(c1, limit);
        __m128d h2 = _mm_cmpngt_pd(c2, limit), h3 = _mm_cmpngt_pd(c3, limit);
        if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(h0, h1), _mm_or_pd(h2, h3)))) {
            list_hits(l, j, c0, c1, _mm_movemask_pd(h0), _mm_movemask_pd(h1), pos0, cost0, &n0, pos1, cost1, &n1);
            list_hits(l + 2, j, c2, c3, _mm_movemask_pd(h2), _mm_movemask_pd(h3), pos0, cost0, &n0, pos1, cost1, &n1);
        }
    }
    for (; l + 2 <= n; l += 2, p += 2, a += 2, b += 2, m += 2) {
        __m128d c0, c1;
        ROWS_COSTS(0, c0, c1);
        __m128d h0 = _mm_cmpngt_pd(c0, limit), h1 = _mm_cmpngt_pd(c1, limit);
        if (_mm_movemask_pd(_mm_or_pd(h0, h1)))
            list_hits(l, j, c0, c1, _mm_movemask_pd(h0), _mm_movemask_pd(h1), pos0, cost0, &n0, pos1, cost1, &n1);
    }
#undef ROWS_COSTS
    if (l < n) {
        double c = p0[l] + m1[l] + m2j0 + a0[l] + b0[l];
        if (l != j && !(c > select_limit)) {
            pos0[n0] = l;
            cost0[n0++] = c;
        }
        c = p1[l] + m1[l] + m2j1 + a1[l] + b1[l];
        if (l != j + 1 && !(c > select_limit)) {
            pos1[n1] = l;
            cost1[n1++] = c;
        }
    }
    *count0 = n0;
    *count1 = n1;
}

/* The rows of pair (i,k) two at a time (an odd n leaves one row). */
template <bool Aligned>
static int select_pair_packed(relax_state *st, int i, int k, const double *block, const double *m1, const double *m2,
                              const double *m3i, const double *m3k, double *ysum)
{
    int n = st->n, j = 0;
    int *pos0 = st->hitpos, *pos1 = st->hitpos + n;
    double *cost0 = st->hitcost, *cost1 = st->hitcost + n;
    for (; j + 2 <= n; j += 2) {
        int n0, n1;
        select_rows<Aligned>(block + j * n, block + (j + 1) * n, m1, m2[j], m2[j + 1], m3i + j * n, m3i + (j + 1) * n,
                             m3k + j * n, m3k + (j + 1) * n, n, j, pos0, cost0, &n0, pos1, cost1, &n1);
        if (n0)
            take_row(st, i, j, k, pos0, cost0, n0, ysum);
        if (n1)
            take_row(st, i, j + 1, k, pos1, cost1, n1, ysum);
    }
    return j;
}
#endif

/* All rows of pair (i,k): for each location j of i and l of k the
   adjusted cost p(i,j,k,l) + mult1(i,k,l) + mult2(i,k,j) + mult3(i,j,l) +
   mult3(k,l,j), added in that order, and the selected ones taken in the
   order j, l.  The diagonal j = l is skipped (its pair cost is
   +infinity, so that it is rarely even a candidate). */
static void select_pair(relax_state *st, int i, int k, double *ysum)
{
    int n = st->n, n2 = n * n, j = 0;
    const double *block = st->pairblock[i * n + k]; /* p(i,j,k,l) at j*n + l */
    const double *m1 = st->mult1 + i * n2 + k * n;  /* mult1(i,k,l) by l */
    const double *m2 = st->mult2 + i * n2 + k * n;  /* mult2(i,k,j) by j */
    const double *m3i = st->mult3 + i * n2;         /* mult3(i,j,l) at j*n + l */
    const double *m3k = st->mult3t + k * n2;        /* mult3(k,l,j) at j*n + l */
    if (st->wide) {
        int *count = st->hitcount, *rows = st->hitrows;
        int nrows = select_block_wide(block, m1, m2, m3i, m3k, n, st->hitpos, st->hitcost, count, rows);
        for (int e = 0; e < nrows; e++) {
            j = rows[e];
            take_row(st, i, j, k, st->hitpos + j * (n + 4), st->hitcost + j * (n + 4), count[j], ysum);
        }
        return;
    }
#if defined(__SSE2__)
    /* With n even every row of the three tables starts on a 16-byte
       boundary when the tables do (calloc's blocks do on x86-64). */
    if (n % 2 == 0 && (((uintptr_t)block | (uintptr_t)m3i | (uintptr_t)m3k) & 15) == 0)
        j = select_pair_packed<true>(st, i, k, block, m1, m2, m3i, m3k, ysum);
    else
        j = select_pair_packed<false>(st, i, k, block, m1, m2, m3i, m3k, ysum);
#endif
    int *pos0 = st->hitpos;
    double *cost0 = st->hitcost;
    for (; j < n; j++) {
        const double *p = block + j * n, *a = m3i + j * n, *b = m3k + j * n;
        int n0 = 0;
        for (int l = 0; l < n; l++) {
            if (l == j)
                continue;
            double c = p[l] + m1[l] + m2[j] + a[l] + b[l];
            if (!(c > select_limit)) {
                pos0[n0] = l;
                cost0[n0++] = c;
            }
        }
        if (n0)
            take_row(st, i, j, k, pos0, cost0, n0, ysum);
    }
}

/* Clears what a pass left when no iteration has used it (a caller that
   evaluates the bound alone): every non-zero count is listed as touched.
   After an iteration the lists are already empty. */
static void clear_counts(relax_state *st)
{
    int *counts[] = {st->count1, st->count2, st->count3};
    int *touched[] = {st->touched1, st->touched2, st->touched3};
    int ntouched[] = {st->ntouched1, st->ntouched2, st->ntouched3};
    for (int f = 0; f < 3; f++)
        for (int e = 0; e < ntouched[f]; e++)
            counts[f][touched[f][e]] = 0;
    st->ntouched1 = st->ntouched2 = st->ntouched3 = 0;
    st->countsq1 = st->countsq2 = st->countsq3 = 0;
    if (st->dense) {
        size_t n3 = (size_t)st->n * st->n * st->n;
        memset(st->count1, 0, n3 * sizeof(int));
        memset(st->count2, 0, n3 * sizeof(int));
        memset(st->count3, 0, n3 * sizeof(int));
    }
    st->dense = 0;
    st->nselected = 0;
}

/* The adjusted linear costs as the plain form builds them: lincost[i][j],
   minus mult3(i,j,l) for l != j in ascending l, minus mult1(h,i,j) for
   h < i in ascending h, minus mult2(i,k,j) for k > i in ascending k (the
   order in which subtract_pair_families reaches an entry).  Four entries
   j of a row at a time are kept in registers through all their terms; in
   the packed form the term l = j is +0, and a - (+0) = a for every a. */
static void build_adjusted(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = inst->n2;
    const double *mult1 = st->mult1, *mult2 = st->mult2;
    for (int i = 0; i < n; i++) {
        double *a = st->adjcost[i];
        const double *lin = inst->lincost[i];
        const double *m3 = st->mult3t + i * n2; /* mult3(i,j,l) at l*n + j */
        int j = st->wide ? adjusted_row_wide(n, i, lin, m3, mult1, mult2, a) : 0;
#if defined(__SSE2__)
        const __m128d keep_high = _mm_castsi128_pd(_mm_set_epi64x(-1, 0));
        const __m128d keep_low = _mm_castsi128_pd(_mm_set_epi64x(0, -1));
        for (; j + 4 <= n; j += 4) {
            __m128d x0 = _mm_loadu_pd(lin + j), x1 = _mm_loadu_pd(lin + j + 2);
            for (int l = 0; l < n; l++) {
                __m128d v0 = _mm_loadu_pd(m3 + l * n + j), v1 = _mm_loadu_pd(m3 + l * n + j + 2);
                unsigned d = (unsigned)(l - j); /* the lane of entry l, when it is one of these */
                if (d < 4) {
                    if (d < 2)
                        v0 = _mm_and_pd(v0, d ? keep_low : keep_high);
                    else
                        v1 = _mm_and_pd(v1, d == 3 ? keep_low : keep_high);
                }
                x0 = _mm_sub_pd(x0, v0);
                x1 = _mm_sub_pd(x1, v1);
            }
            for (int h = 0; h < i; h++) {
                x0 = _mm_sub_pd(x0, _mm_loadu_pd(mult1 + h * n2 + i * n + j));
                x1 = _mm_sub_pd(x1, _mm_loadu_pd(mult1 + h * n2 + i * n + j + 2));
            }
            for (int k = i + 1; k < n; k++) {
                x0 = _mm_sub_pd(x0, _mm_loadu_pd(mult2 + i * n2 + k * n + j));
                x1 = _mm_sub_pd(x1, _mm_loadu_pd(mult2 + i * n2 + k * n + j + 2));
            }
            _mm_storeu_pd(a + j, x0);
            _mm_storeu_pd(a + j + 2, x1);
        }
#endif
        for (; j < n; j++) {
            double x = lin[j];
            for (int l = 0; l < n; l++)
                if (l != j)
                    x -= m3[l * n + j];
            for (int h = 0; h < i; h++)
                x -= mult1[h * n2 + i * n + j];
            for (int k = i + 1; k < n; k++)
                x -= mult2[i * n2 + k * n + j];
            a[j] = x;
        }
    }
}

double fused_bound(const qap_instance *inst, relax_state *st)
{
    int n = inst->n;
    clear_counts(st);

    build_adjusted(inst, st);
    double v = splx_lap_shifted(n, st->adjcost, st->X);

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

/* Turns one family's counts into its subgradient in place, the count
   minus the assignment's side of the constraint.
   Pre:  count holds the sums of the selected y, countsq the sum of their
         squares; assigned[0 .. na) are the entries whose assignment side is
         1, each once.
   Post: count[t] = the subgradient at every entry; returns its sum of
         squares, exact in 64 bits: the sum over t of (count - a)^2 with a
         in {0, 1} is countsq - 2 (the counts at the assigned entries) + na. */
static long long family_subgradient(int *count, long long countsq, const int *assigned, int na)
{
    long long cross = 0;
    for (int e = 0; e < na; e++) {
        int t = assigned[e];
        cross += count[t]--;
    }
    return countsq - 2 * cross + na;
}

/* The move of entry t, m[t] += g[t] * step, also into mt[transpose[t]]
   for family 3; g[t] is set to 0, so that the counts are clear for the
   next pass.  Returns whether the result is finite. */
static inline int move_entry(double *m, int *g, int t, double step, double *mt, const int *transpose)
{
    double x = m[t] += g[t] * step;
    g[t] = 0;
    if (transpose)
        mt[transpose[t]] = x;
    return std::isfinite(x);
}

/* Pre:  g = the family's subgradient, sq its sum of squares; touched lists
         every entry with a non-zero count before the subgradient was
         formed, assigned the entries whose assignment side is 1, used all
         entries.
   Post: the family moved, g all 0; returns 0 when some moved multiplier is
         not finite.
   The entries with g not 0 are the touched ones (g >= 0 there) and the
   assigned ones that were not touched (g = -1).  A touched entry with g = 0
   is moved too, as the plain form moves every entry: with a finite step
   that leaves it unchanged bit for bit (m + 0 = m, since a multiplier is
   never -0: it starts at +0 and a sum is -0 only when both terms are), and
   so does skipping the other zero entries.  A step that is not finite (a
   diverging run) turns even the zero entries into NaN, as the plain form
   does, so then all are moved.  A family with sq = 0 stays as it is, and
   its g is all 0 already. */
static int move_family(const relax_state *st, double *m, int *g, long long sq, const int *touched, int ntouched,
                       const int *assigned, int na, const int *used, int nused, double *mt, const int *transpose)
{
    if (sq == 0)
        return 1;
    double step = (st->best_ub - st->lb) * st->lambda / (double)sq;
    int finite = 1;
    if (std::isfinite(step)) {
        for (int e = 0; e < ntouched; e++)
            finite &= move_entry(m, g, touched[e], step, mt, transpose);
        for (int e = 0; e < na; e++)
            if (g[assigned[e]] != 0)
                finite &= move_entry(m, g, assigned[e], step, mt, transpose);
    } else {
        for (int e = 0; e < nused; e++)
            finite &= move_entry(m, g, used[e], step, mt, transpose);
    }
    return finite;
}

/* The packed form of a family's subgradient step, for a pass with many
   selections.  Every entry of the family lies in one of the ranges
   [ranges[2r], ranges[2r + 1]), and g (the subgradient) is 0 at the
   others of those ranges.

   The sum of g^2 over the ranges: the squares are integers (|g| < n) and
   so are their sums, below 2^53 (fewer than n^3 terms, n^4 an int), so
   the double sums are exact in any order. */
static double dense_squares(const int *g, const int *ranges, int nranges)
{
    double sq = 0;
    for (int r = 0; r < nranges; r++) {
        int t = ranges[2 * r], to = ranges[2 * r + 1];
#if defined(__SSE2__)
        /* Four sums side by side, so that the additions need not wait for
           each other. */
        __m128d acc0 = _mm_setzero_pd(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        for (; t + 8 <= to; t += 8) {
            __m128i v = _mm_loadu_si128((const __m128i *)(g + t)), w = _mm_loadu_si128((const __m128i *)(g + t + 4));
            __m128d x0 = _mm_cvtepi32_pd(v), x1 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
            __m128d x2 = _mm_cvtepi32_pd(w), x3 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(w, w));
            acc0 = _mm_add_pd(acc0, _mm_mul_pd(x0, x0));
            acc1 = _mm_add_pd(acc1, _mm_mul_pd(x1, x1));
            acc2 = _mm_add_pd(acc2, _mm_mul_pd(x2, x2));
            acc3 = _mm_add_pd(acc3, _mm_mul_pd(x3, x3));
        }
        double lanes[2];
        _mm_storeu_pd(lanes, _mm_add_pd(_mm_add_pd(acc0, acc1), _mm_add_pd(acc2, acc3)));
        sq += lanes[0] + lanes[1];
#endif
        for (; t < to; t++)
            sq += (double)g[t] * g[t];
    }
    return sq;
}

/* m[t] += g[t] * step over the ranges, also into mt[transpose[t]] when mt
   is not null, g := 0; returns 0 when some result is not finite.  The
   entries with g = 0 move by +0 or -0, which leaves them as they are (a
   multiplier is never -0, see move_family); the caller keeps the entries
   of the ranges that are no part of the family. */
static int dense_move(double *m, int *g, const int *ranges, int nranges, double step, double *mt,
                      const int *transpose)
{
    int finite = 1;
    for (int r = 0; r < nranges; r++) {
        int t = ranges[2 * r], to = ranges[2 * r + 1];
#if defined(__SSE2__)
        const __m128d s = _mm_set1_pd(step);
        __m128d bad = _mm_setzero_pd(); /* x - x is 0 unless x is not finite */
        for (; t + 2 <= to; t += 2) {
            __m128i gi = _mm_loadl_epi64((const __m128i *)(g + t));
            __m128d x = _mm_add_pd(_mm_loadu_pd(m + t), _mm_mul_pd(_mm_cvtepi32_pd(gi), s));
            _mm_storeu_pd(m + t, x);
            _mm_storel_epi64((__m128i *)(g + t), _mm_setzero_si128());
            bad = _mm_or_pd(bad, _mm_sub_pd(x, x));
            if (mt) {
                _mm_storel_pd(mt + transpose[t], x);
                _mm_storeh_pd(mt + transpose[t + 1], x);
            }
        }
        finite &= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_castpd_si128(bad), _mm_setzero_si128())) == 0xffff;
#endif
        for (; t < to; t++) {
            if (g[t] == 0)
                continue;
            finite &= move_entry(m, g, t, step, mt, transpose);
        }
    }
    return finite;
}

/* As move_family, in packed form. */
static int dense_family(const relax_state *st, double *m, int *g, const int *ranges, int nranges, const int *used,
                        int nused, double *mt, const int *transpose)
{
    double sq = dense_squares(g, ranges, nranges);
    if (sq == 0)
        return 1;
    double step = (st->best_ub - st->lb) * st->lambda / sq;
    if (std::isfinite(step))
        return dense_move(m, g, ranges, nranges, step, mt, transpose);
    int finite = 1;
    for (int e = 0; e < nused; e++)
        finite &= move_entry(m, g, used[e], step, mt, transpose);
    return finite;
}

int relax_iterate(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = inst->n2;
    double lb = fused_bound(inst, st);
    int improved = lower_test(st, lb);
    find_perm(st, st->X);
    const int *perm = st->perm;

    /* The assignment's side is X[k][l] in family 1, X[i][j] in families 2
       and 3: 1 at the entries listed below, 0 elsewhere. */
    int *as1 = st->assigned1, *as2 = st->assigned2, *as3 = st->assigned3;
    int na1 = 0, na2 = 0, na3 = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            as1[na1++] = i * n2 + k * n + perm[k];
            as2[na2++] = i * n2 + k * n + perm[i];
        }
    for (int i = 0; i < n; i++)
        for (int l = 0; l < n; l++)
            if (l != perm[i])
                as3[na3++] = i * n2 + perm[i] * n + l;
    int finite;
    if (st->dense) {
        /* The lists are incomplete: the subgradient in place over whole
           arrays.  Families 1 and 2 live in the pairs i < k, for each i the
           entries from (i, i + 1, 0) to the end of i's n^2; family 3
           everywhere but at its entries j = l, which stay 0. */
        for (int e = 0; e < na1; e++)
            st->count1[as1[e]]--;
        for (int e = 0; e < na2; e++)
            st->count2[as2[e]]--;
        for (int e = 0; e < na3; e++)
            st->count3[as3[e]]--;
        int *ranges = st->ranges, nr = 0;
        for (int i = 0; i + 1 < n; i++) {
            ranges[2 * nr] = i * n2 + (i + 1) * n;
            ranges[2 * nr++ + 1] = (i + 1) * n2;
        }
        int all[2] = {0, n * n2};
        finite = dense_family(st, st->mult1, st->count1, ranges, nr, st->used1, st->nused1, nullptr, nullptr);
        finite &= dense_family(st, st->mult2, st->count2, ranges, nr, st->used2, st->nused2, nullptr, nullptr);
        /* mult3(i,j,j) is no part of the family: the plain form never
           reads or writes it.  It is held at +0 during the move, which
           then leaves it at +0 and finite, and put back afterwards. */
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                st->diag3[i * n + j] = st->mult3[i * n2 + j * n + j];
                st->mult3[i * n2 + j * n + j] = 0.0;
            }
        finite &= dense_family(st, st->mult3, st->count3, all, 1, st->used3, st->nused3, st->mult3t, st->transpose3);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                st->mult3[i * n2 + j * n + j] = st->mult3t[i * n2 + j * n + j] = st->diag3[i * n + j];
    } else {
        /* The plain form's sums of squares are these integers, exactly. */
        long long sq1 = family_subgradient(st->count1, st->countsq1, as1, na1);
        long long sq2 = family_subgradient(st->count2, st->countsq2, as2, na2);
        long long sq3 = family_subgradient(st->count3, st->countsq3, as3, na3);
        finite = move_family(st, st->mult1, st->count1, sq1, st->touched1, st->ntouched1, as1, na1, st->used1,
                             st->nused1, nullptr, nullptr);
        finite &= move_family(st, st->mult2, st->count2, sq2, st->touched2, st->ntouched2, as2, na2, st->used2,
                              st->nused2, nullptr, nullptr);
        finite &= move_family(st, st->mult3, st->count3, sq3, st->touched3, st->ntouched3, as3, na3, st->used3,
                              st->nused3, st->mult3t, st->transpose3);
    }
    /* The moves have set every count back to 0. */
    st->ntouched1 = st->ntouched2 = st->ntouched3 = 0;
    st->countsq1 = st->countsq2 = st->countsq3 = 0;
    st->nselected = 0;
    st->dense = 0;
    int events = 0;
    if (!finite && !st->nonfinite) {
        st->nonfinite = 1;
        events = RELAX_DIVERGED;
    }
    return events | finish_iteration(st, perm_objective(inst, st), improved);
}
