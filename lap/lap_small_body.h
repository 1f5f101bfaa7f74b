/* lap_small_body.h -- the phases of lap_small (lap_small.cpp), included
   there once for SSE2 and, in the double build, once more inside the
   namespace of its AVX2 form, with
     LS_FN    the attribute of every function here (the AVX2 target, or
              nothing);
     LS_WIDE  1 for the four-lane row operations of the AVX2 form.
   The row operations they use are in lap_small_rows.h. */

#include "lap_small_rows.h"

/* The two least reduced costs of row i as lapcore's least_two finds them.
   When entry 0 is below the cap (the usual case) its walk keeps, by
   induction over the entries: umin the least value, at the first column
   holding it; usubmin the least of the other columns' values when that is
   below the cap, at the first column other than umin's holding it (else
   the cap and -1); NaNs never enter.  Those are found here directly.
   Otherwise the walk itself runs. */
LS_FN inline bool least_two_small(small_state *s, int i, cost *umin, int *j1, cost *usubmin, int *j2, int *skipcol,
                                  cost *skipmin)
{
    const int n = s->n, stride = s->stride;
    cost *h = s->h, m1, m2;
    reduce_least_two(n, stride, s->a[i], s->v, h, &m1, &m2);
    const cost cap = kind::cap();
    if (!(h[0] < cap))
        return lapcore::least_two<kind>(lapcore::dense_row<kind>{s->a[i], n}, s->v, umin, j1, usubmin, j2, skipcol,
                                        skipmin);
    *skipcol = -1;
    *skipmin = 0;
    /* Both columns in one pass over h: when the least occurs twice, m2 is
       that value too and the second column holding it is the one. */
    uint64_t valid = n == 64 ? ~(uint64_t)0 : bit(n) - 1, eq2;
    uint64_t eq1 = equal_bits_two(n, stride, h, m1, m2, &eq2) & valid;
    int first = __builtin_ctzll(eq1);
    *j1 = first;
    *umin = h[first];
    bool second = m2 < cap;
    int other = __builtin_ctzll((eq2 & valid & ~bit(first)) | bit(63)); /* bit 63 only when there is none */
    *j2 = second ? other : -1;
    *usubmin = second ? h[other] : cap;
    return true;
}

/* lapcore's augmenting_row_reduction for the capped kind. */
LS_FN inline int row_reduction_pass(small_state *s, int numfree)
{
    int *rowsol = s->rowsol, *colsol = s->colsol, *freelist = s->freelist;
    cost *v = s->v;
    int k = 0, prvnumfree = numfree, takeups = 0;
    numfree = 0;
    while (k < prvnumfree) {
        int i = freelist[k++];
        cost umin, usubmin, skipmin;
        int j1, j2, skipcol;
        if (!least_two_small(s, i, &umin, &j1, &usubmin, &j2, &skipcol, &skipmin)) {
            if (!(colsol[0] < 0 && !(skipcol >= 0 && skipmin < umin))) {
                freelist[numfree++] = i;
                continue;
            }
        }
        int i0 = colsol[j1];
        bool lower = umin < usubmin;
        if (lower) {
            lower_price(v, j1, usubmin - umin);
        } else if (i0 >= 0) {
            j1 = j2;
            i0 = colsol[j2];
        }
        rowsol[i] = j1;
        colsol[j1] = i;
        if (i0 >= 0) {
            if (lower && takeups < s->n) {
                takeups++;
                freelist[--k] = i0;
            } else {
                freelist[numfree++] = i0;
            }
        }
    }
    return numfree;
}

LS_FN inline void swap_to(small_state *s, int a, int b)
{
    int ja = s->collist[a], jb = s->collist[b];
    s->collist[a] = jb;
    s->colpos[jb] = a;
    s->collist[b] = ja;
    s->colpos[ja] = b;
}

/* lapcore's augment for one free row.  unassigned: the columns with no
   row (kept up to date).  The zones of lapcore's search are positions of
   collist: [0, low) scanned, [low, up) at min, [up, n) farther; far holds
   the columns of the last zone, scanned those of the first. */
LS_FN inline void augment_small(small_state *s, int freerow, uint64_t *unassigned)
{
    const int n = s->n, stride = s->stride;
    cost *d = s->d, *v = s->v;
    int64_t *pred = s->pred;
    int *collist = s->collist, *colpos = s->colpos;
    start_row(n, stride, s->a[freerow], v, d, pred, freerow);
    memcpy(collist, in_order, (size_t)n * sizeof(int));
    memcpy(colpos, in_order, (size_t)n * sizeof(int));
    uint64_t far = n == 64 ? ~(uint64_t)0 : bit(n) - 1, scanned = 0, settled = 0;
    int low = 0, up = 0, endofpath = -1;
    cost min = 0;
    for (;;) {
        if (up == low) {
            /* next_minimum: the walk from position low keeps a running
               least distance and moves to the zone every column at or
               below it, emptying the zone when the least falls.  Its
               comparisons are made here without a branch, over all
               positions so that the loop always runs alike; the moves are
               then replayed for the columns that made them (a move changes
               no position after the one walked). */
            settled = scanned;
            cost pm = d[collist[low]];
            uint64_t le = 0, lt = 0;
            for (int k = low + 1; k < n; k++) {
                cost x = d[collist[k]];
                le |= (uint64_t)(x <= pm) << k;
                lt |= (uint64_t)(x < pm) << k;
                pm = x < pm ? x : pm;
            }
            min = pm;
            uint64_t zone = bit(collist[low]);
            up = low + 1;
            for (; le; le &= le - 1) {
                int p = __builtin_ctzll(le);
                bool fall = lt >> p & 1;
                up = fall ? low : up;
                zone = fall ? 0 : zone;
                zone |= bit(collist[p]);
                swap_to(s, p, up++);
            }
            far &= ~zone;
            if (zone & *unassigned) {
                for (int k = low; k < up; k++)
                    if (*unassigned & bit(collist[k])) {
                        endofpath = collist[k];
                        break;
                    }
                break;
            }
        }
        int j1 = collist[low++];
        scanned |= bit(j1);
        int i = s->colsol[j1];
        const cost *ai = s->a[i];
        cost hh = ai[j1] - v[j1] - min;
        uint64_t atmin = scan_row(n, stride, ai, v, hh, min, d, pred, i, far);
        if (!atmin)
            continue;
        /* The walk meets these columns in collist order and moves each to
           the zone, or ends at the first unassigned one; a move only swaps
           a column already passed forward, so the positions still ahead
           are those of now. */
        if (!(atmin & *unassigned) && !(atmin & (atmin - 1))) {
            swap_to(s, colpos[__builtin_ctzll(atmin)], up++);
            far &= ~atmin;
            continue;
        }
        uint64_t pos = 0;
        for (; atmin; atmin &= atmin - 1)
            pos |= bit(colpos[__builtin_ctzll(atmin)]);
        for (; pos; pos &= pos - 1) {
            int p = __builtin_ctzll(pos), j = collist[p];
            if (*unassigned & bit(j)) {
                endofpath = j;
                break;
            }
            swap_to(s, p, up++);
            far &= ~bit(j);
        }
        if (endofpath >= 0)
            break;
    }
    /* The distances of the columns reached after endofpath (and its own)
       were lowered above where lapcore's walk stops first; none of them is
       read again: only settled columns' distances and the path's
       predecessors, all fixed before, are. */
    raise_prices(s->stride, v, d, min, settled);
    *unassigned &= ~bit(endofpath);
    int i;
    do {
        i = (int)pred[endofpath];
        s->colsol[endofpath] = i;
        int j = endofpath;
        endofpath = s->rowsol[i];
        s->rowsol[i] = j;
    } while (i != freerow);
}

/* The four phases over the copy in s; rowsol, colsol and v end in s. */
LS_FN void solve_small(small_state *s)
{
    const int n = s->n;
    column_minima_small(s);
    /* The rest of column reduction, as lapcore's: highest column first. */
    for (int i = 0; i < n; i++)
        s->matches[i] = 0;
    for (int j = n - 1; j >= 0; j--) {
        int imin = s->colsol[j];
        if (++s->matches[imin] == 1)
            s->rowsol[imin] = j;
        else
            s->colsol[j] = -1;
    }
    int numfree = lapcore::reduction_transfer<kind>(n, s->a, s->rowsol, s->v, s->matches, s->freelist);
    for (int loopcnt = 1; loopcnt <= 2; loopcnt++)
        numfree = row_reduction_pass(s, numfree);
    uint64_t unassigned = 0;
    for (int j = 0; j < n; j++)
        if (s->colsol[j] < 0)
            unassigned |= bit(j);
    for (int f = 0; f < numfree; f++)
        augment_small(s, s->freelist[f], &unassigned);
}

