/* lapcore.h -- the phases of the assignment solver, for every kind of cost.

   One source serves two users:
     - lap() of lap.cpp, the four programs' solver: the stored and the
       working type are its `cost`, and the running minima start at the cap
       `bigcost` = 100000 exactly as its documented steps say (a cap, not an
       infinity: see lap.h);
     - the library API of solve.cpp: costs stored as int, int64, float or
       double, worked in an exact widening (int, double or long double),
       optionally negated (maximise), with forbidden entries and no cap.
   A kind (below) carries these choices as constants, so each use compiles
   to its own straight code; every phase takes its kind as a template
   parameter and is written once.

   Everything here is internal: no user of the library sees this header.

   Rows:    0 .. nrows-1, columns 0 .. ncols-1, nrows <= ncols.  Square
            matrices start with column reduction and reduction transfer;
            wide ones (nrows < ncols) start with every price at 0, so that
            a column left unassigned keeps the price 0 its dual needs.
   Matrix:  nrows row pointers to ncols stored entries each; K::at reads an
            entry in the working type. */
#ifndef LAPCORE_H
#define LAPCORE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LAPCORE_X86 1
#endif

namespace lapcore {

/* How one use of the solver reads and compares costs.
   S        the stored type of an entry
   W        the working type of reduced costs, distances and prices
   Neg      entries are negated as read (maximise)
   Forbid   S is an integer type whose largest value (the lowest when
            negating) marks a forbidden pair, read as +infinity of W
   Capped   the two running minima of the start start at the cap 100000,
            whose documented consequences lap() keeps; otherwise at +infinity
            (the largest W for int), and a minimum that found nothing below
            it changes no price */
template <class S_, class W_, bool Neg, bool Forbid, bool Capped> struct kind {
    typedef S_ S;
    typedef W_ W;
    static const bool neg = Neg, forbid = Forbid, capped = Capped;
    static W cap()
    {
        return Capped                                 ? W(100000)
               : std::numeric_limits<W>::has_infinity ? std::numeric_limits<W>::infinity()
                                                      : std::numeric_limits<W>::max();
    }
    static S marker() { return Neg ? std::numeric_limits<S>::lowest() : std::numeric_limits<S>::max(); }
    static W at(const S *a, int j)
    {
        S x = a[j];
        if (Forbid && x == marker())
            return std::numeric_limits<W>::infinity();
        W w = (W)x;
        return Neg ? -w : w;
    }
};

/* The kinds of lap(): `cost` as stored, worked and capped. */
template <class T> using capped_kind = kind<T, T, false, false, true>;

/* False only for NaN, the one value that differs from itself. */
template <class W> inline bool comparable(W h) { return h == h; }

/* a < b ? a : b, without a branch: for doubles the SSE2 minimum, which is
   that selection exactly (b when either is NaN, b for -0 against +0). */
template <class W> inline W less_of(W a, W b) { return a < b ? a : b; }
#ifdef __SSE2__
template <> inline double less_of<double>(double a, double b)
{
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
#endif

/* How the search scans a row: the plain walk along collist only, the choice
   per scan between it and the vector scan, or the vector scan at every
   scan (the last for tests). */
enum scan_mode { SCAN_PLAIN, SCAN_CHOOSE, SCAN_VECTOR };

/* The state of one shortest path search from a free row.  collist holds
   every column once, in three zones: [0, low) scanned, [low, up) at the
   current least distance min and not yet scanned, [up, ncols) farther. */
template <class W> struct search {
    int ncols;
    W *d;           /* distance of each column from the free row */
    int *pred;      /* row through which each column was last reached */
    int *collist;   /* the columns by zone */
    int *colpos;    /* position of each column in collist: colpos[collist[k]] = k */
    int *cand;      /* columns whose distance a vector scan improves */
    uint64_t *bits; /* one bit per position of collist, all 0 between scans */
    int low, up;
    int last;     /* last position scanned before min was found */
    int improved; /* distances the last scan improved */
    W min;
    scan_mode mode;
    bool wide;        /* the AVX2 form of the vector scan */
    const void *next; /* the row the vector scan fetches ahead, or null */
};

/* Bytes of scratch for nrows x ncols: the search arrays, the bit set and
   two arrays of nrows (the free list and the match counts). */
template <class W> size_t distances_bytes(int ncols)
{
    return ((size_t)ncols * sizeof(W) + 15) / 16 * 16; /* the bit set after it stays aligned */
}
template <class W> size_t scratch_bytes(int nrows, int ncols)
{
    size_t c = (size_t)ncols, words = c / 64 + 1;
    return distances_bytes<W>(ncols) + words * sizeof(uint64_t) + 4 * c * sizeof(int) + 2 * (size_t)nrows * sizeof(int);
}

/* Lays the scratch block (scratch_bytes of it, all bits zero, aligned to
   16 bytes) out into s, *matches and *freelist. */
template <class W> void carve(char *block, int nrows, int ncols, search<W> *s, int **matches, int **freelist)
{
    s->ncols = ncols;
    s->d = (W *)block;
    s->bits = (uint64_t *)(block + distances_bytes<W>(ncols));
    s->pred = (int *)(s->bits + ncols / 64 + 1);
    s->collist = s->pred + ncols;
    s->colpos = s->collist + ncols;
    s->cand = s->colpos + ncols;
    *matches = s->cand + ncols;
    *freelist = *matches + nrows;
}

/* Minimum of every column into v, its lowest row into colsol: entry [i][j]
   replaces the running minimum only when strictly smaller, rows in
   ascending order, so the result is that of a walk down each column.  The
   walk is done along the rows instead, since the matrix is stored by rows
   (walking down columns is many times slower at large dim); the
   branch-free update lets the compiler do it several columns at a time. */
template <class K>
void column_minima(int n, const typename K::S *const *a, typename K::W *__restrict v, int *__restrict colsol)
{
    typedef typename K::W W;
    for (int j = 0; j < n; j++) {
        v[j] = K::at(a[0], j);
        colsol[j] = 0;
    }
    for (int i = 1; i < n; i++) {
        const typename K::S *__restrict ai = a[i];
        for (int j = 0; j < n; j++) {
            W c = K::at(ai, j);
            bool less = c < v[j];
            v[j] = less ? c : v[j];
            colsol[j] = less ? i : colsol[j];
        }
    }
}

/* Phase 1, column reduction (square only).
   Post: v[j] = the least cost of column j; the row where it lies (lowest on
         ties) holds the column when it is the least of no other column of
         higher index; colsol[j] = that row or -1; matches[i] = how many
         columns have their least cost in row i; least[j] = that row for
         every column, when least is given. */
template <class K> void column_reduction(int n, const typename K::S *const *a, int *rowsol, int *colsol,
                                         typename K::W *v, int *matches, int *least = nullptr)
{
    column_minima<K>(n, a, v, colsol);
    if (least)
        for (int j = 0; j < n; j++)
            least[j] = colsol[j];
    for (int i = 0; i < n; i++)
        matches[i] = 0;
    /* Highest column first, so a row that is the least of several columns
       keeps the highest of them. */
    for (int j = n - 1; j >= 0; j--) {
        int imin = colsol[j];
        if (++matches[imin] == 1)
            rowsol[imin] = j;
        else
            colsol[j] = -1;
    }
}

/* Phase 2, reduction transfer (square only).
   Post: every row matched exactly once has lowered its column's price by its
         least reduced cost elsewhere (capped: at most the cap; uncapped:
         not at all when it has no other finite one); the rows matched never
         are in freelist, ascending; returns their number. */
template <class K> int reduction_transfer(int n, const typename K::S *const *a, const int *rowsol, typename K::W *v,
                                          const int *matches, int *freelist)
{
    typedef typename K::W W;
    int numfree = 0;
    for (int i = 0; i < n; i++) {
        if (matches[i] == 0) {
            freelist[numfree++] = i;
        } else if (matches[i] == 1) {
            const typename K::S *ai = a[i];
            int j1 = rowsol[i];
            W min = K::cap();
            for (int j = 0; j < n; j++)
                if (j != j1) {
                    W h = K::at(ai, j) - v[j];
                    if (h < min)
                        min = h;
                }
            if (K::capped || min < K::cap())
                v[j1] = v[j1] - min;
        }
    }
    return numfree;
}

/* A row of the dense matrix as augmenting row reduction walks it: its
   entries p = 0 .. size()-1 are the columns p.  The library's candidate
   pairs (lapsparse.h) give the same walk over a row's pairs. */
template <class K> struct dense_row {
    const typename K::S *a;
    int n;
    int size() const { return n; }
    int col(int p) const { return p; }
    typename K::W cost(int p) const { return K::at(a, p); }
};
template <class K> struct dense_rows {
    const typename K::S *const *a;
    int n;
    dense_row<K> row(int i) const { return dense_row<K>{a[i], n}; }
};

/* The two least reduced costs of a row, as augmenting row reduction scans
   them (entry 0 first).
   Post: *umin at *j1 (first entry), *usubmin at *j2 (the first other
         entry at it; -1 when no entry below the cap was found after entry
         0).  Returns false when not even the least is known (no reduced
         cost below the cap after entry 0, and entry 0 not below it
         either): *skipcol and *skipmin then hold the least entry passed
         over.  Columns are returned, not entries. */
template <class K, class R> bool least_two(const R &row, const typename K::W *v, typename K::W *umin, int *j1,
                                           typename K::W *usubmin, int *j2, int *skipcol, typename K::W *skipmin)
{
    typedef typename K::W W;
    const W cap = K::cap();
    const int n = row.size();
    *umin = row.cost(0) - v[row.col(0)];
    *usubmin = cap;
    *j1 = row.col(0);
    *j2 = -1;
    int p = 1;
    /* When entry 0 starts at or above the cap, the scan below skips
       entries until the first one under the cap, and then raises usubmin
       to entry 0's value: the entries skipped on the way would be lost.
       Keep the least of them (first on ties, NaN never). */
    *skipcol = -1;
    *skipmin = 0;
    if (!(*umin < cap)) {
        for (; p < n; p++) {
            W h = row.cost(p) - v[row.col(p)];
            if (h < *usubmin)
                break;
            if (comparable(h) && (*skipcol < 0 || h < *skipmin)) {
                *skipmin = h;
                *skipcol = row.col(p);
            }
        }
    }
    const int first = row.col(0);
    for (; p < n; p++) {
        int j = row.col(p);
        W h = row.cost(p) - v[j];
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
    if (*j1 == first && !(*umin < cap))
        return false;
    if (*j1 != first && *skipcol >= 0 && (*skipmin < *usubmin || (*skipmin == *usubmin && *skipcol < *j2))) {
        *usubmin = *skipmin;
        *j2 = *skipcol;
    }
    return true;
}

/* Phase 3, one pass of augmenting row reduction over rows.row(i).
   Pre:  freelist[0 .. numfree) the free rows; every row has an entry, two
         when uncapped.
   Post: each was given its least column, lowering its price to the row's
         second least reduced cost; a displaced row was taken up at once or
         waits on the new list; returns the new list's length.  Uncapped, a
         row with one finite reduced cost takes its column at an unchanged
         price, and a row with none waits for augmentation. */
template <class K, class Rows> int augmenting_row_reduction(int nrows, const Rows &rows, int *rowsol, int *colsol,
                                                            typename K::W *v, int *freelist, int numfree)
{
    typedef typename K::W W;
    /* The pass reads the old list at freelist[k .. prvnumfree) and writes
       the new one at freelist[0 .. numfree); numfree <= k throughout, so the
       new list never overwrites an entry not yet read. */
    int k = 0, prvnumfree = numfree;
    numfree = 0;
    /* Displaced rows taken up at once in this pass.  With double costs a
       price can round back to its old value, or fall by a sliver per
       take-up, and two or more rows then trade a column almost for ever;
       beyond nrows take-ups a displaced row waits on the new list instead,
       which bounds a pass by O(nrows ncols) and leaves it to augmentation. */
    int takeups = 0;
    while (k < prvnumfree) {
        int i = freelist[k++];
        W umin, usubmin, skipmin;
        int j1, j2, skipcol;
        if (!least_two<K>(rows.row(i), v, &umin, &j1, &usubmin, &j2, &skipcol, &skipmin)) {
            /* No reduced cost of the row is under the cap, so neither its
               least column nor a second one is known.  Only when column 0
               is free and nothing else is cheaper is taking it right;
               otherwise augmentation places the row.  Uncapped, the row's
               every entry is forbidden: augmentation finds it infeasible. */
            if (!K::capped || !(colsol[0] < 0 && !(skipcol >= 0 && skipmin < umin))) {
                freelist[numfree++] = i;
                continue;
            }
        }
        /* From here on j2 >= 0 wherever it is used: usubmin < cap was
           reached through an entry p >= 1, or the case above held. */
        int i0 = colsol[j1];
        bool lower = umin < usubmin;
        /* Uncapped, usubmin at the cap means the row has no second choice:
           lowering the price by an infinite gap would lose it. */
        bool second = K::capped || usubmin < K::cap();
        if (lower) {
            if (second)
                v[j1] = v[j1] - (usubmin - umin);
        } else if (i0 >= 0) {
            /* The minimum occurs twice: take the second column instead. */
            j1 = j2;
            i0 = colsol[j2];
        }
        rowsol[i] = j1;
        colsol[j1] = i;

        if (i0 >= 0) {
            if (lower && second && takeups < nrows) {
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
template <class W> inline void swap_to(search<W> *s, int a, int b)
{
    int ja = s->collist[a], jb = s->collist[b];
    s->collist[a] = jb;
    s->colpos[jb] = a;
    s->collist[b] = ja;
    s->colpos[ja] = b;
}

/* Column j, at position pos of collist, is reached through row i at the
   improved distance v2.  At the current least distance it joins the zone
   to scan, unless it is unassigned: then the path ends there (returns
   true) and d[j] keeps its old value. */
template <class W> inline bool reach(search<W> *s, int j, int pos, int i, W v2, const int *colsol)
{
    s->pred[j] = i;
    if (v2 == s->min) {
        if (colsol[j] < 0)
            return true;
        swap_to(s, pos, s->up++);
    }
    s->d[j] = v2;
    return false;
}

/* Pre:  the zone at min is empty (up == low).
   Post: it holds exactly the columns at the least distance of the farther
         ones, min is that distance, last = low - 1; returns the first
         unassigned column of the zone in zone order, or -1; uncapped, -2
         when that distance is infinite (no column can be reached). */
template <class K> int next_minimum(search<typename K::W> *s, const int *colsol)
{
    typedef typename K::W W;
    s->last = s->low - 1;
    s->min = s->d[s->collist[s->up++]];
    for (int k = s->up; k < s->ncols; k++) {
        int j = s->collist[k];
        W h = s->d[j];
        if (h <= s->min) {
            if (h < s->min) {
                s->up = s->low;
                s->min = h;
            }
            swap_to(s, k, s->up++);
        }
    }
    if (!K::capped && !(s->min < K::cap()))
        return -2;
    for (int k = s->low; k < s->up; k++)
        if (colsol[s->collist[k]] < 0)
            return s->collist[k];
    return -1;
}

/* Scans the column at position low: the distances of the farther columns
   through its row, walking collist from position up.  Branchy: the form
   of a large matrix's walk, chosen per scan (see augment): with SSE2
   alone after a scan that improved many columns, and then the
   improvements come in long runs along collist (the permuted products:
   most of every scan), which a branch predicts; a distance that stays then
   costs no store.  Otherwise, the walk of every scan of a small matrix:
   whether a distance improves goes either way at random, so the common
   improvement is selected (a minimum and a masked row) rather than
   branched to; only an improvement to the current least distance, which
   moves the column or ends the path, takes a branch, and rarely.
   Post: low moved on; s->improved = the distances improved; returns an
         unassigned column reached at min, which ends the path, or -1. */
template <class K, bool Branchy>
int scan_plain(search<typename K::W> *s, const typename K::S *const *a, const int *colsol, const typename K::W *v)
{
    typedef typename K::W W;
    int j1 = s->collist[s->low++];
    int i = colsol[j1];
    const typename K::S *ai = a[i];
    W h = K::at(ai, j1) - v[j1] - s->min;
    W *d = s->d;
    int *pred = s->pred;
    int improved = 0;
    for (int k = s->up; k < s->ncols; k++) {
        int j = s->collist[k];
        W v2 = K::at(ai, j) - v[j] - h;
        if (Branchy) {
            if (v2 < d[j]) {
                improved++;
                if (v2 == s->min) {
                    if (reach(s, j, k, i, v2, colsol))
                        return j;
                    continue;
                }
                d[j] = v2;
                pred[j] = i;
            }
            continue;
        }
        W dj = d[j];
        if (v2 == s->min && v2 < dj) {
            improved++;
            if (reach(s, j, k, i, v2, colsol))
                return j;
            continue;
        }
        int keep = -(int)!(v2 < dj); /* all ones where d[j] stays */
        improved += keep + 1;
        d[j] = less_of(v2, dj);
        pred[j] = (pred[j] & keep) | (i & ~keep);
    }
    s->improved = improved;
    return -1;
}

/* ---- The vector scan: the columns a scanned row improves ----

   lanes<K>::sse2 and, compiled for AVX2 alone, lanes<K>::avx2 relax one
   group of columns j .. j+N-1 from j: each column whose
   (at(ai, j) - v[j]) - h < d[j] and whose position is >= up takes that
   distance and the row i; they return the bits of those columns, and in
   *at (left alone when none improves) the bits of those improved to
   exactly min.  They compute exactly the scalar expression (IEEE
   subtraction, negation and conversion are the same in a vector lane), so
   they select the same columns and write the same values.  A kind without
   lanes has no vector scan. */
template <class K> struct lanes {
    static const bool has = false;
};

#if defined(LAPCORE_X86) && defined(__SSE2__)
#define LAPCORE_AVX2 __attribute__((target("avx2")))

/* Positions above up - 1, one 32-bit lane per column. */
inline __m128i farther4(const int *colpos, __m128i below)
{
    return _mm_cmpgt_epi32(_mm_loadu_si128((const __m128i *)colpos), below);
}

/* The int working type: four and eight columns. */
template <bool Neg> struct int_lanes {
    static const bool has = true;
    enum { N_SSE2 = 4, N_AVX2 = 8 };
    /* The group's relaxation: where w = (at - v) - h < d and the column
       is farther, d = w and pred = i.  Returns the bits of the improved
       columns; *at gets those improved to exactly min. */
    static inline int sse2(const int *a, const int *v, int *d, int *pred, const int *colpos, int h, int up, int i,
                           int min, int *at)
    {
        __m128i x = _mm_loadu_si128((const __m128i *)a);
        if (Neg)
            x = _mm_sub_epi32(_mm_setzero_si128(), x);
        __m128i w = _mm_sub_epi32(_mm_sub_epi32(x, _mm_loadu_si128((const __m128i *)v)), _mm_set1_epi32(h));
        __m128i dj = _mm_loadu_si128((const __m128i *)d);
        __m128i m = _mm_and_si128(_mm_cmpgt_epi32(dj, w), farther4(colpos, _mm_set1_epi32(up - 1)));
        int bits = _mm_movemask_ps(_mm_castsi128_ps(m));
        if (bits) {
            _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_and_si128(m, w), _mm_andnot_si128(m, dj)));
            __m128i pj = _mm_loadu_si128((const __m128i *)pred);
            _mm_storeu_si128((__m128i *)pred, _mm_or_si128(_mm_and_si128(m, _mm_set1_epi32(i)), _mm_andnot_si128(m, pj)));
            *at = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(m, _mm_cmpeq_epi32(w, _mm_set1_epi32(min)))));
        }
        return bits;
    }
    LAPCORE_AVX2 static inline int avx2(const int *a, const int *v, int *d, int *pred, const int *colpos, int h, int up,
                                        int i, int min, int *at)
    {
        __m256i x = _mm256_loadu_si256((const __m256i *)a);
        if (Neg)
            x = _mm256_sub_epi32(_mm256_setzero_si256(), x);
        __m256i w = _mm256_sub_epi32(_mm256_sub_epi32(x, _mm256_loadu_si256((const __m256i *)v)), _mm256_set1_epi32(h));
        __m256i dj = _mm256_loadu_si256((const __m256i *)d);
        __m256i far = _mm256_cmpgt_epi32(_mm256_loadu_si256((const __m256i *)colpos), _mm256_set1_epi32(up - 1));
        __m256i m = _mm256_and_si256(_mm256_cmpgt_epi32(dj, w), far);
        int bits = _mm256_movemask_ps(_mm256_castsi256_ps(m));
        if (bits) {
            _mm256_storeu_si256((__m256i *)d, _mm256_blendv_epi8(dj, w, m));
            __m256i pj = _mm256_loadu_si256((const __m256i *)pred);
            _mm256_storeu_si256((__m256i *)pred, _mm256_blendv_epi8(pj, _mm256_set1_epi32(i), m));
            *at = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(m, _mm256_cmpeq_epi32(w, _mm256_set1_epi32(min)))));
        }
        return bits;
    }
    /* The bit of each column whose at(a, j) - v[j] < t, or < lim[j] too
       when Each. */
    template <bool Each> static inline int below_sse2(const int *a, const int *v, int t, const int *lim)
    {
        __m128i x = _mm_loadu_si128((const __m128i *)a);
        if (Neg)
            x = _mm_sub_epi32(_mm_setzero_si128(), x);
        __m128i w = _mm_sub_epi32(x, _mm_loadu_si128((const __m128i *)v));
        __m128i m = _mm_cmpgt_epi32(_mm_set1_epi32(t), w);
        if (Each)
            m = _mm_or_si128(m, _mm_cmpgt_epi32(_mm_loadu_si128((const __m128i *)lim), w));
        return _mm_movemask_ps(_mm_castsi128_ps(m));
    }
    template <bool Each> LAPCORE_AVX2 static inline int below_avx2(const int *a, const int *v, int t, const int *lim)
    {
        __m256i x = _mm256_loadu_si256((const __m256i *)a);
        if (Neg)
            x = _mm256_sub_epi32(_mm256_setzero_si256(), x);
        __m256i w = _mm256_sub_epi32(x, _mm256_loadu_si256((const __m256i *)v));
        __m256i m = _mm256_cmpgt_epi32(_mm256_set1_epi32(t), w);
        if (Each)
            m = _mm256_or_si256(m, _mm256_cmpgt_epi32(_mm256_loadu_si256((const __m256i *)lim), w));
        return _mm256_movemask_ps(_mm256_castsi256_ps(m));
    }
};

/* Stored entries as doubles, two and four at a time, as K::at reads them. */
template <class S, bool Neg, bool Forbid = true> struct load_double;
template <bool Neg, bool F> struct load_double<double, Neg, F> {
    static inline __m128d sse2(const double *a) { return _mm_loadu_pd(a); }
    LAPCORE_AVX2 static inline __m256d avx2(const double *a) { return _mm256_loadu_pd(a); }
};
template <bool Neg, bool F> struct load_double<float, Neg, F> {
    static inline __m128d sse2(const float *a)
    {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)a)));
    }
    LAPCORE_AVX2 static inline __m256d avx2(const float *a) { return _mm256_cvtps_pd(_mm_loadu_ps(a)); }
};
/* int: converted exactly; the marker becomes +infinity (before the
   negation, which makes it -infinity: the sign flip below restores it),
   when the kind forbids. */
template <bool Neg, bool Forbid> struct load_double<int, Neg, Forbid> {
    static inline __m128d sse2(const int *a)
    {
        __m128i x = _mm_loadl_epi64((const __m128i *)a);
        if (!Forbid)
            return _mm_cvtepi32_pd(x);
        __m128i m = _mm_cmpeq_epi32(x, _mm_set1_epi32(Neg ? INT_MIN : INT_MAX));
        __m128d inf =
            _mm_set1_pd(Neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        __m128d wide = _mm_castsi128_pd(_mm_unpacklo_epi32(m, m));
        return _mm_or_pd(_mm_and_pd(wide, inf), _mm_andnot_pd(wide, _mm_cvtepi32_pd(x)));
    }
    LAPCORE_AVX2 static inline __m256d avx2(const int *a)
    {
        __m128i x = _mm_loadu_si128((const __m128i *)a);
        if (!Forbid)
            return _mm256_cvtepi32_pd(x);
        __m128i m = _mm_cmpeq_epi32(x, _mm_set1_epi32(Neg ? INT_MIN : INT_MAX));
        __m256d inf =
            _mm256_set1_pd(Neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        return _mm256_blendv_pd(_mm256_cvtepi32_pd(x), inf, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(m)));
    }
};
/* int64: the kind is chosen only when every finite entry is below 2^51 in
   magnitude, where adding 2^52 + 2^51 to the integer gives the bits of the
   double 2^52 + 2^51 + x exactly; the marker becomes +infinity, when the
   kind forbids. */
template <bool Neg, bool Forbid> struct load_double<int64_t, Neg, Forbid> {
    static inline __m128d sse2(const int64_t *a)
    {
        const int64_t marker = Neg ? INT64_MIN : INT64_MAX;
        __m128i x = _mm_loadu_si128((const __m128i *)a);
        __m128d c = _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(x, _mm_set1_epi64x(0x4338000000000000LL))),
                               _mm_set1_pd(6755399441055744.0));
        if (!Forbid)
            return c;
        __m128i e = _mm_cmpeq_epi32(x, _mm_set1_epi64x(marker));
        __m128i m = _mm_and_si128(e, _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 3, 0, 1)));
        __m128d inf =
            _mm_set1_pd(Neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        __m128d md = _mm_castsi128_pd(m);
        return _mm_or_pd(_mm_and_pd(md, inf), _mm_andnot_pd(md, c));
    }
    LAPCORE_AVX2 static inline __m256d avx2(const int64_t *a)
    {
        const int64_t marker = Neg ? INT64_MIN : INT64_MAX;
        __m256i x = _mm256_loadu_si256((const __m256i *)a);
        __m256d c = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_set1_epi64x(0x4338000000000000LL))),
                                  _mm256_set1_pd(6755399441055744.0));
        if (!Forbid)
            return c;
        __m256i m = _mm256_cmpeq_epi64(x, _mm256_set1_epi64x(marker));
        __m256d inf =
            _mm256_set1_pd(Neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        return _mm256_blendv_pd(c, inf, _mm256_castsi256_pd(m));
    }
};

/* The double working type: two and four columns. */
template <class S, bool Neg, bool Forbid> struct double_lanes {
    static const bool has = true;
    enum { N_SSE2 = 2, N_AVX2 = 4 };
    static inline int sse2(const S *a, const double *v, double *d, int *pred, const int *colpos, double h, int up,
                           int i, double min, int *at)
    {
        __m128d x = load_double<S, Neg, Forbid>::sse2(a);
        if (Neg)
            x = _mm_xor_pd(x, _mm_set1_pd(-0.0));
        __m128d w = _mm_sub_pd(_mm_sub_pd(x, _mm_loadu_pd(v)), _mm_set1_pd(h));
        __m128d dj = _mm_loadu_pd(d);
        __m128i far = _mm_cmpgt_epi32(_mm_loadl_epi64((const __m128i *)colpos), _mm_set1_epi32(up - 1));
        /* false on NaN, as `<`; the position test widened to 64 bits a lane */
        __m128d m = _mm_and_pd(_mm_cmplt_pd(w, dj), _mm_castsi128_pd(_mm_unpacklo_epi32(far, far)));
        int bits = _mm_movemask_pd(m);
        if (bits) {
            _mm_storeu_pd(d, _mm_or_pd(_mm_and_pd(m, w), _mm_andnot_pd(m, dj)));
            __m128i m32 = _mm_shuffle_epi32(_mm_castpd_si128(m), _MM_SHUFFLE(3, 1, 2, 0)); /* lanes 0, 1 */
            __m128i pj = _mm_loadl_epi64((const __m128i *)pred);
            _mm_storel_epi64((__m128i *)pred,
                             _mm_or_si128(_mm_and_si128(m32, _mm_set1_epi32(i)), _mm_andnot_si128(m32, pj)));
            *at = _mm_movemask_pd(_mm_and_pd(m, _mm_cmpeq_pd(w, _mm_set1_pd(min))));
        }
        return bits;
    }
    LAPCORE_AVX2 static inline int avx2(const S *a, const double *v, double *d, int *pred, const int *colpos, double h,
                                        int up, int i, double min, int *at)
    {
        __m256d x = load_double<S, Neg, Forbid>::avx2(a);
        if (Neg)
            x = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
        __m256d w = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_loadu_pd(v)), _mm256_set1_pd(h));
        __m256d dj = _mm256_loadu_pd(d);
        __m128i far = farther4(colpos, _mm_set1_epi32(up - 1));
        /* false on NaN, as `<` */
        __m256d m = _mm256_and_pd(_mm256_cmp_pd(w, dj, _CMP_LT_OQ), _mm256_castsi256_pd(_mm256_cvtepi32_epi64(far)));
        int bits = _mm256_movemask_pd(m);
        if (bits) {
            _mm256_storeu_pd(d, _mm256_blendv_pd(dj, w, m));
            __m128i m32 = _mm256_castsi256_si128(
                _mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
            __m128i pj = _mm_loadu_si128((const __m128i *)pred);
            _mm_storeu_si128((__m128i *)pred, _mm_blendv_epi8(pj, _mm_set1_epi32(i), m32));
            *at = _mm256_movemask_pd(_mm256_and_pd(m, _mm256_cmp_pd(w, _mm256_set1_pd(min), _CMP_EQ_OQ)));
        }
        return bits;
    }
    /* The bit of each column whose at(a, j) - v[j] < t, or < lim[j] too
       when Each (false on NaN). */
    template <bool Each> static inline int below_sse2(const S *a, const double *v, double t, const double *lim)
    {
        __m128d x = load_double<S, Neg, Forbid>::sse2(a);
        if (Neg)
            x = _mm_xor_pd(x, _mm_set1_pd(-0.0));
        __m128d w = _mm_sub_pd(x, _mm_loadu_pd(v));
        __m128d m = _mm_cmplt_pd(w, _mm_set1_pd(t));
        if (Each)
            m = _mm_or_pd(m, _mm_cmplt_pd(w, _mm_loadu_pd(lim)));
        return _mm_movemask_pd(m);
    }
    template <bool Each>
    LAPCORE_AVX2 static inline int below_avx2(const S *a, const double *v, double t, const double *lim)
    {
        __m256d x = load_double<S, Neg, Forbid>::avx2(a);
        if (Neg)
            x = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
        __m256d w = _mm256_sub_pd(x, _mm256_loadu_pd(v));
        __m256d m = _mm256_cmp_pd(w, _mm256_set1_pd(t), _CMP_LT_OQ);
        if (Each)
            m = _mm256_or_pd(m, _mm256_cmp_pd(w, _mm256_loadu_pd(lim), _CMP_LT_OQ));
        return _mm256_movemask_pd(m);
    }
};

template <bool Neg, bool C> struct lanes<kind<int, int, Neg, false, C>> : int_lanes<Neg> {};
template <class S, bool Neg, bool F, bool C> struct lanes<kind<S, double, Neg, F, C>> : double_lanes<S, Neg, F> {};

/* Relaxes the columns from *j on through row i, one group of L::N at a
   time; appends to cand those improved to exactly min, adds the number
   improved to *improved. */
template <class K, class L> int relaxing_sse2(const search<typename K::W> *s, const typename K::S *ai,
                                              const typename K::W *v, typename K::W h, int i, int *j, int nc,
                                              int *improved)
{
    const int n = s->ncols, up = s->up;
    int count = 0;
    for (; *j + L::N_SSE2 <= n; *j += L::N_SSE2) {
        if (s->next && (*j & (64 / sizeof(typename K::S) - 1)) == 0)
            _mm_prefetch((const char *)((const typename K::S *)s->next + *j), _MM_HINT_T0);
        int at = 0;
        count += __builtin_popcount(
            L::sse2(ai + *j, v + *j, s->d + *j, s->pred + *j, s->colpos + *j, h, up, i, s->min, &at));
        while (at) {
            s->cand[nc++] = *j + __builtin_ctz(at);
            at &= at - 1;
        }
    }
    *improved += count;
    return nc;
}
template <class K, class L> LAPCORE_AVX2 int relaxing_avx2(const search<typename K::W> *s, const typename K::S *ai,
                                                           const typename K::W *v, typename K::W h, int i, int *j,
                                                           int nc, int *improved)
{
    const int n = s->ncols, up = s->up;
    int count = 0;
    for (; *j + L::N_AVX2 <= n; *j += L::N_AVX2) {
        if (s->next && (*j & (64 / sizeof(typename K::S) - 1)) == 0)
            _mm_prefetch((const char *)((const typename K::S *)s->next + *j), _MM_HINT_T0);
        int at = 0;
        count += __builtin_popcount(
            L::avx2(ai + *j, v + *j, s->d + *j, s->pred + *j, s->colpos + *j, h, up, i, s->min, &at));
        while (at) {
            s->cand[nc++] = *j + __builtin_ctz(at);
            at &= at - 1;
        }
    }
    *improved += count;
    return nc;
}

/* Appends to out the columns j of [*j, to) with at(ai, j) - v[j] < t (or
   < lim[j], when Each), one group of L::N at a time; *j ends at the first
   column not tested. */
template <class K, class L, bool Each> int below_sse2(const typename K::S *ai, const typename K::W *v, typename K::W t,
                                                      const typename K::W *lim, int *j, int to, int *out, int n)
{
    for (; *j + L::N_SSE2 <= to; *j += L::N_SSE2) {
        int bits = L::template below_sse2<Each>(ai + *j, v + *j, t, lim + *j);
        while (bits) {
            out[n++] = *j + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
    return n;
}
template <class K, class L, bool Each> LAPCORE_AVX2 int below_avx2(const typename K::S *ai, const typename K::W *v,
                                                                   typename K::W t, const typename K::W *lim, int *j,
                                                                   int to, int *out, int n)
{
    for (; *j + L::N_AVX2 <= to; *j += L::N_AVX2) {
        int bits = L::template below_avx2<Each>(ai + *j, v + *j, t, lim + *j);
        while (bits) {
            out[n++] = *j + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
    return n;
}
#endif

/* The columns j of [from, to), ascending, whose at(ai, j) - v[j] < t, or
   < lim[j] when lim is given: written to out; returns their number. */
template <class K> int columns_below(const typename K::S *ai, const typename K::W *v, typename K::W t,
                                     const typename K::W *lim, int from, int to, int *out, bool wide)
{
    int j = from, n = 0;
#if defined(LAPCORE_X86) && defined(__SSE2__)
    if constexpr (lanes<K>::has) {
        if (lim) {
            if (wide)
                n = below_avx2<K, lanes<K>, true>(ai, v, t, lim, &j, to, out, n);
            n = below_sse2<K, lanes<K>, true>(ai, v, t, lim, &j, to, out, n);
        } else {
            if (wide)
                n = below_avx2<K, lanes<K>, false>(ai, v, t, v, &j, to, out, n);
            n = below_sse2<K, lanes<K>, false>(ai, v, t, v, &j, to, out, n);
        }
    }
#endif
    (void)wide;
    for (; j < to; j++) {
        typename K::W r = K::at(ai, j) - v[j];
        if (r < t || (lim && r < lim[j]))
            out[n++] = j;
    }
    return n;
}

/* Relaxes, through the scanned row ai of row i, every column at position
   >= up of collist whose distance improves, (at(ai, j) - v[j]) - h <
   d[j]: d[j] and pred[j] take the new value and row.  Writes to cand, in
   ascending order, the columns improved to exactly min (which join the
   zone at min or end the path, in collist order) and returns their
   number; s->improved gets the number improved. */
template <class K, bool Has = lanes<K>::has> struct improving {
    static int columns(search<typename K::W> *s, const typename K::S *ai, const typename K::W *v, typename K::W h,
                       int i)
    {
        int j = 0, nc = 0, improved = 0;
#if defined(LAPCORE_X86) && defined(__SSE2__)
        if (s->wide)
            nc = relaxing_avx2<K, lanes<K>>(s, ai, v, h, i, &j, nc, &improved);
        nc = relaxing_sse2<K, lanes<K>>(s, ai, v, h, i, &j, nc, &improved);
#endif
        for (; j < s->ncols; j++) {
            typename K::W v2 = K::at(ai, j) - v[j] - h;
            if (s->colpos[j] >= s->up && v2 < s->d[j]) {
                improved++;
                s->d[j] = v2;
                s->pred[j] = i;
                if (v2 == s->min)
                    s->cand[nc++] = j;
            }
        }
        s->improved = improved;
        return nc;
    }
};
template <class K> struct improving<K, false> {
    static int columns(search<typename K::W> *, const typename K::S *, const typename K::W *, typename K::W, int)
    {
        return 0; /* never called: a kind without lanes scans plainly */
    }
};

/* A column improved to min by the vector scan, at position pos of
   collist: unassigned, it ends the path (returns true); else it joins the
   zone to scan, as reach() does. */
template <class W> inline bool join(search<W> *s, int j, int pos, const int *colsol)
{
    if (colsol[j] < 0)
        return true;
    swap_to(s, pos, s->up++);
    return false;
}

/* The same scan as scan_plain, column by column several at a time.  The
   walk along collist visits every column at position >= up once, in its
   order (its moves only swap an already visited column forward), and the
   distance and row it gives a column depend on that column alone; so they
   are written here in column order.  Only the columns improved to exactly
   min need the walk's order: the first unassigned one ends the path, the
   assigned ones before it join the zone in that order.  They are ordered
   by position, by insertion while they are few, otherwise through the bit
   set over positions (a cost per position rather than a move per pair out
   of order).  Where the walk would have ended the path, the columns after
   that one keep the distances and rows written here, which nothing reads
   after the path is found (the prices change only at scanned positions,
   the path follows rows of scanned columns). */
template <class K>
int scan_vector(search<typename K::W> *s, const typename K::S *const *a, const int *colsol, const typename K::W *v)
{
    typedef typename K::W W;
    enum { FEW = 8 };
    int j1 = s->collist[s->low++];
    int i = colsol[j1];
    const typename K::S *ai = a[i];
    W h = K::at(ai, j1) - v[j1] - s->min;
    int *cand = s->cand;
    /* The row scanned next, when the zone at min holds another column: its
       first lines are fetched while this row is scanned. */
    s->next = s->low < s->up ? (const void *)a[colsol[s->collist[s->low]]] : nullptr;
    int nc = improving<K>::columns(s, ai, v, h, i);
    if (nc <= FEW) {
        for (int c = 1; c < nc; c++) { /* by position */
            int j = cand[c];
            int p = s->colpos[j], b = c;
            while (b > 0 && s->colpos[cand[b - 1]] > p) {
                cand[b] = cand[b - 1];
                b--;
            }
            cand[b] = j;
        }
        for (int c = 0; c < nc; c++) {
            int j = cand[c];
            if (join(s, j, s->colpos[j], colsol))
                return j;
        }
        return -1;
    }
    uint64_t *bits = s->bits;
    int first = s->ncols, lastpos = 0;
    for (int c = 0; c < nc; c++) {
        int p = s->colpos[cand[c]];
        bits[p >> 6] |= (uint64_t)1 << (p & 63);
        first = p < first ? p : first;
        lastpos = p > lastpos ? p : lastpos;
    }
    for (int w = first >> 6; w <= lastpos >> 6; w++) {
        uint64_t word = bits[w];
        bits[w] = 0;
        while (word) {
            int p = (w << 6) + __builtin_ctzll(word);
            word &= word - 1;
            int j = s->collist[p];
            if (join(s, j, p, colsol)) {
                for (int x = w + 1; x <= lastpos >> 6; x++)
                    bits[x] = 0;
                return j;
            }
        }
    }
    return -1;
}

/* Phase 4 for one row, augmentation.
   Pre:  freerow holds no column; some column is unassigned.
   Post: a shortest path from freerow to an unassigned column has been
         exchanged (one more row assigned), and the columns scanned before
         its last least distance was found have lowered their prices;
         returns true.  Uncapped, returns false without a change when no
         unassigned column can be reached at a finite distance. */
template <class K> bool augment(search<typename K::W> *s, int freerow, const typename K::S *const *a, int *rowsol,
                                int *colsol, typename K::W *v)
{
    const int n = s->ncols;
    const typename K::S *af = a[freerow];
    for (int j = 0; j < n; j++) {
        s->d[j] = K::at(af, j) - v[j];
        s->pred[j] = freerow;
        s->collist[j] = j;
        s->colpos[j] = j;
    }
    /* Every scanned column is assigned and at least one column is not, so
       low < ncols whenever up == low. */
    s->low = s->up = 0;
    s->last = -1;
    s->min = 0;
    s->improved = 0;
    int endofpath;
    for (;;) {
        if (s->up == s->low && (endofpath = next_minimum<K>(s, colsol)) != -1)
            break;
        /* The vector scan reads the whole row whatever the zones hold, the
           plain walk only the farther columns, at several times the cost
           of a column.  Both give the same result.  With AVX2 (four or
           eight columns at a time) the vector scan pays while the farther
           zone holds an eighth of the columns; with SSE2 alone only while
           the last scan improved few of them. */
        const int far = n - s->up;
        bool vec = lanes<K>::has && s->mode != SCAN_PLAIN &&
                   (s->mode == SCAN_VECTOR || (s->wide ? (long long)far * 8 > n : s->improved * 4 < far));
        endofpath = vec                       ? scan_vector<K>(s, a, colsol, v)
                    : s->mode == SCAN_CHOOSE ? scan_plain<K, true>(s, a, colsol, v)
                                             : scan_plain<K, false>(s, a, colsol, v);
        if (endofpath >= 0)
            break;
    }
    if (endofpath == -2)
        return false;

    /* Columns scanned before the last minimum was found get cheaper. */
    for (int k = 0; k <= s->last; k++) {
        int j1 = s->collist[k];
        v[j1] = v[j1] + s->d[j1] - s->min;
    }

    /* Exchange along the path back to the free row. */
    int i;
    do {
        i = s->pred[endofpath];
        colsol[endofpath] = i;
        int j1 = endofpath;
        endofpath = rowsol[i];
        rowsol[i] = j1;
    } while (i != freerow);
    return true;
}

} // namespace lapcore

#endif
