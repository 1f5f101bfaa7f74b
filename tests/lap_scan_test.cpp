/* The two scans of the shortest path search, the plain walk along collist
   and the vector scan (SSE2, and AVX2 where the processor has it) that the
   library chooses per scan in large matrices: the library, the same source
   forced to the plain walk and forced to the vector scan at every scan and
   size must give identical outputs, bit for bit, in both vector widths,
   including the choice among equal optima that ties and the order of the
   walk decide. */
#include "cpu.h"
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

/* Each vector width in turn: SSE2 alone, then AVX2 where present. */
struct both_widths {
    bool have_avx2 = cpu_allow_wide(1);
    ~both_widths() { cpu_allow_wide(1); }
    int count() const { return have_avx2 ? 2 : 1; }
    void use(int w) const { cpu_allow_wide(w); }
};

template <typename T> void expect_same_as_plain(matrix<T> &m)
{
    solution<T> plain = solve(m);
    plain.total = lap_plain(m.dim, m.ptr(), plain.rowsol.data(), plain.colsol.data(), plain.u.data(), plain.v.data());
    both_widths widths;
    for (int w = 0; w < widths.count(); w++) {
        SCOPED_TRACE(w ? "AVX2" : "SSE2");
        widths.use(w);
        solution<T> lib = solve(m), vec = lib;
        vec.total = lap_vector(m.dim, m.ptr(), vec.rowsol.data(), vec.colsol.data(), vec.u.data(), vec.v.data());
        expect_same(lib, plain, m.dim);
        expect_same(lib, vec, m.dim);
    }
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

/* The permuted product c[i][j] = (p(i)+1)(q(j)+1): its scans improve many
   columns of a collist the search has scrambled, where ordering the vector
   scan's candidates by insertion went quadratic.  Fault caught: any form
   that loses the walk's order there.  The optimum pairs the largest p with
   the smallest q: the sum of k(n+1-k) over k = 1..n = n(n+1)(n+2)/6. */
TEST(LapScan, PermutedProductSameAsThePlainWalkAndOptimal)
{
    for (int n : {5, 64, 130, 300}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        rng r(991ULL * n);
        std::vector<int> p(n), q(n);
        for (int k = 0; k < n; k++)
            p[k] = q[k] = k;
        for (int k = n - 1; k > 0; k--) {
            std::swap(p[k], p[r.below(k + 1)]);
            std::swap(q[k], q[r.below(k + 1)]);
        }
        matrix<int> mi(n);
        matrix<double> md(n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                mi.at(i, j) = (p[i] + 1) * (q[j] + 1);
                md.at(i, j) = mi.at(i, j);
            }
        expect_same_as_plain(mi);
        expect_same_as_plain(md);
        int optimum = n * (n + 1) * (n + 2) / 6;
        solution<int> si = solve(mi);
        EXPECT_EQ(si.total, optimum);
        std::string why;
        EXPECT_TRUE(certified(mi, si, 0.0, &why)) << why;
        EXPECT_EQ(solve(md).total, (double)optimum);
    }
}

} // namespace
