/* kernels.cpp -- dot_diff in SSE2 and AVX2 (kernels.h). */
#include "kernels.h"

#include "cpu.h"

#include <immintrin.h>

// Sums (a1[k] - a2[k]) * (b1[k] - b2[k]) over four running partial sums, one for each k mod 4,
// although an SSE2 register holds two. That is the lane layout of dot_diff_avx2, so both forms
// round alike; one accumulator, or two of another split, would change the last bits. n = 0 gives
// 0.
double dot_diff_sse2(const double *a1, const double *a2, const double *b1, const double *b2, int n)
{
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128d x0 = _mm_sub_pd(_mm_loadu_pd(a1 + k), _mm_loadu_pd(a2 + k));
        __m128d y0 = _mm_sub_pd(_mm_loadu_pd(b1 + k), _mm_loadu_pd(b2 + k));
        __m128d x1 = _mm_sub_pd(_mm_loadu_pd(a1 + k + 2), _mm_loadu_pd(a2 + k + 2));
        __m128d y1 = _mm_sub_pd(_mm_loadu_pd(b1 + k + 2), _mm_loadu_pd(b2 + k + 2));
        s01 = _mm_add_pd(s01, _mm_mul_pd(x0, y0));
        s23 = _mm_add_pd(s23, _mm_mul_pd(x1, y1));
    }
    double l[4];
    _mm_storeu_pd(l, s01);
    _mm_storeu_pd(l + 2, s23);
    // The grouping is part of the result: dot_diff_avx2 joins its lanes in this same order. With n
    // = 6 and products 1 to 6, this is (1 + 2) + (3 + 4) = 10, and the tail adds 5, then 6, giving
    // 21.
    double t = (l[0] + l[1]) + (l[2] + l[3]);
    for (; k < n; k++)
        t += (a1[k] - a2[k]) * (b1[k] - b2[k]);
    return t;
}

// The target names avx2 alone. Adding fma would let the compiler fuse products and sums, even in
// the scalar tail, and the bits could then differ from dot_diff_sse2.
__attribute__((target("avx2"))) double dot_diff_avx2(const double *a1, const double *a2, const double *b1,
                                                     const double *b2, int n)
{
    __m256d s = _mm256_setzero_pd();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m256d x = _mm256_sub_pd(_mm256_loadu_pd(a1 + k), _mm256_loadu_pd(a2 + k));
        __m256d y = _mm256_sub_pd(_mm256_loadu_pd(b1 + k), _mm256_loadu_pd(b2 + k));
        s = _mm256_add_pd(s, _mm256_mul_pd(x, y)); /* no fused multiply-add: the SSE2 bits */
    }
    double l[4];
    _mm256_storeu_pd(l, s);
    double t = (l[0] + l[1]) + (l[2] + l[3]);
    for (; k < n; k++)
        t += (a1[k] - a2[k]) * (b1[k] - b2[k]);
    return t;
}

// The processor is asked first because an AVX2 instruction faults where it is not supported.
dot_diff_fn dot_diff_double(void) { return cpu_wide() ? dot_diff_avx2 : dot_diff_sse2; }

/* The other loops of a move; FORM and the vector width name each form. */
static double row_min_sse2(const double *x, int n)
{
    // Infinity is neutral for a minimum, so lanes that no full step reaches cannot win; n = 1 is
    // settled by the tail alone, and n = 0 returns infinity.
    __m128d m = _mm_set1_pd(__builtin_inf());
    int b = 0;
    for (; b + 2 <= n; b += 2)
        m = _mm_min_pd(m, _mm_loadu_pd(x + b));
    double l[2];
    _mm_storeu_pd(l, m);
    double r = l[0] < l[1] ? l[0] : l[1];
    for (; b < n; b++)
        r = x[b] < r ? x[b] : r;
    return r;
}

__attribute__((target("avx2"))) static double row_min_avx2(const double *x, int n)
{
    __m256d m = _mm256_set1_pd(__builtin_inf());
    int b = 0;
    for (; b + 4 <= n; b += 4)
        m = _mm256_min_pd(m, _mm256_loadu_pd(x + b));
    double l[4];
    _mm256_storeu_pd(l, m);
    double r = l[0];
    for (int j = 1; j < 4; j++)
        r = l[j] < r ? l[j] : r;
    // The last n mod 4 entries; for n = 7 the packed loop covers 0..3 and this one 4..6.
    for (; b < n; b++)
        r = x[b] < r ? x[b] : r;
    return r;
}

// Adds 2 (da - dv[b]) (ev[b] - ea) to each row[b]. With da = 3, dv[b] = 1, ev[b] = 5, ea = 4 the
// entry grows by 4. Entries do not depend on one another, so the vector width does not affect
// rounding. update_row passes pointers that start at any column, hence the unaligned loads, and n
// = 0 for the last row, which leaves it untouched.
static void update_sym_sse2(double *row, const double *dv, const double *ev, double da, double ea, int n)
{
    __m128d vda = _mm_set1_pd(da), vea = _mm_set1_pd(ea), two = _mm_set1_pd(2.0);
    int b = 0;
    for (; b + 2 <= n; b += 2) {
        __m128d t = _mm_mul_pd(_mm_sub_pd(vda, _mm_loadu_pd(dv + b)), _mm_sub_pd(_mm_loadu_pd(ev + b), vea));
        _mm_storeu_pd(row + b, _mm_add_pd(_mm_loadu_pd(row + b), _mm_mul_pd(two, t)));
    }
    for (; b < n; b++)
        row[b] += 2 * ((da - dv[b]) * (ev[b] - ea));
}

__attribute__((target("avx2"))) static void update_sym_avx2(double *row, const double *dv, const double *ev, double da,
                                                            double ea, int n)
{
    __m256d vda = _mm256_set1_pd(da), vea = _mm256_set1_pd(ea), two = _mm256_set1_pd(2.0);
    int b = 0;
    for (; b + 4 <= n; b += 4) {
        __m256d t =
            _mm256_mul_pd(_mm256_sub_pd(vda, _mm256_loadu_pd(dv + b)), _mm256_sub_pd(_mm256_loadu_pd(ev + b), vea));
        _mm256_storeu_pd(row + b, _mm256_add_pd(_mm256_loadu_pd(row + b), _mm256_mul_pd(two, t)));
    }
    for (; b < n; b++)
        row[b] += 2 * ((da - dv[b]) * (ev[b] - ea));
}

// The form for when A or B is not symmetric: dv2 and ev2 carry the differences of the other
// direction, so two separate products replace the doubled one.
static void update_asym_sse2(double *row, const double *dv, const double *ev, const double *dv2, const double *ev2,
                             double da, double ea, double da2, double ea2, int n)
{
    __m128d vda = _mm_set1_pd(da), vea = _mm_set1_pd(ea), vda2 = _mm_set1_pd(da2), vea2 = _mm_set1_pd(ea2);
    int b = 0;
    for (; b + 2 <= n; b += 2) {
        __m128d t = _mm_mul_pd(_mm_sub_pd(vda, _mm_loadu_pd(dv + b)), _mm_sub_pd(_mm_loadu_pd(ev + b), vea));
        __m128d u = _mm_mul_pd(_mm_sub_pd(vda2, _mm_loadu_pd(dv2 + b)), _mm_sub_pd(_mm_loadu_pd(ev2 + b), vea2));
        // t and u are added together before they meet row[b], as in the scalar tail; adding them
        // to the row one by one could round differently.
        _mm_storeu_pd(row + b, _mm_add_pd(_mm_loadu_pd(row + b), _mm_add_pd(t, u)));
    }
    for (; b < n; b++)
        row[b] += (da - dv[b]) * (ev[b] - ea) + (da2 - dv2[b]) * (ev2[b] - ea2);
}

__attribute__((target("avx2"))) static void update_asym_avx2(double *row, const double *dv, const double *ev,
                                                             const double *dv2, const double *ev2, double da, double ea,
                                                             double da2, double ea2, int n)
{
    __m256d vda = _mm256_set1_pd(da), vea = _mm256_set1_pd(ea), vda2 = _mm256_set1_pd(da2), vea2 = _mm256_set1_pd(ea2);
    int b = 0;
    for (; b + 4 <= n; b += 4) {
        __m256d t =
            _mm256_mul_pd(_mm256_sub_pd(vda, _mm256_loadu_pd(dv + b)), _mm256_sub_pd(_mm256_loadu_pd(ev + b), vea));
        __m256d u =
            _mm256_mul_pd(_mm256_sub_pd(vda2, _mm256_loadu_pd(dv2 + b)), _mm256_sub_pd(_mm256_loadu_pd(ev2 + b), vea2));
        _mm256_storeu_pd(row + b, _mm256_add_pd(_mm256_loadu_pd(row + b), _mm256_add_pd(t, u)));
    }
    for (; b < n; b++)
        row[b] += (da - dv[b]) * (ev[b] - ea) + (da2 - dv2[b]) * (ev2[b] - ea2);
}

// All three kernels come from one instruction set. The order in the braces must follow the fields
// of move_kernels.
move_kernels move_kernels_double(void)
{
    if (cpu_wide())
        return {row_min_avx2, update_sym_avx2, update_asym_avx2};
    return {row_min_sse2, update_sym_sse2, update_asym_sse2};
}
