/* fast_costs.cpp -- the Lagrangian costs of the fast steps, row by row, in
   two vector widths (SSE2, and AVX2 where the processor has it).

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
   the scalar operation does, and no form fuses a multiply with its add
   (a fused operation would round once where the plain form rounds
   twice). */
#include "master_fast.h"

#include <cstdint>
#include <cstring>

/* GCC's generic vectors of two and of four doubles: every operation is
   the scalar one on each lane.  The one kernel below is compiled once for
   each width, the four-lane one inside a function built for AVX2, which
   makes whole qapcuts runs on dense instances 8-12 % faster (cuts_bench,
   n = 12 to 30; 2-3 % on sparse grid instances). */
typedef double lanes2 __attribute__((vector_size(16)));
typedef double lanes4 __attribute__((vector_size(32)));
typedef long long nan_lanes __attribute__((vector_size(16))); /* what lanes2 != lanes2 gives */

/* Columns [0, NV * lanes of V) of one cost row: lin plus the terms m[s] *
   (the row at w + woff[s]) of the set bits s of mask, in s order, into
   out.  w, lin and out start at the block's first column.  (woff holds
   offsets rather than row numbers: the loads of a term then wait for one
   load less an integer multiply.) */
template <class V, int NV>
static inline __attribute__((always_inline)) void cost_block(const double *m, const uint64_t *mask, int words,
                                                             const int *woff, const double *w, const double *lin,
                                                             double *out)
{
    const int lanes = sizeof(V) / sizeof(double);
    V acc[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; v++)
        memcpy(&acc[v], lin + lanes * v, sizeof(V));
    for (int wd = 0; wd < words; wd++)
        for (uint64_t bits = mask[wd]; bits; bits &= bits - 1) {
            int s = wd * 64 + __builtin_ctzll(bits);
            double ms = m[s];
            const double *p = w + woff[s];
#pragma GCC unroll 16
            for (int v = 0; v < NV; v++) {
                V x;
                memcpy(&x, p + lanes * v, sizeof(V));
                acc[v] = acc[v] + ms * x;
            }
        }
#pragma GCC unroll 16
    for (int v = 0; v < NV; v++)
        memcpy(out + lanes * v, &acc[v], sizeof(V));
}

#define BLOCK_ARGS                                                                                                     \
    const double *m, const uint64_t *mask, int words, const int *woff, const double *w, const double *lin, double *out
#define BLOCK_PASS m, mask, words, woff, w, lin, out

template <int NV> static void block2(BLOCK_ARGS) { cost_block<lanes2, NV>(BLOCK_PASS); }
#if defined(__x86_64__) || defined(__i386__)
#define HAVE_AVX2_FORM 1
template <int NV> __attribute__((target("avx2"))) static void block4(BLOCK_ARGS) { cost_block<lanes4, NV>(BLOCK_PASS); }
#endif

typedef void (*block_fn)(BLOCK_ARGS);

/* Blocks of up to MAXV vectors: the accumulators and two more registers
   fit in the sixteen vector registers. */
#define MAXV 12
static const block_fn blocks2[MAXV + 1] = {NULL,       block2<1>,  block2<2>, block2<3>, block2<4>,
                                           block2<5>,  block2<6>,  block2<7>, block2<8>, block2<9>,
                                           block2<10>, block2<11>, block2<12>};
#ifdef HAVE_AVX2_FORM
static const block_fn blocks4[MAXV + 1] = {NULL,       block4<1>,  block4<2>, block4<3>, block4<4>,
                                           block4<5>,  block4<6>,  block4<7>, block4<8>, block4<9>,
                                           block4<10>, block4<11>, block4<12>};
#endif

/* Cost row k into f->out (stride entries; those past n are of no use). */
static void form_row(const fast_loop *f, int k)
{
    size_t stride = (size_t)f->stride;
    const double *m = f->mult + (size_t)k * f->ntp;
    const uint64_t *mask = f->mask + (size_t)k * f->words;
    const int *woff = f->woff + (size_t)k * f->nt;
    const double *w = f->w, *lin = f->lin + (size_t)k * stride;
    const block_fn *blocks = blocks2;
    int lanes = 2;
#ifdef HAVE_AVX2_FORM
    if (f->wide) {
        blocks = blocks4;
        lanes = 4;
    }
#endif
    /* The vectors of the row in nearly equal blocks. */
    int nv = (int)stride / lanes, nb = (nv + MAXV - 1) / MAXV, col = 0;
    for (int b = 0; b < nb; b++) {
        int size = nv / nb + (b < nv % nb);
        blocks[size](m, mask, f->words, woff, w + col, lin + col, f->out + col);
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
            const double *v = f->w + f->woff[sv], *u = f->w + f->woff[su]; /* u: -pool_u */
            for (int l = 0; l < n; l++)
                c[k][l] += m * v[l];
            for (int j = 0; j < n; j++)
                c[i][j] -= m * -u[j];
        }
}

void fast_mark_terms(fast_loop *f)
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
void fast_form_costs(const fast_loop *f, double **c)
{
    int n = f->n, stride = f->stride, nan = 0;
    const double *out = f->out;
    for (int k = 0; k < n; k++) {
        form_row(f, k);
        memcpy(c[k], out, (size_t)n * sizeof(double));
        nan_lanes bad = {0, 0};
        for (int l = 0; l < stride; l += 2) { /* stride is even */
            lanes2 x;
            memcpy(&x, out + l, sizeof x);
            bad |= x != x;
        }
        nan |= (bad[0] | bad[1]) != 0;
    }
    if (nan)
        exact_costs(f, c);
}
