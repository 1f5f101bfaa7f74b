/* master_fast.cpp -- the fast steps of the cut-multiplier loop. */
#include "master_fast.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define HAVE_AVX2_PATH 1
#endif

/* Whether some linear cost is -0 (see the costs below). */
static int has_negative_zero(int n, double **lincost)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (lincost[i][j] == 0 && std::signbit(lincost[i][j]))
                return 1;
    return 0;
}

/* Whether the costs use AVX2 (see fast_wide); -1 until the machine is
   asked. */
static int wide = -1;

/* The distinct term rows.  A cut's rows for pair (i, k) depend only on
   where its assignment puts facility i, and the cuts of one pool are
   mostly alike, so few of the T*n*(n-1) term rows differ: each is kept
   once (equal meaning the same bits), and the costs read them from a
   store that fits the cache. */
struct row_store {
    double *rows; /* count rows of stride, padded with zeros */
    int count, stride, n;
    int *slot;    /* hash table of row numbers, -1 for an empty slot */
    size_t mask;  /* table size - 1 */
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

void fast_begin(fast_loop *f, const qap_instance *inst, int T, const double *pool_u, const double *pool_v,
                const double *cutmult)
{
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
    f->vt = (double *)alloc_or_exit((size_t)T * n3, sizeof(double), what);
    f->ut = (double *)alloc_or_exit((size_t)T * n3, sizeof(double), what);
    f->loc = (int *)alloc_or_exit((size_t)n, sizeof(int), what);
    f->vk = (const double **)alloc_or_exit((size_t)n, sizeof(double *), what);
    f->uk = (const double **)alloc_or_exit((size_t)n, sizeof(double *), what);
    f->skip_zero = !has_negative_zero(n, inst->lincost);
    f->costs_ready = 0;
    if (wide < 0)
        fast_wide(1);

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
       row lies at w[woff[k*nt + s]*stride], its multiplier and component at
       mult and grad[k*ntp + s]: each multiplier is held twice, once in the
       row of each facility of its pair; both copies always have the same
       bits.
       vt: for facility k on location l, the pool_v(t,i,k,l) of all t and
       i < k at vt[((k*n + l)*T + t)*n + i]; ut: for facility i on location
       j, the pool_u(t,i,k,j) of all t and k > i at ut[((i*n + j)*T + t)*n +
       k]; that is what one assignment picks (other entries stay 0).  The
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
                f->vt[((k * n + l) * T + t) * n + i] = v[l];
                f->ut[((i * n + l) * T + t) * n + k] = u[l];
            }
            for (int l = 0; l < n; l++)
                row[l] = v[l];
            f->woff[sv] = store_row(&st, row);
            for (int l = 0; l < n; l++)
                row[l] = -u[l];
            f->woff[su] = store_row(&st, row);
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

void fast_end(fast_loop *f, double *cutmult)
{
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
    free(f->vk);
    free(f->uk);
}

/* --- the costs ---

   The straightforward build takes the multipliers in q order: multiplier
   m of pair (i, k) adds m * v to every entry of facility k's row of c and
   subtracts m * u from facility i's.  Each entry receives its terms in
   that order, but the entries are independent; so each cost row is formed
   on its own, in registers, from its terms in s order (the same order),
   and is stored once.

   A subtracted term is added with its row negated: a - b is a + (-b) in
   IEEE arithmetic, and m * (-u) is -(m * u), bit for bit, zeros included,
   for every result other than NaN (whose sign could differ).  Should a
   NaN appear in c, the straightforward order forms c again (exact_costs).

   A zero multiplier is left out when f->skip_zero: its products are
   zeros; subtracting m * u = +0 (u >= 0) never changes an entry, and
   adding m * v = +0 or -0 changes one only when it is -0, which needs a
   -0 in lincost (sums that cancel give +0).  The terms a row takes are
   the set bits of its mask.  A vector lane multiplies and adds exactly as
   the scalar operation does. */

/* Columns [0, lanes*NV) of one cost row: lin plus the terms m[s] * (row
   woff[s] of w) of the set bits s of mask, in s order, into out.  w, lin
   and out start at the block's first column; rows of w are stride apart. */
#ifdef __SSE2__
template <int NV>
static void sse_block(const double *m, const uint64_t *mask, int words, const int *woff, const double *w,
                      size_t stride, const double *lin, double *out)
{
    __m128d acc[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; v++)
        acc[v] = _mm_loadu_pd(lin + 2 * v);
    for (int wd = 0; wd < words; wd++)
        for (uint64_t bits = mask[wd]; bits; bits &= bits - 1) {
            int s = wd * 64 + __builtin_ctzll(bits);
            __m128d ms = _mm_set1_pd(m[s]);
            const double *p = w + (size_t)woff[s] * stride;
#pragma GCC unroll 16
            for (int v = 0; v < NV; v++)
                acc[v] = _mm_add_pd(acc[v], _mm_mul_pd(ms, _mm_loadu_pd(p + 2 * v)));
        }
#pragma GCC unroll 16
    for (int v = 0; v < NV; v++)
        _mm_storeu_pd(out + 2 * v, acc[v]);
}
#endif

#ifdef HAVE_AVX2_PATH
/* The same, four columns to a lane.  No FMA: target avx2 does not imply
   it, and a fused multiply-add would round once where the plain form
   rounds twice. */
template <int NV>
__attribute__((target("avx2"))) static void avx_block(const double *m, const uint64_t *mask, int words,
                                                      const int *woff, const double *w, size_t stride,
                                                      const double *lin, double *out)
{
    __m256d acc[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; v++)
        acc[v] = _mm256_loadu_pd(lin + 4 * v);
    for (int wd = 0; wd < words; wd++)
        for (uint64_t bits = mask[wd]; bits; bits &= bits - 1) {
            int s = wd * 64 + __builtin_ctzll(bits);
            __m256d ms = _mm256_broadcast_sd(m + s);
            const double *p = w + (size_t)woff[s] * stride;
#pragma GCC unroll 16
            for (int v = 0; v < NV; v++)
                acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(ms, _mm256_loadu_pd(p + 4 * v)));
        }
#pragma GCC unroll 16
    for (int v = 0; v < NV; v++)
        _mm256_storeu_pd(out + 4 * v, acc[v]);
}
#endif

typedef void (*block_fn)(const double *, const uint64_t *, int, const int *, const double *, size_t, const double *,
                         double *);

/* Blocks of up to MAXV vectors: the accumulators and two more registers
   fit in the sixteen vector registers. */
#define MAXV 12
#ifdef __SSE2__
static const block_fn sse_blocks[MAXV + 1] = {NULL,          sse_block<1>,  sse_block<2>, sse_block<3>, sse_block<4>,
                                              sse_block<5>,  sse_block<6>,  sse_block<7>, sse_block<8>, sse_block<9>,
                                              sse_block<10>, sse_block<11>, sse_block<12>};
#endif
#ifdef HAVE_AVX2_PATH
static const block_fn avx_blocks[MAXV + 1] = {NULL,          avx_block<1>,  avx_block<2>, avx_block<3>, avx_block<4>,
                                              avx_block<5>,  avx_block<6>,  avx_block<7>, avx_block<8>, avx_block<9>,
                                              avx_block<10>, avx_block<11>, avx_block<12>};
#endif

int fast_wide(int want)
{
#ifdef HAVE_AVX2_PATH
    wide = want && __builtin_cpu_supports("avx2");
#else
    (void)want;
    wide = 0;
#endif
    return wide;
}

/* Cost row k into f->out (stride entries; those past n are of no use). */
static void form_row(const fast_loop *f, int k)
{
    size_t stride = (size_t)f->stride;
    const double *m = f->mult + (size_t)k * f->ntp;
    const uint64_t *mask = f->mask + (size_t)k * f->words;
    const int *woff = f->woff + (size_t)k * f->nt;
    const double *w = f->w, *lin = f->lin + (size_t)k * stride;
    const block_fn *blocks = NULL;
    int lanes = 1;
#ifdef __SSE2__
    blocks = sse_blocks;
    lanes = 2;
#endif
#ifdef HAVE_AVX2_PATH
    if (wide) {
        blocks = avx_blocks;
        lanes = 4;
    }
#endif
    double *out = f->out;
    if (!blocks) {
        for (size_t l = 0; l < stride; l++)
            out[l] = lin[l];
        for (int s = 0; s < f->nt; s++)
            if (mask[s / 64] >> (s % 64) & 1)
                for (size_t l = 0; l < stride; l++)
                    out[l] += m[s] * w[woff[s] * stride + l];
        return;
    }
    /* The vectors of the row in nearly equal blocks. */
    int nv = (int)stride / lanes, nb = (nv + MAXV - 1) / MAXV, col = 0;
    for (int b = 0; b < nb; b++) {
        int size = nv / nb + (b < nv % nb);
        blocks[size](m, mask, f->words, woff, w + col, stride, lin + col, out + col);
        col += size * lanes;
    }
}

/* c in the straightforward order, for the NaN case. */
static void exact_costs(const fast_loop *f, double **c)
{
    int n = f->n;
    size_t nt = (size_t)f->nt, ntp = (size_t)f->ntp, stride = (size_t)f->stride;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            c[i][j] = f->lin[i * stride + j];
    for (int t = 0; t < f->T; t++)
        for (int r = 0; r < f->np; r++) {
            int i = f->pair_i[r], k = f->pair_k[r];
            size_t sv = k * nt + (size_t)t * (n - 1) + i, su = i * nt + (size_t)t * (n - 1) + k - 1;
            double m = f->mult[i * ntp + (su - i * nt)];
            if (m == 0 && f->skip_zero)
                continue;
            const double *v = f->w + f->woff[sv] * stride, *u = f->w + f->woff[su] * stride; /* u: -pool_u */
            for (int l = 0; l < n; l++)
                c[k][l] += m * v[l];
            for (int j = 0; j < n; j++)
                c[i][j] -= m * -u[j];
        }
}

/* The masks of the multipliers as they are. */
static void mark_terms(fast_loop *f)
{
    int n = f->n, nt = f->nt, all = !f->skip_zero;
    for (int k = 0; k < n; k++) {
        const double *m = f->mult + (size_t)k * f->ntp;
        uint64_t *mask = f->mask + (size_t)k * f->words;
        for (int wd = 0; wd < f->words; wd++)
            mask[wd] = 0;
        for (int s = 0; s < nt; s++)
            mask[s / 64] |= (uint64_t)((m[s] != 0) | all) << (s % 64);
    }
}

/* A NaN anywhere in a formed row (the padding included, which can only
   send a harmless case to exact_costs) needs the straightforward order. */
static void form_costs(const fast_loop *f, double **c)
{
    int n = f->n, stride = f->stride, nan = 0;
    const double *out = f->out;
    for (int k = 0; k < n; k++) {
        form_row(f, k);
        memcpy(c[k], out, (size_t)n * sizeof(double));
#ifdef __SSE2__
        __m128d bad = _mm_setzero_pd();
        for (int l = 0; l < stride; l += 2) {
            __m128d x = _mm_loadu_pd(out + l);
            bad = _mm_or_pd(bad, _mm_cmpunord_pd(x, x));
        }
        nan |= _mm_movemask_pd(bad);
#else
        for (int l = 0; l < stride; l++)
            nan |= out[l] != out[l];
#endif
    }
    if (nan)
        exact_costs(f, c);
}

void fast_costs(fast_loop *f, double **c)
{
    if (f->costs_ready) {
        f->costs_ready = 0;
        return;
    }
    mark_terms(f);
    form_costs(f, c);
}

double fast_penalty(fast_loop *f, int *penalised)
{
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

double fast_negative_pairs(const fast_loop *f, double bound)
{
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
   subtraction changes nothing.  Each component goes to both copies. */
double fast_subgradient(fast_loop *f, int penalised)
{
    int n = f->n, T = f->T;
    size_t ntp = (size_t)f->ntp;
    const int *loc = f->loc;
    const double *offset = f->offset;
    double *g = f->grad;
    /* What the assignment picks: pool_v(t,i,k,loc[k]) at vk[k][t*n + i],
       pool_u(t,i,k,loc[i]) at uk[i][t*n + k]. */
    const double **vk = f->vk, **uk = f->uk;
    for (int k = 0; k < n; k++) {
        vk[k] = f->vt + (size_t)(k * n + loc[k]) * T * n;
        uk[k] = f->ut + (size_t)(k * n + loc[k]) * T * n;
    }
    /* The squares' sum is one chain of additions in q order; the loads of
       each component fit in its latency. */
    double squared = 0;
    for (int t = 0; t < T; t++) {
        int r = 0;
        size_t base = (size_t)t * (n - 1);
        for (int i = 0; i < n; i++) {
            const double *u = uk[i] + t * n;     /* u[k] = pool_u(t,i,k,loc[i]) */
            double *gi = g + i * ntp + base;     /* gi[k-1]: the copy in row i */
            double *gk = g + base + i;           /* gk[k*ntp]: the copy in row k */
            for (int k = i + 1; k < n; k++, r++) {
                double gq = 0.0 + vk[k][t * n + i]; /* pool_v(t,i,k,loc[k]) */
                gq -= u[k];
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
   use).  ntp is a multiple of 4. */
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

#ifdef HAVE_AVX2_PATH
__attribute__((target("avx2"))) static void step_row_avx(double *m, const double *g, int nt, int ntp, double step,
                                                         int all, uint64_t *mask)
{
    __m256d st = _mm256_set1_pd(step), zero = _mm256_setzero_pd();
    for (int wd = 0, s = 0; s < ntp; wd++) {
        uint64_t bits = 0;
        int end = s + 64 < ntp ? s + 64 : ntp;
        for (; s < end; s += 4) {
            __m256d x = _mm256_add_pd(_mm256_loadu_pd(m + s), _mm256_mul_pd(_mm256_loadu_pd(g + s), st));
            x = _mm256_and_pd(x, _mm256_cmp_pd(x, zero, _CMP_NLT_UQ));
            _mm256_storeu_pd(m + s, x);
            bits |= (uint64_t)_mm256_movemask_pd(_mm256_cmp_pd(x, zero, _CMP_NEQ_UQ)) << (s % 64);
        }
        mask[wd] = (all ? ~(uint64_t)0 : bits) & valid_bits(nt, wd);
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
void fast_update(fast_loop *f, double step, double **c)
{
    int n = f->n, all = !f->skip_zero;
    size_t ntp = (size_t)f->ntp;
    double *sum = f->sum;
    for (int r = 0; r < f->np; r++)
        sum[r] = 0;
    for (int i = 0, r0 = 0; i < n; r0 += n - 1 - i, i++) {
        double *m = f->mult + i * ntp;
        const double *g = f->grad + i * ntp;
        uint64_t *mask = f->mask + (size_t)i * f->words;
#ifdef HAVE_AVX2_PATH
        if (wide)
            step_row_avx(m, g, f->nt, f->ntp, step, all, mask);
        else
#endif
            step_row(m, g, f->nt, f->ntp, step, all, mask);
        for (int t = 0; t < f->T; t++)
            add_into(sum + r0, m + (size_t)t * (n - 1) + i, n - 1 - i);
    }
    form_costs(f, c);
    f->costs_ready = 1;
}
