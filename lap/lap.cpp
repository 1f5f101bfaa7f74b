/* lap.cpp -- the assignment solver and its checker, for either cost type.

   Compiled once with `cost` = int and once with `cost` = double (see lap.h).
   Comparisons are written so that a NaN never wins one: every test that
   must succeed for a candidate is a `<` or `<=` on the candidate. */
#include "lap.h"

#include "alloc.h"

#include <cstdio>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

/* The start value of the two running minima that do not start from a matrix
   entry.  A cap, not an infinity: reduced costs at or above it never win a
   comparison against it. */
static const cost bigcost = 100000;

/* Smallest dim that the search scans with vector instructions. */
#ifndef LAP_VECTOR_SCAN_MIN
#define LAP_VECTOR_SCAN_MIN 128
#endif

/* False only for NaN, the one value that differs from itself. */
#ifdef LAP_COST_DOUBLE
static inline boolean comparable(cost h) { return h == h; }
#else
static inline boolean comparable(cost) { return 1; }
#endif

/* a < b ? a : b, without a branch: for doubles the SSE2 minimum, which is
   that selection exactly (b when either is NaN, b for -0 against +0). */
#if defined(__SSE2__) && defined(LAP_COST_DOUBLE)
static inline cost less_of(cost a, cost b) { return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b))); }
#else
static inline cost less_of(cost a, cost b) { return a < b ? a : b; }
#endif

/* The state of one shortest path search from a free row.  collist holds
   every column once, in three zones: [0, low) scanned, [low, up) at the
   current least distance min and not yet scanned, [up, dim) farther. */
struct search {
    int dim;
    cost *d;      /* distance of each column from the free row */
    row *pred;    /* row through which each column was last reached */
    col *collist; /* the columns by zone */
    int *colpos;  /* position of each column in collist: colpos[collist[k]] = k */
    col *cand;    /* columns whose distance a vector scan improves */
    int low, up;
    int last;     /* last position scanned before min was found */
    cost min;
};

/* Minimum of every column into v, its lowest row into colsol: entry [i][j]
   replaces the running minimum only when strictly smaller, rows in
   ascending order, so the result is that of a walk down each column.  The
   walk is done along the rows instead, since the matrix is stored by rows
   (walking down columns is many times slower at large dim); the
   branch-free update lets the compiler do it several columns at a time. */
static void column_minima(int dim, cost *const *assigncost, cost *__restrict v, row *__restrict colsol)
{
    const cost *a0 = assigncost[0];
    for (int j = 0; j < dim; j++) {
        v[j] = a0[j];
        colsol[j] = 0;
    }
    for (int i = 1; i < dim; i++) {
        const cost *__restrict ai = assigncost[i];
        for (int j = 0; j < dim; j++) {
            cost c = ai[j];
            boolean less = c < v[j];
            v[j] = less ? c : v[j];
            colsol[j] = less ? i : colsol[j];
        }
    }
}

/* Phase 1, column reduction.
   Post: v[j] = the least cost of column j; the row where it lies (lowest on
         ties) holds the column when it is the least of no other column of
         higher index; colsol[j] = that row or -1; matches[i] = how many
         columns have their least cost in row i. */
static void column_reduction(int dim, cost *const *assigncost, col *rowsol, row *colsol, cost *v, int *matches)
{
    column_minima(dim, assigncost, v, colsol);
    for (int i = 0; i < dim; i++)
        matches[i] = 0;
    /* Highest column first, so a row that is the least of several columns
       keeps the highest of them. */
    for (int j = dim - 1; j >= 0; j--) {
        row imin = colsol[j];
        if (++matches[imin] == 1)
            rowsol[imin] = j;
        else
            colsol[j] = -1;
    }
}

/* Phase 2, reduction transfer.
   Post: every row matched exactly once has lowered its column's price by its
         least reduced cost elsewhere (at most bigcost); the rows matched
         never are in freelist, ascending; returns their number. */
static int reduction_transfer(int dim, cost *const *assigncost, const col *rowsol, cost *v, const int *matches,
                              row *freelist)
{
    int numfree = 0;
    for (int i = 0; i < dim; i++) {
        if (matches[i] == 0) {
            freelist[numfree++] = i;
        } else if (matches[i] == 1) {
            const cost *ai = assigncost[i];
            col j1 = rowsol[i];
            cost min = bigcost;
            for (int j = 0; j < dim; j++)
                if (j != j1) {
                    cost h = ai[j] - v[j];
                    if (h < min)
                        min = h;
                }
            v[j1] = v[j1] - min;
        }
    }
    return numfree;
}

/* The two least reduced costs of row ai, as augmenting row reduction scans
   them.
   Post: *umin at *j1 (lowest column), *usubmin at *j2 (the lowest other
         column at it; -1 when no column below bigcost was found after
         column 0).  Returns 0 when not even the least is known (no reduced
         cost below bigcost after column 0, and column 0 not below it
         either): *skipcol and *skipmin then hold the least column passed over. */
static boolean least_two(int dim, const cost *ai, const cost *v, cost *umin, col *j1, cost *usubmin, col *j2,
                         col *skipcol, cost *skipmin)
{
    *umin = ai[0] - v[0];
    *usubmin = bigcost;
    *j1 = 0;
    *j2 = -1;
    int j = 1;
    /* When column 0 starts at or above the cap, the scan below skips
       columns until the first one under the cap, and then raises usubmin to
       column 0's value: the columns skipped on the way would be lost.  Keep
       the least of them (lowest column on ties, NaN never). */
    *skipcol = -1;
    *skipmin = 0;
    if (!(*umin < bigcost)) {
        for (; j < dim; j++) {
            cost h = ai[j] - v[j];
            if (h < *usubmin)
                break;
            if (comparable(h) && (*skipcol < 0 || h < *skipmin)) {
                *skipmin = h;
                *skipcol = j;
            }
        }
    }
    for (; j < dim; j++) {
        cost h = ai[j] - v[j];
        if (h < *usubmin) {
            if (h >= *umin) {
                *usubmin = h;
                *j2 = j;
            } else {
                *usubmin = *umin;
                *umin = h;
                *j2 = *j1;
                *j1 = j;
            }
        }
    }
    if (*j1 == 0 && !(*umin < bigcost))
        return 0;
    if (*j1 != 0 && *skipcol >= 0 && (*skipmin < *usubmin || (*skipmin == *usubmin && *skipcol < *j2))) {
        *usubmin = *skipmin;
        *j2 = *skipcol;
    }
    return 1;
}

/* Phase 3, one pass of augmenting row reduction.
   Pre:  freelist[0 .. numfree) the free rows.
   Post: each was given its least column, lowering its price to the row's
         second least reduced cost; a displaced row was taken up at once or
         waits on the new list; returns the new list's length. */
static int augmenting_row_reduction(int dim, cost *const *assigncost, col *rowsol, row *colsol, cost *v,
                                    row *freelist, int numfree)
{
    /* The pass reads the old list at freelist[k .. prvnumfree) and writes
       the new one at freelist[0 .. numfree); numfree <= k throughout, so the
       new list never overwrites an entry not yet read. */
    int k = 0, prvnumfree = numfree;
    numfree = 0;
    /* Displaced rows taken up at once in this pass.  With double costs a
       price can round back to its old value, or fall by a sliver per
       take-up, and two or more rows then trade a column almost for ever;
       beyond dim take-ups a displaced row waits on the new list instead,
       which bounds a pass by O(dim^2) and leaves it to augmentation. */
    int takeups = 0;
    while (k < prvnumfree) {
        row i = freelist[k++];
        cost umin, usubmin, skipmin;
        col j1, j2, skipcol;
        if (!least_two(dim, assigncost[i], v, &umin, &j1, &usubmin, &j2, &skipcol, &skipmin)) {
            /* No reduced cost of the row is under the cap, so neither its
               least column nor a second one is known.  Only when column 0
               is free and nothing else is cheaper is taking it right;
               otherwise augmentation places the row. */
            if (!(colsol[0] < 0 && !(skipcol >= 0 && skipmin < umin))) {
                freelist[numfree++] = i;
                continue;
            }
        }
        /* From here on j2 >= 0 wherever it is used: usubmin < bigcost was
           reached through a column j >= 1, or the case above held. */
        row i0 = colsol[j1];
        boolean lower = umin < usubmin;
        if (lower) {
            v[j1] = v[j1] - (usubmin - umin);
        } else if (i0 >= 0) {
            /* The minimum occurs twice: take the second column instead. */
            j1 = j2;
            i0 = colsol[j2];
        }
        rowsol[i] = j1;
        colsol[j1] = i;

        if (i0 >= 0) {
            if (lower && takeups < dim) {
                takeups++;
                freelist[--k] = i0; /* taken up next, in this pass */
            } else {
                freelist[numfree++] = i0;
            }
        }
    }
    return numfree;
}

/* Exchanges the columns at positions a and b of collist, colpos kept its
   inverse. */
static inline void swap_to(search *s, int a, int b)
{
    col ja = s->collist[a], jb = s->collist[b];
    s->collist[a] = jb;
    s->colpos[jb] = a;
    s->collist[b] = ja;
    s->colpos[ja] = b;
}

/* Column j, at position pos of collist, is reached through row i at the
   improved distance v2.  At the current least distance it joins the zone
   to scan, unless it is unassigned: then the path ends there (returns 1)
   and d[j] keeps its old value. */
static inline boolean reach(search *s, col j, int pos, row i, cost v2, const row *colsol)
{
    s->pred[j] = i;
    if (v2 == s->min) {
        if (colsol[j] < 0)
            return 1;
        swap_to(s, pos, s->up++);
    }
    s->d[j] = v2;
    return 0;
}

/* Pre:  the zone at min is empty (up == low).
   Post: it holds exactly the columns at the least distance of the farther
         ones, min is that distance, last = low - 1; returns the first
         unassigned column of the zone in zone order, or -1. */
static col next_minimum(search *s, const row *colsol)
{
    s->last = s->low - 1;
    s->min = s->d[s->collist[s->up++]];
    for (int k = s->up; k < s->dim; k++) {
        col j = s->collist[k];
        cost h = s->d[j];
        if (h <= s->min) {
            if (h < s->min) {
                s->up = s->low;
                s->min = h;
            }
            swap_to(s, k, s->up++);
        }
    }
    for (int k = s->low; k < s->up; k++)
        if (colsol[s->collist[k]] < 0)
            return s->collist[k];
    return -1;
}

/* The columns j, in ascending order, that lie at position >= up of collist
   and whose distance improves through the scanned row ai:
   (ai[j] - v[j]) - h < d[j].  Written to cand; returns their number.  The
   vector forms compute exactly the scalar expression (IEEE double
   subtraction is the same in a vector lane), so they select the same
   columns. */
static int improving_columns(const search *s, const cost *ai, const cost *v, cost h)
{
    const int dim = s->dim, up = s->up;
    const cost *d = s->d;
    const int *colpos = s->colpos;
    col *cand = s->cand;
    int nc = 0, j = 0;
#if defined(__SSE2__) && !defined(LAP_COST_DOUBLE)
    const __m128i hv = _mm_set1_epi32(h), below = _mm_set1_epi32(up - 1);
    for (; j + 4 <= dim; j += 4) {
        __m128i a = _mm_loadu_si128((const __m128i *)(ai + j));
        __m128i w = _mm_sub_epi32(_mm_sub_epi32(a, _mm_loadu_si128((const __m128i *)(v + j))), hv);
        __m128i less = _mm_cmpgt_epi32(_mm_loadu_si128((const __m128i *)(d + j)), w);
        __m128i farther = _mm_cmpgt_epi32(_mm_loadu_si128((const __m128i *)(colpos + j)), below);
        int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(less, farther)));
        while (bits) {
            cand[nc++] = j + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
#elif defined(__SSE2__)
    const __m128d hv = _mm_set1_pd(h);
    const __m128i below = _mm_set1_epi32(up - 1);
    for (; j + 2 <= dim; j += 2) {
        __m128d w = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(ai + j), _mm_loadu_pd(v + j)), hv);
        __m128d less = _mm_cmplt_pd(w, _mm_loadu_pd(d + j)); /* false on NaN, as `<` */
        __m128i p = _mm_loadl_epi64((const __m128i *)(colpos + j));
        __m128i farther = _mm_cmpgt_epi32(p, below);
        farther = _mm_unpacklo_epi32(farther, farther); /* widen each lane to 64 bits */
        int bits = _mm_movemask_pd(_mm_and_pd(less, _mm_castsi128_pd(farther)));
        while (bits) {
            cand[nc++] = j + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
#endif
    for (; j < dim; j++)
        if (colpos[j] >= up && ai[j] - v[j] - h < d[j])
            cand[nc++] = j;
    return nc;
}

/* Scans the column at position low: the distances of the farther columns
   through its row, walking collist from position up.
   Post: low moved on; returns an unassigned column reached at min, which
         ends the path, or -1. */
static col scan_plain(search *s, cost *const *assigncost, const row *colsol, const cost *v)
{
    col j1 = s->collist[s->low++];
    row i = colsol[j1];
    const cost *ai = assigncost[i];
    cost h = ai[j1] - v[j1] - s->min;
    cost *d = s->d;
    row *pred = s->pred;
    /* Whether a distance improves goes either way at random, so the common
       improvement is selected (a minimum and a masked row) rather than
       branched to; only an improvement to the current least distance,
       which moves the column or ends the path, takes a branch, and rarely. */
    for (int k = s->up; k < s->dim; k++) {
        col j = s->collist[k];
        cost v2 = ai[j] - v[j] - h;
        cost dj = d[j];
        if (v2 == s->min && v2 < dj) {
            if (reach(s, j, k, i, v2, colsol))
                return j;
            continue;
        }
        int keep = -(int)!(v2 < dj); /* all ones where d[j] stays */
        d[j] = less_of(v2, dj);
        pred[j] = (pred[j] & keep) | (i & ~keep);
    }
    return -1;
}

/* The same scan in two steps.  Only the columns whose distance improves
   (few, in a large matrix) need the walk's order, so they are found first
   in column order, several at a time, and then handled in collist order.
   Moves within the walk only swap an already visited column forward, so
   every column at position >= up is visited once in its original order. */
static col scan_vector(search *s, cost *const *assigncost, const row *colsol, const cost *v)
{
    col j1 = s->collist[s->low++];
    row i = colsol[j1];
    const cost *ai = assigncost[i];
    cost h = ai[j1] - v[j1] - s->min;
    col *cand = s->cand;
    int nc = improving_columns(s, ai, v, h);
    for (int c = 1; c < nc; c++) { /* by position; nearly sorted */
        col j = cand[c];
        int p = s->colpos[j], b = c;
        while (b > 0 && s->colpos[cand[b - 1]] > p) {
            cand[b] = cand[b - 1];
            b--;
        }
        cand[b] = j;
    }
    for (int c = 0; c < nc; c++) {
        col j = cand[c];
        cost v2 = ai[j] - v[j] - h;
        if (reach(s, j, s->colpos[j], i, v2, colsol))
            return j;
    }
    return -1;
}

/* Phase 4 for one row, augmentation.
   Pre:  freerow holds no column; some column is unassigned.
   Post: a shortest path from freerow to an unassigned column has been
         exchanged (one more row assigned), and the columns scanned before
         its last least distance was found have lowered their prices. */
static void augment(search *s, row freerow, cost *const *assigncost, col *rowsol, row *colsol, cost *v,
                    boolean vector_scan)
{
    const int dim = s->dim;
    const cost *af = assigncost[freerow];
    for (int j = 0; j < dim; j++) {
        s->d[j] = af[j] - v[j];
        s->pred[j] = freerow;
        s->collist[j] = j;
        s->colpos[j] = j;
    }
    /* Every scanned column is assigned and at least one column is not, so
       low < dim whenever up == low. */
    s->low = s->up = 0;
    s->last = -1;
    s->min = 0;
    col endofpath;
    for (;;) {
        if (s->up == s->low && (endofpath = next_minimum(s, colsol)) >= 0)
            break;
        endofpath = vector_scan ? scan_vector(s, assigncost, colsol, v) : scan_plain(s, assigncost, colsol, v);
        if (endofpath >= 0)
            break;
    }

    /* Columns scanned before the last minimum was found get cheaper. */
    for (int k = 0; k <= s->last; k++) {
        col j1 = s->collist[k];
        v[j1] = v[j1] + s->d[j1] - s->min;
    }

    /* Exchange along the path back to the free row. */
    row i;
    do {
        i = s->pred[endofpath];
        colsol[endofpath] = i;
        col j1 = endofpath;
        endofpath = rowsol[i];
        rowsol[i] = j1;
    } while (i != freerow);
}

cost lap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v)
{
    if (dim <= 0)
        return 0;

    /* Scratch, in one block of seven arrays of dim entries. */
    char *block = (char *)alloc_or_exit((size_t)dim, 5 * sizeof(int) + 2 * sizeof(cost), "the solver's scratch");
    search s;
    s.dim = dim;
    s.d = (cost *)block;
    int *matches = (int *)(s.d + dim); /* columns whose minimum fell in each row */
    row *freelist = matches + dim;     /* free rows, rewritten in place by phase 3 */
    s.collist = freelist + dim;
    s.pred = s.collist + dim;
    s.colpos = s.pred + dim;
    s.cand = s.colpos + dim;
    /* The plain walk along collist is quicker for small matrices, whose
       scans improve many of their few columns; the vector scan pays off
       from about this size on (both give the same result). */
#ifdef LAP_PLAIN_SCAN
    const boolean vector_scan = 0;
#else
    const boolean vector_scan = dim >= LAP_VECTOR_SCAN_MIN;
#endif

    column_reduction(dim, assigncost, rowsol, colsol, v, matches);
    int numfree = reduction_transfer(dim, assigncost, rowsol, v, matches, freelist);
    for (int loopcnt = 1; loopcnt <= 2; loopcnt++) /* exactly two passes */
        numfree = augmenting_row_reduction(dim, assigncost, rowsol, colsol, v, freelist, numfree);
    for (int f = 0; f < numfree; f++)
        augment(&s, freelist[f], assigncost, rowsol, colsol, v, vector_scan);

    cost lapcost = 0;
    for (int i = 0; i < dim; i++) {
        col j = rowsol[i];
        u[i] = assigncost[i][j] - v[j];
        lapcost = lapcost + assigncost[i][j];
    }
    free(block);
    return lapcost;
}

/* One report: the message is already printed; pause for one integer. */
static void pause_after_report(int dim)
{
    printf("\n\ndim %5d - press key\n", dim);
    int key;
    if (scanf("%d", &key) != 1) {
        /* End of input or something that is not a number: go on anyway. */
    }
}

void checklap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v)
{
    if (dim <= 0)
        return;

    /* 1. Dual feasibility: at most one report per row, its lowest column. */
    for (int i = 0; i < dim; i++)
        for (int j = 0; j < dim; j++) {
            cost redcost = assigncost[i][j] - u[i] - v[j];
            if (redcost < 0) {
                printf("\n");
                printf("negative reduced cost i %d j %d redcost " COSTFMT "\n", i, j, redcost);
                pause_after_report(dim);
                break;
            }
        }

    /* 2. Zero reduced cost on the assignment: the first row only. */
    for (int i = 0; i < dim; i++) {
        cost redcost = assigncost[i][rowsol[i]] - u[i] - v[rowsol[i]];
        if (redcost != 0) {
            printf("\n");
            printf("non-null reduced cost i %d soli %d redcost " COSTFMT "\n", i, rowsol[i], redcost);
            pause_after_report(dim);
            break;
        }
    }

    /* 3. No column used twice. */
    boolean *matched = (boolean *)alloc_or_exit((size_t)dim, sizeof(boolean), "the checker's scratch");
    for (int j = 0; j < dim; j++)
        matched[j] = 0;
    for (int i = 0; i < dim; i++) {
        if (matched[rowsol[i]]) {
            printf("\n");
            printf("column matched more than once - i %d soli %d\n", i, rowsol[i]);
            pause_after_report(dim);
            break;
        }
        matched[rowsol[i]] = 1;
    }

    /* 4. Row solution consistent. */
    for (int i = 0; i < dim; i++)
        if (colsol[rowsol[i]] != i) {
            printf("\n");
            printf("error in row solution i %d soli %d solsoli %d\n", i, rowsol[i], colsol[rowsol[i]]);
            pause_after_report(dim);
            break;
        }

    /* 5. Column solution consistent. */
    for (int j = 0; j < dim; j++)
        if (rowsol[colsol[j]] != j) {
            printf("\n");
            printf("error in col solution j %d solj %d solsolj %d\n", j, colsol[j], rowsol[colsol[j]]);
            pause_after_report(dim);
            break;
        }

    free(matched);
}
