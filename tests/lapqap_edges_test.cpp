/* The library solver's edge cases decided before the solve (lapscale.h):
   double costs near the top of the range, solved on a copy scaled by a
   power of two and certified on the caller's matrix; results whose total
   or duals leave double (overflow, with the pairs kept); matrices of equal
   entries (the identity pairs, at once, in every type and shape). */
#include "lapqap/lapqap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

const double top = std::numeric_limits<double>::max();

/* The least (greatest) total over every assignment of a square matrix, in
   long double (no overflow for double entries). */
long double enumerated(const std::vector<double> &c, int n, bool maximize)
{
    std::vector<int> p(n);
    std::iota(p.begin(), p.end(), 0);
    long double best = 0;
    bool any = false;
    do {
        long double s = 0;
        for (int i = 0; i < n; i++)
            s += c[(size_t)i * n + p[i]];
        if (!any || (maximize ? s > best : s < best))
            best = s;
        any = true;
    } while (std::next_permutation(p.begin(), p.end()));
    return best;
}

struct huge_case {
    const char *name;
    double scale; /* entries: scale times a uniform draw in [-1/2, 1), so that the total fits */
    int n;
};

/* Fault caught: costs refused as too large, or solved wrongly, when the
   solver's sums could leave double (the copy scaled by a power of two must
   give the optimum and duals that certify it on the caller's matrix). */
TEST(LapqapEdges, HugeDoublesAreSolvedAndCertified)
{
    const huge_case cases[] = {
        {"1e305_n2", 1e305, 2},       {"9.4e305_n1", 9.4e305, 1}, {"1e307_n3", 1e307, 3},
        {"1e308_n1", 1e308, 1},       {"top_n6", top / 8, 6},     {"1e304_n40", 1e304, 40},
        {"1e305_n300", 1e305, 300},
    };
    for (const huge_case &h : cases)
        for (bool maximize : {false, true}) {
            SCOPED_TRACE(std::string(h.name) + (maximize ? " maximize" : ""));
            rng r(h.n * 17 + maximize);
            std::vector<double> c((size_t)h.n * h.n);
            for (double &x : c)
                x = h.scale * (r.unit() * 1.5 - 0.5);
            lapqap::result<double> res = lapqap::solve(c.data(), h.n, h.n, h.n, maximize);
            ASSERT_EQ(res.state, lapqap::status::ok) << lapqap::status_text(res.state);
            std::vector<std::string> found = lapqap::check(c.data(), h.n, h.n, h.n, maximize, res, 1e-12);
            EXPECT_TRUE(found.empty()) << found[0];
            if (h.n <= 6) {
                long double best = enumerated(c, h.n, maximize);
                EXPECT_LE(std::fabs((long double)res.total - best), 1e-15L * std::fabs(best));
            }
        }
}

/* Fault caught: an optimum refused because the solver's duals, scaled
   back, leave double while duals that fit exist (a square matrix's duals
   move by a constant: u + t, v - t). */
TEST(LapqapEdges, SquareDualsAreMovedToFit)
{
    const std::vector<double> c = {9e307, 1.7e308, 1.7e308, 1e307};
    lapqap::result<double> r = lapqap::solve(c.data(), 2, 2, 2);
    ASSERT_EQ(r.state, lapqap::status::ok) << lapqap::status_text(r.state);
    EXPECT_EQ(r.col, (std::vector<std::ptrdiff_t>{0, 1}));
    EXPECT_EQ(r.total, 1e308);
    for (const std::vector<double> *d : {&r.u, &r.v})
        for (double x : *d)
            EXPECT_TRUE(std::isfinite(x));
    EXPECT_TRUE(lapqap::check(c.data(), 2, 2, 2, false, r, 1e-12).empty());
}

/* Fault caught: a wide or tall matrix of huge costs (the scaled copy keeps
   the caller's orientation; the unassigned lines keep the dual 0). */
TEST(LapqapEdges, HugeRectangularDoublesAreCertified)
{
    for (int tall = 0; tall < 2; tall++) {
        int nr = tall ? 30 : 12, nc = tall ? 12 : 30;
        rng r(5 + tall);
        std::vector<double> c((size_t)nr * nc);
        for (double &x : c)
            x = 4e306 * r.unit();
        for (bool maximize : {false, true}) {
            lapqap::result<double> res = lapqap::solve(c.data(), nr, nc, nc, maximize);
            ASSERT_EQ(res.state, lapqap::status::ok);
            std::vector<std::string> found = lapqap::check(c.data(), nr, nc, nc, maximize, res, 1e-12);
            EXPECT_TRUE(found.empty()) << found[0];
        }
    }
}

struct beyond_case {
    const char *name;
    std::vector<double> cells;
    int nr, nc;
    std::vector<std::ptrdiff_t> rows, cols; /* the optimal pairs */
};

/* Fault caught: an optimum lost because its total (or a dual) is beyond
   double: overflow, the pairs kept, no duals. */
TEST(LapqapEdges, TotalBeyondDoubleKeepsThePairs)
{
    const beyond_case cases[] = {
        {"square", {top, top, top, top * 0.75}, 2, 2, {0, 1}, {0, 1}},
        {"negative_wide", {top, -top, 0, -top, top, 0}, 2, 3, {0, 1}, {1, 0}},
        {"constant", {top, top, top, top}, 2, 2, {0, 1}, {0, 1}},
        {"tall", {top, top, top / 2, top, top, top * 0.9}, 3, 2, {1, 2}, {0, 1}},
    };
    for (const beyond_case &b : cases) {
        SCOPED_TRACE(b.name);
        lapqap::result<double> res = lapqap::solve(b.cells.data(), b.nr, b.nc, b.nc);
        EXPECT_EQ(res.state, lapqap::status::overflow);
        EXPECT_TRUE(res.u.empty() && res.v.empty());
        EXPECT_EQ(res.row, b.rows);
        EXPECT_EQ(res.col, b.cols);
    }
}

/* Fault caught: a summation whose partial sum overflows makes a finite
   total infinite (the total is summed again, scaled). */
TEST(LapqapEdges, PartialSumsBeyondDoubleGiveTheFiniteTotal)
{
    const double a = top * 0.75;
    const std::vector<double> c = {a, 0, 0, 0, a, 0, -top, -top, -top * 0.6};
    lapqap::result<double> res = lapqap::solve(c.data(), 3, 3, 3, true);
    /* Greatest: the diagonal, a + a - 0.6 top, after the partial sum 1.5 top. */
    ASSERT_EQ(res.state, lapqap::status::ok) << lapqap::status_text(res.state);
    EXPECT_EQ(res.col, (std::vector<std::ptrdiff_t>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(res.total, top * 0.9);
    EXPECT_TRUE(lapqap::check(c.data(), 3, 3, 3, true, res, 1e-12).empty());
}

template <class T> void identity_for_constant(T value)
{
    const int shapes[][2] = {{1, 1}, {3, 3}, {8, 8}, {3, 7}, {7, 3}, {300, 300}, {1100, 1100}, {40, 1100}};
    for (const auto &sh : shapes)
        for (bool maximize : {false, true}) {
            SCOPED_TRACE(std::to_string(sh[0]) + "x" + std::to_string(sh[1]) + (maximize ? " maximize" : ""));
            std::vector<T> c((size_t)sh[0] * sh[1], value);
            lapqap::result<T> r = lapqap::solve(c.data(), sh[0], sh[1], sh[1], maximize);
            ASSERT_EQ(r.state, lapqap::status::ok);
            size_t k = std::min(sh[0], sh[1]);
            ASSERT_EQ(r.row.size(), k);
            for (size_t p = 0; p < k; p++)
                ASSERT_TRUE(r.row[p] == (std::ptrdiff_t)p && r.col[p] == (std::ptrdiff_t)p) << p;
            EXPECT_TRUE(lapqap::check(c.data(), sh[0], sh[1], sh[1], maximize, r).empty());
        }
}

/* Fault caught: a matrix of equal entries answered by any assignment but
   the one callers rely on, (k, k). */
TEST(LapqapEdges, ConstantMatrixGivesTheIdentity)
{
    identity_for_constant<double>(2.5);
    identity_for_constant<double>(-0.0);
    identity_for_constant<float>(7);
    identity_for_constant<int32_t>(-3);
    identity_for_constant<int64_t>((int64_t)1 << 40);
}

} // namespace
