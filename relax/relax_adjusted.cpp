/* relax_adjusted.cpp -- the adjusted linear costs of the fused form, four
   entries j of a row at a time kept in registers through all their terms:
   two 128-bit vectors (SSE2) or one 256-bit vector (AVX2).  In the packed
   forms the term l = j is +0, and a - (+0) = a for every a, -0 and NaN
   included, so the term the scalar form skips changes nothing. */
#include "relax_pass.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RELAX_HAVE_AVX2 1
#endif

/* One row's vector form.
   Pre:  lin = lincost[i]; m3 = mult3(i,j,l) at l*n + j; mult1, mult2 as in
         relax_state.
   Post: a[j] for every j below the returned one (a multiple of 4) as
         adjusted_costs_fn says; the others are left to the scalar form. */
typedef int adjusted_row_fn(int n, int i, const double *lin, const double *m3, const double *mult1,
                            const double *mult2, double *a);

/* Row i's entries j = from .. n - 1, one at a time. */
static void adjusted_tail(int n, int i, int from, const double *lin, const double *m3, const double *mult1,
                          const double *mult2, double *a)
{
    int n2 = n * n;
    for (int j = from; j < n; j++) {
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

/* Every row: its vector form, then the rest one entry at a time. */
static void adjusted_rows(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                          double **adj, adjusted_row_fn *row)
{
    int n = inst->n, n2 = inst->n2;
    for (int i = 0; i < n; i++) {
        const double *m3 = m3t + i * n2; /* mult3(i,j,l) at l*n + j */
        int j = row(n, i, inst->lincost[i], m3, mult1, mult2, adj[i]);
        adjusted_tail(n, i, j, inst->lincost[i], m3, mult1, mult2, adj[i]);
    }
}

static int adjusted_row_sse2(int n, int i, const double *lin, const double *m3, const double *mult1,
                             const double *mult2, double *a)
{
    int n2 = n * n, j = 0;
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
    return j;
}

void adjusted_costs_sse2(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                         double **adj)
{
    adjusted_rows(inst, m3t, mult1, mult2, adj, adjusted_row_sse2);
}

#if defined(RELAX_HAVE_AVX2)
__attribute__((target("avx2"))) static int adjusted_row_avx2(int n, int i, const double *lin, const double *m3,
                                                             const double *mult1, const double *mult2, double *a)
{
    int n2 = n * n, j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d x = _mm256_loadu_pd(lin + j);
        int l = 0;
#pragma GCC unroll 4
        for (; l < j; l++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(m3 + l * n + j));
        for (int d = 0; d < 4; d++, l++) { /* entry l is lane d of these */
            __m256i lane = _mm256_cmpeq_epi64(_mm256_set_epi64x(3, 2, 1, 0), _mm256_set1_epi64x(d));
            x = _mm256_sub_pd(x, _mm256_andnot_pd(_mm256_castsi256_pd(lane), _mm256_loadu_pd(m3 + l * n + j)));
        }
#pragma GCC unroll 4
        for (; l < n; l++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(m3 + l * n + j));
#pragma GCC unroll 4
        for (int h = 0; h < i; h++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(mult1 + h * n2 + i * n + j));
#pragma GCC unroll 4
        for (int k = i + 1; k < n; k++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(mult2 + i * n2 + k * n + j));
        _mm256_storeu_pd(a + j, x);
    }
    /* The 128-bit code that follows runs at full speed only with the upper
       halves cleared, which the compiler does not always do. */
    _mm256_zeroupper();
    return j;
}

void adjusted_costs_avx2(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                         double **adj)
{
    adjusted_rows(inst, m3t, mult1, mult2, adj, adjusted_row_avx2);
}
#else
void adjusted_costs_avx2(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                         double **adj)
{
    adjusted_costs_sse2(inst, m3t, mult1, mult2, adj);
}
#endif
