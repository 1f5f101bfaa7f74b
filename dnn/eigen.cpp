/* eigen.cpp -- eigenproblems through LAPACKE, and the proof of an
   eigenvalue bound by a triangular factorisation. */
#include "eigen.h"

#include <lapacke.h>

#include <cmath>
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
