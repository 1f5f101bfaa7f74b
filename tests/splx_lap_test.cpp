/* The assignment matrix adapter of the bound programs. */
#include "lapboth.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

/* x must be a permutation matrix whose costs add up to the returned total
   (in row order, as the solver adds them). */
void expect_assignment(matrix<double> &c, matrix<int> &x, double total)
{
    double sum = 0;
    for (int i = 0; i < c.dim; i++) {
        int ones = 0, col = -1;
        for (int j = 0; j < c.dim; j++) {
            ASSERT_TRUE(x.at(i, j) == 0 || x.at(i, j) == 1);
            if (x.at(i, j)) {
                ones++;
                col = j;
            }
        }
        ASSERT_EQ(ones, 1) << "row " << i;
        sum += c.at(i, col);
    }
    for (int j = 0; j < c.dim; j++) {
        int ones = 0;
        for (int i = 0; i < c.dim; i++)
            ones += x.at(i, j);
        ASSERT_EQ(ones, 1) << "column " << j;
    }
    EXPECT_EQ(sum, total);
}

TEST(SplxLap, PermutationMatrixOfTheOptimumAndCostsUntouched)
{
    for (int n = 1; n <= 8; n++) {
        rng r(17ULL * n);
        matrix<double> c(n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                c.at(i, j) = r.unit() * 1000 - 300;
        matrix<double> before = c;
        matrix<int> x(n, 7); /* stale entries that must all be overwritten */
        double total = splx_lap(n, c.ptr(), x.ptr());
        expect_assignment(c, x, total);
        EXPECT_NEAR(total, brute_force(c), 1e-9);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(0, memcmp(c.cells[i].data(), before.cells[i].data(), n * sizeof(double)));
    }
}

TEST(SplxLap, SecondCallLeavesOnlyTheNewAssignment)
{
    matrix<double> a = from_rows<double>({{0, 9, 9}, {9, 0, 9}, {9, 9, 0}});
    matrix<double> b = from_rows<double>({{9, 9, 0}, {9, 0, 9}, {0, 9, 9}});
    matrix<int> x(3);
    EXPECT_EQ(splx_lap(3, a.ptr(), x.ptr()), 0.0);
    EXPECT_EQ(splx_lap(3, b.ptr(), x.ptr()), 0.0);
    EXPECT_EQ(x.cells, (std::vector<std::vector<int>>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
}

/* The fast loops' form must leave the same shifted costs, assignment and
   value bits as the reference form, on both sides of the small solver's
   largest size, with negative entries (shifted), ties, and entries above
   the 1e8 start of the running minimum. */
TEST(SplxLap, FastShiftedFormIsTheReferenceBitForBit)
{
    for (int n = 1; n <= 70; n++)
        for (int family = 0; family < 4; family++) {
            rng r(1000ULL * n + family);
            matrix<double> c(n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    double e = family == 0   ? r.unit() * 1000 - 300
                               : family == 1 ? (double)(r.next() % 4)
                               : family == 2 ? 2e8 + r.unit()
                                             : (double)(r.next() % 7) - 3.25;
                    c.at(i, j) = e;
                }
            matrix<double> a = c, b = c;
            matrix<int> xa(n, 7), xb(n, 7);
            double va = splx_lap_shifted(n, a.ptr(), xa.ptr());
            double vb = splx_lap_shifted_fast(n, b.ptr(), xb.ptr());
            std::string where = "n " + std::to_string(n) + " family " + std::to_string(family);
            EXPECT_TRUE(same_bits(va, vb)) << where;
            EXPECT_EQ(xa.cells, xb.cells) << where;
            for (int i = 0; i < n; i++)
                EXPECT_EQ(0, memcmp(a.cells[i].data(), b.cells[i].data(), n * sizeof(double))) << where;
        }
}

TEST(SplxLap, SingleEntry)
{
    matrix<double> c = from_rows<double>({{-2.5}});
    matrix<int> x(1);
    EXPECT_EQ(splx_lap(1, c.ptr(), x.ptr()), -2.5);
    EXPECT_EQ(x.at(0, 0), 1);
}

} // namespace
