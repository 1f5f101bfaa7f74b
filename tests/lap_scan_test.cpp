/* The two scans of the shortest path search, the plain walk along collist
   and the vector scan that replaces it in large matrices: the library, the
   same source forced to the plain walk and forced to the vector scan at
   every size must give identical outputs, bit for bit, including the
   choice among equal optima that ties and the order of the walk decide. */
#include "lapboth.h"

#include <gtest/gtest.h>

#include <cstring>

int lap_plain(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap_plain(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);
int lap_vector(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap_vector(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);

namespace {

template <typename T> void expect_same(const solution<T> &a, const solution<T> &b, int dim)
{
    ASSERT_EQ(0, memcmp(&a.total, &b.total, sizeof(T)));
    ASSERT_EQ(a.rowsol, b.rowsol);
    ASSERT_EQ(a.colsol, b.colsol);
    ASSERT_EQ(0, memcmp(a.u.data(), b.u.data(), sizeof(T) * dim));
    ASSERT_EQ(0, memcmp(a.v.data(), b.v.data(), sizeof(T) * dim));
}

template <typename T> void expect_same_as_plain(matrix<T> &m)
{
    solution<T> lib = solve(m);
    solution<T> plain = lib, vec = lib;
    plain.total = lap_plain(m.dim, m.ptr(), plain.rowsol.data(), plain.colsol.data(), plain.u.data(), plain.v.data());
    vec.total = lap_vector(m.dim, m.ptr(), vec.rowsol.data(), vec.colsol.data(), vec.u.data(), vec.v.data());
    expect_same(lib, plain, m.dim);
    expect_same(lib, vec, m.dim);
}

TEST(LapScan, SameResultsAsThePlainWalk)
{
    const int dims[] = {1, 2, 3, 4, 5, 7, 9, 16, 33, 64, 127, 128, 250, 600};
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

/* Fault caught: a plain walk that picks its improvements by selection
   rather than by branches and so treats NaN, infinities or signed zeros
   unlike the comparisons it replaces (the vector scan makes the same
   comparisons in its own form), or misses ties at the least distance. */
TEST(LapScan, UnusualValuesSameAsThePlainWalk)
{
    const double inf = INFINITY;
    const double values[] = {0.0, -0.0, 1.0, 2.0, 3.5, -1.0, 1e5, 2e5, inf, -inf, NAN, 1e300, -1e300};
    const int count = sizeof values / sizeof values[0];
    int compared = 0;
    for (int n = 2; n <= 20; n++)
        for (int rep = 0; rep < 40; rep++) {
            SCOPED_TRACE("n=" + std::to_string(n) + " rep=" + std::to_string(rep));
            rng r(7919ULL * n + rep);
            /* a few unusual values among small ones, or many of them */
            int odd = rep % 4 == 0 ? 2 : rep % 4 == 1 ? 10 : rep % 4 == 2 ? 40 : 100;
            matrix<double> m(n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    m.at(i, j) = (int)r.below(100) < odd ? values[r.below(count)] : (double)r.below(4);
            expect_same_as_plain(m);
            compared++;
        }
    EXPECT_EQ(compared, 19 * 40);
}

} // namespace
