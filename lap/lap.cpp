/* lap.cpp -- the assignment solver and its checker, for either cost type.

   Compiled once with `cost` = int and once with `cost` = double (see lap.h).
   Comparisons are written so that a NaN never wins one: every test that
   must succeed for a candidate is a `<` or `<=` on the candidate. */
#include "lap.h"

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

static void *scratch(int count, size_t size)
{
    void *p = malloc(count > 0 ? (size_t)count * size : 1);
    if (!p) {
        fputs("lap: out of memory for the solver's scratch arrays\n", stderr);
        exit(2);
    }
    return p;
}

/* False only for NaN, the one value that differs from itself. */
#ifdef LAP_COST_DOUBLE
static inline bool comparable(cost h) { return h == h; }
#else
static inline bool comparable(cost) { return true; }
#endif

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
            bool less = c < v[j];
            v[j] = less ? c : v[j];
            colsol[j] = less ? i : colsol[j];
        }
    }
}

/* a < b ? a : b, without a branch: for doubles the SSE2 minimum, which is
   that selection exactly (b when either is NaN, b for -0 against +0). */
#if defined(__SSE2__) && defined(LAP_COST_DOUBLE)
static inline cost less_of(cost a, cost b) { return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b))); }
#else
static inline cost less_of(cost a, cost b) { return a < b ? a : b; }
#endif

/* Exchanges the columns at positions a and b of collist; colpos stays its
   inverse (colpos[collist[k]] = k). */
static inline void swap_to(col *collist, int *colpos, int a, int b)
{
    col ja = collist[a], jb = collist[b];
    collist[a] = jb;
    colpos[jb] = a;
    collist[b] = ja;
    colpos[ja] = b;
}

/* Column j, at position pos of collist, is reached through row i at the
   improved distance v2.  At the current least distance it joins the zone
   to scan (position up), unless it is unassigned: then the path ends there
   (returns 1) and d[j] keeps its old value. */
static inline int reach(col j, int pos, row i, cost v2, cost min, const row *colsol, col *collist, int *colpos,
                        row *pred, cost *d, int *up)
{
    pred[j] = i;
    if (v2 == min) {
        if (colsol[j] < 0)
            return 1;
        swap_to(collist, colpos, pos, (*up)++);
    }
    d[j] = v2;
    return 0;
}

/* The columns j, in ascending order, that lie at position >= up of collist
   and whose distance improves through the scanned row ai:
   (ai[j] - v[j]) - h < d[j].  Written to cand; returns their number.  The
   vector forms compute exactly the scalar expression (IEEE double
   subtraction is the same in a vector lane), so they select the same
   columns. */
static int improving_columns(int dim, const cost *ai, const cost *v, const cost *d, const int *colpos, int up,
                             cost h, col *cand)
{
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

cost lap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v)
{
    if (dim <= 0)
        return 0;

    /* Scratch, in one block of seven arrays of dim entries. */
    char *block = (char *)scratch(dim, 5 * sizeof(int) + 2 * sizeof(cost));
    cost *d = (cost *)block;                /* search distances */
    int *matches = (int *)(d + dim);        /* columns whose minimum fell in each row */
    row *freeunassigned = matches + dim;    /* free list, rewritten in place by phase 3 */
    col *collist = freeunassigned + dim;    /* search zones: scanned | at min | beyond */
    row *pred = collist + dim;              /* row through which each column was reached */
    int *colpos = pred + dim;               /* position of each column in collist */
    col *cand = colpos + dim;               /* columns a scan improves */
    /* The plain walk along collist is quicker for small matrices, whose
       scans improve many of their few columns; the vector scan pays off
       from about this size on (both give the same result). */
#ifdef LAP_PLAIN_SCAN
    const bool vector_scan = false;
#else
    const bool vector_scan = dim >= LAP_VECTOR_SCAN_MIN;
#endif

    column_minima(dim, assigncost, v, colsol);
    for (int i = 0; i < dim; i++)
        matches[i] = 0;
    /* Highest column first, so a row that is the minimum of several columns
       keeps the highest of them. */
    for (int j = dim - 1; j >= 0; j--) {
        row imin = colsol[j];
        if (++matches[imin] == 1)
            rowsol[imin] = j;
        else
            colsol[j] = -1;
    }

    /* Phase 2, reduction transfer. */
    int numfree = 0;
    for (int i = 0; i < dim; i++) {
        if (matches[i] == 0) {
            freeunassigned[numfree++] = i;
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

    /* Phase 3, augmenting row reduction: exactly two passes.  A pass reads
       the old list at free[k..prvnumfree-1] and writes the new one at
       free[0..numfree-1]; numfree <= k holds throughout, so the new list
       never overwrites an entry not yet read. */
    for (int loopcnt = 1; loopcnt <= 2; loopcnt++) {
        int k = 0;
        int prvnumfree = numfree;
        numfree = 0;
        /* Displaced rows taken up at once in this pass.  With double costs a
           price can round back to its old value, or fall by a sliver per
           take-up, and two or more rows then trade a column almost for ever;
           beyond dim take-ups a displaced row waits on the new list instead,
           which bounds a pass by O(dim^2) and leaves it to augmentation. */
        int takeups = 0;
        while (k < prvnumfree) {
            row i = freeunassigned[k++];
            const cost *ai = assigncost[i];

            /* The two least reduced costs of the row: umin at j1 (lowest
               column), usubmin at j2 (lowest column other than j1). */
            cost umin = ai[0] - v[0];
            cost usubmin = bigcost;
            col j1 = 0;
            col j2 = -1;
            int j = 1;
            /* When column 0 starts at or above the cap, the scan below skips
               columns until the first one under the cap, and then raises
               usubmin to column 0's value: the columns skipped on the way
               would be lost.  Keep the least of them (lowest column on ties,
               NaN never). */
            col skipcol = -1;
            cost skipmin = 0;
            if (!(umin < bigcost)) {
                for (; j < dim; j++) {
                    cost h = ai[j] - v[j];
                    if (h < usubmin)
                        break;
                    if (comparable(h) && (skipcol < 0 || h < skipmin)) {
                        skipmin = h;
                        skipcol = j;
                    }
                }
            }
            for (; j < dim; j++) {
                cost h = ai[j] - v[j];
                if (h < usubmin) {
                    if (h >= umin) {
                        usubmin = h;
                        j2 = j;
                    } else {
                        usubmin = umin;
                        umin = h;
                        j2 = j1;
                        j1 = j;
                    }
                }
            }

            if (j1 == 0 && !(umin < bigcost)) {
                /* No reduced cost of the row is under the cap, so neither its
                   least column nor a second one is known.  Only when column 0
                   is free and nothing else is cheaper is taking it right;
                   otherwise augmentation places the row. */
                if (!(colsol[0] < 0 && !(skipcol >= 0 && skipmin < umin))) {
                    freeunassigned[numfree++] = i;
                    continue;
                }
            } else if (j1 != 0 && skipcol >= 0 &&
                       (skipmin < usubmin || (skipmin == usubmin && skipcol < j2))) {
                usubmin = skipmin;
                j2 = skipcol;
            }
            /* From here on j2 >= 0 wherever it is used: usubmin < bigcost was
               reached through a column j >= 1, or the case above held. */

            row i0 = colsol[j1];
            bool lower = umin < usubmin;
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
                    freeunassigned[--k] = i0; /* taken up next, in this pass */
                } else {
                    freeunassigned[numfree++] = i0;
                }
            }
        }
    }

    /* Phase 4, augmentation: one shortest path search per free row. */
    for (int f = 0; f < numfree; f++) {
        row freerow = freeunassigned[f];
        const cost *af = assigncost[freerow];
        for (int j = 0; j < dim; j++) {
            d[j] = af[j] - v[j];
            pred[j] = freerow;
            collist[j] = j;
            colpos[j] = j;
        }

        /* collist[0..low-1] scanned, [low..up-1] at distance min and not yet
           scanned, [up..dim-1] farther.  Every scanned column is assigned and
           at least one column is not, so low < dim whenever up == low. */
        int low = 0, up = 0, last = -1;
        col endofpath = -1;
        cost min = 0;
        boolean unassignedfound = FALSE;
        do {
            if (up == low) {
                last = low - 1;
                min = d[collist[up++]];
                for (int k = up; k < dim; k++) {
                    col j = collist[k];
                    cost h = d[j];
                    if (h <= min) {
                        if (h < min) {
                            up = low;
                            min = h;
                        }
                        swap_to(collist, colpos, k, up++);
                    }
                }
                for (int k = low; k < up; k++)
                    if (colsol[collist[k]] < 0) {
                        endofpath = collist[k];
                        unassignedfound = TRUE;
                        break;
                    }
            }

            if (!unassignedfound) {
                col j1 = collist[low++];
                row i = colsol[j1];
                const cost *ai = assigncost[i];
                cost h = ai[j1] - v[j1] - min;
                if (!vector_scan) {
                    /* Whether a distance improves goes either way at
                       random, so the common improvement is selected (a
                       minimum and a masked row) rather than branched to;
                       only an improvement to the current least distance,
                       which moves the column or ends the path, takes a
                       branch, and rarely. */
                    for (int k = up; k < dim; k++) {
                        col j = collist[k];
                        cost v2 = ai[j] - v[j] - h;
                        cost dj = d[j];
                        if (v2 == min && v2 < dj) {
                            if (reach(j, k, i, v2, min, colsol, collist, colpos, pred, d, &up)) {
                                endofpath = j;
                                unassignedfound = TRUE;
                                break;
                            }
                            continue;
                        }
                        int keep = -(int)!(v2 < dj); /* all ones where d[j] stays */
                        d[j] = less_of(v2, dj);
                        pred[j] = (pred[j] & keep) | (i & ~keep);
                    }
                } else {
                    /* The same scan as a walk along collist from position
                       up, done in two steps.  Only the columns whose
                       distance improves (few, in a large matrix) need the
                       walk's order, so they are found first in column
                       order, four or two at a time, and then handled in
                       collist order.  Moves within the walk only swap an
                       already visited column forward, so every column at
                       position >= up is visited once in its original order. */
                    int nc = improving_columns(dim, ai, v, d, colpos, up, h, cand);
                    for (int c = 1; c < nc; c++) { /* by position; nearly sorted */
                        col j = cand[c];
                        int p = colpos[j], b = c;
                        while (b > 0 && colpos[cand[b - 1]] > p) {
                            cand[b] = cand[b - 1];
                            b--;
                        }
                        cand[b] = j;
                    }
                    for (int c = 0; c < nc; c++) {
                        col j = cand[c];
                        cost v2 = ai[j] - v[j] - h;
                        if (reach(j, colpos[j], i, v2, min, colsol, collist, colpos, pred, d, &up)) {
                            endofpath = j;
                            unassignedfound = TRUE;
                            break;
                        }
                    }
                }
            }
        } while (!unassignedfound);

        /* Columns scanned before the last minimum was found get cheaper. */
        for (int k = 0; k <= last; k++) {
            col j1 = collist[k];
            v[j1] = v[j1] + d[j1] - min;
        }

        /* Exchange along the path back to the free row. */
        row i;
        do {
            i = pred[endofpath];
            colsol[endofpath] = i;
            col j1 = endofpath;
            endofpath = rowsol[i];
            rowsol[i] = j1;
        } while (i != freerow);
    }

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
    boolean *matched = (boolean *)scratch(dim, sizeof(boolean));
    for (int j = 0; j < dim; j++)
        matched[j] = FALSE;
    for (int i = 0; i < dim; i++) {
        if (matched[rowsol[i]]) {
            printf("\n");
            printf("column matched more than once - i %d soli %d\n", i, rowsol[i]);
            pause_after_report(dim);
            break;
        }
        matched[rowsol[i]] = TRUE;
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
