/* lap_small, the small-matrix form of the solver that the cut programs'
   fast steps call, against lap() itself: rowsol, colsol, u, v and the
   total must be the same bits for every matrix, in both cost builds and
   both vector widths, dim 1 to LAP_SMALL_MAX and the larger ones it hands
   to lap().  The matrices are made to hit the tie rules (few distinct
   costs, equal rows), the cap (costs around and above 100000, negative
   costs) and the unusual doubles (signed zeros, infinities, NaN). */
#include "cpu.h"
#include "lapboth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

int lap_small(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap_small(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);

namespace {

const int small_max = 64; /* LAP_SMALL_MAX of lap.h, which this test does not see */

template <typename T> solution<T> solve_small(matrix<T> &m) { return solve_by<T>(lap_small, m); }

/* Same bits; a NaN's too (the two forms do the same operations on the
   same operands, so even its payload must agree). */
template <typename T>::testing::AssertionResult same_solution(const solution<T> &a, const solution<T> &b, int dim)
{
    if (memcmp(&a.total, &b.total, sizeof(T)))
        return ::testing::AssertionFailure() << "total " << a.total << " vs " << b.total;
    if (a.rowsol != b.rowsol)
        return ::testing::AssertionFailure() << "rowsol";
    if (a.colsol != b.colsol)
        return ::testing::AssertionFailure() << "colsol";
    for (int k = 0; k < dim; k++) {
        if (memcmp(&a.u[k], &b.u[k], sizeof(T)))
            return ::testing::AssertionFailure() << "u[" << k << "] " << a.u[k] << " vs " << b.u[k];
        if (memcmp(&a.v[k], &b.v[k], sizeof(T)))
            return ::testing::AssertionFailure() << "v[" << k << "] " << a.v[k] << " vs " << b.v[k];
    }
    return ::testing::AssertionSuccess();
}

/* Each vector width in turn: SSE2 alone, then AVX2 where present. */
template <typename T> void expect_like_lap(matrix<T> &m)
{
    solution<T> want = solve(m);
    bool avx2 = cpu_allow_wide(1);
    for (int w = avx2 ? 1 : 0; w >= 0; w--) {
        cpu_allow_wide(w);
        solution<T> got = solve_small(m);
        EXPECT_TRUE(same_solution(got, want, m.dim)) << (w ? "AVX2" : "SSE2");
    }
    cpu_allow_wide(1);
}

/* The kinds of matrix, one entry at a time (r: the generator, i: the
   row, base: a row shared by the matrix for equal rows). */
enum family { TIES, WIDE, NEAR_CAP, ABOVE_CAP, NEGATIVE, EQUAL_ROWS, FRACTIONS, FAMILIES };
const char *const family_name[FAMILIES] = {"ties 0..3",   "0..1000",    "around the cap", "above the cap",
                                           "-1000..1000", "equal rows", "fractions"};

double entry(family f, rng &r, int i, const std::vector<int> &base, int j)
{
    switch (f) {
    case TIES: return r.below(4);
    case WIDE: return r.below(1001);
    case NEAR_CAP: return 100000 + r.between(-3, 3) * (r.below(3) ? 1 : 2);
    case ABOVE_CAP: return r.below(4) ? 150000 + r.below(200000) : r.below(100);
    case NEGATIVE: return r.between(-1000, 1000);
    case EQUAL_ROWS: return i % 5 == 3 ? r.below(10) : base[j];
    default: return r.below(50) + r.below(8) * 0.125;
    }
}

TEST(LapSmall, SameAsLapEveryDimAndFamily)
{
    int compared = 0;
    for (int n = 1; n <= small_max + 6; n++)
        for (int f = 0; f < FAMILIES; f++)
            for (int rep = 0; rep < (n <= small_max ? 12 : 2); rep++) {
                SCOPED_TRACE("n=" + std::to_string(n) + " " + family_name[f] + " rep=" + std::to_string(rep));
                rng r(100003ULL * n + 1009ULL * f + rep);
                std::vector<int> base(n);
                for (int j = 0; j < n; j++)
                    base[j] = r.below(6);
                matrix<double> md(n);
                matrix<int> mi(n);
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++) {
                        md.at(i, j) = entry((family)f, r, i, base, j);
                        mi.at(i, j) = (int)md.at(i, j); /* the fractions' whole parts */
                    }
                expect_like_lap(md);
                expect_like_lap(mi);
                compared++;
            }
    EXPECT_EQ(compared, (small_max * 12 + 6 * 2) * FAMILIES);
}

/* Fault caught: a minimum found over the row at once, or a zone built
   from bit sets, that treats NaN, infinities or signed zeros unlike the
   comparisons of lap()'s walks (a NaN never wins, -0 equals +0 but keeps
   its own bits where it is the first one met). */
TEST(LapSmall, UnusualValuesSameAsLap)
{
    const double inf = INFINITY;
    const double values[] = {0.0, -0.0, 1.0, 2.0, 3.5, -1.0, 1e5, 2e5, inf, -inf, NAN, 1e300, -1e300, -0.0};
    const int count = sizeof values / sizeof values[0];
    int compared = 0;
    for (int n = 1; n <= small_max; n++)
        for (int rep = 0; rep < 24; rep++) {
            SCOPED_TRACE("n=" + std::to_string(n) + " rep=" + std::to_string(rep));
            rng r(7927ULL * n + rep);
            int odd = rep % 4 == 0 ? 2 : rep % 4 == 1 ? 10 : rep % 4 == 2 ? 40 : 100;
            matrix<double> m(n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    m.at(i, j) = (int)r.below(100) < odd ? values[r.below(count)] : (double)r.below(4) - (rep & 1);
            expect_like_lap(m);
            compared++;
        }
    EXPECT_EQ(compared, small_max * 24);
}

/* Signed zeros alone: every entry +0 or -0, so each minimum and each tie
   is between zeros whose bits the forms must pick alike. */
TEST(LapSmall, SignedZerosSameAsLap)
{
    for (int n = 1; n <= small_max; n++)
        for (int rep = 0; rep < 8; rep++) {
            SCOPED_TRACE("n=" + std::to_string(n) + " rep=" + std::to_string(rep));
            rng r(65537ULL * n + rep);
            matrix<double> m(n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    m.at(i, j) = r.below(2) ? -0.0 : (r.below(3) ? 0.0 : 1.0);
            expect_like_lap(m);
        }
}

/* A sequence of related matrices as the subgradient loop makes them: one
   matrix moved a little at a time, so that later solves meet the prices
   and ties of earlier ones' neighbours. */
TEST(LapSmall, DriftingMatrixSameAsLap)
{
    for (int n : {12, 20, 30, 64}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        rng r(424242ULL + n);
        matrix<double> m(n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                m.at(i, j) = r.below(100);
        for (int step = 0; step < 300; step++) {
            for (int c = 0; c < n; c++)
                m.at(r.below(n), r.below(n)) += (r.unit() - 0.5) * 4;
            expect_like_lap(m);
        }
    }
}

} // namespace
