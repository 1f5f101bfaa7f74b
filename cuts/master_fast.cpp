/* master_fast.cpp -- the fast steps of the cut-multiplier loop (the costs
   themselves are formed in fast_costs.cpp). */
#include "cpu.h"
#include "cuts.h"
#include "lap.h"
#include "master_steps.h"
#include "splx_lap.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HAVE_AVX2_STEP 1
#endif

/* Whether some linear cost is -0 (see fast_costs.cpp). */
static int has_negative_zero(int n, double **lincost)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (lincost[i][j] == 0 && std::signbit(lincost[i][j]))
                return 1;
    return 0;
}

/* The distinct term rows.  A cut's rows for pair (i, k) depend only on
   where its assignment puts facility i, and the cuts of one pool are
   mostly alike, so few of the T*n*(n-1) term rows differ: each is kept
   once (equal meaning the same bits), and the costs read them from a
   store that fits the cache. */
struct row_store {
    double *rows; /* count rows of stride, padded with zeros */
    int count, stride, n;
    int *slot;   /* hash table of row numbers, -1 for an empty slot */
    size_t mask; /* table size - 1 */
};

static size_t row_hash(const double *row, int n)
{
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int l = 0; l < n; l++) {
        uint64_t b;
        memcpy(&b, row + l, sizeof b);
        h = (h ^ b) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    return (size_t)h;
}

/* The number of the row equal to row (stride entries, zeros past n),
   added if new. */
static int store_row(row_store *st, const double *row)
{
    size_t bytes = (size_t)st->stride * sizeof(double);
    for (size_t h = row_hash(row, st->n) & st->mask;; h = (h + 1) & st->mask) {
        int at = st->slot[h];
        if (at < 0) {
            memcpy(st->rows + (size_t)st->count * st->stride, row, bytes);
            st->slot[h] = st->count;
            return st->count++;
        }
        if (memcmp(st->rows + (size_t)at * st->stride, row, bytes) == 0)
            return at;
    }
}

/* Whether every entry of the pool that the loop reads (pairs i < k) is a
   whole number of magnitude below 2^51 (a NaN is not); see
   fast_subgradient for why that matters. */
static int pool_is_whole(int n, int T, const double *pool_u, const double *pool_v)
{
    const double big = 2251799813685248.0; /* 2^51 */
    int n2 = n * n, n3 = n2 * n;
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                for (int l = 0; l < n; l++) {
                    double v = pool_v[t * n3 + i * n2 + k * n + l], u = pool_u[t * n3 + i * n2 + k * n + l];
                    if (!(std::fabs(v) < big && std::fabs(u) < big && v == std::floor(v) && u == std::floor(u)))
                        return 0;
                }
    return 1;
}

/* Where the packed pool (see fast_begin) keeps the block of facility k
   on location l: vt holds T*k entries per location of facility k, ut
   T*(n-1-i) per location of facility i. */
static inline size_t v_block(int n, int T, int k, int l)
{
    return (size_t)T * ((size_t)n * k * (k - 1) / 2 + (size_t)l * k);
}

static inline size_t u_block(int n, int T, int i, int j)
{
    return (size_t)T * ((size_t)n * ((size_t)i * (n - 1) - (size_t)i * (i - 1) / 2) + (size_t)j * (n - 1 - i));
}

static void fast_begin(master_work *w)
{
    fast_loop *f = &w->fast;
    const qap_instance *inst = w->inst;
    int T = w->T;
    const double *pool_u = w->pool_u, *pool_v = w->pool_v, *cutmult = w->cutmult;
    int n = inst->n, n2 = inst->n2, n3 = inst->n3, np = n * (n - 1) / 2;
    f->n = n;
    f->T = T;
    f->np = np;
    f->nt = T * (n - 1);
    f->ntp = (f->nt + 3) & ~3;
    f->words = (f->ntp + 63) / 64;
    f->stride = (n + 3) & ~3;
    size_t nt = (size_t)f->nt, ntp = (size_t)f->ntp, stride = (size_t)f->stride;
    const char *what = "the subgradient loop";
    f->pair_i = (int *)alloc_or_exit((size_t)np, sizeof(int), what);
    f->pair_k = (int *)alloc_or_exit((size_t)np, sizeof(int), what);
    f->offset = (double *)alloc_or_exit((size_t)np, sizeof(double), what);
    f->sum = (double *)alloc_or_exit((size_t)np, sizeof(double), what);
    f->least = (double *)alloc_or_exit((size_t)np, sizeof(double), what);
    f->lin = (double *)alloc_or_exit((size_t)n * stride, sizeof(double), what);
    f->woff = (int *)alloc_or_exit((size_t)n * nt, sizeof(int), what);
    f->mult = (double *)alloc_or_exit((size_t)n * ntp, sizeof(double), what);
    f->grad = (double *)alloc_or_exit((size_t)n * ntp, sizeof(double), what);
    f->mask = (uint64_t *)alloc_or_exit((size_t)n * f->words, sizeof(uint64_t), what);
    f->out = (double *)alloc_or_exit(stride, sizeof(double), what);
    f->vt = (double *)alloc_or_exit((size_t)T * n * np, sizeof(double), what);
    f->ut = (double *)alloc_or_exit((size_t)T * n * np, sizeof(double), what);
    f->loc = (int *)alloc_or_exit((size_t)n, sizeof(int), what);
    f->colsol = (int *)alloc_or_exit((size_t)n, sizeof(int), what);
    f->u = (double *)alloc_or_exit((size_t)n, sizeof(double), what);
    f->v = (double *)alloc_or_exit((size_t)n, sizeof(double), what);
    f->vk = (const double **)alloc_or_exit((size_t)n, sizeof(double *), what);
    f->uk = (const double **)alloc_or_exit((size_t)n, sizeof(double *), what);
    f->ub = (const double **)alloc_or_exit((size_t)n, sizeof(double *), what);
    f->skip_zero = !has_negative_zero(n, inst->lincost);
    f->whole = pool_is_whole(n, T, pool_u, pool_v);
    f->costs_ready = 0;
    f->wide = cpu_wide();

    int r = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++, r++) {
            f->pair_i[r] = i;
            f->pair_k[r] = k;
            f->least[r] = (double)least_pair_cost(inst, i, k);
        }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            f->lin[i * stride + j] = inst->lincost[i][j];

    /* Term s = t*(n-1) + j of cost row k is multiplier (t, j, k) with the
       pool_v row of cut t, pair (j, k), for j < k; for j >= k, multiplier
       (t, k, j+1) with the negated pool_u row of pair (k, j+1).  In s order
       these are the multipliers that touch row k, in q order.  The term's
       row lies at w[woff[k*nt + s]], its multiplier and component at
       mult and grad[k*ntp + s]: each multiplier is held twice, once in the
       row of each facility of its pair; both copies always have the same
       bits.
       vt: for facility k on location l, the pool_v(t,i,k,l) of all t and
       i < k at vt[v_block(n, T, k, l) + t*k + i]; ut: for facility i on
       location j, the pool_u(t,i,k,j) of all t and k > i at ut[u_block(n,
       T, i, j) + t*(n-1-i) + k-i-1]; that is what one assignment picks,
       packed so that the blocks an assignment reads are as few bytes as
       they can be (the subgradient reads them from the cache).  The
       sums over t of each pair's multipliers start at 0, as the penalty
       forms them. */
    size_t most = (size_t)n * nt, size = 1;
    while (size < 2 * most)
        size *= 2;
    row_store st;
    st.rows = (double *)alloc_or_exit(most ? most * stride : 1, sizeof(double), what);
    st.count = 0;
    st.stride = (int)stride;
    st.n = n;
    st.slot = (int *)alloc_or_exit(size, sizeof(int), what);
    st.mask = size - 1;
    for (size_t h = 0; h < size; h++)
        st.slot[h] = -1;
    double *row = f->out; /* zeros past n */
    for (int t = 0; t < T; t++)
        for (r = 0; r < np; r++) {
            int i = f->pair_i[r], k = f->pair_k[r];
            size_t sv = k * nt + (size_t)t * (n - 1) + i, su = i * nt + (size_t)t * (n - 1) + k - 1;
            const double *v = pool_v + t * n3 + i * n2 + k * n; /* pool_v(t,i,k,l) at v[l] */
            const double *u = pool_u + t * n3 + i * n2 + k * n; /* pool_u(t,i,k,j) at u[j] */
            for (int l = 0; l < n; l++) {
                f->vt[v_block(n, T, k, l) + (size_t)t * k + i] = v[l];
                f->ut[u_block(n, T, i, l) + (size_t)t * (n - 1 - i) + k - i - 1] = u[l];
            }
            for (int l = 0; l < n; l++)
                row[l] = v[l];
            f->woff[sv] = store_row(&st, row) * (int)stride;
            for (int l = 0; l < n; l++)
                row[l] = -u[l];
            f->woff[su] = store_row(&st, row) * (int)stride;
            double m = cutmult[t * n2 + i * n + k];
            f->mult[k * ntp + (size_t)t * (n - 1) + i] = m;
            f->mult[i * ntp + (size_t)t * (n - 1) + k - 1] = m;
            f->sum[r] += m;
        }
    free(st.slot);
    /* Only the distinct rows stay. */
    f->w = (double *)realloc(st.rows, (st.count ? (size_t)st.count * stride : 1) * sizeof(double));
    if (!f->w)
        f->w = st.rows;
}

static void fast_end(master_work *w)
{
    fast_loop *f = &w->fast;
    double *cutmult = w->cutmult;
    int n = f->n, n2 = n * n;
    for (int t = 0; t < f->T; t++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++)
                cutmult[t * n2 + i * n + k] = f->mult[(size_t)i * f->ntp + t * (n - 1) + k - 1];
    free(f->pair_i);
    free(f->pair_k);
    free(f->offset);
    free(f->sum);
    free(f->least);
    free(f->lin);
    free(f->w);
    free(f->woff);
    free(f->mult);
    free(f->grad);
    free(f->mask);
    free(f->out);
    free(f->vt);
    free(f->ut);
    free(f->loc);
    free(f->colsol);
    free(f->u);
    free(f->v);
    free(f->vk);
    free(f->uk);
    free(f->ub);
}

static void fast_costs(master_work *w)
{
    fast_loop *f = &w->fast;
    double **c = w->c;
    if (f->costs_ready) {
        f->costs_ready = 0;
        return;
    }
    fast_mark_terms(f);
    fast_form_costs(f, c);
}

static double fast_penalty(master_work *w, int *penalised)
{
    fast_loop *f = &w->fast;
    double penalty = 0;
    *penalised = 0;
    for (int r = 0; r < f->np; r++) {
        double s = f->sum[r];
        f->offset[r] = 0;
        if (1 - s > -1e-12)
            continue;
        penalty = penalty - 1e6;
        f->offset[r] = 1e6 / (1 - s);
        (*penalised)++;
    }
    return penalty;
}

static double fast_negative_pairs(master_work *w, double bound)
{
    const fast_loop *f = &w->fast;
    for (int r = 0; r < f->np; r++)
        if (f->least[r] < 0)
            bound += f->least[r] * (1 - f->sum[r]);
    return bound;
}

/* The straightforward component sums v * x over a cut row, then subtracts
   u * x over another: with x 0/1, the terms off the assignment are zeros,
   which leave a sum that starts at +0 unchanged (pool_v entries are
   converted integers, never -0; pool_u entries are >= +0, so u * 0 is +0 and
   subtracting it is exact).  So a component is (0 + v at loc[k]) - u at
   loc[i] - offset, and without a penalised pair every offset is +0, whose
   subtraction changes nothing.  Each component goes to both copies.

   The squares' sum is one chain of additions in q order, and the chain's
   latency bounds this step.  Without a penalised pair and with a pool of
   whole numbers (as solve_slave writes it), every component is a whole
   number and so is its square; while the whole sum stays below 2^52,
   every partial sum in any order is a whole number below 2^52 and exact,
   so the sum in four independent chains is the q-order sum bit for bit.
   Whether it stayed below is told by the four-chain sum itself: with
   terms >= 0 and rounding monotone, a sum of 2^52 or more can never
   round to below 2^52 (a square that rounds is above 2^53 itself).  Past
   that, the chain in q order is formed from the components as stored. */
static double squares_in_order(const fast_loop *f)
{
    int n = f->n;
    size_t ntp = (size_t)f->ntp;
    double squared = 0;
    for (int t = 0; t < f->T; t++)
        for (int i = 0; i < n; i++) {
            const double *gi = f->grad + i * ntp + (size_t)t * (n - 1); /* gi[k-1]: the copy in row i */
            for (int k = i + 1; k < n; k++)
                squared += gi[k - 1] * gi[k - 1];
        }
    return squared;
}

static double fast_subgradient(master_work *w, int penalised)
{
    fast_loop *f = &w->fast;
    int n = f->n, T = f->T;
    size_t ntp = (size_t)f->ntp;
    const int *loc = f->loc;
    const double *offset = f->offset;
    double *g = f->grad;
    /* What the assignment picks: pool_v(t,i,k,loc[k]) at vk[k][t*k + i],
       pool_u(t,i,k,loc[i]) at uk[i][t*(n-1-i) + k-i-1]. */
    const double **vk = f->vk, **uk = f->uk;
    for (int k = 0; k < n; k++) {
        vk[k] = f->vt + v_block(n, T, k, loc[k]);
        uk[k] = f->ut + u_block(n, T, k, loc[k]);
    }
    if (!penalised && f->whole) {
        /* Facility by facility as the pairs' second, so that its picks of
           pool_v and its own copies lie next to each other. */
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const double **ub = f->ub;
        for (int t = 0; t < T; t++) {
            size_t base = (size_t)t * (n - 1);
            for (int i = 0; i < n; i++)
                ub[i] = uk[i] + (size_t)t * (n - 1 - i); /* ub[i][k-i-1] = pool_u(t,i,k,loc[i]) */
            for (int k = 1; k < n; k++) {
                const double *v = vk[k] + (size_t)t * k; /* v[i] = pool_v(t,i,k,loc[k]) */
                double *gk = g + k * ntp + base;         /* gk[i]: the copy in row k */
                double *gi = g + base + k - 1;           /* gi[i*ntp]: the copy in row i */
                int i = 0;
                for (; i + 4 <= k; i += 4) {
                    double g0 = 0.0 + v[i] - ub[i][k - i - 1];
                    double g1 = 0.0 + v[i + 1] - ub[i + 1][k - i - 2];
                    double g2 = 0.0 + v[i + 2] - ub[i + 2][k - i - 3];
                    double g3 = 0.0 + v[i + 3] - ub[i + 3][k - i - 4];
                    gk[i] = g0;
                    gk[i + 1] = g1;
                    gk[i + 2] = g2;
                    gk[i + 3] = g3;
                    gi[i * ntp] = g0;
                    gi[(i + 1) * ntp] = g1;
                    gi[(i + 2) * ntp] = g2;
                    gi[(i + 3) * ntp] = g3;
                    s0 += g0 * g0;
                    s1 += g1 * g1;
                    s2 += g2 * g2;
                    s3 += g3 * g3;
                }
                for (; i < k; i++) {
                    double gq = 0.0 + v[i] - ub[i][k - i - 1];
                    gk[i] = gq;
                    gi[i * ntp] = gq;
                    s0 += gq * gq;
                }
            }
        }
        double squared = (s0 + s1) + (s2 + s3);
        return squared < 4503599627370496.0 ? squared : squares_in_order(f); /* 2^52 */
    }
    double squared = 0;
    for (int t = 0; t < T; t++) {
        int r = 0;
        size_t base = (size_t)t * (n - 1);
        for (int i = 0; i < n; i++) {
            const double *u = uk[i] + (size_t)t * (n - 1 - i); /* u[k-i-1] = pool_u(t,i,k,loc[i]) */
            double *gi = g + i * ntp + base;                   /* gi[k-1]: the copy in row i */
            double *gk = g + base + i;                         /* gk[k*ntp]: the copy in row k */
            for (int k = i + 1; k < n; k++, r++) {
                double gq = 0.0 + vk[k][t * k + i]; /* pool_v(t,i,k,loc[k]) */
                gq -= u[k - i - 1];
                if (penalised)
                    gq -= offset[r];
                gi[k - 1] = gq;
                gk[k * ntp] = gq;
                squared += gq * gq;
            }
        }
    }
    return squared;
}

/* The bits of the terms s of mask word wd that lie below nt. */
static inline uint64_t valid_bits(int nt, int wd)
{
    int left = nt - wd * 64;
    return left >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << left) - 1;
}

/* Every multiplier copy m[s], s < ntp, becomes m + g * step, or +0 where
   that is below 0 (a NaN stays, as with the comparison), without a branch
   since the test goes either way at random; mask gets the bit of each
   copy s < nt that the costs take (the copies past nt are padding, of no
   use).  ntp is a multiple of 4.  (step_rows_wide is the AVX2 form.) */
static void step_row(double *m, const double *g, int nt, int ntp, double step, int all, uint64_t *mask)
{
    for (int wd = 0, s = 0; s < ntp; wd++) {
        uint64_t bits = 0;
        int end = s + 64 < ntp ? s + 64 : ntp;
#ifdef __SSE2__
        __m128d st = _mm_set1_pd(step), zero = _mm_setzero_pd();
        for (; s < end; s += 2) {
            __m128d x = _mm_add_pd(_mm_loadu_pd(m + s), _mm_mul_pd(_mm_loadu_pd(g + s), st));
            x = _mm_and_pd(x, _mm_cmpnlt_pd(x, zero));
            _mm_storeu_pd(m + s, x);
            bits |= (uint64_t)_mm_movemask_pd(_mm_cmpneq_pd(x, zero)) << (s % 64);
        }
#else
        for (; s < end; s++) {
            double x = m[s] + g[s] * step;
            m[s] = x < 0 ? 0 : x;
            bits |= (uint64_t)(m[s] != 0) << (s % 64);
        }
#endif
        mask[wd] = (all ? ~(uint64_t)0 : bits) & valid_bits(nt, wd);
    }
}

#ifdef HAVE_AVX2_STEP
/* step_row and the sums of fast_update four lanes at a time, each lane
   the scalar operations of the two-lane form (the comparisons' quiet and
   signalling forms give the same bits), for processors with AVX2: the
   step then takes some 40 % less time, a few per cent of a whole run. */
__attribute__((target("avx2"))) static void step_rows_wide(fast_loop *f, double step, int all)
{
    int n = f->n, nt = f->nt, ntp = f->ntp;
    double *sum = f->sum;
    __m256d st = _mm256_set1_pd(step), zero = _mm256_setzero_pd();
    for (int i = 0, r0 = 0; i < n; r0 += n - 1 - i, i++) {
        double *m = f->mult + (size_t)i * ntp;
        const double *g = f->grad + (size_t)i * ntp;
        uint64_t *mask = f->mask + (size_t)i * f->words;
        for (int wd = 0, s = 0; s < ntp; wd++) {
            uint64_t bits = 0;
            int end = s + 64 < ntp ? s + 64 : ntp; /* both multiples of 4 */
            for (; s < end; s += 4) {
                __m256d x = _mm256_add_pd(_mm256_loadu_pd(m + s), _mm256_mul_pd(_mm256_loadu_pd(g + s), st));
                x = _mm256_and_pd(x, _mm256_cmp_pd(x, zero, _CMP_NLT_UQ));
                _mm256_storeu_pd(m + s, x);
                bits |= (uint64_t)_mm256_movemask_pd(_mm256_cmp_pd(x, zero, _CMP_NEQ_UQ)) << (s % 64);
            }
            mask[wd] = (all ? ~(uint64_t)0 : bits) & valid_bits(nt, wd);
        }
        int len = n - 1 - i;
        for (int t = 0; t < f->T; t++) {
            const double *src = m + (size_t)t * (n - 1) + i;
            int x = 0;
            for (; x + 4 <= len; x += 4)
                _mm256_storeu_pd(sum + r0 + x, _mm256_add_pd(_mm256_loadu_pd(sum + r0 + x), _mm256_loadu_pd(src + x)));
            for (; x < len; x++)
                sum[r0 + x] += src[x];
        }
    }
}
#endif

/* dst[x] += src[x] for x < len: elementwise, so two lanes at a time add
   exactly as one. */
static inline void add_into(double *dst, const double *src, int len)
{
    int x = 0;
#ifdef __SSE2__
    for (; x + 2 <= len; x += 2)
        _mm_storeu_pd(dst + x, _mm_add_pd(_mm_loadu_pd(dst + x), _mm_loadu_pd(src + x)));
#endif
    for (; x < len; x++)
        dst[x] += src[x];
}

/* The sums over t are formed as the penalty forms them: from 0, cut by
   cut, from the copies in the rows of the pairs' first facilities (row i
   holds multiplier (t, i, k), k > i, at t*(n-1) + k-1, next to each other
   as the pairs are). */
static void fast_update(master_work *w, double step)
{
    fast_loop *f = &w->fast;
    double **c = w->c;
    int n = f->n, all = !f->skip_zero;
    size_t ntp = (size_t)f->ntp;
    double *sum = f->sum;
    for (int r = 0; r < f->np; r++)
        sum[r] = 0;
#ifdef HAVE_AVX2_STEP
    if (f->wide) {
        step_rows_wide(f, step, all);
        fast_form_costs(f, c);
        f->costs_ready = 1;
        return;
    }
#endif
    for (int i = 0, r0 = 0; i < n; r0 += n - 1 - i, i++) {
        double *m = f->mult + i * ntp;
        const double *g = f->grad + i * ntp;
        uint64_t *mask = f->mask + (size_t)i * f->words;
        step_row(m, g, f->nt, f->ntp, step, all, mask);
        for (int t = 0; t < f->T; t++)
            add_into(sum + r0, m + (size_t)t * (n - 1) + i, n - 1 - i);
    }
    fast_form_costs(f, c);
    f->costs_ready = 1;
}

/* The solver on c itself with the loop's own vectors: splx_lap solves a
   copy of c (which the solver never writes) with lap(), and lap_small
   gives lap()'s results bit for bit in less time, so the results are the
   same bits; its row solution is the locations the other steps use, and
   the 0/1 matrix x is formed from them.  With w->shift the costs are first
   shifted by splx_lap_shifted's own shift and the value corrected the
   same way. */
static double fast_solve(master_work *w)
{
    fast_loop *f = &w->fast;
    int n = f->n;
    double least = w->shift ? splx_shift(n, w->c) : 0.0;
    return splx_unshift(n, least, splx_lap_small(n, w->c, w->x, f->loc, f->colsol, f->u, f->v));
}

/* qap_linear_perm is qap_linear bit for bit, and slave_value is
   solve_slave's result. */
static double fast_objective(master_work *w)
{
    double sub = slave_value(w->inst->n, w->inst->quadcost, w->fast.loc);
    return qap_linear_perm(w->inst, w->fast.loc) + sub;
}

const master_steps fast_steps = {fast_begin,          fast_end,         fast_costs,
                                 fast_solve,          fast_objective,   fast_penalty,
                                 fast_negative_pairs, fast_subgradient, fast_update};
