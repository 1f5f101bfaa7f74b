/* relax_select.cpp -- the selection over one pair's block of adjusted
   costs: two rows at a time with 128-bit vectors (SSE2), four with 256-bit
   ones (AVX2).

   Selections are rare in a run under way, so most groups of costs take a
   single test; the selected ones are listed in ascending l per row without
   branches on the bits (whether an entry is selected is hard to predict),
   a store past a list's end being harmless: each row's list has room for
   four entries more than the row has. */
#include "relax_pass.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RELAX_HAVE_AVX2 1
#endif

/* Row j alone, one entry at a time: the last row of an odd n, or a
   processor without vectors. */
static int select_row_scalar(const double *p, const double *m1, double m2j, const double *a, const double *b, int n,
                             int j, int *pos, double *cost)
{
    const double limit = qaprelax_settings.select_limit;
    int count = 0;
    for (int l = 0; l < n; l++) {
        if (l == j)
            continue;
        double c = p[l] + m1[l] + m2j + a[l] + b[l];
        if (!(c > limit)) {
            pos[count] = l;
            cost[count++] = c;
        }
    }
    return count;
}

/* Row j's count and, when it has selections, its place in rows[]. */
static inline void note_row(int j, int count, int *counts, int *rows, int *nrows)
{
    counts[j] = count;
    rows[*nrows] = j;
    *nrows += count != 0;
}

#if defined(__SSE2__)
/* Two entries of a row; Aligned tells that the row starts on a 16-byte
   boundary, which lets the additions read their operand straight from
   memory. */
template <bool Aligned> static inline __m128d load2(const double *p)
{
    return Aligned ? _mm_load_pd(p) : _mm_loadu_pd(p);
}

/* Lists the selections among columns l, l + 1 of row j (costs c, bits
   hits) after the *count entries there are, leaving out the diagonal. */
static inline void list2(int l, int j, __m128d c, int hits, int *pos, double *cost, int *count)
{
    unsigned d = (unsigned)(j - l);
    if (d < 2)
        hits &= ~(1 << d);
    double v[2];
    _mm_storeu_pd(v, c);
    int a = *count;
    pos[a] = l;
    cost[a] = v[0];
    a += hits & 1;
    pos[a] = l + 1;
    cost[a] = v[1];
    a += hits >> 1;
    *count = a;
}

/* Rows j and j + 1 of the block, two entries of each per packed addition,
   listed at pos0/cost0 and pos1/cost1. */
template <bool Aligned>
static inline void select_rows_sse2(const double *p0, const double *p1, const double *m1, double m2j0, double m2j1,
                                    const double *a0, const double *a1, const double *b0, const double *b1, int n,
                                    int j, int *pos0, double *cost0, int *count0, int *pos1, double *cost1, int *count1)
{
    const double lim = qaprelax_settings.select_limit;
    const __m128d limit = _mm_set1_pd(lim);
    const __m128d m20 = _mm_set1_pd(m2j0), m21 = _mm_set1_pd(m2j1);
    int l = 0, n0 = 0, n1 = 0;
    /* Row j + 1 of each table lies n entries after row j; reading it at
       that offset from row j's place keeps the loop's pointers few enough
       for the registers. */
    const long stride = p1 - p0;
    const double *p = p0, *a = a0, *b = b0, *m = m1;
    /* The costs of columns l, l + 1 of both rows. */
#define ROWS_COSTS(off, c0, c1)                                                                                        \
    do {                                                                                                               \
        __m128d w_ = _mm_loadu_pd(m + (off));                                                                          \
        c0 = _mm_add_pd(load2<Aligned>(p + (off)), w_);                                                                \
        c1 = _mm_add_pd(load2<Aligned>(p + (off) + stride), w_);                                                       \
        c0 = _mm_add_pd(c0, m20);                                                                                      \
        c1 = _mm_add_pd(c1, m21);                                                                                      \
        c0 = _mm_add_pd(c0, load2<Aligned>(a + (off)));                                                                \
        c1 = _mm_add_pd(c1, load2<Aligned>(a + (off) + stride));                                                       \
        c0 = _mm_add_pd(c0, load2<Aligned>(b + (off)));                                                                \
        c1 = _mm_add_pd(c1, load2<Aligned>(b + (off) + stride));                                                       \
    } while (0)
    for (; l + 4 <= n; l += 4, p += 4, a += 4, b += 4, m += 4) {
        __m128d c0, c1, c2, c3;
        ROWS_COSTS(0, c0, c1);
        ROWS_COSTS(2, c2, c3);
        /* "not above" holds for NaN too, as in the scalar test */
        __m128d h0 = _mm_cmpngt_pd(c0, limit), h1 = _mm_cmpngt_pd(c1, limit);
        __m128d h2 = _mm_cmpngt_pd(c2, limit), h3 = _mm_cmpngt_pd(c3, limit);
        if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(h0, h1), _mm_or_pd(h2, h3)))) {
            list2(l, j, c0, _mm_movemask_pd(h0), pos0, cost0, &n0);
            list2(l, j + 1, c1, _mm_movemask_pd(h1), pos1, cost1, &n1);
            list2(l + 2, j, c2, _mm_movemask_pd(h2), pos0, cost0, &n0);
            list2(l + 2, j + 1, c3, _mm_movemask_pd(h3), pos1, cost1, &n1);
        }
    }
    for (; l + 2 <= n; l += 2, p += 2, a += 2, b += 2, m += 2) {
        __m128d c0, c1;
        ROWS_COSTS(0, c0, c1);
        __m128d h0 = _mm_cmpngt_pd(c0, limit), h1 = _mm_cmpngt_pd(c1, limit);
        if (_mm_movemask_pd(_mm_or_pd(h0, h1))) {
            list2(l, j, c0, _mm_movemask_pd(h0), pos0, cost0, &n0);
            list2(l, j + 1, c1, _mm_movemask_pd(h1), pos1, cost1, &n1);
        }
    }
#undef ROWS_COSTS
    if (l < n) { /* the last column of an odd n */
        double c = p0[l] + m1[l] + m2j0 + a0[l] + b0[l];
        if (l != j && !(c > lim)) {
            pos0[n0] = l;
            cost0[n0++] = c;
        }
        c = p1[l] + m1[l] + m2j1 + a1[l] + b1[l];
        if (l != j + 1 && !(c > lim)) {
            pos1[n1] = l;
            cost1[n1++] = c;
        }
    }
    *count0 = n0;
    *count1 = n1;
}

/* The rows of the block two at a time; returns the first row not done
   (an odd n leaves one). */
template <bool Aligned> static int select_pairs_of_rows(const double *block, const double *m1, const double *m2,
                                                        const double *m3i, const double *m3k, int n, int *pos,
                                                        double *cost, int *count, int *rows, int *nrows)
{
    int j = 0, w = n + 4;
    for (; j + 2 <= n; j += 2) {
        int n0, n1;
        select_rows_sse2<Aligned>(block + j * n, block + (j + 1) * n, m1, m2[j], m2[j + 1], m3i + j * n,
                                  m3i + (j + 1) * n, m3k + j * n, m3k + (j + 1) * n, n, j, pos + j * w, cost + j * w,
                                  &n0, pos + (j + 1) * w, cost + (j + 1) * w, &n1);
        note_row(j, n0, count, rows, nrows);
        note_row(j + 1, n1, count, rows, nrows);
    }
    return j;
}
#endif

int select_block_sse2(const double *block, const double *m1, const double *m2, const double *m3i, const double *m3k,
                      int n, int *pos, double *cost, int *count, int *rows)
{
    int j = 0, nrows = 0;
#if defined(__SSE2__)
    /* With n even every row of the three tables starts on a 16-byte
       boundary when the tables do (calloc's blocks do on x86-64). */
    if (n % 2 == 0 && (((uintptr_t)block | (uintptr_t)m3i | (uintptr_t)m3k) & 15) == 0)
        j = select_pairs_of_rows<true>(block, m1, m2, m3i, m3k, n, pos, cost, count, rows, &nrows);
    else
        j = select_pairs_of_rows<false>(block, m1, m2, m3i, m3k, n, pos, cost, count, rows, &nrows);
#endif
    for (; j < n; j++)
        note_row(j,
                 select_row_scalar(block + j * n, m1, m2[j], m3i + j * n, m3k + j * n, n, j, pos + j * (n + 4),
                                   cost + j * (n + 4)),
                 count, rows, &nrows);
    return nrows;
}

#if defined(RELAX_HAVE_AVX2)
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
   the selected lanes are packed to the front and all four stored. */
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

/* The costs of columns s .. s + 3 of the R rows j .. j + R - 1 and their
   selections, of which the lanes below from are left out. */
template <int R> __attribute__((target("avx2"), always_inline)) static inline void
select_group(int s, int from, const double *p, const double *m1, const __m256d *w, const double *a, const double *b,
             int n, int j, int *pos, double *cost, int *cnt)
{
    const __m256d limit = _mm256_set1_pd(qaprelax_settings.select_limit);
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
            cnt[r] =
                list4(s, from, j + r, c[r], _mm256_movemask_pd(h[r]), pos + r * (n + 4), cost + r * (n + 4), cnt[r]);
}

/* Rows j .. j + R - 1 four columns at a time, sharing the loads of m1; a
   last group of fewer than four columns is computed again as the last four
   (the same bits), of which only the new ones are listed.
   Pre: n >= 4.  Row r of every table lies r*n entries after row j, and
   its list r*(n + 4) entries after row j's. */
template <int R> __attribute__((target("avx2"), always_inline)) static inline void
select_rows_avx2(const double *p, const double *m1, const double *m2, const double *a, const double *b, int n, int j,
                 int *pos, double *cost, int *count, int *rows, int *nrows)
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
#pragma GCC unroll 4
    for (int r = 0; r < R; r++)
        note_row(j + r, cnt[r], count, rows, nrows);
}

__attribute__((target("avx2"))) int select_block_avx2(const double *block, const double *m1, const double *m2,
                                                      const double *m3i, const double *m3k, int n, int *pos,
                                                      double *cost, int *count, int *rows)
{
    int j = 0, nrows = 0, w = n + 4;
    if (n >= 4) {
        for (; j + 4 <= n; j += 4)
            select_rows_avx2<4>(block + j * n, m1, m2, m3i + j * n, m3k + j * n, n, j, pos + j * w, cost + j * w, count,
                                rows, &nrows);
        for (; j + 2 <= n; j += 2)
            select_rows_avx2<2>(block + j * n, m1, m2, m3i + j * n, m3k + j * n, n, j, pos + j * w, cost + j * w, count,
                                rows, &nrows);
    }
    /* The 128-bit code that follows (the last row of an odd n, the caller)
       runs at full speed only with the upper halves cleared, which the
       compiler does not always do. */
    _mm256_zeroupper();
    for (; j < n; j++)
        note_row(j,
                 select_row_scalar(block + j * n, m1, m2[j], m3i + j * n, m3k + j * n, n, j, pos + j * w, cost + j * w),
                 count, rows, &nrows);
    return nrows;
}
#else
int select_block_avx2(const double *block, const double *m1, const double *m2, const double *m3i, const double *m3k,
                      int n, int *pos, double *cost, int *count, int *rows)
{
    return select_block_sse2(block, m1, m2, m3i, m3k, n, pos, cost, count, rows);
}
#endif
