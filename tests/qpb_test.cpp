/* qpb_test.cpp -- the eigenvalue bounds of flow-distance nodes and the
   warm-started LAP solver under them: bounds against enumeration (roots,
   node problems, children through the reduced costs), the certificate
   recomputed in long double from the stored data, the published check
   values, the stopping rules, the engine run from several threads, and
   its own dense linear algebra (the two forms of the products to the same
   bits, the eigensolver against LAPACK). */
#include "cpu.h"
#include "dense.h"
#include "lap.h"
#include "lap_warm.h"
#include "qpb.h"

#include "fdsupport.h"

#include <gtest/gtest.h>

#include <cblas.h>
#include <lapacke.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#ifndef LAPQAP_SOURCE_DIR
#error "LAPQAP_SOURCE_DIR names the source tree"
#endif

namespace {

/* ---- the warm-started LAP ---- */

struct lap_out {
    std::vector<int> rowsol, colsol;
    std::vector<double> u, v;
    double total;
};

lap_out solve_warm(int n, const std::vector<double> &c, std::vector<double> v)
{
    lap_out o;
    o.rowsol.resize(n);
    o.colsol.resize(n);
    o.u.resize(n);
    std::vector<double> scratch(lap_warm_scratch_bytes(n) / sizeof(double) + 2);
    o.total = lap_warm(n, c.data(), n, v.data(), o.rowsol.data(), o.colsol.data(), o.u.data(), scratch.data());
    o.v = v;
    return o;
}

double solve_cold(int n, const std::vector<double> &c)
{
    std::vector<double> copy(c);
    std::vector<double *> rows(n);
    for (int i = 0; i < n; i++)
        rows[i] = copy.data() + (size_t)i * n;
    std::vector<int> rs(n), cs(n);
    std::vector<double> u(n), v(n);
    return lap(n, rows.data(), rs.data(), cs.data(), u.data(), v.data());
}

/* Integer costs and start prices: the optimum of lap(), and the duals
   certify it exactly (reduced costs >= 0, 0 on the assignment). */
TEST(LapWarm, OptimalWithExactDualsFromAnyStartPrices)
{
    for (int n = 1; n <= 40; n += (n < 8 ? 1 : 7))
        for (int start = 0; start < 3; start++) {
            rng r(1000 * n + start);
            std::vector<double> c((size_t)n * n), v(n, 0.0);
            for (double &x : c)
                x = r.between(-500, 1000);
            if (start == 1)
                for (double &x : v)
                    x = r.between(-2000, 2000);
            if (start == 2) { /* the prices of a nearby matrix, as the iterations hand on */
                v = solve_warm(n, c, v).v;
                c[0] += 37;
                c[(size_t)n * n - 1] -= 200;
            }
            lap_out o = solve_warm(n, c, v);
            std::string where = "n " + std::to_string(n) + " start " + std::to_string(start);
            EXPECT_EQ(o.total, solve_cold(n, c)) << where;
            std::vector<int> seen(n, 0);
            for (int i = 0; i < n; i++) {
                ASSERT_TRUE(o.rowsol[i] >= 0 && o.rowsol[i] < n && !seen[o.rowsol[i]]++) << where;
                EXPECT_EQ(o.colsol[o.rowsol[i]], i) << where;
                for (int j = 0; j < n; j++) {
                    double red = c[(size_t)i * n + j] - o.u[i] - o.v[j];
                    EXPECT_GE(red, 0) << where;
                    if (j == o.rowsol[i]) {
                        EXPECT_EQ(red, 0) << where;
                    }
                }
            }
        }
}

TEST(LapWarm, RealCostsWithinRounding)
{
    for (int n : {3, 12, 30, 64}) {
        rng r(77 + n);
        std::vector<double> c((size_t)n * n), v(n);
        for (double &x : c)
            x = (r.unit() - 0.4) * 1e5;
        for (double &x : v)
            x = (r.unit() - 0.5) * 1e5;
        lap_out o = solve_warm(n, c, v);
        EXPECT_NEAR(o.total, solve_cold(n, c), 1e-7);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                EXPECT_GE(c[(size_t)i * n + j] - o.u[i] - o.v[j], -1e-9);
    }
}

/* ---- bounds against enumeration ---- */

/* B asymmetric, A symmetric: A and B of the A-asymmetric family swapped. */
fd_instance random_fd_asym_b(int n, uint64_t seed)
{
    fd_instance fd = random_fd(n, FD_ASYM_A, seed);
    std::swap(fd.a, fd.b);
    fd_classify(&fd);
    return fd;
}

struct family_case {
    const char *name;
    fd_instance (*make)(int n, uint64_t seed);
};

const family_case families[] = {
    {"symmetric", [](int n, uint64_t s) { return random_fd(n, FD_SYMMETRIC, s); }},
    {"asym_a", [](int n, uint64_t s) { return random_fd(n, FD_ASYM_A, s); }},
    {"asym_b", random_fd_asym_b},
    {"linear", [](int n, uint64_t s) { return random_fd(n, FD_LINEAR, s); }},
    {"negative", [](int n, uint64_t s) { return random_fd(n, FD_NEGATIVE, s); }},
    {"diagonal", [](int n, uint64_t s) { return random_fd(n, FD_DIAGONAL, s); }},
};

/* Every bound the engine returns for a node against the node's optimum;
   the children's bounds from the reduced costs against each child's. */
void check_node(const fd_instance &node, const std::string &where, qpb_workspace *ws, bool children)
{
    long long opt = fd_brute_force(node);
    double pb = 0;
    ASSERT_EQ(qpb_pb(node, ws, &pb), QPB_OK) << where;
    EXPECT_LE(pb, (double)opt) << where;
    for (int iters : {1, 7, 60}) {
        qpb_settings set;
        set.max_iter = iters;
        set.switch_iter = 5;
        set.classic = iters == 7;
        qpb_result res;
        qpb_qpb(node, set, ws, &res);
        ASSERT_EQ(res.status, QPB_OK) << where;
        std::string w = where + " iters " + std::to_string(iters);
        EXPECT_LE(res.bound, (double)opt) << w;
        EXPECT_GE(res.bound, pb) << w;
        EXPECT_LE((long double)res.raw, (long double)opt) << w;
        if (iters == 1 && node.n > 1) {
            EXPECT_EQ(res.qpb, pb) << w;
        }
        if (set.classic) {
            EXPECT_LE(res.classic, (double)opt) << w;
        }
        ASSERT_EQ((int)res.perm.size(), node.n) << w;
        EXPECT_EQ(res.perm_value, fd_cost(node, res.perm)) << w;
        EXPECT_GE(res.perm_value, opt) << w;
        if (!children || node.n < 2)
            continue;
        for (int i = 0; i < node.n; i++)
            for (int j = 0; j < node.n; j++) {
                fd_instance child;
                fd_fix(node, i, j, &child);
                EXPECT_LE(qpb_child_bound(node, res, i, j), (double)fd_brute_force(child))
                    << w << " child " << i << "->" << j;
            }
    }
}

TEST(QpbValid, RootsOfEveryFamilyAtMostTheOptimum)
{
    qpb_workspace ws;
    for (const family_case &f : families)
        for (int n = 1; n <= 7; n++)
            for (uint64_t seed = 1; seed <= 3; seed++) {
                fd_instance fd = f.make(n, 100 * n + seed);
                if (!strcmp(f.name, "linear"))
                    fd.constant = -13;
                check_node(fd, std::string(f.name) + " n " + std::to_string(n) + " seed " + std::to_string(seed), &ws,
                           n <= 5);
            }
}

/* Node problems from fd_node (two fixed facilities of seven) and their
   children, with the parent's final X as the warm start of each child. */
TEST(QpbValid, NodeProblemsAndWarmStartedChildren)
{
    qpb_workspace ws;
    for (const family_case &f : families)
        for (uint64_t seed = 1; seed <= 3; seed++) {
            fd_instance root = f.make(7, 500 + seed);
            std::vector<int> phi(7, -1);
            phi[(int)seed % 7] = 3;
            phi[((int)seed + 3) % 7] = 6;
            fd_instance node;
            fd_node(root, phi.data(), &node, nullptr, nullptr);
            std::string where = std::string(f.name) + " node seed " + std::to_string(seed);
            check_node(node, where, &ws, true);

            qpb_settings set;
            set.max_iter = 30;
            qpb_result parent, kid;
            qpb_qpb(node, set, &ws, &parent);
            for (int a0 = 0; a0 < node.n; a0 += 2) {
                fd_instance child;
                fd_fix(node, a0, 1, &child);
                std::vector<double> x0;
                qpb_child_start(parent.x.data(), node.n, a0, 1, &x0);
                set.x0 = x0.data();
                qpb_qpb(child, set, &ws, &kid);
                set.x0 = nullptr;
                ASSERT_EQ(kid.status, QPB_OK);
                EXPECT_LE(kid.bound, (double)fd_brute_force(child)) << where << " warm child " << a0;
                /* The warm start is doubly stochastic. */
                int k = child.n;
                for (int a = 0; a < k; a++) {
                    double rs = 0, cs = 0;
                    for (int b = 0; b < k; b++) {
                        rs += x0[(size_t)a * k + b];
                        cs += x0[(size_t)b * k + a];
                        EXPECT_GE(x0[(size_t)a * k + b], 0);
                    }
                    EXPECT_NEAR(rs, 1, 1e-12);
                    EXPECT_NEAR(cs, 1, 1e-12);
                }
            }
        }
}

TEST(QpbValid, BothMatricesAsymmetricIsNotApplicable)
{
    qpb_workspace ws;
    fd_instance fd = random_fd(6, FD_ASYM_BOTH, 3);
    EXPECT_EQ(qpb_form_of(fd), QPB_NOT_APPLICABLE);
    double pb = 12345;
    EXPECT_EQ(qpb_pb(fd, &ws, &pb), QPB_NA);
    EXPECT_EQ(pb, 12345);
    qpb_result res;
    qpb_qpb(fd, qpb_settings(), &ws, &res);
    EXPECT_EQ(res.status, QPB_NA);
    /* The classic bound of the same form still holds there. */
    EXPECT_LE(qpb_classic(fd, &ws, nullptr), (double)fd_brute_force(fd));
}

/* ---- the certificate, recomputed in long double ---- */

/* The bound of the stored data at the best iterate, in long double: the
   dual (s, t, R) of res.theta, G = L + 2 W~ (R.Y~) U~', and the LAP of G
   from below (potentials from lap() on the rounded G) and from above (the
   assignment's value). */
void long_double_bound(const fd_instance &node, const qpb_side &fa, const qpb_side &fb, const qpb_result &res,
                       long double *low, long double *high)
{
    int m = node.n, k = m - 1;
    long double h = qpb_form_of(node) == QPB_SYMMETRIC ? 1 : 2;
    std::vector<long double> s(k), t(k), R((size_t)k * k);
    const std::vector<double> &lam = fa.eig, &mu = fb.eig;
    t[0] = 0;
    for (int a = 0; a + 1 < k; a++) {
        long double dmu = (long double)mu[a + 1] - mu[a], th = res.theta[a];
        t[a + 1] = t[a] + th * lam[a] * dmu + (1 - th) * lam[a + 1] * dmu;
    }
    long double st = 0;
    for (int a = 0; a < k; a++) {
        s[a] = (long double)lam[a] * mu[a] - t[a];
        st += s[a] + t[a];
    }
    long double quad = 0;
    std::vector<long double> MU((size_t)k * m, 0); /* (R.Y) U~' */
    for (int a = 0; a < k; a++)
        for (int b = 0; b < k; b++) {
            long double r = std::max(0.0L, (long double)lam[a] * mu[b] - s[a] - t[b]);
            long double y = res.y[(size_t)a * k + b];
            quad += r * y * y;
            for (int j = 0; j < m; j++)
                MU[(size_t)a * m + j] += r * y * fb.vec[(size_t)j * k + b];
        }
    std::vector<long double> G((size_t)m * m);
    std::vector<double> Gd((size_t)m * m);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) {
            long double g = h * node.c[(size_t)i * m + j] + 2.0L * fa.rowsum[i] * (long double)fb.rowsum[j] / m;
            for (int a = 0; a < k; a++)
                g += 2 * (long double)fa.vec[(size_t)i * k + a] * MU[(size_t)a * m + j];
            G[(size_t)i * m + j] = g;
            Gd[(size_t)i * m + j] = (double)g;
        }
    std::vector<double *> rows(m);
    for (int i = 0; i < m; i++)
        rows[i] = Gd.data() + (size_t)i * m;
    std::vector<int> rs(m), cs(m);
    std::vector<double> u(m), v(m);
    lap(m, rows.data(), rs.data(), cs.data(), u.data(), v.data());
    long double lo = 0, hi = 0;
    for (int i = 0; i < m; i++) {
        long double least = HUGE_VALL;
        for (int j = 0; j < m; j++)
            least = std::min(least, G[(size_t)i * m + j] - v[j]);
        lo += least + v[i];
        hi += G[(size_t)i * m + rs[i]];
    }
    long double K = -(long double)fa.total * (long double)fb.total / ((long double)m * m);
    *low = node.constant + (K + st - quad + lo) / h;
    *high = node.constant + (K + st - quad + hi) / h;
}

std::string qaplib(const char *name) { return std::string(LAPQAP_SOURCE_DIR) + "/tests/data/qaplib/" + name + ".dat"; }

fd_instance read_fd(const std::string &path)
{
    fd_instance fd;
    qap_instance four;
    int form;
    char err[512];
    if (read_problem(path.c_str(), &fd, &four, &form, err, sizeof err) != 0 || form != QAP_FORM_QAPLIB)
        ADD_FAILURE() << err;
    return fd;
}

/* The certified value lies below the bound of the stored data (the
   margins are subtracted), and within a hair of it. */
TEST(QpbCertificate, CertifiedValueBelowTheLongDoubleBoundOfTheStoredData)
{
    qpb_workspace ws;
    std::vector<fd_instance> cases = {read_fd(qaplib("nug12")), read_fd(qaplib("tai20a")), random_fd(7, FD_ASYM_A, 4),
                                      random_fd(7, FD_NEGATIVE, 5), random_fd_asym_b(6, 8)};
    for (size_t c = 0; c < cases.size(); c++)
        for (int iters : {1, 40, 120}) {
            const fd_instance &fd = cases[c];
            qpb_settings set;
            set.max_iter = iters;
            qpb_result res;
            qpb_qpb(fd, set, &ws, &res);
            ASSERT_EQ(res.status, QPB_OK);
            long double low, high;
            long_double_bound(fd, ws.fac, ws.loc, res, &low, &high);
            std::string where = "case " + std::to_string(c) + " iters " + std::to_string(iters);
            EXPECT_LE(res.raw, high) << where;
            EXPECT_GE(res.raw, low - 1e-9L * (1 + std::fabs(low))) << where;
            EXPECT_NEAR((double)low, (double)high, 1e-9 * (1 + std::fabs((double)low))) << where;
            EXPECT_EQ(res.qpb, qpb_round(fd, res.raw));
        }
}

/* ---- check values (§6 of the method note on these bounds) ---- */

struct check_case {
    const char *name;
    double pb, fw1000, classic_raw, opt; /* 0: not checked */
};

TEST(QpbCheckValues, PublishedAndNoteValues)
{
    const check_case cases[] = {
        {"nug12", 472, 482, 493, 578},
        {"nug20", 2196, 2254, 2057, 2570},
        {"nug30", 5266, 5362, 4539, 6124},
        {"tai20a", 575832, 584820, 580674, 703482},
        {"had20", 6626, 6676, 6166, 6922},
    };
    qpb_workspace ws;
    for (const check_case &c : cases) {
        fd_instance fd = read_fd(qaplib(c.name));
        double pb = 0;
        ASSERT_EQ(qpb_pb(fd, &ws, &pb), QPB_OK);
        EXPECT_EQ(pb, c.pb) << c.name;
        qpb_settings set;
        set.max_iter = 1000;
        set.classic = 1;
        qpb_result res;
        qpb_qpb(fd, set, &ws, &res);
        EXPECT_GE(res.qpb, c.fw1000) << c.name;
        EXPECT_LE(res.qpb, c.opt) << c.name;
        EXPECT_EQ(res.bound, std::max(res.qpb, res.classic)) << c.name;
        EXPECT_EQ(qpb_classic(fd, &ws, nullptr), c.classic_raw) << c.name;
        EXPECT_EQ(res.classic, qpb_round(fd, c.classic_raw)) << c.name; /* raised to even: every nug objective is */
        EXPECT_GE(res.perm_value, c.opt) << c.name;
    }
}

/* ---- stopping rules ---- */

TEST(QpbStop, TargetReachedAndTargetOutOfReach)
{
    qpb_workspace ws;
    fd_instance fd = read_fd(qaplib("nug20"));
    qpb_settings set;
    set.max_iter = 1000;
    qpb_result res;
    set.target = 2230; /* between PB 2196 and the QPB */
    qpb_qpb(fd, set, &ws, &res);
    EXPECT_EQ(res.stop, QPB_STOP_TARGET);
    EXPECT_GE(res.bound, 2230);
    EXPECT_LT(res.iterations, 1000);
    set.target = 2400; /* above every QPB of nug20 */
    qpb_qpb(fd, set, &ws, &res);
    EXPECT_EQ(res.stop, QPB_STOP_HOPELESS);
    EXPECT_LT(res.iterations, 1000);
    EXPECT_LE(res.qp_value, 2400);
    /* The classic bound alone cuts nug12 off at its own value. */
    fd_instance n12 = read_fd(qaplib("nug12"));
    set.target = 494;
    set.classic = 1;
    qpb_qpb(n12, set, &ws, &res);
    EXPECT_EQ(res.stop, QPB_STOP_TARGET);
    EXPECT_EQ(res.iterations, 0);
    EXPECT_EQ(res.bound, 494);
    ASSERT_EQ((int)res.perm.size(), 12);
    EXPECT_EQ(res.perm_value, fd_cost(n12, res.perm));
}

/* A small node converges to its rounded QPB and says so. */
TEST(QpbStop, ConvergedWhenTheRoundedBoundCannotRise)
{
    qpb_workspace ws;
    fd_instance fd = random_fd(6, FD_SYMMETRIC, 21);
    qpb_settings set;
    set.max_iter = 100000;
    qpb_result res;
    qpb_qpb(fd, set, &ws, &res);
    EXPECT_EQ(res.stop, QPB_STOP_CONVERGED);
    EXPECT_LE(res.qp_value, res.bound + 2);
}

/* ---- the dense linear algebra (dense.h) ---- */

struct shape_case {
    int rows, cols, inner;
};

/* Shapes of every blocking edge: rows and columns below, at and past the
   blocks (4 rows; 4 and 12 columns), an empty inner dimension, the
   iteration's sizes. */
const shape_case shapes[] = {{1, 1, 1},   {3, 5, 0},   {4, 4, 4},   {5, 13, 2},  {11, 12, 11}, {12, 11, 12},
                             {13, 24, 7}, {29, 30, 29}, {30, 29, 30}, {39, 40, 39}, {2, 47, 65},  {66, 3, 9}};

/* The plain and the AVX2 product give the same bits (and both the product
   within rounding of a long double one); C's padding (ldc > cols) is
   never written. */
TEST(QpbDense, ProductFormsGiveTheSameBitsAndTheProduct)
{
    rng r(71);
    for (const shape_case &sh : shapes)
        for (int ta = 0; ta < 2; ta++)
            for (int add = 0; add < 2; add++) {
                int lda = (ta ? sh.rows : sh.inner) + 2, ldb = sh.cols + 1, ldc = sh.cols + 3;
                int arows = ta ? sh.inner : sh.rows;
                std::vector<double> a((size_t)std::max(arows, 1) * lda), b((size_t)std::max(sh.inner, 1) * ldb),
                    c0((size_t)sh.rows * ldc);
                for (double &x : a)
                    x = (r.unit() - 0.5) * std::ldexp(1.0, r.between(-3, 3));
                for (double &x : b)
                    x = r.unit() - 0.3;
                for (double &x : c0)
                    x = r.unit() * 10 - 5;
                double alpha = add ? 2.0 : 1.0;
                std::vector<double> plain = c0, wide = c0;
                qpb_product_form(0, ta, sh.rows, sh.cols, sh.inner, alpha, a.data(), lda, b.data(), ldb, add,
                                 plain.data(), ldc);
                qpb_product_form(1, ta, sh.rows, sh.cols, sh.inner, alpha, a.data(), lda, b.data(), ldb, add,
                                 wide.data(), ldc);
                std::string where = std::to_string(sh.rows) + "x" + std::to_string(sh.cols) + "x" +
                                    std::to_string(sh.inner) + " ta " + std::to_string(ta) + " add " +
                                    std::to_string(add);
                EXPECT_EQ(memcmp(plain.data(), wide.data(), plain.size() * sizeof(double)), 0) << where;
                for (int i = 0; i < sh.rows; i++)
                    for (int j = 0; j < ldc; j++) {
                        size_t at = (size_t)i * ldc + j;
                        if (j >= sh.cols) {
                            EXPECT_EQ(plain[at], c0[at]) << where << " padding";
                            EXPECT_EQ(wide[at], c0[at]) << where << " padding";
                            continue;
                        }
                        long double ref = 0, mag = 0;
                        for (int t = 0; t < sh.inner; t++) {
                            long double x = ta ? a[(size_t)t * lda + i] : a[(size_t)i * lda + t];
                            ref += x * b[(size_t)t * ldb + j];
                            mag += std::fabs(x * b[(size_t)t * ldb + j]);
                        }
                        ref = alpha * ref + (add ? c0[at] : 0);
                        EXPECT_NEAR((double)ref, plain[at], 1e-14 * (double)(mag + 1) * (sh.inner + 2)) << where;
                    }
            }
    if (!cpu_wide())
        GTEST_LOG_(INFO) << "no AVX2 on this processor: both forms ran the plain code";
}

/* Matrices of order k for the eigensolver: random, integer with repeated
   eigenvalues (grid distances, as the QAPLIB grids have), diagonal, zero,
   rank one, entries of very different size. */
std::vector<double> test_matrix(int kind, int k, uint64_t seed)
{
    rng r(seed);
    std::vector<double> s((size_t)k * k, 0.0);
    int cols = std::max(1, (int)std::sqrt((double)k));
    for (int a = 0; a < k; a++)
        for (int b = 0; b <= a; b++) {
            double x = 0;
            switch (kind) {
            case 0: x = r.unit() * 2 - 1; break;
            case 1: x = std::abs(a / cols - b / cols) + std::abs(a % cols - b % cols); break;
            case 2: x = a == b ? r.between(-3, 3) : 0; break; /* repeated diagonal entries */
            case 3: x = 0; break;
            case 4: x = (a + 1.0) * (b + 1.0); break;
            default: x = (r.unit() - 0.5) * std::ldexp(1.0, r.between(-20, 20)); break;
            }
            s[(size_t)a * k + b] = s[(size_t)b * k + a] = x;
        }
    return s;
}

/* Eigenvalues and vectors against dsyevd: the same eigenvalues within
   rounding, a small residual |AZ - Z diag(w)| and |Z'Z - I| (long double),
   ascending order; the plain and the AVX2 form give the same bits. */
void check_eigen(const std::vector<double> &s, int k, const std::string &where)
{
    std::vector<double> plain = s, wide = s, lib = s, wp(k), ww(k), wl(k), scratch(2 * k + 2),
                        work(1 + 6 * k + 2 * (size_t)k * k);
    std::vector<int> iwork(3 + 5 * k);
    ASSERT_EQ(qpb_eigen_form(0, k, plain.data(), wp.data(), scratch.data()), 0) << where;
    ASSERT_EQ(qpb_eigen_form(1, k, wide.data(), ww.data(), scratch.data()), 0) << where;
    EXPECT_EQ(memcmp(plain.data(), wide.data(), plain.size() * sizeof(double)), 0) << where;
    EXPECT_EQ(memcmp(wp.data(), ww.data(), k * sizeof(double)), 0) << where;
    ASSERT_EQ(LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', 'L', k, lib.data(), k, wl.data(), work.data(),
                                  (int)work.size(), iwork.data(), (int)iwork.size()),
              0);
    long double norm = 0;
    for (double x : s)
        norm += (long double)x * x;
    double tol = 1e-14 * (k + 1) * (double)(std::sqrt(norm) + 1e-300);
    for (int a = 0; a < k; a++) {
        EXPECT_NEAR(wp[a], wl[a], tol) << where << " eigenvalue " << a;
        if (a > 0) {
            EXPECT_LE(wp[a - 1], wp[a]) << where;
        }
    }
    long double res = 0, orth = 0;
    for (int a = 0; a < k; a++) {
        const double *z = plain.data() + (size_t)a * k; /* eigenvector a */
        for (int i = 0; i < k; i++) {
            long double az = 0;
            for (int j = 0; j < k; j++)
                az += (long double)s[(size_t)i * k + j] * z[j];
            long double d = az - (long double)wp[a] * z[i];
            res += d * d;
        }
        for (int b = 0; b < k; b++) {
            long double dot = 0;
            for (int i = 0; i < k; i++)
                dot += (long double)z[i] * plain[(size_t)b * k + i];
            long double d = dot - (a == b ? 1 : 0);
            orth += d * d;
        }
    }
    EXPECT_LE((double)std::sqrt(res), tol) << where;
    EXPECT_LE((double)std::sqrt(orth), 1e-14 * (k + 1)) << where;
}

TEST(QpbDense, EigenAgreesWithLapackOnTestMatrices)
{
    for (int kind = 0; kind < 6; kind++)
        for (int k : {1, 2, 3, 5, 8, 13, 21, 29, 40, 63, 96}) /* 96: the largest order it solves */
            check_eigen(test_matrix(kind, k, 31 * k + kind), k,
                        "kind " + std::to_string(kind) + " k " + std::to_string(k));
}

/* The sides of QAPLIB nodes: the own solver's eigenvalues within rounding
   of LAPACK's, and the certified residual and orthogonality margins as
   small as LAPACK's results give (within a factor of 10 or 1e-12 of the
   scale), so the bound loses nothing by the solver. */
TEST(QpbDense, EigenAgreesWithLapackOnQaplibNodeSides)
{
    qpb_workspace ws;
    for (const char *name : {"nug20", "tai20a", "had20", "kra30a", "chr12a"}) {
        fd_instance root = read_fd(qaplib(name));
        rng r(17);
        for (int fixed : {0, 3, 8}) {
            std::vector<int> phi(root.n, -1), loc(root.n);
            for (int j = 0; j < root.n; j++)
                loc[j] = j;
            for (int j = root.n - 1; j > 0; j--)
                std::swap(loc[j], loc[r.below(j + 1)]);
            for (int t = 0; t < fixed; t++)
                phi[(t * 7) % root.n] = loc[t];
            fd_instance node;
            fd_node(root, phi.data(), &node, nullptr, nullptr);
            for (qpb_role role : {QPB_FACILITIES, QPB_LOCATIONS}) {
                std::string where = std::string(name) + " fixed " + std::to_string(fixed) + " role " +
                                    std::to_string((int)role);
                qpb_side own, lib;
                qpb_side_build(node, role, &ws, &own);
                qpb_use_library(1);
                qpb_side_build(node, role, &ws, &lib);
                qpb_use_library(0);
                ASSERT_EQ(own.info, 0) << where;
                ASSERT_EQ(lib.info, 0) << where;
                double scale = lib.eig_norm + 1;
                for (int a = 0; a < own.k; a++)
                    EXPECT_NEAR(own.eig[a], lib.eig[a], 1e-13 * scale * own.k) << where;
                EXPECT_LE(own.rho, std::max(10 * lib.rho, 1e-12 * scale)) << where;
                EXPECT_LE(own.omega, std::max(10 * lib.omega, 1e-12)) << where;
                EXPECT_LE(own.pi, std::max(10 * lib.pi, 1e-12)) << where;
            }
        }
    }
}

/* ---- threads ---- */

/* Each thread its own workspace, the sides shared read-only: the same
   bounds as one thread alone. */
TEST(QpbThreads, SharedSidesSeparateWorkspacesGiveTheSameBounds)
{
    openblas_set_num_threads(1);
    fd_instance fd = read_fd(qaplib("nug20"));
    qpb_workspace ws0;
    qpb_side fac, loc;
    qpb_side_build(fd, QPB_FACILITIES, &ws0, &fac);
    qpb_side_build(fd, QPB_LOCATIONS, &ws0, &loc);
    qpb_settings set;
    set.max_iter = 200;
    qpb_result alone;
    qpb_qpb(fd, fac, loc, set, &ws0, &alone);
    std::vector<double> got(4);
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; t++)
        pool.emplace_back([&, t] {
            qpb_workspace ws;
            qpb_result r;
            for (int rep = 0; rep < 5; rep++) {
                qpb_qpb(fd, fac, loc, set, &ws, &r);
                qpb_side own;
                qpb_side_build(fd, QPB_LOCATIONS, &ws, &own); /* LAPACK from every thread */
                if (own.eig != loc.eig)
                    r.bound = -1;
            }
            got[t] = r.bound;
        });
    for (std::thread &th : pool)
        th.join();
    for (double b : got)
        EXPECT_EQ(b, alone.bound);
}

} // namespace
