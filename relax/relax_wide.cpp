/* relax_wide.cpp -- the pass's selection with 256-bit vectors. */
#include "relax_wide.h"
#include "relax_steps.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

int relax_wide_available(void)
{
    return __builtin_cpu_supports("avx2");
}

/* For each set of selected lanes (4 bits), the lanes in ascending order
   (int positions, and 32-bit halves for a permutation of the doubles) and
   how many there are. */
struct lane_lists {
    int lane[16][4];
    int half[16][8];
    int count[16];
};

static constexpr lane_lists make_lane_lists(void)
{
    lane_lists t = {};
    for (int bits = 0; bits < 16; bits++) {
        int o = 0;
        for (int b = 0; b < 4; b++)
            if (bits >> b & 1) {
                t.lane[bits][o] = b;
                t.half[bits][2 * o] = 2 * b;
                t.half[bits][2 * o + 1] = 2 * b + 1;
                o++;
            }
        t.count[bits] = o;
    }
    return t;
}

static constexpr lane_lists lanes = make_lane_lists();

/* Lists the selections among columns s .. s + 3 of row j (costs c, bits
   hits) after the count entries there are, leaving out the diagonal and
   the lanes below from (a last group that overlaps the one before it):
   the selected lanes are packed to the front and all four stored, so the
   list needs room for three entries past its end. */
__attribute__((target("avx2"))) static inline int list4(int s, int from, int j, __m256d c, int hits, int *pos,
                                                        double *cost, int count)
{
    unsigned d = (unsigned)(j - s);
    if (d < 4)
        hits &= ~(1 << d);
    hits &= ~((1 << from) - 1);
    __m128i at = _mm_add_epi32(_mm_set1_epi32(s), _mm_loadu_si128((const __m128i *)lanes.lane[hits]));
    _mm_storeu_si128((__m128i *)(pos + count), at);
    __m256i halves = _mm256_loadu_si256((const __m256i *)lanes.half[hits]);
    _mm256_storeu_pd(cost + count, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(c), halves)));
    return count + lanes.count[hits];
}

/* Row j alone (the last row of an odd n), as the scalar pass does it. */
static int select_row_scalar(const double *p, const double *m1, double m2j, const double *a, const double *b, int n,
                             int j, int *pos, double *cost)
{
    int count = 0;
    for (int l = 0; l < n; l++) {
        if (l == j)
            continue;
        double c = p[l] + m1[l] + m2j + a[l] + b[l];
        if (!(c > select_limit)) {
            pos[count] = l;
            cost[count++] = c;
        }
    }
    return count;
}

/* The costs of columns s .. s + 3 of the R rows j .. j + R - 1 and their
   selections, of which the lanes below from are left out. */
template <int R>
__attribute__((target("avx2"), always_inline)) static inline void select_group(
    int s, int from, const double *p, const double *m1, const __m256d *w, const double *a, const double *b, int n,
    int j, int *pos, double *cost, int *cnt)
{
    const __m256d limit = _mm256_set1_pd(select_limit);
    __m256d m = _mm256_loadu_pd(m1 + s), c[R], h[R];
    __m256d any = _mm256_setzero_pd();
#pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        c[r] = _mm256_add_pd(_mm256_loadu_pd(p + r * n + s), m);
        c[r] = _mm256_add_pd(c[r], w[r]);
        c[r] = _mm256_add_pd(c[r], _mm256_loadu_pd(a + r * n + s));
        c[r] = _mm256_add_pd(c[r], _mm256_loadu_pd(b + r * n + s));
        /* "not above" holds for NaN too, as in the scalar test */
        h[r] = _mm256_cmp_pd(c[r], limit, _CMP_NGT_UQ);
        any = _mm256_or_pd(any, h[r]);
    }
    if (_mm256_movemask_pd(any))
#pragma GCC unroll 4
        for (int r = 0; r < R; r++)
            cnt[r] = list4(s, from, j + r, c[r], _mm256_movemask_pd(h[r]), pos + r * (n + 4), cost + r * (n + 4),
                           cnt[r]);
}

/* Rows j .. j + R - 1 four columns at a time, sharing the loads of m1; a
   last group of fewer than four columns is computed again as the last four
   (the same bits), of which only the new ones are listed.  Selections are
   rare in a run under way, so most groups take a single test.  The rows
   with selections are appended to rows[*nrows ..].
   Pre: n >= 4.  Row r of every table lies r*n entries after row j, and
   its list r*(n + 4) entries after row j's. */
template <int R>
__attribute__((target("avx2"), always_inline)) static inline void select_rows(
    const double *p, const double *m1, const double *m2, const double *a, const double *b, int n, int j, int *pos,
    double *cost, int *count, int *rows, int *nrows)
{
    __m256d w[R];
    int cnt[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        w[r] = _mm256_set1_pd(m2[j + r]);
        cnt[r] = 0;
    }
    int l = 0;
    for (; l + 4 <= n; l += 4)
        select_group<R>(l, 0, p, m1, w, a, b, n, j, pos, cost, cnt);
    if (l < n)
        select_group<R>(n - 4, l - (n - 4), p, m1, w, a, b, n, j, pos, cost, cnt);
    int nr = *nrows;
#pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        count[j + r] = cnt[r];
        rows[nr] = j + r;
        nr += cnt[r] != 0;
    }
    *nrows = nr;
}

__attribute__((target("avx2"))) int select_block_wide(const double *block, const double *m1, const double *m2,
                                                      const double *m3i, const double *m3k, int n, int *pos,
                                                      double *cost, int *count, int *rows)
{
    int j = 0, nrows = 0;
    if (n >= 4) {
        for (; j + 4 <= n; j += 4)
            select_rows<4>(block + j * n, m1, m2, m3i + j * n, m3k + j * n, n, j, pos + j * (n + 4),
                           cost + j * (n + 4), count, rows, &nrows);
        for (; j + 2 <= n; j += 2)
            select_rows<2>(block + j * n, m1, m2, m3i + j * n, m3k + j * n, n, j, pos + j * (n + 4),
                           cost + j * (n + 4), count, rows, &nrows);
    }
    for (; j < n; j++) {
        count[j] = select_row_scalar(block + j * n, m1, m2[j], m3i + j * n, m3k + j * n, n, j, pos + j * (n + 4),
                                     cost + j * (n + 4));
        if (count[j])
            rows[nrows++] = j;
    }
    return nrows;
}

/* The lane of entry l = j is held at +0: a - (+0) = a for every a, -0 and
   NaN included, so the term the scalar form skips changes nothing. */
__attribute__((target("avx2"))) int adjusted_row_wide(int n, int i, const double *lin, const double *m3t,
                                                      const double *mult1, const double *mult2, double *a)
{
    int n2 = n * n, j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d x = _mm256_loadu_pd(lin + j);
        int l = 0;
#pragma GCC unroll 4
        for (; l < j; l++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(m3t + l * n + j));
        for (int d = 0; d < 4; d++, l++) { /* entry l is lane d of these */
            __m256i lane = _mm256_cmpeq_epi64(_mm256_set_epi64x(3, 2, 1, 0), _mm256_set1_epi64x(d));
            x = _mm256_sub_pd(x, _mm256_andnot_pd(_mm256_castsi256_pd(lane), _mm256_loadu_pd(m3t + l * n + j)));
        }
#pragma GCC unroll 4
        for (; l < n; l++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(m3t + l * n + j));
#pragma GCC unroll 4
        for (int h = 0; h < i; h++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(mult1 + h * n2 + i * n + j));
#pragma GCC unroll 4
        for (int k = i + 1; k < n; k++)
            x = _mm256_sub_pd(x, _mm256_loadu_pd(mult2 + i * n2 + k * n + j));
        _mm256_storeu_pd(a + j, x);
    }
    return j;
}

#else

int relax_wide_available(void)
{
    return 0;
}

int select_block_wide(const double *, const double *, const double *, const double *, const double *, int, int *,
                      double *, int *, int *)
{
    return 0;
}

int adjusted_row_wide(int, int, const double *, const double *, const double *, const double *, double *)
{
    return 0;
}

#endif
