/* eigen.cpp -- eigenproblems through LAPACKE, and the proof of an
   eigenvalue bound by a triangular factorisation. */
#include "eigen.h"
#include "parallel.h"

#include <cblas.h>

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int eig_all(int K, double *W, double *w) { return (int)LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'L', K, W, K, w); }

int eig_all_rrr(int K, double *W, double *w, double *U, int *isuppz)
{
    lapack_int found = 0;
    return (int)LAPACKE_dsyevr(LAPACK_COL_MAJOR, 'V', 'A', 'L', K, W, K, 0.0, 0.0, 0, 0, 0.0, &found, w, U, K, isuppz);
}

int eig_range(int K, double *W, double vl, double vu, double *w, double *U, int *m, int *isuppz)
{
    lapack_int found = 0;
    int info =
        (int)LAPACKE_dsyevr(LAPACK_COL_MAJOR, 'V', 'V', 'L', K, W, K, vl, vu, 0, 0, 0.0, &found, w, U, K, isuppz);
    *m = (int)found;
    return info;
}

int eig_reduce(int K, double *W, double *diag, double *off, double *refl)
{
    return (int)LAPACKE_dsytrd(LAPACK_COL_MAJOR, 'L', K, W, K, diag, off, refl);
}

int eig_tridiagonal(int K, double *diag, double *off, double *w, double *Z)
{
    int info = (int)LAPACKE_dstedc(LAPACK_COL_MAJOR, 'I', K, diag, off, Z, K);
    memcpy(w, diag, sizeof(double) * K);
    return info;
}

/* The product of Q with m columns in blocks of at least 256 columns, one
   thread each (each block an independent dormtr with single-threaded
   BLAS inside): dormtr itself gains little from BLAS threads, its
   products being thin (bench/dnn_bench eig), and on fewer columns than
   that OpenBLAS's products run at half the speed (42 against 20 GFLOP/s
   at 276 and 138 columns of order 842), which eats the threads' gain.  dormtr sets entries of the
   reflectors' array to 1 while it works and restores them, so every
   block past the first works on its own copy of the lower triangle. */
int eig_back(int K, const double *W, const double *refl, int m, double *Z, double *const *copies, int ncopies)
{
    if (m <= 0)
        return 0;
    int blocks = std::min(std::min(dnn_max_threads(), m / 256), 1 + ncopies);
    if (blocks <= 1)
        return (int)LAPACKE_dormtr(LAPACK_COL_MAJOR, 'L', 'L', 'N', K, m, W, K, refl, Z, K);
    int blas = openblas_get_num_threads(), failed = 0;
    openblas_set_num_threads(1);
#ifdef _OPENMP
#pragma omp parallel for num_threads(blocks) schedule(static) reduction(| : failed)
#endif
    for (int b = 0; b < blocks; b++) {
        const double *V = W;
        if (b > 0) {
            double *c = copies[b - 1];
            for (int j = 0; j < K; j++)
                memcpy(c + (size_t)j * K + j, W + (size_t)j * K + j, sizeof(double) * (K - j));
            V = c;
        }
        int c0 = (int)((long)m * b / blocks), c1 = (int)((long)m * (b + 1) / blocks);
        failed |= LAPACKE_dormtr(LAPACK_COL_MAJOR, 'L', 'L', 'N', K, c1 - c0, V, K, refl, Z + (size_t)c0 * K, K) != 0;
    }
    openblas_set_num_threads(blas);
    return failed ? -1 : 0;
}

int eig_largest(int K, double *W, double *lambda)
{
    lapack_int found = 0;
    /* dsyevr uses its eigenvalue array as room for all K values while it
       works, even when only the largest is asked for. */
    std::vector<double> w((size_t)K > 0 ? (size_t)K : 1);
    double z[1];
    lapack_int isuppz[2];
    int info = (int)LAPACKE_dsyevr(LAPACK_COL_MAJOR, 'N', 'I', 'L', K, W, K, 0.0, 0.0, K, K, 0.0, &found, w.data(), z,
                                   1, isuppz);
    *lambda = w[0];
    return info != 0 ? info : found == 1 ? 0 : -1;
}

int lambda_max_bound(int K, const double *S, double c, double *bound, double *H)
{
    for (long t = 0; t < (long)K * K; t++)
        H[t] = -S[t];
    long double trace = 0, hmax = 0;
    for (int i = 0; i < K; i++) {
        double h = c - S[(long)i * K + i];
        H[(long)i * K + i] = h;
        trace += std::fabs(h);
        if (std::fabs(h) > hmax)
            hmax = std::fabs(h);
    }
    int info = (int)LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', K, H, K);
    if (info != 0)
        return info;
    const long double u = 0x1p-53L;
    long double g = 2.0L * (K + 1) * u / (1 - 2.0L * (K + 1) * u);
    long double extra = g * trace / (1 - g) + u * hmax / (1 - u);
    /* The margin is formed with a relative error far below 2^-30, and the
       sum with c is off by at most 2^-64 |b|. */
    long double b = c + extra * (1 + 0x1p-30L);
    b += std::fabs(b) * 0x1p-62L;
    double d = (double)b;
    if ((long double)d < b)
        d = std::nextafter(d, INFINITY);
    *bound = d;
    return 0;
}

double simplex_projection(const double *w, int m, double t, double *d)
{
    /* Descending through w, the largest k with w_k above the mean excess
       (sum of the k largest - t) / k fixes tau. */
    double sum = 0, tau = 0;
    int k = 0;
    for (int i = m - 1; i >= 0; i--) {
        double s = sum + w[i];
        double cand = (s - t) / (k + 1);
        if (w[i] - cand <= 0 && k > 0)
            break;
        sum = s;
        k++;
        tau = cand;
    }
    for (int i = 0; i < m; i++)
        d[i] = w[i] > tau ? w[i] - tau : 0;
    return tau;
}
