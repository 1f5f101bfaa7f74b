/* relax_adjusted.cpp -- the adjusted linear costs of the fused form, four
   entries j of a row at a time kept in registers through all their terms:
   two 128-bit vectors (SSE2) or one 256-bit vector (AVX2).

   Each entry is one chain of about 2n subtractions in a fixed order, so a
   single group of four entries waits on the latency of every subtraction;
   four groups side by side keep the subtracter busy.  A row whose length
   is not a multiple of 4 ends with a group that overlaps the one before
   it: the entries it computes again come out with the same bits.  The term
   l = j, which the plain form skips, is mult3t's +0 here: a - (+0) = a for
   every a. */
#include "relax_pass.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RELAX_HAVE_AVX2 1
#endif

/* Row i one entry at a time (n below 4). */
static void adjusted_scalar(int n, int i, const double *lin, const double *m3, const double *mult1, const double *mult2,
                            double *a)
{
    int n2 = n * n;
    for (int j = 0; j < n; j++) {
        double x = lin[j];
        for (int l = 0; l < n; l++)
            x -= m3[l * n + j];
        for (int h = 0; h < i; h++)
            x -= mult1[h * n2 + i * n + j];
        for (int k = i + 1; k < n; k++)
            x -= mult2[i * n2 + k * n + j];
        a[j] = x;
    }
}

/* G groups of four entries of row i.
   Pre:  lin = lincost[i]; m3 = mult3t + i*n2 (mult3(i,j,l) at l*n + j);
         mult1, mult2 as in relax_state; js[0 .. G) the groups' first
         entries.
   Post: a[js[g] .. js[g] + 3] as adjusted_costs_fn says. */
typedef void adjusted_groups_fn(int n, int i, const int *js, const double *lin, const double *m3, const double *mult1,
                                const double *mult2, double *a);

/* Every row cut into groups at 0, 4, ... (and one ending at n), four
   groups at a time; one entry at a time for n below 4. */
static void adjusted_rows(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                          double **adj, adjusted_groups_fn *const by_count[5])
{
    int n = inst->n, n2 = inst->n2, groups = 0;
    int start[QAP_MAX_N / 4 + 2];
    for (int j = 0; j + 4 <= n; j += 4)
        start[groups++] = j;
    if (n > 4 && n % 4)
        start[groups++] = n - 4;
    for (int i = 0; i < n; i++) {
        const double *m3 = m3t + i * n2;
        if (n < 4)
            adjusted_scalar(n, i, inst->lincost[i], m3, mult1, mult2, adj[i]);
        for (int g = 0; g < groups; g += 4)
            by_count[groups - g < 4 ? groups - g : 4](n, i, start + g, inst->lincost[i], m3, mult1, mult2, adj[i]);
    }
}

#if defined(__SSE2__)
template <int G> static void adjusted_groups_sse2(int n, int i, const int *js, const double *lin, const double *m3,
                                                  const double *mult1, const double *mult2, double *a)
{
    int n2 = n * n;
    __m128d x[2 * G]; /* group g's entries at x[2g], x[2g + 1] */
#pragma GCC unroll 8
    for (int g = 0; g < 2 * G; g++)
        x[g] = _mm_loadu_pd(lin + js[g / 2] + 2 * (g % 2));
    for (int l = 0; l < n; l++)
#pragma GCC unroll 8
        for (int g = 0; g < 2 * G; g++)
            x[g] = _mm_sub_pd(x[g], _mm_loadu_pd(m3 + l * n + js[g / 2] + 2 * (g % 2)));
    for (int h = 0; h < i; h++)
#pragma GCC unroll 8
        for (int g = 0; g < 2 * G; g++)
            x[g] = _mm_sub_pd(x[g], _mm_loadu_pd(mult1 + h * n2 + i * n + js[g / 2] + 2 * (g % 2)));
    for (int k = i + 1; k < n; k++)
#pragma GCC unroll 8
        for (int g = 0; g < 2 * G; g++)
            x[g] = _mm_sub_pd(x[g], _mm_loadu_pd(mult2 + i * n2 + k * n + js[g / 2] + 2 * (g % 2)));
#pragma GCC unroll 8
    for (int g = 0; g < 2 * G; g++)
        _mm_storeu_pd(a + js[g / 2] + 2 * (g % 2), x[g]);
}

static adjusted_groups_fn *const groups_sse2[5] = {nullptr, adjusted_groups_sse2<1>, adjusted_groups_sse2<2>,
                                                   adjusted_groups_sse2<3>, adjusted_groups_sse2<4>};
#else
static void adjusted_groups_plain(int n, int i, const int *js, const double *lin, const double *m3, const double *mult1,
                                  const double *mult2, double *a)
{
    (void)js;
    adjusted_scalar(n, i, lin, m3, mult1, mult2, a);
}

static adjusted_groups_fn *const groups_sse2[5] = {nullptr, adjusted_groups_plain, adjusted_groups_plain,
                                                   adjusted_groups_plain, adjusted_groups_plain};
#endif

void adjusted_costs_sse2(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                         double **adj)
{
    adjusted_rows(inst, m3t, mult1, mult2, adj, groups_sse2);
}

#if defined(RELAX_HAVE_AVX2)
template <int G> __attribute__((target("avx2"))) static void adjusted_groups_avx2(int n, int i, const int *js,
                                                                                  const double *lin, const double *m3,
                                                                                  const double *mult1,
                                                                                  const double *mult2, double *a)
{
    int n2 = n * n;
    __m256d x[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++)
        x[g] = _mm256_loadu_pd(lin + js[g]);
    for (int l = 0; l < n; l++)
#pragma GCC unroll 4
        for (int g = 0; g < G; g++)
            x[g] = _mm256_sub_pd(x[g], _mm256_loadu_pd(m3 + l * n + js[g]));
    for (int h = 0; h < i; h++)
#pragma GCC unroll 4
        for (int g = 0; g < G; g++)
            x[g] = _mm256_sub_pd(x[g], _mm256_loadu_pd(mult1 + h * n2 + i * n + js[g]));
    for (int k = i + 1; k < n; k++)
#pragma GCC unroll 4
        for (int g = 0; g < G; g++)
            x[g] = _mm256_sub_pd(x[g], _mm256_loadu_pd(mult2 + i * n2 + k * n + js[g]));
#pragma GCC unroll 4
    for (int g = 0; g < G; g++)
        _mm256_storeu_pd(a + js[g], x[g]);
    /* The 128-bit code that follows runs at full speed only with the upper
       halves cleared, which the compiler does not always do. */
    _mm256_zeroupper();
}

static adjusted_groups_fn *const groups_avx2[5] = {nullptr, adjusted_groups_avx2<1>, adjusted_groups_avx2<2>,
                                                   adjusted_groups_avx2<3>, adjusted_groups_avx2<4>};

void adjusted_costs_avx2(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                         double **adj)
{
    adjusted_rows(inst, m3t, mult1, mult2, adj, groups_avx2);
}
#else
void adjusted_costs_avx2(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                         double **adj)
{
    adjusted_costs_sse2(inst, m3t, mult1, mult2, adj);
}
#endif
