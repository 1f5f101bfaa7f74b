/* lapsurvey.h -- the library solver's first pass over a matrix.

   Internal to solve.cpp.  One pass, a row at a time, finds what the solver
   must know before it picks its working type: NaN or the infinity that
   makes the optimum unbounded (errors), whether any entry is forbidden,
   and the least and largest allowed entry (in the working values, negated
   when maximising), from which every sum the solver forms is bounded.
   Double, int32 and int64 rows are read four or eight entries at a time
   in AVX2 where the processor has it; other types, and processors without
   AVX2, take a loop without branches in the stored type. */
#ifndef LAPSURVEY_H
#define LAPSURVEY_H

#include "lapdetail.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace lapqap {
namespace detail {

/* What the survey found, in the working values (negated when maximising). */
struct survey {
    bool invalid = false;   /* NaN, or the infinity that makes the optimum unbounded */
    bool forbidden = false; /* at least one forbidden entry */
    bool any = false;       /* at least one allowed entry */
    long double lo = 0, hi = 0;
};

/* The least and largest allowed entry of a row, into the survey. */
inline void add_range(survey *s, long double lo, long double hi)
{
    if (!s->any || lo < s->lo)
        s->lo = lo;
    if (!s->any || hi > s->hi)
        s->hi = hi;
    s->any = true;
}

/* The survey of one row of doubles, four (AVX2) or two (SSE2) entries at a
   time: flags of forbidden and bad entries, least and largest allowed
   entry (a forbidden entry is neutral, NaN never wins: the vector minimum
   keeps its second operand when the first is NaN). */
template <class T> struct row_survey {
    T lo, hi;
    bool anyf, allf, bad;
};
#if defined(__x86_64__) && defined(__SSE2__)
inline __attribute__((target("avx2"))) row_survey<double> survey_avx2(const double *a, int n, double marker,
                                                                      double other)
{
    const __m256d mk = _mm256_set1_pd(marker), ot = _mm256_set1_pd(other);
    const __m256d big = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d lo = big, hi = _mm256_set1_pd(std::numeric_limits<double>::lowest());
    __m256d anyf = _mm256_setzero_pd(), allf = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), bad = anyf;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d x = _mm256_loadu_pd(a + j);
        __m256d f = _mm256_cmp_pd(x, mk, _CMP_EQ_OQ);
        anyf = _mm256_or_pd(anyf, f);
        allf = _mm256_and_pd(allf, f);
        bad = _mm256_or_pd(bad, _mm256_or_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q), _mm256_cmp_pd(x, ot, _CMP_EQ_OQ)));
        lo = _mm256_min_pd(_mm256_blendv_pd(x, big, f), lo);
        hi = _mm256_max_pd(_mm256_blendv_pd(x, _mm256_xor_pd(big, _mm256_set1_pd(-0.0)), f), hi);
    }
    double l[4], h[4];
    _mm256_storeu_pd(l, lo);
    _mm256_storeu_pd(h, hi);
    row_survey<double> r = {std::min(std::min(l[0], l[1]), std::min(l[2], l[3])),
                            std::max(std::max(h[0], h[1]), std::max(h[2], h[3])), _mm256_movemask_pd(anyf) != 0,
                            _mm256_movemask_pd(allf) == 15, _mm256_movemask_pd(bad) != 0};
    for (; j < n; j++) {
        double x = a[j];
        bool f = x == marker;
        r.anyf |= f;
        r.allf &= f;
        r.bad |= x != x || x == other;
        if (!f && x < r.lo)
            r.lo = x;
        if (!f && x > r.hi)
            r.hi = x;
    }
    return r;
}

/* The same for a row of integers, eight int32 or four int64 at a time. */
struct int32_lanes {
    typedef int32_t T;
    enum { N = 8 };
    __attribute__((target("avx2"))) static __m256i set(T x) { return _mm256_set1_epi32(x); }
    __attribute__((target("avx2"))) static __m256i eq(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
    __attribute__((target("avx2"))) static __m256i min(__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }
    __attribute__((target("avx2"))) static __m256i max(__m256i a, __m256i b) { return _mm256_max_epi32(a, b); }
};
struct int64_lanes {
    typedef int64_t T;
    enum { N = 4 };
    __attribute__((target("avx2"))) static __m256i set(T x) { return _mm256_set1_epi64x(x); }
    __attribute__((target("avx2"))) static __m256i eq(__m256i a, __m256i b) { return _mm256_cmpeq_epi64(a, b); }
    __attribute__((target("avx2"))) static __m256i min(__m256i a, __m256i b)
    {
        return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(a, b));
    }
    __attribute__((target("avx2"))) static __m256i max(__m256i a, __m256i b)
    {
        return _mm256_blendv_epi8(b, a, _mm256_cmpgt_epi64(a, b));
    }
};
template <class L> __attribute__((target("avx2"))) row_survey<typename L::T> survey_avx2(const typename L::T *a, int n,
                                                                                         typename L::T marker)
{
    typedef typename L::T T;
    const __m256i mk = L::set(marker), big = L::set(std::numeric_limits<T>::max()),
                  small = L::set(std::numeric_limits<T>::lowest());
    __m256i lo = big, hi = small, anyf = _mm256_setzero_si256(), allf = _mm256_set1_epi32(-1);
    int j = 0;
    for (; j + L::N <= n; j += L::N) {
        __m256i x = _mm256_loadu_si256((const __m256i *)(a + j));
        __m256i f = L::eq(x, mk);
        anyf = _mm256_or_si256(anyf, f);
        allf = _mm256_and_si256(allf, f);
        lo = L::min(_mm256_blendv_epi8(x, big, f), lo);
        hi = L::max(_mm256_blendv_epi8(x, small, f), hi);
    }
    T l[L::N], h[L::N];
    _mm256_storeu_si256((__m256i *)l, lo);
    _mm256_storeu_si256((__m256i *)h, hi);
    row_survey<T> r = {l[0], h[0], !_mm256_testz_si256(anyf, anyf), _mm256_movemask_epi8(allf) == -1, false};
    for (int q = 1; q < L::N; q++) {
        r.lo = std::min(r.lo, l[q]);
        r.hi = std::max(r.hi, h[q]);
    }
    for (; j < n; j++) {
        bool f = a[j] == marker;
        r.anyf |= f;
        r.allf &= f;
        if (!f) {
            r.lo = std::min(r.lo, a[j]);
            r.hi = std::max(r.hi, a[j]);
        }
    }
    return r;
}
#endif

/* One row into the survey: in AVX2 for double, int32 and int64 where the
   processor has it, else in the stored type without branches: a forbidden
   entry counts and is replaced by a neutral value in the minimum and the
   maximum; NaN and the other infinity count as bad. */
template <class T> void survey_row(const T *ai, int nc, bool maximize, survey *s)
{
    typedef std::numeric_limits<T> lim;
    const T marker =
        lim::has_infinity ? (maximize ? -lim::infinity() : lim::infinity()) : (maximize ? lim::lowest() : lim::max());
    const T other = lim::has_infinity ? -marker : marker; /* the infinity that makes the optimum unbounded */
#if defined(__x86_64__) && defined(__SSE2__)
    if constexpr (std::is_same<T, double>::value || std::is_same<T, int32_t>::value ||
                  std::is_same<T, int64_t>::value) {
        if (detail::wide_scan()) {
            row_survey<T> r;
            if constexpr (std::is_same<T, double>::value)
                r = survey_avx2(ai, nc, marker, other);
            else if constexpr (std::is_same<T, int32_t>::value)
                r = survey_avx2<int32_lanes>(ai, nc, marker);
            else
                r = survey_avx2<int64_lanes>(ai, nc, marker);
            if (r.bad)
                s->invalid = true;
            if (r.anyf)
                s->forbidden = true;
            if (!r.allf)
                add_range(s, maximize ? -(long double)r.hi : (long double)r.lo,
                          maximize ? -(long double)r.lo : (long double)r.hi);
            return;
        }
    }
#endif
    /* Flags as 0 or 1 in T, kept by maximum and minimum, so that every
       operation of the loop is on T. */
    T lo = lim::max(), hi = lim::lowest(), anyf = 0, allf = 1, anybad = 0;
    for (int j = 0; j < nc; j++) {
        T x = ai[j];
        T f = x == marker ? T(1) : T(0);
        anyf = f > anyf ? f : anyf;
        allf = f < allf ? f : allf;
        if (lim::has_infinity) {
            T b = ((x != x) | (x == other)) ? T(1) : T(0);
            anybad = b > anybad ? b : anybad;
        }
        T xl = x == marker ? lim::max() : x, xh = x == marker ? lim::lowest() : x;
        lo = xl < lo ? xl : lo;
        hi = xh > hi ? xh : hi;
    }
    if (anybad != 0)
        s->invalid = true;
    if (anyf != 0)
        s->forbidden = true;
    if (allf == 0)
        add_range(s, maximize ? -(long double)hi : (long double)lo, maximize ? -(long double)lo : (long double)hi);
}

/* One pass over the matrix, a row at a time. */
template <class T> survey take_survey(const T *const *a, int nr, int nc, bool maximize)
{
    survey s;
    for (int i = 0; i < nr; i++)
        survey_row(a[i], nc, maximize, &s);
    return s;
}

} // namespace detail
} // namespace lapqap

#endif
