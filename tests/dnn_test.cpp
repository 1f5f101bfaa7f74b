/* The DNN engine against independent long double arithmetic: the lifted
   products, the eigenvalue proof, and the certificate, recomputed from the
   instance with a basis of the lifted permutations' span found by
   orthogonalisation one vector at a time (not the running-sum basis of
   the code), an inertia
   bisection for the largest eigenvalue and enumeration for the minima. */
#include "dnn.h"
#include "eigen.h"
#include "lift.h"
#include "qapsupport.h"
#include "runlimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

typedef std::vector<long double> lvec;

/* ---- independent long double pieces ---- */

/* Orthonormal basis (columns, N x K as K vectors) of the span of the lifted
   permutations y = (1, x), by orthogonalising all n! of them one at a time (twice against the
   earlier ones). */
std::vector<lvec> span_basis(int n)
{
    size_t N = (size_t)n * n + 1;
    std::vector<lvec> basis;
    std::vector<int> p(n);
    for (int i = 0; i < n; i++)
        p[i] = i;
    do {
        lvec y(N, 0);
        y[0] = 1;
        for (int i = 0; i < n; i++)
            y[1 + i * n + p[i]] = 1;
        for (int pass = 0; pass < 2; pass++)
            for (const lvec &b : basis) {
                long double d = 0;
                for (size_t t = 0; t < N; t++)
                    d += b[t] * y[t];
                for (size_t t = 0; t < N; t++)
                    y[t] -= d * b[t];
            }
        long double nrm = 0;
        for (long double v : y)
            nrm += v * v;
        nrm = sqrtl(nrm);
        if (nrm > 1e-9L) {
            for (long double &v : y)
                v /= nrm;
            basis.push_back(y);
        }
    } while (std::next_permutation(p.begin(), p.end()));
    return basis;
}

/* Number of eigenvalues of the symmetric S (K x K) below x: the negative
   pivots of the LDL^T factorisation of S - xI (the law of inertia). */
int count_below(const std::vector<long double> &S, int K, long double x)
{
    std::vector<long double> A(S);
    for (int i = 0; i < K; i++)
        A[i * K + i] -= x;
    int neg = 0;
    for (int k = 0; k < K; k++) {
        long double piv = A[k * K + k];
        if (piv == 0)
            piv = 1e-30L;
        if (piv < 0)
            neg++;
        for (int i = k + 1; i < K; i++) {
            long double f = A[i * K + k] / piv;
            for (int j = k + 1; j < K; j++)
                A[i * K + j] -= f * A[k * K + j];
        }
    }
    return neg;
}

long double largest_eigenvalue(const std::vector<long double> &S, int K)
{
    long double r = 0;
    for (long double v : S)
        r += fabsl(v);
    long double lo = -r - 1, hi = r + 1;
    for (int it = 0; it < 200; it++) {
        long double mid = (lo + hi) / 2;
        if (count_below(S, K, mid) == K)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

/* The instance's cost matrix L (N x N) in long double, from the data. */
std::vector<long double> cost_matrix(const test_instance &t)
{
    int n = t.n;
    size_t N = (size_t)n * n + 1;
    std::vector<long double> L(N * N, 0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            size_t p = 1 + i * n + j;
            L[p] = L[p * N] = t.lin[i][j] / 2.0L;
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++)
                    if (k != i && l != j) {
                        long double pair =
                            (long double)t.quad[((i * n + j) * n + k) * n + l] + t.quad[((k * n + l) * n + i) * n + j];
                        L[p * N + 1 + k * n + l] = pair / 2;
                    }
        }
    return L;
}

/* min over permutations of <M, y y^T>. */
long double permutation_minimum(const std::vector<long double> &M, int n)
{
    size_t N = (size_t)n * n + 1;
    std::vector<int> p(n);
    for (int i = 0; i < n; i++)
        p[i] = i;
    long double best = INFINITY;
    do {
        std::vector<size_t> idx{0};
        for (int i = 0; i < n; i++)
            idx.push_back(1 + i * n + p[i]);
        long double v = 0;
        for (size_t a : idx)
            for (size_t b : idx)
                v += M[a * N + b];
        best = std::min(best, v);
    } while (std::next_permutation(p.begin(), p.end()));
    return best;
}

/* Least sum of c over all assignments of m rows (m <= 6), by enumeration. */
long double assignment_minimum(const std::vector<long double> &c, int m)
{
    if (m == 0)
        return 0;
    std::vector<int> p(m);
    for (int i = 0; i < m; i++)
        p[i] = i;
    long double best = INFINITY;
    do {
        long double v = 0;
        for (int i = 0; i < m; i++)
            v += c[i * m + p[i]];
        best = std::min(best, v);
    } while (std::next_permutation(p.begin(), p.end()));
    return best;
}

/* The classic bound of M: M_00 plus the assignment minimum of the arrow
   costs plus each facility-location pair's inner assignment minimum. */
long double classic_of(const std::vector<long double> &M, int n)
{
    size_t N = (size_t)n * n + 1;
    std::vector<long double> outer(n * n), inner((n - 1) * (n - 1));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            size_t p = 1 + i * n + j;
            int r = 0;
            for (int k = 0; k < n; k++)
                if (k != i) {
                    int c = 0;
                    for (int l = 0; l < n; l++)
                        if (l != j)
                            inner[r * (n - 1) + c++] = M[p * N + 1 + k * n + l];
                    r++;
                }
            outer[i * n + j] = M[p] + M[p * N] + M[p * N + p] + assignment_minimum(inner, n - 1);
        }
    return M[0] + assignment_minimum(outer, n);
}

struct recomputed {
    long double box, classic, lambda, permmin;
    long double size; /* sum |M_pq|: the scale of the rounding errors */
};

/* The certificate of the scaled multiplier Zw of st, from scratch. */
recomputed recompute(const test_instance &t, const dnn_state &st, const double *Zw)
{
    int n = t.n;
    size_t N = st.N;
    std::vector<long double> L = cost_matrix(t), M(N * N), Z(N * N);
    for (size_t a = 0; a < N * N; a++) {
        Z[a] = (long double)Zw[a] * st.scale;
        M[a] = L[a] + Z[a];
    }
    recomputed r;
    r.size = 0;
    for (long double m : M)
        r.size += fabsl(m);
    r.box = M[0];
    for (size_t p = 0; p < N; p++)
        for (size_t q = 0; q < N; q++) {
            if (p == 0 && q == 0)
                continue;
            if (p && q && p != q) {
                int i = (p - 1) / n, j = (p - 1) % n, k = (q - 1) / n, l = (q - 1) % n;
                if ((i == k) != (j == l))
                    continue;
            }
            r.box += std::min(0.0L, M[p * N + q]);
        }
    r.classic = classic_of(M, n);
    r.permmin = permutation_minimum(M, n);
    std::vector<lvec> B = span_basis(n);
    int K = (int)B.size();
    std::vector<long double> ZB(N * K, 0), S((size_t)K * K, 0);
    for (size_t p = 0; p < N; p++)
        for (int b = 0; b < K; b++) {
            long double s = 0;
            for (size_t q = 0; q < N; q++)
                s += Z[p * N + q] * B[b][q];
            ZB[p * K + b] = s;
        }
    for (int a = 0; a < K; a++)
        for (int b = 0; b < K; b++) {
            long double s = 0;
            for (size_t p = 0; p < N; p++)
                s += B[a][p] * ZB[p * K + b];
            S[a * K + b] = s;
        }
    r.lambda = largest_eigenvalue(S, K);
    return r;
}

/* ---- the lifted products ---- */

TEST(LiftTest, RunningSumsEqualDenseProductsAndTheBasisIsOrthonormal)
{
    for (int n = 2; n <= 7; n++) {
        size_t N = lift_dim(n), K = reduced_dim(n);
        qrng r(70 + n);
        std::vector<double> A(N * N), R(K * K), W1(K * K), W2(K * K), Q1(N * N), Q2(N * N), Vhat(N * K), tmp(N * K),
            scratch(lift_scratch_size(n)), G(N * 3);
        for (size_t p = 0; p < N; p++)
            for (size_t q = 0; q <= p; q++)
                A[p * N + q] = A[q * N + p] = r.unit() * 2 - 1;
        for (size_t p = 0; p < K; p++)
            for (size_t q = 0; q <= p; q++)
                R[p * K + q] = R[q * K + p] = r.unit() * 2 - 1;
        lift_basis(n, Vhat.data());
        for (size_t a = 0; a < K; a++)
            for (size_t b = 0; b < K; b++) {
                double s = 0;
                for (size_t p = 0; p < N; p++)
                    s += Vhat[p * K + a] * Vhat[p * K + b];
                ASSERT_NEAR(a == b ? 1.0 : 0.0, s, 1e-14) << "n " << n;
            }
        lift_down(n, A.data(), W1.data(), scratch.data());
        lift_down_dense(n, Vhat.data(), A.data(), W2.data(), tmp.data());
        lift_up(n, R.data(), Q1.data(), scratch.data());
        lift_up_dense(n, Vhat.data(), R.data(), Q2.data(), tmp.data());
        for (size_t t = 0; t < K * K; t++)
            ASSERT_NEAR(W2[t], W1[t], 1e-12) << "n " << n;
        for (size_t t = 0; t < N * N; t++)
            ASSERT_NEAR(Q2[t], Q1[t], 1e-12) << "n " << n;
        /* Columns: up to three columns of R taken as K x 3 column-major. */
        int cols = std::min<int>(3, (int)K);
        lift_up_columns(n, R.data(), cols, G.data());
        for (int c = 0; c < cols; c++)
            for (size_t p = 0; p < N; p++) {
                double s = 0;
                for (size_t b = 0; b < K; b++)
                    s += Vhat[p * K + b] * R[c * K + b];
                ASSERT_NEAR(s, G[c * N + p], 1e-12);
            }
    }
}

TEST(LiftTest, LiftedPermutationsLieInTheFace)
{
    /* y = Vhat Vhat^T y for every lifted permutation, |Vhat^T y|^2 = n+1. */
    int n = 5;
    size_t N = lift_dim(n), K = reduced_dim(n);
    std::vector<double> Vhat(N * K);
    lift_basis(n, Vhat.data());
    std::vector<int> p = {3, 0, 4, 1, 2};
    std::vector<double> y(N, 0), r(K, 0);
    y[0] = 1;
    for (int i = 0; i < n; i++)
        y[1 + i * n + p[i]] = 1;
    double norm = 0;
    for (size_t b = 0; b < K; b++) {
        for (size_t q = 0; q < N; q++)
            r[b] += Vhat[q * K + b] * y[q];
        norm += r[b] * r[b];
    }
    EXPECT_NEAR(n + 1.0, norm, 1e-12);
    for (size_t q = 0; q < N; q++) {
        double s = 0;
        for (size_t b = 0; b < K; b++)
            s += Vhat[q * K + b] * r[b];
        EXPECT_NEAR(y[q], s, 1e-12);
    }
}

/* ---- eigenvalues ---- */

TEST(SpectralTest, SimplexProjectionAndTheProvedEigenvalueBound)
{
    for (int K : {1, 2, 5, 40}) {
        qrng r(900 + K);
        std::vector<double> S(K * K), H(K * K), E(K * K), w(K), d(K);
        for (int p = 0; p < K; p++)
            for (int q = 0; q <= p; q++)
                S[p * K + q] = S[q * K + p] = (r.unit() * 2 - 1) * 1000;
        E = S;
        ASSERT_EQ(0, eig_all(K, E.data(), w.data()));
        double tau = simplex_projection(w.data(), K, 7.0, d.data());
        double sum = 0;
        for (int k = 0; k < K; k++) {
            EXPECT_GE(d[k], 0);
            EXPECT_DOUBLE_EQ(w[k] > tau ? w[k] - tau : 0, d[k]);
            sum += d[k];
        }
        EXPECT_NEAR(7.0, sum, 1e-9);
        double top;
        E = S;
        ASSERT_EQ(0, eig_largest(K, E.data(), &top));
        EXPECT_NEAR(w[K - 1], top, 1e-9);
        /* A candidate above the spectrum is proved (and barely raised); one
           below it must fail. */
        double bound;
        ASSERT_EQ(0, lambda_max_bound(K, S.data(), top + 1e-6, &bound, H.data()));
        EXPECT_GE(bound, top + 1e-6);
        EXPECT_LT(bound, top + 1e-6 + 1e-8);
        EXPECT_NE(0, lambda_max_bound(K, S.data(), top - 1e-3, &bound, H.data()));
    }
}

/* The R-step's partial eigen step: reduction, the tridiagonal's
   eigenpairs, a block of columns multiplied back (in one piece or in
   blocks on several threads) -- each column an eigenvector of the matrix
   for the eigenvalue of its index, the columns orthonormal. */
TEST(SpectralTest, PartialEigenpairsAreEigenpairsOfTheirIndices)
{
    struct {
        int K, c0, m, threads;
    } cases[] = {{1, 0, 1, 1},      {2, 1, 1, 1},     {5, 0, 2, 1},      {40, 25, 15, 1},
                 {600, 60, 520, 4}, {600, 0, 600, 3}, {900, 100, 800, 8}};
    for (auto c : cases) {
        dnn_use_threads(c.threads);
        int K = c.K;
        qrng r(4000 + K + c.c0);
        std::vector<double> S((size_t)K * K), E, w(K), wp(K), Z((size_t)K * K), diag(K), off(K), refl(K);
        for (int p = 0; p < K; p++)
            for (int q = 0; q <= p; q++)
                S[p * K + q] = S[q * K + p] = r.unit() * 2 - 1;
        E = S;
        ASSERT_EQ(0, eig_all(K, E.data(), w.data()));
        std::vector<double> R = S;
        ASSERT_EQ(0, eig_reduce(K, R.data(), diag.data(), off.data(), refl.data()));
        ASSERT_EQ(0, eig_tridiagonal(K, diag.data(), off.data(), wp.data(), Z.data()));
        double *U = Z.data() + (size_t)c.c0 * K;
        std::vector<double> c1((size_t)K * K), c2((size_t)K * K);
        double *const copies[2] = {c1.data(), c2.data()};
        ASSERT_EQ(0, eig_back(K, R.data(), refl.data(), c.m, U, copies, 2));
        std::string where = "K " + std::to_string(K) + " columns " + std::to_string(c.c0) + "+" + std::to_string(c.m);
        for (int k = 0; k < K; k++)
            EXPECT_NEAR(w[k], wp[k], 1e-12 * K) << where;
        for (int a = 0; a < c.m; a++) {
            const double *u = U + (size_t)a * K;
            double lam = wp[c.c0 + a], res = 0;
            for (int p = 0; p < K; p++) {
                double su = 0;
                for (int q = 0; q < K; q++)
                    su += S[p * K + q] * u[q];
                res = std::max(res, std::fabs(su - lam * u[p]));
            }
            EXPECT_LT(res, 1e-12 * K) << where << " column " << a;
            for (int b = 0; b <= a; b++) {
                double dot = 0;
                for (int p = 0; p < K; p++)
                    dot += u[p] * U[(size_t)b * K + p];
                EXPECT_NEAR(a == b ? 1.0 : 0.0, dot, 1e-12 * K) << where << " columns " << a << ", " << b;
            }
        }
    }
    dnn_use_threads(1);
}

/* ---- the certificate ---- */

const qfamily families[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};

/* A run of the engine on a test instance. */
struct engine {
    dnn_state st;
    explicit engine(const test_instance &t, dnn_method m = DNN_RESTRICTED, int partial_eigen = 1)
    {
        dnn_settings set = dnn_default_settings;
        set.method = m;
        set.partial_eigen = partial_eigen;
        char err[200];
        if (dnn_init(&st, &t.inst, &set, err, sizeof err) != 0)
            abort();
    }
    ~engine() { dnn_free(&st); }
};

void expect_agrees(const test_instance &t, dnn_state &st, const double *Zw, const std::string &where)
{
    dnn_certificate c;
    ASSERT_EQ(0, dnn_certify_multiplier(&st, Zw, &c)) << where;
    recomputed r = recompute(t, st, Zw);
    long double opt = brute_force_optimum(t);
    long double scale = 1 + r.size + fabsl(r.lambda) * (t.n + 1);
    /* The parts: the program's values agree with the recomputed ones to
       rounding, and the eigenvalue it uses is above the true one. */
    EXPECT_NEAR((double)r.box, c.box, 1e-10 * (double)scale) << where;
    EXPECT_NEAR((double)r.classic, c.classic, 1e-10 * (double)scale) << where;
    EXPECT_GE((long double)c.lambda_used, r.lambda - 1e-15L * (1 + fabsl(r.lambda))) << where;
    EXPECT_LE((long double)c.lambda_used, r.lambda + 1e-11L * scale) << where;
    /* The bound: valid against the exact certificate with the permutation
       minimum (the strongest form), and equal to the recomputed one up to
       the margins. */
    long double exact = std::max(r.box, r.classic) - (t.n + 1) * r.lambda;
    EXPECT_LE((long double)c.bound, r.permmin - (t.n + 1) * r.lambda) << where;
    EXPECT_LE((long double)c.bound, exact) << where;
    EXPECT_GE((long double)c.bound, exact - 1e-10L * scale) << where;
    EXPECT_LE((long double)c.bound, opt) << where;
}

TEST(CertificateTest, AgreesWithALongDoubleRecomputationOnIterates)
{
    for (qfamily fam : families)
        for (int n = 2; n <= 6; n++)
            for (dnn_method m : {DNN_RESTRICTED, DNN_ADMM}) {
                test_instance t = random_instance(n, fam, 3100 + 10 * fam + n);
                engine e(t, m);
                for (int it = 1; it <= 60; it++) {
                    ASSERT_EQ(0, dnn_iterate(&e.st, 1));
                    if (it == 1 || it == 7 || it == 60)
                        expect_agrees(t, e.st, e.st.A,
                                      "family " + std::to_string(fam) + " n " + std::to_string(n) + " method " +
                                          std::to_string(m) + " iteration " + std::to_string(it));
                }
            }
}

TEST(CertificateTest, HoldsForArbitraryMultipliers)
{
    /* The certificate must not rely on the iteration: random symmetric
       multipliers of every size, including huge ones. */
    for (qfamily fam : families)
        for (int n = 2; n <= 5; n++)
            for (double mag : {1e-3, 1.0, 1e3, 1e9}) {
                test_instance t = random_instance(n, fam, 5100 + 10 * fam + n);
                engine e(t);
                size_t N = e.st.N;
                qrng r(77 * n + fam);
                std::vector<double> Z(N * N);
                for (size_t p = 0; p < N; p++)
                    for (size_t q = 0; q <= p; q++)
                        Z[p * N + q] = Z[q * N + p] = (r.unit() * 2 - 1) * mag;
                expect_agrees(t, e.st, Z.data(),
                              "family " + std::to_string(fam) + " n " + std::to_string(n) + " size " +
                                  std::to_string(mag));
            }
}

/* The primal matrix R = sum of d_k u_k u_k^T of the kept pairs. */
std::vector<double> kept_matrix(const dnn_state &st)
{
    size_t K = st.K;
    std::vector<double> R(K * K, 0.0);
    for (int k = 0; k < st.rank; k++) {
        const double *u = st.evec + (size_t)k * K;
        for (size_t a = 0; a < K; a++)
            for (size_t b = 0; b < K; b++)
                R[a * K + b] += st.d[k] * u[a] * u[b];
    }
    return R;
}

/* The R-step that forms only the smaller side of the spectrum against
   the whole decomposition: the same primal iterates, the same certified
   bounds (to rounding) and the same printed ones, on every family and
   both methods; and the kept pairs formed afterwards for the upper
   bounds (when the step formed the dropped ones) give the same R. */
TEST(EigenStepTest, PartialAndWholeGiveTheSameCertifiedBounds)
{
    int dropped_side = 0, kept_side = 0;
    for (qfamily fam : families)
        for (int n = 3; n <= 7; n++)
            for (dnn_method m : {DNN_RESTRICTED, DNN_ADMM}) {
                test_instance t = random_instance(n, fam, 8100 + 10 * fam + n);
                engine part(t, m, 1), whole(t, m, 0);
                std::string where =
                    "family " + std::to_string(fam) + " n " + std::to_string(n) + " method " + std::to_string(m);
                size_t NN = part.st.N * part.st.N;
                for (int it = 1; it <= 80; it++) {
                    ASSERT_EQ(0, dnn_iterate(&part.st, 1)) << where;
                    ASSERT_EQ(0, dnn_iterate(&whole.st, 1)) << where;
                    ASSERT_EQ(whole.st.rank, part.st.rank) << where << " iteration " << it;
                    (part.st.evec ? kept_side : dropped_side)++;
                    double qmax = 0;
                    for (size_t a = 0; a < NN; a++)
                        qmax = std::max(qmax, std::fabs(part.st.Q[a] - whole.st.Q[a]));
                    ASSERT_LT(qmax, 1e-9) << where << " iteration " << it;
                    if (it % 20 != 0)
                        continue;
                    dnn_certificate cp, cw;
                    ASSERT_EQ(0, dnn_certify(&part.st, &cp)) << where;
                    ASSERT_EQ(0, dnn_certify(&whole.st, &cw)) << where;
                    EXPECT_NEAR(cw.bound, cp.bound, 1e-9 * (1 + std::fabs(cw.bound))) << where;
                    if (whole.st.kind.integer) {
                        EXPECT_EQ(round_lower_bound(cw.bound, &whole.st.kind),
                                  round_lower_bound(cp.bound, &part.st.kind))
                            << where << " iteration " << it;
                    }
                }
                ASSERT_EQ(0, dnn_kept_vectors(&part.st));
                std::vector<double> rp = kept_matrix(part.st), rw = kept_matrix(whole.st);
                for (size_t a = 0; a < rp.size(); a++)
                    ASSERT_NEAR(rw[a], rp[a], 1e-9) << where;
            }
    EXPECT_GT(dropped_side, 0);
    EXPECT_GT(kept_side, 0);
}

/* The stall rule's early end (a bound that stopped moving) against the
   plain one (stall_evals reports without a move), on runs made
   repeatable (no time-shared search): it ends no later, with the same
   bounds. */
TEST(RunTest, TheEarlyStallEndKeepsTheBounds)
{
    auto quiet = [](void *, long, double, double, double) {};
    for (qfamily fam : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_REAL_LINEAR})
        for (int n : {5, 7}) {
            test_instance t = random_instance(n, fam, 9100 + 10 * fam + n);
            dnn_result res[2];
            for (int early = 0; early < 2; early++) {
                dnn_settings set = dnn_default_settings;
                set.upper_share = 0;
                set.stall_window = early ? dnn_default_settings.stall_window : 0;
                dnn_state st;
                char err[200];
                ASSERT_EQ(0, dnn_init(&st, &t.inst, &set, err, sizeof err));
                res[early] = dnn_run(&st, seconds_now(), quiet, nullptr);
                dnn_free(&st);
            }
            std::string where = "family " + std::to_string(fam) + " n " + std::to_string(n);
            EXPECT_LE(res[1].iterations, res[0].iterations) << where;
            EXPECT_EQ(res[0].lower, res[1].lower) << where;
            EXPECT_EQ(res[0].upper, res[1].upper) << where;
        }
}

/* ---- memory ---- */

/* The limits read from a made-up system: /proc/meminfo, the process's
   cgroup lines and a cgroup tree (v2 at the root, v1 under memory/) in a
   scratch folder; the least room wins, "max" and v1's 2^63 mean none, and
   a group's ancestors count. */
TEST(MemoryTest, TheLeastRoomOfTheSystemsLimits)
{
    struct {
        const char *cgroup;             /* the process's cgroup lines */
        std::vector<std::string> files; /* path (below the cgroup root), contents */
        double bytes;
        const char *source;
    } cases[] = {
        {"", {}, 2048000, "available memory"},
        {"0::/a/b\n",
         {"a/b/memory.max", "max", "a/b/memory.current", "5", "a/memory.max", "500000", "a/memory.current", "100000"},
         400000,
         "cgroup"},
        {"4:memory:/x\n",
         {"memory/x/memory.limit_in_bytes", "9223372036854771712", "memory/x/memory.usage_in_bytes", "7",
          "memory/memory.limit_in_bytes", "300000", "memory/memory.usage_in_bytes", "50000"},
         250000,
         "cgroup"},
        {"7:cpu,memory:/y\n1:name=systemd:/\n",
         {"memory/y/memory.limit_in_bytes", "110000", "memory/y/memory.usage_in_bytes", "100000"},
         10000,
         "cgroup"},
        {"0::/big\n", {"big/memory.max", "900000000000", "big/memory.current", "0"}, 2048000, "available memory"},
    };
    for (auto &c : cases) {
        char tmpl[] = "/tmp/dnn_memory_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        std::string root = tmpl;
        auto put = [&](const std::string &rel, const std::string &text) {
            std::string path = root + "/" + rel;
            for (size_t at = path.find('/', root.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
                mkdir(path.substr(0, at).c_str(), 0700);
            FILE *f = fopen(path.c_str(), "w");
            ASSERT_NE(nullptr, f);
            fputs(text.c_str(), f);
            fclose(f);
        };
        put("meminfo", "MemTotal:        4000 kB\nMemFree:         1000 kB\nMemAvailable:    2000 kB\n");
        put("cgroup", c.cgroup);
        put("status", "Name:\tx\nVmSize:\t  1000 kB\nVmData:\t  500 kB\n");
        for (size_t k = 0; k + 1 < c.files.size(); k += 2)
            put("fs/" + c.files[k], c.files[k + 1] + "\n");
        std::string meminfo = root + "/meminfo", cgroup = root + "/cgroup", fs = root + "/fs",
                    status = root + "/status";
        dnn_memory_files files{meminfo.c_str(), cgroup.c_str(), fs.c_str(), status.c_str()};
        dnn_available a = dnn_available_memory(&files);
        EXPECT_EQ(c.bytes, a.bytes) << c.cgroup;
        EXPECT_NE(nullptr, strstr(a.source, c.source)) << c.cgroup << ": " << a.source;
        char err[300];
        EXPECT_EQ(0, dnn_memory_check(2, &files, err, sizeof err)) << c.cgroup;
        if (c.bytes < 1e6) {
            ASSERT_EQ(-1, dnn_memory_check(20, &files, err, sizeof err)) << c.cgroup;
            EXPECT_NE(nullptr, strstr(err, "n = 20 needs about 17 MB")) << err;
            EXPECT_NE(nullptr, strstr(err, "available (the memory cgroup's limit less its use)")) << err;
        }
        (void)!system(("rm -rf '" + root + "'").c_str());
    }
}

/* A search for upper bounds that starts past the run's time limit tries
   only the marginals and the leading eigenvector: no random combination
   and no kick (each would draw from the generator), so a large instance
   ends near its limit instead of hundreds of descents later. */
TEST(UpperTest, PastTheDeadlineOnlyTheDeterministicCandidates)
{
    test_instance t = random_instance(7, Q_ASYMMETRIC, 5150);
    engine late(t), free_run(t);
    for (int it = 1; it <= 20; it++) {
        ASSERT_EQ(0, dnn_iterate(&late.st, 1));
        ASSERT_EQ(0, dnn_iterate(&free_run.st, 1));
    }
    uint64_t before = late.st.rng;
    double best = late.st.best_upper;
    dnn_upper(&late.st, 0.0, seconds_now() - 1);
    EXPECT_EQ(before, late.st.rng);
    EXPECT_LE(late.st.best_upper, best);
    dnn_upper(&free_run.st, 0.0, INFINITY);
    EXPECT_NE(before, free_run.st.rng);
}

TEST(CertificateTest, EveryEvaluationOfARunIsBelowTheOptimum)
{
    /* The run's own bookkeeping: rounded lower bounds (to even where the
       data allow it) never pass the optimum, upper bounds never fall below
       it, on seeded instances of every family up to n = 7. */
    struct ctx_t {
        long double opt;
        std::string where;
        int reports;
    };
    auto check = [](void *vctx, long, double, double lower, double upper) {
        ctx_t *c = (ctx_t *)vctx;
        c->reports++;
        EXPECT_LE((long double)lower, c->opt) << c->where;
        EXPECT_GE((long double)upper, c->opt - 1e-9L * (1 + fabsl(c->opt))) << c->where;
    };
    for (qfamily fam : families)
        for (int n = 2; n <= 7; n++)
            for (int seed = 0; seed < 2; seed++) {
                test_instance t = random_instance(n, fam, 7100 + 100 * fam + 10 * n + seed);
                ctx_t c{brute_force_optimum(t), "family " + std::to_string(fam) + " n " + std::to_string(n), 0};
                dnn_settings set = dnn_default_settings;
                set.max_iter = 400;
                set.method = seed ? DNN_ADMM : DNN_RESTRICTED;
                dnn_state st;
                char err[200];
                ASSERT_EQ(0, dnn_init(&st, &t.inst, &set, err, sizeof err));
                dnn_result res = dnn_run(&st, seconds_now(), check, &c);
                EXPECT_GT(c.reports, 0);
                EXPECT_LE((long double)res.lower, c.opt) << c.where;
                long double best = permutation_cost(t, std::vector<int>(st.best_perm, st.best_perm + n));
                EXPECT_GE((long double)res.upper, best) << c.where;
                EXPECT_LE((long double)res.upper, best + 1e-12L * (1 + fabsl(best))) << c.where;
                dnn_free(&st);
            }
}

} // namespace
