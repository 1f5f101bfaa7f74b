/* product.cpp -- the engine's matrix products, register-blocked, in a
   plain form and an AVX2 form that give the same bits (dense.h).

   Both forms compute every entry of C as one running sum over t in
   increasing order, started from +0; a block of the output is held in
   registers while t runs, and the vector lanes of the AVX2 form are
   neighbouring entries of a row of C, never parts of one sum. */
#include "dense.h"

#include "cpu.h"

#include <cblas.h>

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QPB_HAVE_AVX2 1
#endif

namespace {

/* ---- the plain form: blocks of R rows by C columns of C ---- */

template <int R, int C, bool TA>
inline void block_plain(int i, int j, int inner, double alpha, const double *a, int lda, const double *b, int ldb,
                        bool add, double *c, int ldc)
{
    double acc[R][C] = {};
    for (int t = 0; t < inner; t++) {
        const double *bt = b + (size_t)t * ldb + j;
        #pragma GCC unroll 4
        for (int r = 0; r < R; r++) {
            double x = TA ? a[(size_t)t * lda + i + r] : a[(size_t)(i + r) * lda + t];
            #pragma GCC unroll 4
            for (int q = 0; q < C; q++)
                acc[r][q] = acc[r][q] + x * bt[q];
        }
    }
    #pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        double *ci = c + (size_t)(i + r) * ldc + j;
        #pragma GCC unroll 4
        for (int q = 0; q < C; q++) {
            double v = alpha * acc[r][q];
            ci[q] = add ? ci[q] + v : v;
        }
    }
}

/* Rows i .. i+R-1, every column. */
template <int R, bool TA>
void rows_plain(int i, int cols, int inner, double alpha, const double *a, int lda, const double *b, int ldb, bool add,
                double *c, int ldc)
{
    int j = 0;
    for (; j + 4 <= cols; j += 4)
        block_plain<R, 4, TA>(i, j, inner, alpha, a, lda, b, ldb, add, c, ldc);
    switch (cols - j) {
    case 3: block_plain<R, 3, TA>(i, j, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    case 2: block_plain<R, 2, TA>(i, j, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    case 1: block_plain<R, 1, TA>(i, j, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    default: break;
    }
}

template <bool TA>
void product_plain(int rows, int cols, int inner, double alpha, const double *a, int lda, const double *b, int ldb,
                   bool add, double *c, int ldc)
{
    int i = 0;
    for (; i + 4 <= rows; i += 4)
        rows_plain<4, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
    switch (rows - i) {
    case 3: rows_plain<3, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    case 2: rows_plain<2, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    case 1: rows_plain<1, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    default: break;
    }
}

#if defined(QPB_HAVE_AVX2)
#define QPB_AVX2 __attribute__((target("avx2")))

/* ---- the AVX2 form: blocks of R rows by NV vectors of 4 columns; the
   last vector masked to the columns that exist when MASK ---- */

template <int R, int NV, bool MASK, bool TA>
QPB_AVX2 inline void block_wide(int i, int j, __m256i mask, int inner, double alpha, const double *a, int lda,
                                const double *b, int ldb, bool add, double *c, int ldc)
{
    __m256d acc[R][NV];
    #pragma GCC unroll 4
    for (int r = 0; r < R; r++)
        #pragma GCC unroll 4
        for (int v = 0; v < NV; v++)
            acc[r][v] = _mm256_setzero_pd();
    for (int t = 0; t < inner; t++) {
        const double *bt = b + (size_t)t * ldb + j;
        __m256d bv[NV];
        #pragma GCC unroll 4
        for (int v = 0; v < NV; v++)
            bv[v] = MASK && v == NV - 1 ? _mm256_maskload_pd(bt + 4 * v, mask) : _mm256_loadu_pd(bt + 4 * v);
        #pragma GCC unroll 4
        for (int r = 0; r < R; r++) {
            __m256d x = _mm256_broadcast_sd(TA ? a + (size_t)t * lda + i + r : a + (size_t)(i + r) * lda + t);
            #pragma GCC unroll 4
            for (int v = 0; v < NV; v++)
                acc[r][v] = _mm256_add_pd(acc[r][v], _mm256_mul_pd(x, bv[v]));
        }
    }
    const __m256d al = _mm256_set1_pd(alpha);
    #pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        double *ci = c + (size_t)(i + r) * ldc + j;
        #pragma GCC unroll 4
        for (int v = 0; v < NV; v++) {
            __m256d x = _mm256_mul_pd(al, acc[r][v]);
            if (MASK && v == NV - 1) {
                if (add)
                    x = _mm256_add_pd(_mm256_maskload_pd(ci + 4 * v, mask), x);
                _mm256_maskstore_pd(ci + 4 * v, mask, x);
            } else {
                if (add)
                    x = _mm256_add_pd(_mm256_loadu_pd(ci + 4 * v), x);
                _mm256_storeu_pd(ci + 4 * v, x);
            }
        }
    }
}

/* Columns j .. j+cols-1 of rows i .. i+R-1 in one block of NV vectors,
   the last one masked when cols is not a multiple of 4.  Pre: 1 <= cols
   <= 12. */
template <int R, bool TA>
QPB_AVX2 void chunk_wide(int i, int j, int cols, int inner, double alpha, const double *a, int lda, const double *b,
                         int ldb, bool add, double *c, int ldc)
{
    int full = cols % 4 == 0 ? 4 : cols % 4; /* the lanes of the last vector that hold columns */
    const __m256i mask = _mm256_set_epi64x(full > 3 ? -1 : 0, full > 2 ? -1 : 0, full > 1 ? -1 : 0, -1);
    bool masked = full < 4;
    switch ((cols + 3) / 4) {
    case 3:
        if (masked)
            block_wide<R, 3, true, TA>(i, j, mask, inner, alpha, a, lda, b, ldb, add, c, ldc);
        else
            block_wide<R, 3, false, TA>(i, j, mask, inner, alpha, a, lda, b, ldb, add, c, ldc);
        break;
    case 2:
        if (masked)
            block_wide<R, 2, true, TA>(i, j, mask, inner, alpha, a, lda, b, ldb, add, c, ldc);
        else
            block_wide<R, 2, false, TA>(i, j, mask, inner, alpha, a, lda, b, ldb, add, c, ldc);
        break;
    default:
        if (masked)
            block_wide<R, 1, true, TA>(i, j, mask, inner, alpha, a, lda, b, ldb, add, c, ldc);
        else
            block_wide<R, 1, false, TA>(i, j, mask, inner, alpha, a, lda, b, ldb, add, c, ldc);
        break;
    }
}

/* Rows i .. i+R-1, every column: blocks of 12 columns; the last 13 to 16
   as 8 and the rest, so that no block but a lone one has a single vector
   (four running sums are too few to hide the latency of the additions). */
template <int R, bool TA>
QPB_AVX2 void rows_wide(int i, int cols, int inner, double alpha, const double *a, int lda, const double *b, int ldb,
                        bool add, double *c, int ldc)
{
    int j = 0;
    for (; cols - j > 16; j += 12)
        block_wide<R, 3, false, TA>(i, j, _mm256_set1_epi64x(-1), inner, alpha, a, lda, b, ldb, add, c, ldc);
    if (cols - j > 12) {
        block_wide<R, 2, false, TA>(i, j, _mm256_set1_epi64x(-1), inner, alpha, a, lda, b, ldb, add, c, ldc);
        j += 8;
    }
    if (cols > j)
        chunk_wide<R, TA>(i, j, cols - j, inner, alpha, a, lda, b, ldb, add, c, ldc);
}

template <bool TA>
QPB_AVX2 void product_wide(int rows, int cols, int inner, double alpha, const double *a, int lda, const double *b,
                           int ldb, bool add, double *c, int ldc)
{
    /* Blocks of 4 rows; 5 rows left as 3 and 2, for the reason above. */
    int i = 0;
    for (; rows - i >= 4 && rows - i != 5; i += 4)
        rows_wide<4, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
    if (rows - i == 5) {
        rows_wide<3, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
        i += 3;
    }
    switch (rows - i) {
    case 3: rows_wide<3, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    case 2: rows_wide<2, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    case 1: rows_wide<1, TA>(i, cols, inner, alpha, a, lda, b, ldb, add, c, ldc); break;
    default: break;
    }
    /* The 128-bit code that follows runs at full speed only with the upper
       halves cleared. */
    _mm256_zeroupper();
}
#endif

bool library = false;

} // namespace

void qpb_use_library(int on) { library = on != 0; }
int qpb_product_own_max(void) { return cpu_wide() ? QPB_PRODUCT_OWN_MAX_WIDE : QPB_PRODUCT_OWN_MAX_PLAIN; }
int qpb_library_used(void) { return library; }

void qpb_product_form(int wide, bool ta, int rows, int cols, int inner, double alpha, const double *a, int lda,
                      const double *b, int ldb, bool add, double *c, int ldc)
{
    if (rows <= 0 || cols <= 0)
        return;
#if defined(QPB_HAVE_AVX2)
    if (wide && cpu_wide()) {
        if (ta)
            product_wide<true>(rows, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
        else
            product_wide<false>(rows, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
        return;
    }
#else
    (void)wide;
#endif
    if (ta)
        product_plain<true>(rows, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
    else
        product_plain<false>(rows, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
}

void qpb_product(bool ta, int rows, int cols, int inner, double alpha, const double *a, int lda, const double *b,
                 int ldb, bool add, double *c, int ldc)
{
    int own_max = qpb_product_own_max();
    if (library || rows > own_max || cols > own_max || inner > own_max) {
        if (rows <= 0 || cols <= 0)
            return;
        cblas_dgemm(CblasRowMajor, ta ? CblasTrans : CblasNoTrans, CblasNoTrans, rows, cols, inner, alpha, a, lda, b,
                    ldb, add ? 1.0 : 0.0, c, ldc);
        return;
    }
    qpb_product_form(1, ta, rows, cols, inner, alpha, a, lda, b, ldb, add, c, ldc);
}
