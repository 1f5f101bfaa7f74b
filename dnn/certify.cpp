/* certify.cpp -- a valid lower bound from any multiplier.

   For symmetric Z and every lifted permutation y = Vhat r (|r|^2 = n+1):
       objective = <L, y y^T> = <L + Z, y y^T> - r^T (Vhat^T Z Vhat) r
                 >= min over permutations <L + Z, y y^T> - (n+1) lambda_max(Vhat^T Z Vhat).
   Nothing here assumes that the iteration has converged.

   Rounding.  All work is in the scaled units (L/s, Z/s with s a power of
   two), so the scaled certificate times s is the certificate of the
   instance, exactly.
   - M = fl(L + Z) is off by at most u |M_pq| per entry (u = 2^-53).  The
     box minimum M_00 + sum of min(0, M_pq) over the pairs outside J is
     summed in long double, off by less than N^2 2^-64 sum |M_pq|.  The
     classic bound of M is certified on the doubles it is given (glb.h),
     and its arrow costs M_0p + M_p0 + M_pp are rounded within
     2u (|M_0p| + |M_p0| + |M_pp|).  Over a permutation these add up to far
     less than the margin delta_P = 2 N^2 u sum |M_pq| subtracted.
   - S = fl(Vhat^T Z Vhat), symmetrised, differs from the exact product
     with the exact basis by at most gamma_c |Vhat|^T |Z| |Vhat| entrywise,
     whose root-sum-of-squares norm is at most K |Z|_F.  The running sums (lift.h)
     round each entry at most max(2N - 1, n^2 + 2n + 5, 4n + 5) times, and
     the basis entries h_k, k h_k, 1/sqrt2 and 1/(n sqrt2) carry up to
     three roundings each (six for a product of two).  So lambda_max moves
     at most (2N + 4n + 16) u K |Z|_F: the margin 2(N+2) u K |Z|_F of a
     dense product with a correctly rounded basis, widened for these.
   - lambda_max(S) <= LAPACK's value + 8Ku|S|_F is not taken on trust: the
     triangular factorisation R^T R of (that value) I - S proves a bound
     (eigen.h); if it fails, the shift grows and it is tried again.
   - The final combination is done in long double, whose roundings are
     covered by the slack of the margins above, and is rounded down to a
     double. */
#include "dnn.h"
#include "glb.h"
#include "lift.h"
#include "eigen.h"

#include <cmath>
#include <cstring>
#include <vector>

struct multiplier_view {
    const double *L, *Z;
    size_t N;
};

/* The classic bound's inner costs of M = fl(L + Z): M_{p(i,j),p(k,l)}. */
static void fill_multiplier(const void *ctx, int n, int i, int j, double **c)
{
    const multiplier_view *v = (const multiplier_view *)ctx;
    size_t row = (1 + (size_t)i * n + j) * v->N;
    for (int k = 0, r = 0; k < n; k++) {
        if (k == i)
            continue;
        for (int l = 0, t = 0; l < n; l++) {
            if (l == j)
                continue;
            size_t a = row + 1 + (size_t)k * n + l;
            c[r][t++] = v->L[a] + v->Z[a];
        }
        r++;
    }
}

static double down_to_double(long double x)
{
    double d = (double)x;
    if ((long double)d > x)
        d = std::nextafter(d, -INFINITY);
    return d;
}

int dnn_certify_multiplier(dnn_state *st, const double *Zw, dnn_certificate *c)
{
    int n = st->n;
    size_t N = st->N, K = st->K;
    const double *L = st->L;
    const long double u = 0x1p-53L;
    c->box = c->classic = c->margin_poly = c->lambda_hat = c->lambda_used = NAN;
    c->bound = -INFINITY;

    /* The polyhedral part: the box minimum over pairs outside J. */
    long double box = 0, abs_sum = 0;
    for (size_t p = 0; p < N; p++) {
        int i = p ? (int)((p - 1) / n) : -1, j = p ? (int)((p - 1) % n) : -1;
        for (size_t q = 0; q < N; q++) {
            double m = L[p * N + q] + Zw[p * N + q];
            abs_sum += std::fabs((long double)m);
            if (p == 0 && q == 0) {
                box += m;
                continue;
            }
            if (p > 0 && q > 0 && p != q) {
                int k = (int)((q - 1) / n), l = (int)((q - 1) % n);
                if ((i == k) != (j == l))
                    continue; /* gangster: Y_pq = 0 */
            }
            if (m < 0)
                box += m;
        }
    }
    if (!std::isfinite((double)abs_sum))
        return -1;
    long double poly = box;
    long double classic = -INFINITY;
    if (st->set.classic_certificate) {
        std::vector<double> arrow((size_t)n * n);
        for (size_t p = 1; p < N; p++)
            arrow[p - 1] = ((L[p] + Zw[p]) + (L[p * N] + Zw[p * N])) + (L[p * N + p] + Zw[p * N + p]);
        multiplier_view v{L, Zw, N};
        std::vector<int> perm(n);
        classic =
            (long double)(L[0] + Zw[0]) + classic_bound(n, arrow.data(), fill_multiplier, &v, perm.data(), nullptr);
        if (classic > poly)
            poly = classic;
    }
    long double margin_poly = 2.0L * N * N * u * abs_sum * (1 + 0x1p-20L);

    /* The eigenvalue part. */
    double *S = st->S, *H = st->H;
    lift_down(n, Zw, S, st->lift_scratch);
    long double sfro = 0, zfro = 0;
    for (size_t t = 0; t < K * K; t++)
        sfro += (long double)S[t] * S[t];
    for (size_t t = 0; t < N * N; t++)
        zfro += (long double)Zw[t] * Zw[t];
    sfro = std::sqrt(sfro);
    zfro = std::sqrt(zfro);
    if (!std::isfinite((double)sfro) || !std::isfinite((double)zfro))
        return -1;
    memcpy(H, S, sizeof(double) * K * K);
    double lam;
    if (eig_largest((int)K, H, &lam) != 0 || !std::isfinite(lam))
        return -1;
    double shift = (double)(8.0L * K * u * sfro) + 0x1p-1000;
    double proved = NAN;
    for (int attempt = 0; attempt < 6; attempt++, shift *= 16)
        if (lambda_max_bound((int)K, S, lam + shift, &proved, H) == 0)
            break;
        else
            proved = NAN;
    if (std::isnan(proved))
        return -1;
    long double lambda_used = proved + (2.0L * N + 4.0L * n + 16) * u * K * zfro * (1 + 0x1p-20L);

    long double s = st->scale;
    long double bound = (poly - margin_poly - (n + 1) * lambda_used) * s;
    c->box = (double)(box * s);
    c->classic = (double)(classic * s);
    c->margin_poly = (double)(margin_poly * s);
    c->lambda_hat = lam * (double)s;
    c->lambda_used = (double)(lambda_used * s);
    c->bound = down_to_double(bound);
    return std::isfinite(c->bound) ? 0 : -1;
}

int dnn_certify(dnn_state *st, dnn_certificate *c)
{
    if (!st->zc_ready) {
        c->bound = -INFINITY;
        return -1;
    }
    return dnn_certify_multiplier(st, st->A, c);
}
