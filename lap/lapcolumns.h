/* lapcolumns.h -- the library's dense search, a whole row at a time.

   Internal to the library (solve.cpp).  The same shortest augmenting path
   search as lapcore's augment, without its column list: the distances
   live in column order, and a scanned row relaxes every column that is
   still farther than the current least distance in one pass of vector
   instructions, which also finds the least distance among them.  lapcore's
   search keeps the column list because the programs' solver must give its
   documented results bit for bit, ties broken in the list's order; the
   library only needs an optimal assignment and its duals, so ties are
   broken in column order here.  Where a search improves most columns of
   every scan (the permuted products (p(i)+1)(q(j)+1), whose every search
   passes every assigned column), the list's walk costs a gathered load
   per column and the search for the next least distance a second walk;
   here one contiguous pass does both.

   Scratch (column_bytes): d and the distances of the scanned columns in
   the working type; pred, the zone, the next zone, the scanned columns and
   the columns a pass brought to the least distance, an int each per
   column.

     d[j]       distance of column j from the free row while j is farther;
                once j joins the zone at the least distance, the marker
                far_done (NaN for doubles, the lowest int for ints), which
                no comparison of the pass lets improve
     zone       the columns at the least distance min, scanned first in,
                first out, those the pass brings to min appended
     next_zone  the columns at the least farther distance as the last pass
                left it (each pass finds it on the way): the zone once the
                current one is scanned, with no pass of its own
     scanned    the columns scanned, with their distance (min at the time)
                in dscan, for the prices at the end */
#ifndef LAPCOLUMNS_H
#define LAPCOLUMNS_H

#include "lapcore.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace lapcore {

template <class W> struct column_search {
    int ncols;
    W *d, *dscan;
    int *pred, *zone, *next_zone, *scanned, *cand;
    bool wide;       /* the AVX2 form */
    long long scans; /* columns scanned, added up over the searches */
};

template <class W> size_t column_bytes(int ncols)
{
    return ((size_t)ncols * sizeof(W) + 15) / 16 * 16 * 2 + 5 * (size_t)ncols * sizeof(int);
}

/* Lays a block of column_bytes(ncols), aligned to 16 bytes, out into s. */
template <class W> void carve_columns(char *block, int ncols, column_search<W> *s)
{
    size_t w = ((size_t)ncols * sizeof(W) + 15) / 16 * 16;
    s->ncols = ncols;
    s->d = (W *)block;
    s->dscan = (W *)(block + w);
    s->pred = (int *)(block + 2 * w);
    s->zone = s->pred + ncols;
    s->next_zone = s->zone + ncols;
    s->scanned = s->next_zone + ncols;
    s->cand = s->scanned + ncols;
}

/* The marker of a column no longer farther. */
template <class W> inline W far_done()
{
    return std::numeric_limits<W>::has_quiet_NaN ? std::numeric_limits<W>::quiet_NaN() : std::numeric_limits<W>::lowest();
}

/* Whether d is a farther column's distance, not the marker far_done. */
template <class W> inline bool is_far(W d)
{
    if constexpr (std::numeric_limits<W>::has_quiet_NaN)
        return d == d;
    else
        return d != std::numeric_limits<W>::lowest();
}

/* ---- One pass of a scanned row over the columns ----

   For each column j from *j on, w = (at(ai, j) - v[j]) - h; where w <
   d[j] (never for a column no longer farther), d[j] = w and pred[j] = i,
   and a column brought to exactly min goes to cand (ascending).  Returns
   the number in cand.  On the way, *least is lowered to the least new
   distance among the farther columns not brought to min, and at[0 ..
   *nat) lists the columns at it, ascending (a group with a lane at or
   below *least, rare after the first groups, is merged lane by lane).
   Every lane makes the same comparisons as the scalar tail, so the
   widths give the same results. */
template <class K> struct column_lanes {
    static const bool has = false;
};

#if defined(LAPCORE_X86) && defined(__SSE2__)

/* Double distances: NaN marks a column no longer farther; `<` is false on
   it, and the vector minimum returns its second operand when the first is
   NaN, so the running least skips it. */
template <class S, bool Neg, bool Forbid> struct double_columns {
    static const bool has = true;
    /* The lanes of nd at or below *least (rare after the first groups),
       in ascending order, into *least and the list of the columns at it. */
    static inline void ties(const double *nd, int bits, int j, double *least, int *at, int *nat)
    {
        while (bits) {
            int l = __builtin_ctz(bits);
            bits &= bits - 1;
            if (!(nd[l] < HUGE_VAL))
                continue; /* unreachable (forbidden) columns never make the list */
            if (nd[l] < *least) {
                *least = nd[l];
                *nat = 0;
            }
            if (nd[l] == *least)
                at[(*nat)++] = j + l;
        }
    }
    static int relax_sse2(const S *ai, const double *v, double *d, int *pred, int n, double h, int i, double min,
                          int *cand, int *j, double *least, int *at, int *nat)
    {
        const __m128d hh = _mm_set1_pd(h), mm = _mm_set1_pd(min), inf = _mm_set1_pd(HUGE_VAL);
        const __m128i ii = _mm_set1_epi32(i);
        __m128d lv = _mm_set1_pd(*least);
        int c = 0;
        for (; *j + 2 <= n; *j += 2) {
            __m128d x = load_double<S, Neg, Forbid>::sse2(ai + *j);
            if (Neg)
                x = _mm_xor_pd(x, _mm_set1_pd(-0.0));
            __m128d w = _mm_sub_pd(_mm_sub_pd(x, _mm_loadu_pd(v + *j)), hh);
            __m128d dj = _mm_loadu_pd(d + *j);
            __m128d m = _mm_cmplt_pd(w, dj);
            __m128d nd = _mm_or_pd(_mm_and_pd(m, w), _mm_andnot_pd(m, dj));
            _mm_storeu_pd(d + *j, nd);
            __m128i m32 = _mm_shuffle_epi32(_mm_castpd_si128(m), _MM_SHUFFLE(3, 1, 2, 0)); /* lanes 0, 1 */
            __m128i pj = _mm_loadl_epi64((const __m128i *)(pred + *j));
            _mm_storel_epi64((__m128i *)(pred + *j), _mm_or_si128(_mm_and_si128(m32, ii), _mm_andnot_si128(m32, pj)));
            __m128d eq = _mm_and_pd(m, _mm_cmpeq_pd(w, mm));
            int bits = _mm_movemask_pd(eq);
            if (bits) {
                nd = _mm_or_pd(_mm_and_pd(eq, inf), _mm_andnot_pd(eq, nd));
                while (bits) {
                    cand[c++] = *j + __builtin_ctz(bits);
                    bits &= bits - 1;
                }
            }
            if (int low = _mm_movemask_pd(_mm_cmple_pd(nd, lv))) { /* false on NaN */
                double f[2];
                _mm_storeu_pd(f, nd);
                ties(f, low, *j, least, at, nat);
                lv = _mm_set1_pd(*least);
            }
        }
        return c;
    }
    LAPCORE_AVX2 static int relax_avx2(const S *ai, const double *v, double *d, int *pred, int n, double h, int i,
                                       double min, int *cand, int *j, double *least, int *at, int *nat,
                                       const void *next)
    {
        const __m256d hh = _mm256_set1_pd(h), mm = _mm256_set1_pd(min), inf = _mm256_set1_pd(HUGE_VAL);
        const __m128i ii = _mm_set1_epi32(i);
        const __m256i low32 = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        __m256d lv = _mm256_set1_pd(*least);
        int c = 0;
        for (; *j + 4 <= n; *j += 4) {
            if (next && (*j & (64 / sizeof(S) - 1)) == 0)
                _mm_prefetch((const char *)((const S *)next + *j), _MM_HINT_T0);
            __m256d x = load_double<S, Neg, Forbid>::avx2(ai + *j);
            if (Neg)
                x = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
            __m256d w = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_loadu_pd(v + *j)), hh);
            __m256d dj = _mm256_loadu_pd(d + *j);
            __m256d m = _mm256_cmp_pd(w, dj, _CMP_LT_OQ);
            __m256d nd = _mm256_blendv_pd(dj, w, m);
            _mm256_storeu_pd(d + *j, nd);
            __m128i m32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), low32));
            __m128i pj = _mm_loadu_si128((const __m128i *)(pred + *j));
            _mm_storeu_si128((__m128i *)(pred + *j), _mm_blendv_epi8(pj, ii, m32));
            __m256d eq = _mm256_and_pd(m, _mm256_cmp_pd(w, mm, _CMP_EQ_OQ));
            int bits = _mm256_movemask_pd(eq);
            if (bits) {
                nd = _mm256_blendv_pd(nd, inf, eq);
                while (bits) {
                    cand[c++] = *j + __builtin_ctz(bits);
                    bits &= bits - 1;
                }
            }
            if (int low = _mm256_movemask_pd(_mm256_cmp_pd(nd, lv, _CMP_LE_OQ))) { /* false on NaN */
                double f[4];
                _mm256_storeu_pd(f, nd);
                ties(f, low, *j, least, at, nat);
                lv = _mm256_set1_pd(*least);
            }
        }
        return c;
    }
};

/* Int distances: the lowest int marks a column no longer farther (no w is
   below it); against the least so far the pass compares d - 1, where the
   marker wraps to the largest int (distances stay far from both ends, by
   the library's bounds). */
template <bool Neg> struct int_columns {
    static const bool has = true;
    static inline __m128i select(__m128i m, __m128i a, __m128i b)
    {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    static inline void ties(const int *nd, int bits, int j, int *least, int *at, int *nat)
    {
        while (bits) {
            int l = __builtin_ctz(bits);
            bits &= bits - 1;
            if (nd[l] < *least) {
                *least = nd[l];
                *nat = 0;
            }
            if (nd[l] == *least)
                at[(*nat)++] = j + l;
        }
    }
    static int relax_sse2(const int *ai, const int *v, int *d, int *pred, int n, int h, int i, int min, int *cand,
                          int *j, int *least, int *at, int *nat)
    {
        const __m128i hh = _mm_set1_epi32(h), mm = _mm_set1_epi32(min), ii = _mm_set1_epi32(i),
                      one = _mm_set1_epi32(1), top = _mm_set1_epi32(INT_MAX);
        __m128i lv = _mm_set1_epi32(*least);
        int c = 0;
        for (; *j + 4 <= n; *j += 4) {
            __m128i x = _mm_loadu_si128((const __m128i *)(ai + *j));
            if (Neg)
                x = _mm_sub_epi32(_mm_setzero_si128(), x);
            __m128i w = _mm_sub_epi32(_mm_sub_epi32(x, _mm_loadu_si128((const __m128i *)(v + *j))), hh);
            __m128i dj = _mm_loadu_si128((const __m128i *)(d + *j));
            __m128i m = _mm_cmpgt_epi32(dj, w);
            __m128i nd = select(m, w, dj);
            _mm_storeu_si128((__m128i *)(d + *j), nd);
            __m128i pj = _mm_loadu_si128((const __m128i *)(pred + *j));
            _mm_storeu_si128((__m128i *)(pred + *j), select(m, ii, pj));
            __m128i eq = _mm_and_si128(m, _mm_cmpeq_epi32(w, mm));
            int bits = _mm_movemask_ps(_mm_castsi128_ps(eq));
            __m128i key = _mm_sub_epi32(nd, one);
            if (bits) {
                key = select(eq, top, key);
                while (bits) {
                    cand[c++] = *j + __builtin_ctz(bits);
                    bits &= bits - 1;
                }
            }
            if (int low = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(lv, key)))) {
                int f[4];
                _mm_storeu_si128((__m128i *)f, _mm_add_epi32(key, one));
                ties(f, low, *j, least, at, nat);
                lv = _mm_set1_epi32(*least);
            }
        }
        return c;
    }
    LAPCORE_AVX2 static int relax_avx2(const int *ai, const int *v, int *d, int *pred, int n, int h, int i, int min,
                                       int *cand, int *j, int *least, int *at, int *nat, const void *next)
    {
        const __m256i hh = _mm256_set1_epi32(h), mm = _mm256_set1_epi32(min), ii = _mm256_set1_epi32(i),
                      one = _mm256_set1_epi32(1), top = _mm256_set1_epi32(INT_MAX);
        __m256i lv = _mm256_set1_epi32(*least);
        int c = 0;
        for (; *j + 8 <= n; *j += 8) {
            if (next && (*j & 15) == 0)
                _mm_prefetch((const char *)((const int *)next + *j), _MM_HINT_T0);
            __m256i x = _mm256_loadu_si256((const __m256i *)(ai + *j));
            if (Neg)
                x = _mm256_sub_epi32(_mm256_setzero_si256(), x);
            __m256i w = _mm256_sub_epi32(_mm256_sub_epi32(x, _mm256_loadu_si256((const __m256i *)(v + *j))), hh);
            __m256i dj = _mm256_loadu_si256((const __m256i *)(d + *j));
            __m256i m = _mm256_cmpgt_epi32(dj, w);
            __m256i nd = _mm256_blendv_epi8(dj, w, m);
            _mm256_storeu_si256((__m256i *)(d + *j), nd);
            __m256i pj = _mm256_loadu_si256((const __m256i *)(pred + *j));
            _mm256_storeu_si256((__m256i *)(pred + *j), _mm256_blendv_epi8(pj, ii, m));
            __m256i eq = _mm256_and_si256(m, _mm256_cmpeq_epi32(w, mm));
            int bits = _mm256_movemask_ps(_mm256_castsi256_ps(eq));
            __m256i key = _mm256_sub_epi32(nd, one);
            if (bits) {
                key = _mm256_blendv_epi8(key, top, eq);
                while (bits) {
                    cand[c++] = *j + __builtin_ctz(bits);
                    bits &= bits - 1;
                }
            }
            if (int low = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lv, key)))) {
                int f[8];
                _mm256_storeu_si256((__m256i *)f, _mm256_add_epi32(key, one));
                ties(f, low, *j, least, at, nat);
                lv = _mm256_set1_epi32(*least);
            }
        }
        return c;
    }
};

template <bool Neg, bool C> struct column_lanes<kind<int, int, Neg, false, C>> : int_columns<Neg> {};
template <class S, bool Neg, bool F, bool C> struct column_lanes<kind<S, double, Neg, F, C>> : double_columns<S, Neg, F> {};

#endif

/* The relaxation pass through row i (see column_lanes): cand and its
   count returned; *least and the list at[0 .. *nat) must start at
   +infinity (the largest W) and empty, and end at the least farther
   distance and its columns, ascending. */
template <class K> int relax_row(column_search<typename K::W> *s, const typename K::S *ai, const typename K::W *v,
                                 typename K::W h, int i, typename K::W min, typename K::W *least, int *at, int *nat,
                                 const void *next)
{
    typedef typename K::W W;
    int j = 0, c = 0;
    W *d = s->d;
#if defined(LAPCORE_X86) && defined(__SSE2__)
    if constexpr (column_lanes<K>::has) {
        if (s->wide)
            c = column_lanes<K>::relax_avx2(ai, v, d, s->pred, s->ncols, h, i, min, s->cand, &j, least, at, nat, next);
        c += column_lanes<K>::relax_sse2(ai, v, d, s->pred, s->ncols, h, i, min, s->cand + c, &j, least, at, nat);
    }
#endif
    (void)next;
    for (; j < s->ncols; j++) {
        W w = K::at(ai, j) - v[j] - h;
        if (w < d[j]) {
            d[j] = w;
            s->pred[j] = i;
            if (w == min) {
                s->cand[c++] = j;
                continue;
            }
        }
        if (is_far(d[j]) && d[j] < K::cap()) {
            if (d[j] < *least) {
                *least = d[j];
                *nat = 0;
            }
            if (d[j] == *least)
                at[(*nat)++] = j;
        }
    }
    return c;
}

/* One search from freerow, as lapcore's augment.
   Pre:  freerow holds no column; some column is unassigned; every assigned
         row's column has the least reduced cost of its row.
   Post: true: a shortest path to an unassigned column has been exchanged
         and the columns scanned before its distance was reached lowered
         their prices by the difference, so that the precondition holds
         again; false: no unassigned column can be reached at a finite
         distance (nothing changed). */
template <class K> bool column_augment(column_search<typename K::W> *s, int freerow, const typename K::S *const *a,
                                       int *rowsol, int *colsol, typename K::W *v)
{
    typedef typename K::W W;
    const int n = s->ncols;
    const W none = K::cap(), done = far_done<W>();
    const typename K::S *af = a[freerow];
    /* The least farther distance and its columns, as the last pass left
       them: the next zone when the current one is scanned. */
    W least = none;
    int *zone = s->zone, *next_zone = s->next_zone, nat = 0;
    for (int j = 0; j < n; j++) {
        W x = K::at(af, j) - v[j];
        s->d[j] = x;
        s->pred[j] = freerow;
        if (x < least) {
            least = x;
            nat = 0;
        }
        if (x == least && x < none)
            next_zone[nat++] = j;
    }
    int z = 0, zoned = 0, nscanned = 0, end = -1;
    W min = 0;
    while (end < 0) {
        if (z == zoned) {
            /* Every column at the last least distance is scanned: the next
               least among the farther ones is the zone. */
            min = least;
            if (!(min < none))
                return false;
            std::swap(zone, next_zone);
            z = 0;
            zoned = nat;
            for (int k = 0; k < zoned && end < 0; k++) {
                int j = zone[k];
                if (colsol[j] < 0)
                    end = j;
                s->d[j] = done;
            }
            if (end >= 0)
                break;
        }
        int j1 = zone[z++];
        s->scanned[nscanned] = j1;
        s->dscan[nscanned++] = min;
        int i = colsol[j1];
        const typename K::S *ai = a[i];
        W h = K::at(ai, j1) - v[j1] - min;
        least = none;
        nat = 0;
        const void *next = z < zoned ? (const void *)a[colsol[zone[z]]] : nullptr;
        int c = relax_row<K>(s, ai, v, h, i, min, &least, next_zone, &nat, next);
        for (int k = 0; k < c; k++) {
            int j = s->cand[k];
            if (colsol[j] < 0) {
                end = j;
                break;
            }
            zone[zoned++] = j;
            s->d[j] = done;
        }
    }
    s->scans += nscanned;
    for (int k = 0; k < nscanned; k++)
        if (s->dscan[k] < min)
            v[s->scanned[k]] = v[s->scanned[k]] + s->dscan[k] - min;
    int i;
    do {
        i = s->pred[end];
        colsol[end] = i;
        int j = end;
        end = rowsol[i];
        rowsol[i] = j;
    } while (i != freerow);
    return true;
}

} // namespace lapcore

#endif
