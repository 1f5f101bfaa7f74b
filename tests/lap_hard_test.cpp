/* Matrices that break a straightforward build of the solver: each fixture
   is named for the fault it caught there (a hang, or a non-optimal result),
   and each must give a certified optimum here.  Then a seeded differential
   run on large-cost double matrices, and NaN/infinity matrices, which must
   end with some permutation. */
#include "lapboth.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

template <typename T> void expect_optimal(matrix<T> &m, double tol)
{
    solution<T> s = solve(m);
    std::string why;
    EXPECT_TRUE(certified(m, s, tol, &why)) << why;
    if (m.dim <= 8) {
        T best = brute_force(m);
        EXPECT_LE(std::fabs((double)s.total - (double)best), tol * std::fabs((double)best)) << "brute force " << best;
    }
}

matrix<double> as_double(const std::vector<std::vector<int>> &rows)
{
    matrix<double> m((int)rows.size());
    for (int i = 0; i < m.dim; i++)
        for (int j = 0; j < m.dim; j++)
            m.at(i, j) = rows[i][j];
    return m;
}

/* Row 1 displaces row 0 from column 0, whose price is near 2e16: lowering it
   by the gap of 1 rounds back to the same double, so the two rows would
   trade the column for ever. */
TEST(LapHard, TradeThatRoundsBack)
{
    matrix<double> m = from_rows<double>({{2e16, 2, 1}, {2e16, 1e16, 1}, {2e16, 0, 0}});
    expect_optimal(m, 1e-15);
}

/* Costs 5e8*b + 1e-7*s: every take-up lowers a price by a sliver, and the
   rows of this matrix go on displacing each other far beyond millions of
   take-ups in one pass. */
TEST(LapHard, PriceWar)
{
    const int b[4][4] = {{1, 0, 2, 2}, {1, 0, 1, 2}, {1, 0, 1, 2}, {1, 2, 0, 0}};
    const int s[4][4] = {{2, 3, 5, 1}, {8, 5, 4, 8}, {2, 3, 1, 3}, {8, 0, 0, 0}};
    matrix<double> m(4);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m.at(i, j) = 5e8 * b[i][j] + 1e-7 * s[i][j];
    expect_optimal(m, 1e-15);
}

/* Row 1 meets column 0 at reduced cost 399999 (above the cap), skips column
   1 (149998, also above it) and finds column 2 below it; the second least
   reduced cost is column 1's, not column 0's.  Taking column 0's lowers
   column 2's price too far: 350002 instead of the optimum 300001. */
TEST(LapHard, SecondMinimumSkippedAboveCap)
{
    std::vector<std::vector<int>> rows = {{1, 2, 150000}, {400000, 150000, 200000}, {150000, 200000, 150000}};
    matrix<int> mi = from_rows(rows);
    expect_optimal(mi, 0.0);
    EXPECT_EQ(solve(mi).total, 300001);
    matrix<double> md = as_double(rows);
    expect_optimal(md, 0.0);
}

/* Every reduced cost of row 1 is above the cap.  Column 0 is free, but
   column 1 is cheaper for the row: giving it column 0 costs 300001, the
   optimum is 200002. */
TEST(LapHard, RowAboveCapTakesFreeButDearerColumn0)
{
    std::vector<std::vector<int>> rows = {{2, 1}, {300000, 200000}};
    matrix<int> mi = from_rows(rows);
    expect_optimal(mi, 0.0);
    EXPECT_EQ(solve(mi).total, 200002);
    matrix<double> md = as_double(rows);
    expect_optimal(md, 0.0);
}

/* Every reduced cost of row 2 is above the cap and column 0 is held: the
   row's steps would turn to a second column that was never found. */
TEST(LapHard, RowAboveCapWithColumn0Held)
{
    std::vector<std::vector<int>> rows = {{0, 9, 9}, {9, 0, 0}, {300000, 300000, 300000}};
    matrix<int> mi = from_rows(rows);
    expect_optimal(mi, 0.0);
    EXPECT_EQ(solve(mi).total, 300000);
    matrix<double> md = as_double(rows);
    expect_optimal(md, 0.0);
}

struct cost_family {
    const char *name;
    double (*draw)(rng &);
};

/* Cost families of the bound programs' solves: reals and integers into the
   millions, both signs, two magnitudes at once, and reals in [0, 1) (whose
   tiny price gaps round away). */
const cost_family cost_families[] = {
    {"reals_to_1e7", [](rng &r) { return r.unit() * 1e7; }},
    {"integers_to_1e7", [](rng &r) { return (double)r.below(10000000); }},
    {"signed_reals", [](rng &r) { return r.unit() * 1e7 - 5e6; }},
    {"two_magnitudes", [](rng &r) { return r.unit() * 1e4 + 1e6 * r.below(2); }},
    {"unit_reals", [](rng &r) { return r.unit(); }},
    {"coarse_large", [](rng &r) { return 1e5 * r.below(10) + r.below(3); }},
};

TEST(LapHard, LargeCostDifferential)
{
    for (const cost_family &fam : cost_families)
        for (int rep = 0; rep < 60; rep++) {
            rng r(4242ULL * rep + (uint64_t)(fam.name[0]) * 31 + (uint64_t)fam.name[1]);
            int n = rep < 40 ? 2 + rep % 7 : 9 + r.below(50);
            SCOPED_TRACE(std::string(fam.name) + " rep=" + std::to_string(rep) + " n=" + std::to_string(n));
            matrix<double> m(n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    m.at(i, j) = fam.draw(r);
            expect_optimal(m, 1e-12);
        }
}

TEST(LapHard, NanAndInfinityEndWithAPermutation)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int rep = 0; rep < 400; rep++) {
        rng r(777ULL + rep);
        int n = 1 + r.below(12);
        matrix<double> m(n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                int k = r.below(8);
                m.at(i, j) = k == 0 ? nan : k == 1 ? inf : k == 2 ? -inf : k == 3 ? 1e300 : r.unit() * 1e6;
            }
        solution<double> s = solve(m);
        std::vector<int> seen(n, 0);
        for (int i = 0; i < n; i++) {
            ASSERT_GE(s.rowsol[i], 0);
            ASSERT_LT(s.rowsol[i], n);
            ASSERT_EQ(seen[s.rowsol[i]]++, 0) << "column used twice, rep " << rep;
            ASSERT_EQ(s.colsol[s.rowsol[i]], i);
        }
    }
}

} // namespace
