/* lapbidding.h -- bidding on the whole matrix, before the library's dense
   searches.

   Internal to the library (solve.cpp).  When the cheap start leaves many
   rows of a square matrix free, each search from them has to lower the
   prices of a whole region, and may pass every assigned column: in the
   permuted products (p(i)+1)(q(j)+1) every column's least entry lies in
   one row, so the start places almost no row, and every one of the n
   searches passes all the columns placed before it.  Rounds of bids bring
   the prices near their final values first, as price_bidding does on the
   candidate pairs (lapsparse.h): a free row takes the column of its least
   reduced cost and lowers that column's price by the gap to its second
   least plus a margin eps, which falls by `fall` a round; the row it
   displaces bids next.  Each bid reads the whole row, several columns at a
   time.  The assignment is not kept (a bid leaves its row eps short of its
   least reduced cost); augmenting row reduction assigns from these prices.

   Internal: no user of the library sees this header. */
#ifndef LAPBIDDING_H
#define LAPBIDDING_H

#include "lapcore.h"

#include <cmath>
#include <limits>
#include <vector>

namespace lapcore {

/* The least reduced cost at(a, j) - v[j] of a row, the first column at it,
   and the second least (the least of the others; +infinity when there is
   none).  The vector forms keep the two least of each lane and the first
   column of the least, then merge the lanes: the same three values as the
   walk below, in any width. */
template <class K> struct least_pair {
    typename K::W w1, w2;
    int j1;
};

template <class K> inline void merge_least(least_pair<K> *r, typename K::W x, int j)
{
    if (x < r->w1 || (x == r->w1 && j < r->j1)) {
        r->w2 = r->w1;
        r->w1 = x;
        r->j1 = j;
    } else if (x < r->w2) {
        r->w2 = x;
    }
}

#if defined(LAPCORE_X86) && defined(__SSE2__)
template <class K> struct bid_lanes {
    static const bool has = false;
};
template <class S, bool Neg, bool Forbid> struct double_bid {
    static const bool has = true;
    static void sse2(const S *a, const double *v, int n, int *j, least_pair<kind<S, double, Neg, Forbid, false>> *r)
    {
        const __m128d inf = _mm_set1_pd(HUGE_VAL);
        __m128d b1 = inf, b2 = inf, i1 = _mm_set1_pd(-1), jj = _mm_setr_pd(0, 1), two = _mm_set1_pd(2);
        jj = _mm_add_pd(jj, _mm_set1_pd(*j));
        for (; *j + 2 <= n; *j += 2) {
            __m128d x = load_double<S, Neg, Forbid>::sse2(a + *j);
            if (Neg)
                x = _mm_xor_pd(x, _mm_set1_pd(-0.0));
            __m128d w = _mm_sub_pd(x, _mm_loadu_pd(v + *j));
            __m128d m = _mm_cmplt_pd(w, b1);
            b2 = _mm_or_pd(_mm_and_pd(m, b1), _mm_andnot_pd(m, _mm_min_pd(w, b2)));
            b1 = _mm_or_pd(_mm_and_pd(m, w), _mm_andnot_pd(m, b1));
            i1 = _mm_or_pd(_mm_and_pd(m, jj), _mm_andnot_pd(m, i1));
            jj = _mm_add_pd(jj, two);
        }
        double f1[2], f2[2], fi[2];
        _mm_storeu_pd(f1, b1);
        _mm_storeu_pd(f2, b2);
        _mm_storeu_pd(fi, i1);
        for (int l = 0; l < 2; l++)
            if (fi[l] >= 0) {
                merge_least(r, f1[l], (int)fi[l]);
                merge_least(r, f2[l], n); /* the second of a lane is never the first column */
            }
    }
    LAPCORE_AVX2 static void avx2(const S *a, const double *v, int n, int *j,
                                  least_pair<kind<S, double, Neg, Forbid, false>> *r)
    {
        const __m256d inf = _mm256_set1_pd(HUGE_VAL);
        __m256d b1 = inf, b2 = inf, i1 = _mm256_set1_pd(-1), jj = _mm256_setr_pd(0, 1, 2, 3), four = _mm256_set1_pd(4);
        jj = _mm256_add_pd(jj, _mm256_set1_pd(*j));
        for (; *j + 4 <= n; *j += 4) {
            __m256d x = load_double<S, Neg, Forbid>::avx2(a + *j);
            if (Neg)
                x = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
            __m256d w = _mm256_sub_pd(x, _mm256_loadu_pd(v + *j));
            __m256d m = _mm256_cmp_pd(w, b1, _CMP_LT_OQ);
            b2 = _mm256_blendv_pd(_mm256_min_pd(w, b2), b1, m);
            b1 = _mm256_blendv_pd(b1, w, m);
            i1 = _mm256_blendv_pd(i1, jj, m);
            jj = _mm256_add_pd(jj, four);
        }
        double f1[4], f2[4], fi[4];
        _mm256_storeu_pd(f1, b1);
        _mm256_storeu_pd(f2, b2);
        _mm256_storeu_pd(fi, i1);
        for (int l = 0; l < 4; l++)
            if (fi[l] >= 0) {
                merge_least(r, f1[l], (int)fi[l]);
                merge_least(r, f2[l], n);
            }
    }
};
template <class S, bool Neg, bool F> struct bid_lanes<kind<S, double, Neg, F, false>> : double_bid<S, Neg, F> {};
#endif

template <class K> least_pair<K> least_of_row(const typename K::S *a, const typename K::W *v, int n, bool wide)
{
    typedef typename K::W W;
    least_pair<K> r = {std::numeric_limits<W>::infinity(), std::numeric_limits<W>::infinity(), -1};
    int j = 0;
#if defined(LAPCORE_X86) && defined(__SSE2__)
    if constexpr (bid_lanes<K>::has) {
        if (wide)
            bid_lanes<K>::avx2(a, v, n, &j, &r);
        bid_lanes<K>::sse2(a, v, n, &j, &r);
    }
#endif
    (void)wide;
    for (; j < n; j++)
        merge_least(&r, K::at(a, j) - v[j], j);
    return r;
}

/* Rounds of bids on the n x n matrix, from the prices v, margins eps,
   eps / fall, ...  Returns false when `most` bids did not end the rounds,
   or a row has no allowed entry; the prices are then only lower, as after
   any bid, and still serve as a start. */
template <class K> bool dense_bidding(const typename K::S *const *a, int n, typename K::W *v, typename K::W eps,
                                      typename K::W fall, int rounds, long long most, bool wide)
{
    typedef typename K::W W;
    std::vector<int> owner(n), queue;
    long long bids = 0;
    for (int round = 0; round < rounds; round++, eps = eps / fall) {
        for (int j = 0; j < n; j++)
            owner[j] = -1;
        queue.resize(n);
        for (int i = 0; i < n; i++)
            queue[i] = i;
        while (!queue.empty()) {
            int i = queue.back();
            queue.pop_back();
            least_pair<K> r = least_of_row<K>(a[i], v, n, wide);
            if (r.j1 < 0 || !(r.w1 < std::numeric_limits<W>::infinity()))
                return false;
            v[r.j1] = v[r.j1] - ((r.w2 < std::numeric_limits<W>::infinity() ? r.w2 - r.w1 : W(0)) + eps);
            int displaced = owner[r.j1];
            owner[r.j1] = i;
            if (displaced >= 0)
                queue.push_back(displaced);
            if (++bids > most)
                return false;
        }
    }
    return true;
}

} // namespace lapcore

#endif
