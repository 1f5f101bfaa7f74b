/* lift.cpp -- products with the basis Vhat of the reduced face, by running
   sums along the four tensor modes of the lifted matrix, and densely. */
#include "lift.h"
#include "parallel.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

size_t lift_dim(int n) { return (size_t)n * n + 1; }
size_t reduced_dim(int n) { return (size_t)(n - 1) * (n - 1) + 1; }

size_t lift_scratch_size(int n)
{
    size_t n2 = (size_t)n * n;
    return 2 * n2 * n2 + n2 * n + 4 * n2 + 2 * (size_t)n + 8;
}

/* h[k] = 1/sqrt(k(k+1)) and kh[k] = k h[k] (rounded once), k = 1..n-1: the
   entries of V as every product here uses them. */
static void basis_entries(int n, double *h, double *kh)
{
    h[0] = kh[0] = 0;
    for (int k = 1; k < n; k++) {
        h[k] = 1.0 / std::sqrt((double)k * (k + 1));
        kh[k] = k * h[k];
    }
}

/* The work of one mode product is split into items of at most CHUNK
   consecutive t of one o (when I is large) or of whole o (when I is
   small), each with its own running sums: item it covers o in [o0, o1)
   and t in [t0, t1). */
enum { CHUNK = 256 };

struct mode_items {
    size_t O, I, per, ob; /* per: items per o (large I); ob: o per item (small I) */
    long count;
    mode_items(size_t O_, size_t I_)
        : O(O_), I(I_), per(I_ >= CHUNK ? (I_ + CHUNK - 1) / CHUNK : 1), ob(I_ >= CHUNK ? 1 : CHUNK / I_),
          count(I_ >= CHUNK ? (long)(O_ * per) : (long)((O_ + ob - 1) / ob))
    {
    }
    void range(long it, size_t *o0, size_t *o1, size_t *t0, size_t *t1) const
    {
        *o0 = I >= CHUNK ? (size_t)it / per : (size_t)it * ob;
        *o1 = I >= CHUNK ? *o0 + 1 : std::min(O, *o0 + ob);
        *t0 = I >= CHUNK ? ((size_t)it % per) * CHUNK : 0;
        *t1 = I >= CHUNK ? std::min(I, *t0 + CHUNK) : I;
    }
};

/* y = V^T x along the middle mode of x[O][n][I] into y[O][n-1][I]:
   y[o][k-1][t] = h_k (x[o][0][t] + ... + x[o][k-1][t]) - k h_k x[o][k][t]. */
static void down_mode(const double *x, double *y, size_t O, int n, size_t I, const double *h, const double *kh)
{
    int m = n - 1;
    const mode_items items(O, I);
    DNN_PARALLEL_FOR(O * n * I)
    for (long it = 0; it < items.count; it++) {
        double S[CHUNK];
        size_t o0, o1, t0, t1;
        items.range(it, &o0, &o1, &t0, &t1);
        for (size_t o = o0; o < o1; o++) {
            const double *xo = x + o * n * I;
            double *yo = y + o * m * I;
            for (size_t t = t0; t < t1; t++)
                S[t - t0] = 0;
            for (int k = 1; k <= m; k++) {
                const double *prev = xo + (size_t)(k - 1) * I, *cur = xo + (size_t)k * I;
                double *out = yo + (size_t)(k - 1) * I;
                double hk = h[k], khk = kh[k];
                for (size_t t = t0; t < t1; t++) {
                    S[t - t0] += prev[t];
                    out[t] = hk * S[t - t0] - khk * cur[t];
                }
            }
        }
    }
}

/* x = V y along the middle mode of y[O][n-1][I] into x[O][n][I]:
   x_i = sum over k > i of h_k y_{k-1}  -  (i >= 1) i h_i y_{i-1},
   the suffix sums T running from i = n-1 down. */
static void up_mode(const double *y, double *x, size_t O, int n, size_t I, const double *h, const double *kh)
{
    int m = n - 1;
    const mode_items items(O, I);
    DNN_PARALLEL_FOR(O * n * I)
    for (long it = 0; it < items.count; it++) {
        double T[CHUNK];
        size_t o0, o1, t0, t1;
        items.range(it, &o0, &o1, &t0, &t1);
        for (size_t o = o0; o < o1; o++) {
            const double *yo = y + o * m * I;
            double *xo = x + o * n * I;
            for (size_t t = t0; t < t1; t++)
                T[t - t0] = 0;
            for (int i = n - 1; i >= 1; i--) {
                const double *yi = yo + (size_t)(i - 1) * I;
                double *out = xo + (size_t)i * I;
                double hi = h[i], khi = kh[i];
                for (size_t t = t0; t < t1; t++) {
                    out[t] = T[t - t0] - khi * yi[t];
                    T[t - t0] += hi * yi[t];
                }
            }
            for (size_t t = t0; t < t1; t++)
                xo[t] = T[t - t0];
        }
    }
}

/* Each pair of mirrored entries replaced by their mean, in tiles of
   TILE x TILE so that both entries of a pair come from cache.  The task
   of tile row bi handles the tile pairs (bi, bj >= bi): no two tasks
   touch the same entries. */
enum { TILE = 64 };

static void symmetrise(double *A, size_t d)
{
    long tiles = (long)((d + TILE - 1) / TILE);
    DNN_PARALLEL_FOR_TRIANGLE(d * d / 2)
    for (long bi = 0; bi < tiles; bi++)
        for (long bj = bi; bj < tiles; bj++) {
            size_t p0 = (size_t)bi * TILE, p1 = std::min(d, p0 + TILE);
            size_t q0 = (size_t)bj * TILE, q1 = std::min(d, q0 + TILE);
            for (size_t p = p0; p < p1; p++)
                for (size_t q = std::max(q0, p + 1); q < q1; q++) {
                    double v = 0.5 * (A[p * d + q] + A[q * d + p]);
                    A[p * d + q] = A[q * d + p] = v;
                }
        }
}

void lift_down(int n, const double *A, double *W, double *scratch)
{
    size_t N = lift_dim(n), K = reduced_dim(n);
    size_t n2 = (size_t)n * n, n3 = n2 * n, n4 = n2 * n2;
    size_t m = n - 1, m2 = m * m;
    double *b1 = scratch, *b2 = b1 + n4, *S = b2 + n4, *rs = S + n3, *v = rs + n2, *tmp = v + n2, *h = tmp + n2,
           *kh = h + n;
    basis_entries(n, h, kh);

    /* The lower-right block M' and its row sums (M'e). */
    DNN_PARALLEL_FOR(n2 * n2)
    for (long pl = 0; pl < (long)n2; pl++) {
        size_t p = (size_t)pl;
        const double *row = A + (1 + p) * N + 1;
        double s = 0;
        for (size_t q = 0; q < n2; q++) {
            b1[p * n2 + q] = row[q];
            s += row[q];
        }
        rs[p] = s;
    }
    double sum_rs = 0, sum_m0 = 0;
    for (size_t p = 0; p < n2; p++) {
        sum_rs += rs[p];
        sum_m0 += A[1 + p];
    }
    down_mode(b1, b2, 1, n, n3, h, kh);
    down_mode(b2, b1, m, n, n2, h, kh);
    down_mode(b1, b2, m2, n, n, h, kh);
    down_mode(b2, b1, m2 * m, n, 1, h, kh); /* b1 = (V (x) V)^T M' (V (x) V) */

    /* First row: (V (x) V)^T (m0/sqrt2 + M' e/(n sqrt2)). */
    const double r2 = std::sqrt(0.5);
    for (size_t p = 0; p < n2; p++)
        v[p] = r2 * (A[1 + p] + rs[p] / n);
    down_mode(v, tmp, 1, n, n, h, kh);
    down_mode(tmp, v, m, n, 1, h, kh);

    W[0] = A[0] / 2 + sum_m0 / n + sum_rs / (2.0 * n2);
    for (size_t b = 0; b < m2; b++)
        W[1 + b] = W[(1 + b) * K] = v[b];
    DNN_PARALLEL_FOR(m2 * m2)
    for (long a = 0; a < (long)m2; a++)
        for (size_t b = 0; b < m2; b++)
            W[(1 + a) * K + 1 + b] = b1[a * m2 + b];
    symmetrise(W, K);
}

void lift_up(int n, const double *R, double *Q, double *scratch)
{
    size_t N = lift_dim(n), K = reduced_dim(n);
    size_t n2 = (size_t)n * n, n3 = n2 * n, n4 = n2 * n2;
    size_t m = n - 1, m2 = m * m;
    double *b1 = scratch, *b2 = b1 + n4, *T = b2 + n4, *g = T + n3, *r0 = g + n2, *tmp = r0 + n2, *h = tmp + n2,
           *kh = h + n;
    basis_entries(n, h, kh);

    DNN_PARALLEL_FOR(m2 * m2)
    for (long a = 0; a < (long)m2; a++) {
        r0[a] = R[1 + a];
        for (size_t b = 0; b < m2; b++)
            b1[a * m2 + b] = R[(1 + a) * K + 1 + b];
    }
    up_mode(b1, b2, m2 * m, n, 1, h, kh);
    up_mode(b2, b1, m2, n, n, h, kh);
    up_mode(b1, b2, m, n, n2, h, kh);
    up_mode(b2, b1, 1, n, n3, h, kh); /* b1 = (V (x) V) R' (V (x) V)^T */
    up_mode(r0, tmp, m, n, 1, h, kh);
    up_mode(tmp, g, 1, n, n, h, kh); /* g = (V (x) V) r0 */

    const double r2 = std::sqrt(0.5), r00 = R[0];
    double c0 = r00 / (2.0 * n), cc = r00 / (2.0 * n2), cg = r2 / n;
    Q[0] = r00 / 2;
    DNN_PARALLEL_FOR(n2 * n2)
    for (long pl = 0; pl < (long)n2; pl++) {
        size_t p = (size_t)pl;
        Q[1 + p] = Q[(1 + p) * N] = c0 + r2 * g[p];
        double *row = Q + (1 + p) * N + 1;
        const double *brow = b1 + p * n2;
        for (size_t q = 0; q < n2; q++)
            row[q] = cc + cg * (g[p] + g[q]) + brow[q];
    }
    symmetrise(Q, N);
}

void lift_up_columns(int n, const double *U, int r, double *G)
{
    size_t N = lift_dim(n), K = reduced_dim(n), n2 = (size_t)n * n, m = n - 1;
    std::vector<double> h(n), kh(n);
    basis_entries(n, h.data(), kh.data());
    const double r2 = std::sqrt(0.5);
    DNN_PARALLEL_FOR((size_t)r * N)
    for (int c = 0; c < r; c++) {
        std::vector<double> tmp(m * n + 1), g(n2);
        const double *u = U + (size_t)c * K;
        double *out = G + (size_t)c * N;
        up_mode(u + 1, tmp.data(), m, n, 1, h.data(), kh.data());
        up_mode(tmp.data(), g.data(), 1, n, n, h.data(), kh.data());
        out[0] = r2 * u[0];
        for (size_t p = 0; p < n2; p++)
            out[1 + p] = r2 * u[0] / n + g[p];
    }
}

void lift_basis(int n, double *Vhat)
{
    size_t N = lift_dim(n), K = reduced_dim(n), m = n - 1;
    std::vector<double> h(n), kh(n), V((size_t)n * m, 0.0);
    basis_entries(n, h.data(), kh.data());
    for (size_t k = 1; k <= m; k++) {
        for (size_t i = 0; i < k; i++)
            V[i * m + k - 1] = h[k];
        V[k * m + k - 1] = -kh[k];
    }
    const double r2 = std::sqrt(0.5);
    for (size_t t = 0; t < N * K; t++)
        Vhat[t] = 0;
    Vhat[0] = r2;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double *row = Vhat + (1 + (size_t)i * n + j) * K;
            row[0] = r2 / n;
            for (size_t a = 0; a < m; a++)
                for (size_t b = 0; b < m; b++)
                    row[1 + a * m + b] = V[i * m + a] * V[j * m + b];
        }
}

void lift_down_dense(int n, const double *Vhat, const double *A, double *W, double *scratch)
{
    int N = (int)lift_dim(n), K = (int)reduced_dim(n);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, N, K, N, 1.0, A, N, Vhat, K, 0.0, scratch, K);
    cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, K, K, N, 1.0, Vhat, K, scratch, K, 0.0, W, K);
    symmetrise(W, K);
}

void lift_up_dense(int n, const double *Vhat, const double *R, double *Q, double *scratch)
{
    int N = (int)lift_dim(n), K = (int)reduced_dim(n);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, N, K, K, 1.0, Vhat, K, R, K, 0.0, scratch, K);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, N, N, K, 1.0, scratch, K, Vhat, K, 0.0, Q, N);
    symmetrise(Q, N);
}
