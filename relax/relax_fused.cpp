/* relax_fused.cpp -- the fused subgradient iteration of qaprelax.

   It gives bit for bit the results of the plain form (relax_plain.cpp) at
   a fraction of the cost:
   - one pass over the pair variables selects them, adds their costs and
     counts them for the three subgradients at once, reading the pair costs
     from a table laid out in the pass's order (relax_select.cpp);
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
#include "cpu.h"
#include "relax.h"
#include "relax_pass.h"
#include "relax_steps.h"
#include "splx_lap.h"

#include <cmath>
#include <cstring>

enum { FAMILY1, FAMILY2, FAMILY3 };

/* The selected pair variables of pair (i,k), rows[0 .. nrows) ascending,
   row j's at locations pos[j*(n + 4) ..] in ascending order with adjusted
   costs at cost[j*(n + 4) ..], count[j] of them: their costs are added to
   *ysum in that order and they are counted for the three subgradients,
   each family's sum of squared counts kept up to date ((c + 1)^2 = c^2 +
   2c + 1) while the pass lists the entries it counts.  Lists and sums stay
   in registers over the block (the compiler cannot tell the lists' lengths
   apart from the counts they index), and an entry is listed without a
   branch: whether it is new is hard to predict, and a store past a list's
   end is harmless, since each list has room for every entry of its
   family.  Once the pass has selected more than dense_from pair variables,
   from the next row on only the counts are kept (see relax_iterate). */
static void take_block(relax_fused_scratch *fs, int n, int i, int k, const int *rows, int nrows, const int *pos,
                       const double *cost, const int *count, double *ysum)
{
    int n2 = n * n, w = n + 4, e = 0;
    relax_counts *f1 = &fs->fam[FAMILY1], *f2 = &fs->fam[FAMILY2], *f3 = &fs->fam[FAMILY3];
    int *count1 = f1->count + i * n2 + k * n; /* count1(i,k,l) by l */
    int *count2 = f2->count + i * n2 + k * n; /* count2(i,k,j) by j */
    int *count3 = f3->count;
    double sum = *ysum;
    if (!fs->dense) {
        int *touched1 = f1->touched, *touched2 = f2->touched, *touched3 = f3->touched;
        int nt1 = f1->ntouched, nt2 = f2->ntouched, nt3 = f3->ntouched, nselected = fs->nselected;
        long long sq1 = f1->countsq, sq2 = f2->countsq, sq3 = f3->countsq;
        int base1 = i * n2 + k * n; /* entry (i,k,l) of families 1 and 2 at base1 + l */
        while (e < nrows) {
            int j = rows[e++], cnt = count[j];
            const int *pj = pos + j * w;
            const double *cj = cost + j * w;
            int base3a = i * n2 + j * n; /* count3(i,j,l) at base3a + l */
            int base3b = k * n2 + j;     /* count3(k,l,j) at base3b + l * n */
            for (int h = 0; h < cnt; h++) {
                int l = pj[h];
                sum += cj[h];
                int t = base1 + l, c = count1[l]++;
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
            /* count2(i,k,j) sums the whole row. */
            int c = count2[j];
            touched2[nt2] = base1 + j;
            nt2 += c == 0;
            count2[j] = c + cnt;
            sq2 += 2LL * c * cnt + (long long)cnt * cnt;
            nselected += cnt;
            if (nselected > fs->dense_from) {
                fs->dense = 1;
                break;
            }
        }
        f1->ntouched = nt1;
        f2->ntouched = nt2;
        f3->ntouched = nt3;
        f1->countsq = sq1;
        f2->countsq = sq2;
        f3->countsq = sq3;
        fs->nselected = nselected;
    }
    /* Counts only: the subgradient step will scan every entry. */
    while (e < nrows) {
        int j = rows[e++], cnt = count[j];
        const int *pj = pos + j * w;
        const double *cj = cost + j * w;
        int *count3i = count3 + i * n2 + j * n; /* count3(i,j,l) by l */
        int *count3k = count3 + k * n2 + j;     /* count3(k,l,j) at l*n */
        for (int h = 0; h < cnt; h++) {
            int l = pj[h];
            sum += cj[h];
            count1[l]++;
            count3i[l]++;
            count3k[l * n]++;
        }
        count2[j] += cnt;
    }
    *ysum = sum;
}

/* Clears what a pass left when no iteration has used it (a caller that
   evaluates the bound alone): every non-zero count is listed as touched.
   After an iteration the lists are already empty. */
static void clear_counts(relax_fused_scratch *fs, int n)
{
    size_t n3 = (size_t)n * n * n;
    for (relax_counts &c : fs->fam) {
        int *count = c.count, nt = c.ntouched;
        const int *touched = c.touched;
        for (int e = 0; e < nt; e++)
            count[touched[e]] = 0;
        if (fs->dense)
            memset(c.count, 0, n3 * sizeof(int));
        c.ntouched = 0;
        c.countsq = 0;
    }
    fs->dense = 0;
    fs->nselected = 0;
}

double fused_bound(const qap_instance *inst, relax_state *st)
{
    int n = inst->n, n2 = n * n;
    int wide = cpu_wide();
    relax_fused_scratch *fs = &st->fs;
    const relax_fused_tables *tab = &st->tab;
    clear_counts(fs, n);

    (wide ? adjusted_costs_avx2 : adjusted_costs_sse2)(inst, tab->mult3t, st->mult1, st->mult2, st->adjcost);
    double v = splx_lap_shifted_fast(n, st->adjcost, st->X);

    /* Pair (i,k): c(i,j,k,l) = p(i,j,k,l) + mult1(i,k,l) + mult2(i,k,j) +
       mult3(i,j,l) + mult3(k,l,j), its rows' selections taken in the order
       j, l. */
    select_block_fn *select = wide ? select_block_avx2 : select_block_sse2;
    double ysum = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            const double *m1 = st->mult1 + i * n2 + k * n; /* mult1(i,k,l) by l */
            const double *m2 = st->mult2 + i * n2 + k * n; /* mult2(i,k,j) by j */
            const double *m3i = st->mult3 + i * n2;        /* mult3(i,j,l) at j*n + l */
            const double *m3k = tab->mult3t + k * n2;      /* mult3(k,l,j) at j*n + l */
            int nrows = select(tab->pairblock[i * n + k], m1, m2, m3i, m3k, n, fs->hitpos, fs->hitcost, fs->hitcount,
                               fs->hitrows);
            if (nrows)
                take_block(fs, n, i, k, fs->hitrows, nrows, fs->hitpos, fs->hitcost, fs->hitcount, &ysum);
        }
    return v + ysum;
}

/* fs->perm from the permutation matrix X. */
static void find_perm(relax_fused_scratch *fs, int n, int **X)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (X[i][j]) {
                fs->perm[i] = j;
                break;
            }
}

/* qap_objective adds the same non-zero terms in this order; its other
   terms are zeros, and adding a zero to a sum that started at +0 never
   changes it (the sum cannot become -0). */
static double perm_objective(const qap_instance *inst, const relax_state *st)
{
    int n = inst->n;
    const int *perm = st->fs.perm;
    double obj = 0;
    for (int i = 0; i < n; i++) {
        obj += inst->lincost[i][perm[i]];
        for (int k = i + 1; k < n; k++)
            obj += st->tab.pairblock[i * n + k][perm[i] * n + perm[k]];
    }
    return obj;
}

double fused_objective(const qap_instance *inst, relax_state *st, int **X)
{
    find_perm(&st->fs, inst->n, X);
    return perm_objective(inst, st);
}

/* Turns one family's counts into its subgradient in place, the count
   minus the assignment's side of the constraint.
   Pre:  c->count holds the sums of the selected y, c->countsq the sum of
         their squares; c->assigned lists the entries whose assignment side
         is 1, each once.
   Post: c->count[t] = the subgradient at every entry; returns its sum of
         squares, exact in 64 bits: the sum over t of (count - a)^2 with a
         in {0, 1} is countsq - 2 (the counts at the assigned entries) +
         nassigned. */
static long long family_subgradient(relax_counts *c)
{
    int *count = c->count;
    const int *assigned = c->assigned;
    int nassigned = c->nassigned;
    long long cross = 0;
    for (int e = 0; e < nassigned; e++)
        cross += count[assigned[e]]--;
    return c->countsq - 2 * cross + nassigned;
}

/* Where a family's multipliers are: m, and for family 3 also its
   transpose mt, entry t at mt[transpose[t]] (else both null). */
struct family_arrays {
    double *m;
    double *mt;
    const int *transpose;
    const int *used; /* every entry of the family */
    int nused;
};

/* The move of entry t, m[t] += g[t] * step, also into the transpose
   mt[transpose[t]] for family 3 (mt not null); g[t] is set to 0, so that
   the counts are clear for the next pass.  Returns whether the result is
   finite.  The arrays come as arguments, so that the stores through them
   leave them in registers. */
static inline int move_entry(double *m, double *mt, const int *transpose, int *g, int t, double step)
{
    double x = m[t] += g[t] * step;
    g[t] = 0;
    if (mt)
        mt[transpose[t]] = x;
    return std::isfinite(x);
}

/* Every entry of the family moved, for a step that is not finite (a
   diverging run): that turns even the zero entries into NaN, as the plain
   form does. */
static int move_all(const family_arrays *fa, int *g, double step)
{
    int finite = 1;
    for (int e = 0; e < fa->nused; e++)
        finite &= move_entry(fa->m, fa->mt, fa->transpose, g, fa->used[e], step);
    return finite;
}

/* Pre:  c->count = the family's subgradient, sq its sum of squares;
         c->touched lists every entry with a non-zero count before the
         subgradient was formed, c->assigned the entries whose assignment
         side is 1.
   Post: the family moved, its counts all 0; returns 0 when some moved
         multiplier is not finite.
   The entries with g not 0 are the touched ones (g >= 0 there) and the
   assigned ones that were not touched (g = -1).  A touched entry with g = 0
   is moved too, as the plain form moves every entry: with a finite step
   that leaves it unchanged bit for bit (m + 0 = m, since a multiplier is
   never -0: it starts at +0 and a sum is -0 only when both terms are), and
   so does skipping the other zero entries.  A family with sq = 0 stays as
   it is, and its g is all 0 already. */
static int move_family(const relax_run_state *run, const family_arrays *fa, relax_counts *c, long long sq)
{
    if (sq == 0)
        return 1;
    double step = (run->best_ub - run->lb) * run->lambda / (double)sq;
    int *g = c->count;
    if (!std::isfinite(step))
        return move_all(fa, g, step);
    double *m = fa->m, *mt = fa->mt;
    const int *transpose = fa->transpose, *touched = c->touched, *assigned = c->assigned;
    int ntouched = c->ntouched, nassigned = c->nassigned, finite = 1;
    for (int e = 0; e < ntouched; e++)
        finite &= move_entry(m, mt, transpose, g, touched[e], step);
    for (int e = 0; e < nassigned; e++)
        if (g[assigned[e]] != 0)
            finite &= move_entry(m, mt, transpose, g, assigned[e], step);
    return finite;
}

/* The packed form of move_family, for a pass with many selections: every
   entry of the family lies in one of the ranges [ranges[2r], ranges[2r +
   1]), and g (the subgradient) is 0 at the others of those ranges, which
   the move then leaves as they are.  Family 3's transpose is copied
   afterwards. */
static int dense_family(const relax_run_state *run, const family_arrays *fa, int *g, const int *ranges, int nranges,
                        int n, int wide)
{
    double sq = 0;
    for (int r = 0; r < nranges; r++)
        sq += (wide ? dense_squares_avx2 : dense_squares_sse2)(g, ranges[2 * r], ranges[2 * r + 1]);
    if (sq == 0)
        return 1;
    double step = (run->best_ub - run->lb) * run->lambda / sq;
    if (!std::isfinite(step))
        return move_all(fa, g, step);
    int finite = 1;
    for (int r = 0; r < nranges; r++)
        finite &= (wide ? dense_move_avx2 : dense_move_sse2)(fa->m, g, ranges[2 * r], ranges[2 * r + 1], step);
    if (fa->mt) {
        int n2 = n * n;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++)
                    fa->mt[i * n2 + l * n + j] = fa->m[i * n2 + j * n + l];
    }
    return finite;
}

/* The assignment's side of the constraints is X[k][l] in family 1, X[i][j]
   in families 2 and 3: 1 at the entries listed here, 0 elsewhere. */
static void list_assigned(relax_fused_scratch *fs, int n)
{
    int n2 = n * n, n1 = 0, n2a = 0, n3 = 0;
    const int *perm = fs->perm;
    int *as1 = fs->fam[FAMILY1].assigned, *as2 = fs->fam[FAMILY2].assigned, *as3 = fs->fam[FAMILY3].assigned;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            as1[n1++] = i * n2 + k * n + perm[k];
            as2[n2a++] = i * n2 + k * n + perm[i];
        }
    for (int i = 0; i < n; i++)
        for (int l = 0; l < n; l++)
            if (l != perm[i])
                as3[n3++] = i * n2 + perm[i] * n + l;
    fs->fam[FAMILY1].nassigned = n1;
    fs->fam[FAMILY2].nassigned = n2a;
    fs->fam[FAMILY3].nassigned = n3;
}

/* The step after a dense pass: the lists are incomplete, so the
   subgradient is formed in place over whole arrays.  Families 1 and 2
   live in the pairs i < k, for each i the entries from (i, i + 1, 0) to the
   end of i's n^2; family 3 everywhere but at its entries j = l, which stay
   0. */
static int dense_step(relax_state *st, const family_arrays fa[3])
{
    int n = st->n, n2 = n * n;
    relax_fused_scratch *fs = &st->fs;
    for (relax_counts &c : fs->fam) {
        int *count = c.count, na = c.nassigned;
        const int *assigned = c.assigned;
        for (int e = 0; e < na; e++)
            count[assigned[e]]--;
    }
    int *ranges = fs->ranges, nr = 0;
    for (int i = 0; i + 1 < n; i++) {
        ranges[2 * nr] = i * n2 + (i + 1) * n;
        ranges[2 * nr++ + 1] = (i + 1) * n2;
    }
    int all[2] = {0, n * n2}, wide = cpu_wide();
    int finite = dense_family(&st->run, &fa[FAMILY1], fs->fam[FAMILY1].count, ranges, nr, n, wide);
    finite &= dense_family(&st->run, &fa[FAMILY2], fs->fam[FAMILY2].count, ranges, nr, n, wide);
    /* mult3(i,j,j) is no part of the family: the plain form never reads
       or writes it.  It is held at +0 during the move, which then leaves it
       at +0 and finite, and put back afterwards (mult3t keeps the +0). */
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            fs->diag3[i * n + j] = st->mult3[i * n2 + j * n + j];
            st->mult3[i * n2 + j * n + j] = 0.0;
        }
    finite &= dense_family(&st->run, &fa[FAMILY3], fs->fam[FAMILY3].count, all, 1, n, wide);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            st->mult3[i * n2 + j * n + j] = fs->diag3[i * n + j];
    return finite;
}

/* The step after a pass that listed its entries. */
static int listed_step(relax_state *st, const family_arrays fa[3])
{
    /* The plain form's sums of squares are these integers, exactly. */
    long long sq[3];
    for (int f = 0; f < 3; f++)
        sq[f] = family_subgradient(&st->fs.fam[f]);
    int finite = 1;
    for (int f = 0; f < 3; f++)
        finite &= move_family(&st->run, &fa[f], &st->fs.fam[f], sq[f]);
    return finite;
}

int relax_iterate(const qap_instance *inst, relax_state *st)
{
    int n = inst->n;
    relax_fused_scratch *fs = &st->fs;
    const relax_fused_tables *tab = &st->tab;
    double lb = fused_bound(inst, st);
    int improved = lower_test(&st->run, lb);
    find_perm(fs, n, st->X);
    list_assigned(fs, n);

    const family_arrays fa[3] = {{st->mult1, nullptr, nullptr, tab->used[0], tab->nused[0]},
                                 {st->mult2, nullptr, nullptr, tab->used[1], tab->nused[1]},
                                 {st->mult3, tab->mult3t, tab->transpose3, tab->used[2], tab->nused[2]}};
    int finite = fs->dense ? dense_step(st, fa) : listed_step(st, fa);
    /* The moves have set every count back to 0. */
    for (relax_counts &c : fs->fam) {
        c.ntouched = 0;
        c.countsq = 0;
    }
    fs->nselected = 0;
    fs->dense = 0;
    int events = divergence_event(&st->run, finite);
    return events | finish_iteration(&st->run, perm_objective(inst, st), improved);
}
