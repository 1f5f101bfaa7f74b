/* The vector scan of the shortest path search against the plain walk along
   collist it replaces (the same source built with LAP_PLAIN_SCAN): every
   output must be identical, bit for bit, including the choice among equal
   optima that ties and the order of the walk decide. */
#include "lapboth.h"

#include <gtest/gtest.h>

#include <cstring>

int lap_plain(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap_plain(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);

namespace {

template <typename T> void expect_same_as_plain(matrix<T> &m)
{
    solution<T> fast = solve(m);
    solution<T> plain = fast;
    plain.total = lap_plain(m.dim, m.ptr(), plain.rowsol.data(), plain.colsol.data(), plain.u.data(), plain.v.data());
    ASSERT_EQ(0, memcmp(&fast.total, &plain.total, sizeof(T)));
    ASSERT_EQ(fast.rowsol, plain.rowsol);
    ASSERT_EQ(fast.colsol, plain.colsol);
    ASSERT_EQ(0, memcmp(fast.u.data(), plain.u.data(), sizeof(T) * m.dim));
    ASSERT_EQ(0, memcmp(fast.v.data(), plain.v.data(), sizeof(T) * m.dim));
}

TEST(LapScan, SameResultsAsThePlainWalk)
{
    const int dims[] = {1, 2, 3, 4, 5, 7, 9, 16, 33, 64, 127, 250, 600};
    const int ranges[] = {2, 5, 1000, 300000};
    for (int n : dims)
        for (int range : ranges)
            for (int rep = 0; rep < (n < 100 ? 6 : 1); rep++) {
                SCOPED_TRACE("n=" + std::to_string(n) + " range=" + std::to_string(range));
                rng r(31ULL * n + 1000ULL * rep + range);
                matrix<int> mi(n);
                matrix<double> md(n), mr(n);
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++) {
                        mi.at(i, j) = r.below(range);
                        md.at(i, j) = mi.at(i, j);
                        mr.at(i, j) = r.unit() * range;
                    }
                expect_same_as_plain(mi);
                expect_same_as_plain(md);
                expect_same_as_plain(mr);
            }
}

} // namespace
