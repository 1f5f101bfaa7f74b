/* relax_dense.cpp -- the packed subgradient step of the fused form, for a
   pass that has selected many pair variables: the sum of the squared
   subgradient and the move over whole ranges of a family's entries, two
   entries at a time (SSE2) or four (AVX2). */
#include "relax_pass.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RELAX_HAVE_AVX2 1
#endif

/* The entries from .. to - 1 one at a time (the rest of a range). */
static double squares_tail(const int *g, int from, int to)
{
    double sq = 0;
    for (int t = from; t < to; t++)
        sq += (double)g[t] * g[t];
    return sq;
}

static int move_tail(double *m, int *g, int from, int to, double step)
{
    int finite = 1;
    for (int t = from; t < to; t++) {
        if (g[t] == 0)
            continue;
        double x = m[t] += g[t] * step;
        g[t] = 0;
        finite &= std::isfinite(x);
    }
    return finite;
}

double dense_squares_sse2(const int *g, int from, int to)
{
    int t = from;
    double sq = 0;
#if defined(__SSE2__)
    /* Four sums side by side, so that the additions need not wait for each
       other. */
    __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (; t + 8 <= to; t += 8)
#pragma GCC unroll 4
        for (int q = 0; q < 4; q++) {
            __m128d x = _mm_cvtepi32_pd(_mm_loadl_epi64((const __m128i *)(g + t + 2 * q)));
            acc[q] = _mm_add_pd(acc[q], _mm_mul_pd(x, x));
        }
    double lanes[2];
    _mm_storeu_pd(lanes, _mm_add_pd(_mm_add_pd(acc[0], acc[1]), _mm_add_pd(acc[2], acc[3])));
    sq = lanes[0] + lanes[1];
#endif
    return sq + squares_tail(g, t, to);
}

int dense_move_sse2(double *m, int *g, int from, int to, double step)
{
    int t = from, finite = 1;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(step);
    __m128d bad = _mm_setzero_pd(); /* x - x is 0 unless x is not finite */
    for (; t + 2 <= to; t += 2) {
        __m128i gi = _mm_loadl_epi64((const __m128i *)(g + t));
        __m128d x = _mm_add_pd(_mm_loadu_pd(m + t), _mm_mul_pd(_mm_cvtepi32_pd(gi), s));
        _mm_storeu_pd(m + t, x);
        _mm_storel_epi64((__m128i *)(g + t), _mm_setzero_si128());
        bad = _mm_or_pd(bad, _mm_sub_pd(x, x));
    }
    finite = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_castpd_si128(bad), _mm_setzero_si128())) == 0xffff;
#endif
    return move_tail(m, g, t, to, step) & finite;
}

#if defined(RELAX_HAVE_AVX2)
__attribute__((target("avx2"))) double dense_squares_avx2(const int *g, int from, int to)
{
    int t = from;
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (; t + 16 <= to; t += 16)
#pragma GCC unroll 4
        for (int q = 0; q < 4; q++) {
            __m256d x = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *)(g + t + 4 * q)));
            acc[q] = _mm256_add_pd(acc[q], _mm256_mul_pd(x, x));
        }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_add_pd(_mm256_add_pd(acc[0], acc[1]), _mm256_add_pd(acc[2], acc[3])));
    /* The 128-bit code that follows runs at full speed only with the upper
       halves cleared, which the compiler does not always do. */
    _mm256_zeroupper();
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]) + squares_tail(g, t, to);
}

__attribute__((target("avx2"))) int dense_move_avx2(double *m, int *g, int from, int to, double step)
{
    int t = from;
    const __m256d s = _mm256_set1_pd(step);
    __m256d bad = _mm256_setzero_pd(); /* x - x is 0 unless x is not finite */
    for (; t + 4 <= to; t += 4) {
        __m256d gi = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *)(g + t)));
        __m256d x = _mm256_add_pd(_mm256_loadu_pd(m + t), _mm256_mul_pd(gi, s));
        _mm256_storeu_pd(m + t, x);
        _mm_storeu_si128((__m128i *)(g + t), _mm_setzero_si128());
        bad = _mm256_or_pd(bad, _mm256_sub_pd(x, x));
    }
    int finite = _mm256_testz_si256(_mm256_castpd_si256(bad), _mm256_castpd_si256(bad));
    _mm256_zeroupper();
    return move_tail(m, g, t, to, step) & finite;
}
#else
double dense_squares_avx2(const int *g, int from, int to) { return dense_squares_sse2(g, from, to); }

int dense_move_avx2(double *m, int *g, int from, int to, double step) { return dense_move_sse2(m, g, from, to, step); }
#endif
