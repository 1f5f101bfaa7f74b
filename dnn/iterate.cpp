/* iterate.cpp -- set-up of the lifted problem and the two splitting
   iterations. */
#include "dnn.h"
#include "lift.h"
#include "eigen.h"
#include "parallel.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

const dnn_settings dnn_default_settings = {
    DNN_RESTRICTED, /* method */
    1.0 / 3,        /* beta_per_n */
    0,              /* gamma: by method */
    20,             /* eval_every */
    100,            /* upper_every */
    100,            /* stall_evals */
    20,             /* stall_window */
    1e-5,           /* tol */
    20000,          /* max_iter */
    0,              /* time_limit */
    200,            /* ds_iters */
    1e-7,           /* ds_tol */
    1,              /* classic_certificate */
    0,              /* random_rounds */
    4,              /* kicks_per_n */
    0.1,            /* upper_share */
    1,              /* partial_eigen */
    0x5eed5eedULL,  /* seed */
};

static double *alloc_doubles(size_t count, int *failed)
{
    double *p = (double *)calloc(count ? count : 1, sizeof(double));
    if (!p)
        *failed = 1;
    return p;
}

/* The entry of L (unscaled) for the pair of lifted indices p(i,j), p(k,l). */
static double cost_entry(const qap_instance *inst, int i, int j, int k, int l)
{
    if (i == k || j == l)
        return 0; /* the diagonal (linear part on row 0) or a gangster pair */
    return 0.5 * (double)pair_cost(inst, i, j, k, l);
}

/* The restricted multiplier: L + Z = 0 on the arrow. */
static void reset_arrow(dnn_state *st)
{
    size_t N = st->N;
    for (size_t p = 1; p < N; p++) {
        st->Z[p] = st->Z[p * N] = -st->L[p];
        st->Z[p * N + p] = -st->L[p * N + p];
    }
}

/* |L|_F, in long double (no overflow for any finite data). */
static double cost_norm(const qap_instance *inst)
{
    int n = inst->n;
    long double fro = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            long double c = inst->lincost[i][j];
            fro += c * c / 2;
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++) {
                    long double v = cost_entry(inst, i, j, k, l);
                    fro += v * v;
                }
        }
    return (double)std::sqrt(fro);
}

/* st->L = L / scale.  Returns 1 when every entry times scale gives back
   exactly the cost it stands for (so that the certificate, computed on
   the scaled entries, is the instance's), else 0. */
static int build_cost(dnn_state *st, double scale, int on_diagonal)
{
    const qap_instance *inst = st->inst;
    int n = st->n, exact = 1;
    size_t N = st->N;
    double *L = st->L;
    st->scale = scale;
    memset(L, 0, sizeof(double) * N * N);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            size_t p = 1 + (size_t)i * n + j;
            double c = inst->lincost[i][j];
            if (on_diagonal) {
                L[p * N + p] = c / scale;
                exact &= L[p * N + p] * scale == c;
            } else {
                L[p] = L[p * N] = c / 2 / scale;
                exact &= L[p] * scale * 2 == c;
            }
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++) {
                    double v = cost_entry(inst, i, j, k, l);
                    double *t = &L[p * N + 1 + (size_t)k * n + l];
                    *t = v / scale;
                    exact &= *t * scale == v;
                }
        }
    return exact;
}

int dnn_init(dnn_state *st, const qap_instance *inst, const dnn_settings *set, char *err, size_t errlen)
{
    memset(st, 0, sizeof *st);
    st->inst = inst;
    st->set = *set;
    st->kind = classify_objective(inst);
    int n = st->n = inst->n;
    size_t N = st->N = lift_dim(n), K = st->K = reduced_dim(n);
    if (dnn_memory_check(n, &dnn_system_memory_files, err, errlen) != 0)
        return -1;
    int failed = 0;
    st->L = alloc_doubles(N * N, &failed);
    st->Y = alloc_doubles(N * N, &failed);
    st->Z = alloc_doubles(N * N, &failed);
    st->Q = alloc_doubles(N * N, &failed);
    st->A = alloc_doubles(N * N, &failed);
    st->W = alloc_doubles(K * K, &failed);
    st->W0 = alloc_doubles(K * K, &failed);
    st->S = alloc_doubles(K * K, &failed);
    st->H = alloc_doubles(K * K, &failed);
    st->w = alloc_doubles(K, &failed);
    st->d = alloc_doubles(K, &failed);
    st->G = alloc_doubles(N * K, &failed);
    st->diag = alloc_doubles(K, &failed);
    st->off = alloc_doubles(K, &failed);
    st->refl = alloc_doubles(K, &failed);
    st->lift_scratch = alloc_doubles(lift_scratch_size(n), &failed);
    st->isuppz = (int *)calloc(2 * K, sizeof(int));
    st->best_perm = (int *)calloc(n, sizeof(int));
    st->lap_rowsol = (int *)calloc(n, sizeof(int));
    st->lap_rows = (double **)calloc(n, sizeof(double *));
    st->lap_data = alloc_doubles((size_t)n * n, &failed);
    if (failed || !st->isuppz || !st->best_perm || !st->lap_rowsol || !st->lap_rows) {
        dnn_free(st);
        snprintf(err, errlen, "out of memory for the lifted matrices of dimension %zu", N);
        return -1;
    }
    for (int i = 0; i < n; i++)
        st->lap_rows[i] = st->lap_data + (size_t)i * n;

    /* The cost, scaled by a power of two that brings it to order 1 per
       entry (|L|_F / n^2); if that is not exact for some entry (a tiny
       real linear cost would lose bits), unscaled; and if even the halves
       of the linear costs are not exact, the linear costs go whole onto
       the diagonal instead of halves onto the first row and column (the
       same objective for every permutation, x^2 = x). */
    double target = cost_norm(inst) / ((double)n * n);
    int e = 0;
    if (target > 0 && std::isfinite(target))
        std::frexp(target, &e);
    if (!build_cost(st, std::ldexp(1.0, e), 0) && !build_cost(st, 1.0, 0))
        build_cost(st, 1.0, 1);

    st->beta = set->beta_per_n * n;
    st->gamma = set->gamma > 0 ? set->gamma : set->method == DNN_RESTRICTED ? 0.9 : 1.618;

    /* Y: the barycentre of the lifted permutations. */
    double *Y = st->Y;
    Y[0] = 1;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            size_t p = 1 + (size_t)i * n + j;
            Y[p] = Y[p * N] = 1.0 / n;
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++) {
                    size_t q = 1 + (size_t)k * n + l;
                    double v = 0;
                    if (p == q)
                        v = 1.0 / n;
                    else if (i != k && j != l)
                        v = 1.0 / ((double)n * (n - 1));
                    Y[p * N + q] = v;
                }
        }
    if (set->method == DNN_RESTRICTED)
        reset_arrow(st);
    st->best_upper = INFINITY;
    st->rng = set->seed;
    st->tau = 0;
    return 0;
}

void dnn_free(dnn_state *st)
{
    free(st->L);
    free(st->Y);
    free(st->Z);
    free(st->Q);
    free(st->A);
    free(st->W);
    free(st->W0);
    free(st->S);
    free(st->H);
    free(st->w);
    free(st->d);
    free(st->G);
    free(st->diag);
    free(st->off);
    free(st->refl);
    free(st->lift_scratch);
    free(st->isuppz);
    free(st->best_perm);
    free(st->lap_rowsol);
    free(st->lap_rows);
    free(st->lap_data);
    memset(st, 0, sizeof *st);
}

/* The eigenvalues projected onto the simplex {d >= 0, sum d = n + 1}
   (restricted method) or onto d >= 0; st->rank of them are kept, the last
   ones.  Returns the index of the first kept eigenvalue. */
static int project_values(dnn_state *st)
{
    int K = (int)st->K;
    if (st->set.method == DNN_RESTRICTED)
        st->tau = simplex_projection(st->w, K, st->n + 1, st->d);
    else
        for (int k = 0; k < K; k++)
            st->d[k] = st->w[k] > 0 ? st->w[k] : 0;
    int first = 0;
    while (first < K && !(st->d[first] > 0))
        first++;
    st->rank = K - first;
    if (first > 0)
        memmove(st->d, st->d + first, sizeof(double) * st->rank);
    return first;
}

/* The eigenvectors of W0 with indices c0..c0+m-1 into the same columns of
   W, from the reduction of W: W = W0 on entry (reduced in place), the
   eigenvalues into st->w; `choose` picks the columns once the eigenvalues
   are known.  copies: scratch arrays of at least K*K doubles for the
   threads of eig_back.  Post: 0, or LAPACK's failure. */
static int reduced_vectors(dnn_state *st, int (*choose)(dnn_state *, int *c0), int *c0_out, double *const *copies,
                           int ncopies)
{
    int K = (int)st->K;
    if (eig_reduce(K, st->W, st->diag, st->off, st->refl) != 0 ||
        eig_tridiagonal(K, st->diag, st->off, st->w, st->S) != 0)
        return -1;
    int c0, m = choose(st, &c0);
    double *cols = st->S + (size_t)c0 * K;
    if (eig_back(K, st->W, st->refl, m, cols, copies, ncopies) != 0)
        return -1;
    memcpy(st->W + (size_t)c0 * K, cols, sizeof(double) * K * m);
    st->vectors_formed += m;
    *c0_out = c0;
    return 0;
}

/* The smaller side of the spectrum, the one form_primal multiplies out:
   the dropped pairs when they are fewer than the kept ones, else the
   kept pairs. */
static int smaller_side(dnn_state *st, int *c0)
{
    int K = (int)st->K, first = project_values(st);
    int complement = first < K - first;
    *c0 = complement ? 0 : first;
    return complement ? first : K - first;
}

static int kept_side(dnn_state *st, int *c0)
{
    *c0 = (int)st->K - st->rank;
    return st->rank;
}

/* The R-step: the eigenpairs of W and their projection.  With
   partial_eigen, W is reduced to tridiagonal form, all eigenvalues and
   the tridiagonal's eigenvectors found (divide and conquer), and only the
   vectors of the smaller side multiplied back (bench/dnn_bench eig
   measures it against the whole decomposition); every eigenvalue is
   known, so the threshold is exact and none left out lies above it.  On
   a LAPACK failure the whole decomposition is done instead.
   Post: the projected values d ascending, st->rank of them; st->evec the
   kept eigenvectors (the last rank columns of W), or null when only the
   dropped ones were formed (the first K - rank columns of W). */
static int project_spectrum(dnn_state *st)
{
    int K = (int)st->K, c0;
    if (st->set.partial_eigen) {
        /* A, Q and H are free during the R-step (A is formed again for the
           certificate, Q and H by form_primal). */
        double *const copies[3] = {st->A, st->Q, st->H};
        if (reduced_vectors(st, smaller_side, &c0, copies, 3) == 0) {
            int first = K - st->rank;
            st->evec = first < K - first ? nullptr : st->W + (size_t)first * K;
            return 0;
        }
        memcpy(st->W, st->W0, sizeof(double) * K * K);
    }
    if (eig_all(K, st->W, st->w) != 0)
        return -1;
    st->vectors_formed += K;
    st->whole_steps++;
    int first = project_values(st);
    st->evec = st->W + (size_t)first * K;
    return 0;
}

int dnn_kept_vectors(dnn_state *st)
{
    if (st->evec)
        return 0;
    int K = (int)st->K, c0;
    memcpy(st->W, st->W0, sizeof(double) * K * K);
    /* H and G are free here (G is filled next, by dnn_upper), A is not:
       it holds the certificate's multiplier. */
    double *const copies[2] = {st->H, st->G};
    if (reduced_vectors(st, kept_side, &c0, copies, 2) != 0) {
        memcpy(st->W, st->W0, sizeof(double) * K * K);
        if (eig_all(K, st->W, st->w) != 0)
            return -1;
        st->vectors_formed += K;
    }
    st->evec = st->W + (size_t)(K - st->rank) * K;
    return 0;
}

/* R = sum of d_k u_k u_k^T over the kept pairs, into H; then
   Q = Vhat R Vhat^T.  When more pairs are kept than dropped, the same R is
   W - tau I + sum over the dropped pairs of (tau - w_k) u_k u_k^T (tau = 0
   for the cone), the smaller product. */
static void form_primal(dnn_state *st)
{
    int K = (int)st->K, r = st->rank, dropped = K - r;
    double *B = st->S, *R = st->H;
    int complement = dropped < r;
    double tau = st->set.method == DNN_RESTRICTED ? st->tau : 0;
    int cols = complement ? dropped : r;
    DNN_PARALLEL_FOR((size_t)cols * K)
    for (int k = 0; k < cols; k++) {
        double f = complement ? std::sqrt(tau - st->w[k]) : std::sqrt(st->d[k]);
        const double *src = complement ? st->W + (size_t)k * K : st->evec + (size_t)k * K;
        double *dst = B + (size_t)k * K;
        for (int t = 0; t < K; t++)
            dst[t] = f * src[t];
    }
    if (complement) {
        memcpy(R, st->W0, sizeof(double) * K * K);
        for (int a = 0; a < K; a++)
            R[(size_t)a * K + a] -= tau;
    }
    if (cols > 0)
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, K, cols, 1.0, B, K, complement ? 1.0 : 0.0, R, K);
    else if (!complement)
        memset(R, 0, sizeof(double) * K * K);
    /* The lower triangle (column-major) mirrored to the upper, in tiles
       of 64 x 64 so that both sides of a pair come from cache; the task of
       tile row ta writes only tiles (tb >= ta, ta). */
    int tiles = (K + 63) / 64;
    DNN_PARALLEL_FOR_TRIANGLE((size_t)K * K / 2)
    for (int ta = 0; ta < tiles; ta++)
        for (int tb = ta; tb < tiles; tb++)
            for (int a = ta * 64; a < std::min(K, ta * 64 + 64); a++)
                for (int b = std::max(tb * 64, a + 1); b < std::min(K, tb * 64 + 64); b++)
                    R[(size_t)b * K + a] = R[(size_t)a * K + b];
    lift_up(st->n, R, st->Q, st->lift_scratch);
}

/* Nearest doubly stochastic matrix to t (n x n), approximately: alternating
   projections onto {Xe = e, X^T e = e} and {X >= 0}, the latter with a
   correction term that makes the limit the nearest point (the affine set
   needs none). */
static void doubly_stochastic(int n, const double *t, double *x, int iters, double tol)
{
    std::vector<double> y((size_t)n * n), q((size_t)n * n, 0.0), rs(n), cs(n);
    memcpy(x, t, sizeof(double) * n * n);
    for (int it = 0; it < iters; it++) {
        double total = 0;
        for (int i = 0; i < n; i++)
            rs[i] = 0;
        for (int j = 0; j < n; j++)
            cs[j] = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double v = x[i * n + j];
                rs[i] += v;
                cs[j] += v;
                total += v;
            }
        double sfix = (total - n) / ((double)n * n);
        double change = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                size_t a = (size_t)i * n + j;
                y[a] = x[a] - (rs[i] - 1) / n - (cs[j] - 1) / n + sfix;
                double v = y[a] + q[a];
                double nx = v > 0 ? v : 0;
                q[a] = v - nx;
                change += (nx - x[a]) * (nx - x[a]);
                x[a] = nx;
            }
        if (change < tol * tol)
            break;
    }
}

static double clip01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

/* The Y-step: Y = projection of Q - (L + Z)/beta onto the feasible set.
   Returns |Y_new - Y_old|_F^2. */
static double y_step(dnn_state *st)
{
    int n = st->n;
    size_t N = st->N;
    double *Y = st->Y;
    const double *Q = st->Q, *L = st->L, *Z = st->Z;
    double ib = 1.0 / st->beta, change = 0;
    int restricted = st->set.method == DNN_RESTRICTED;
    std::vector<double> row_change((size_t)n * n);
    DNN_PARALLEL_FOR((size_t)N * N)
    for (int ij = 0; ij < n * n; ij++) {
        int i = ij / n, j = ij % n;
        size_t p = 1 + (size_t)ij;
        double *yr = Y + p * N, rc = 0;
        const double *qr = Q + p * N, *lr = L + p * N, *zr = Z + p * N;
        for (int k = 0; k < n; k++) {
            size_t q0 = 1 + (size_t)k * n;
            for (int l = 0; l < n; l++) {
                size_t q = q0 + l;
                double v;
                if (q == p) {
                    if (restricted)
                        continue; /* the arrow, below */
                    v = clip01(qr[q] - (lr[q] + zr[q]) * ib);
                } else if ((i == k) != (j == l))
                    v = 0; /* gangster */
                else
                    v = clip01(qr[q] - (lr[q] + zr[q]) * ib);
                rc += (v - yr[q]) * (v - yr[q]);
                yr[q] = v;
            }
        }
        row_change[ij] = rc;
    }
    for (double rc : row_change)
        change += rc;
    if (restricted) {
        /* On the arrow L + Z = 0: the nearest point with Y_0p = Y_p0 =
           Y_pp = x_p, X doubly stochastic, is the projection of
           t_p = (Q_pp + 2 Q_0p)/3. */
        size_t n2 = (size_t)n * n;
        std::vector<double> t(n2), x(n2);
        for (size_t p = 1; p < N; p++)
            t[p - 1] = (Q[p * N + p] + 2 * Q[p]) / 3;
        doubly_stochastic(n, t.data(), x.data(), st->set.ds_iters, st->set.ds_tol);
        for (size_t p = 1; p < N; p++) {
            double v = x[p - 1];
            change += 3 * (v - Y[p]) * (v - Y[p]);
            Y[p] = Y[p * N] = Y[p * N + p] = v;
        }
    } else
        for (size_t p = 1; p < N; p++) {
            double v = clip01(Q[p] - (L[p] + Z[p]) * ib);
            change += 2 * (v - Y[p]) * (v - Y[p]);
            Y[p] = Y[p * N] = v;
        }
    Y[0] = 1;
    return change;
}

/* Z += gamma beta (Y - Q); returns |Y - Q|_F^2. */
static double multiplier_step(dnn_state *st)
{
    size_t N = st->N;
    double f = st->gamma * st->beta, res = 0;
    double *Z = st->Z;
    const double *Y = st->Y, *Q = st->Q;
    std::vector<double> row_res(N);
    DNN_PARALLEL_FOR(N * N)
    for (long p = 0; p < (long)N; p++) {
        double rr = 0;
        for (size_t t = (size_t)p * N; t < (size_t)(p + 1) * N; t++) {
            double r = Y[t] - Q[t];
            Z[t] += f * r;
            rr += r * r;
        }
        row_res[p] = rr;
    }
    for (double rr : row_res)
        res += rr;
    if (st->set.method == DNN_RESTRICTED)
        reset_arrow(st);
    return res;
}

static int all_finite(const double *x, size_t count)
{
    double s = 0;
    for (size_t t = 0; t < count; t++)
        s += x[t] * 0;
    return s == 0; /* NaN or an infinity makes the sum NaN */
}

int dnn_iterate(dnn_state *st, int want_certificate)
{
    size_t N = st->N, NN = N * N;
    double ib = 1.0 / st->beta;
    DNN_PARALLEL_FOR(NN)
    for (long t = 0; t < (long)NN; t++)
        st->A[t] = st->Y[t] + st->Z[t] * ib;
    lift_down(st->n, st->A, st->W, st->lift_scratch);
    memcpy(st->W0, st->W, sizeof(double) * st->K * st->K);
    if (!all_finite(st->W, st->K * st->K))
        return -1;
    if (project_spectrum(st) != 0)
        return -1;
    form_primal(st);

    /* The multiplier of the certificate: Zc = Z + beta (Y - Q) with Y, Z
       from before this iteration's steps, so Vhat^T Zc Vhat = beta (W -
       Vhat^T Q Vhat): beta (W - W_+) <= 0 for the cone, and for the
       simplex beta times W with its eigenvalues above tau cut to tau.  Its
       arrow entries are not -L: the classic bound of the certificate takes
       them into a LAP. */
    st->zc_ready = 0;
    if (want_certificate) {
        DNN_PARALLEL_FOR(NN)
        for (long t = 0; t < (long)NN; t++)
            st->A[t] = st->Z[t] + st->beta * (st->Y[t] - st->Q[t]);
        st->zc_ready = 1;
    }
    double change;
    if (st->set.method == DNN_RESTRICTED) {
        multiplier_step(st);
        change = y_step(st);
    } else
        change = y_step(st);
    st->primal_res = std::sqrt(multiplier_step(st));
    st->dual_res = st->beta * std::sqrt(change);
    st->iter++;
    if (!std::isfinite(st->primal_res) || !std::isfinite(st->dual_res))
        return -1;
    return 0;
}
