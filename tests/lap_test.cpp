/* The solver on hand-checked cases and on seeded random matrices, in both
   builds.  Optimality is proved by the dual certificate (exact in the int
   build) and, for small dims, by enumeration of all permutations. */
#include "lapboth.h"

#include <gtest/gtest.h>

namespace {

struct known_case {
    const char *name;
    std::vector<std::vector<int>> costs;
    int total;
    std::vector<int> rowsol, colsol, u, v;
};

/* Worked through by hand, phase by phase, and the all-equal matrices whose
   assignment shows the tie rules of every phase. */
const known_case known_cases[] = {
    {"worked_example_4x4",
     {{5, 9, 5, 7}, {3, 8, 2, 5}, {3, 9, 3, 4}, {4, 3, 9, 1}},
     14,
     {0, 2, 3, 1},
     {0, 3, 1, 2},
     {5, 2, 3, 0},
     {0, 3, 0, 1}},
    {"single_entry", {{7}}, 7, {0}, {0}, {100000}, {-99993}},
    {"all_equal_2", std::vector<std::vector<int>>(2, std::vector<int>(2, 5)), 10, {1, 0}, {1, 0}, {0, 0}, {5, 5}},
    {"all_equal_3",
     std::vector<std::vector<int>>(3, std::vector<int>(3, 5)),
     15,
     {2, 0, 1},
     {1, 2, 0},
     {0, 0, 0},
     {5, 5, 5}},
    {"all_equal_4",
     std::vector<std::vector<int>>(4, std::vector<int>(4, 5)),
     20,
     {3, 0, 1, 2},
     {1, 2, 3, 0},
     {0, 0, 0, 0},
     {5, 5, 5, 5}},
    {"all_equal_5",
     std::vector<std::vector<int>>(5, std::vector<int>(5, 5)),
     25,
     {4, 0, 3, 1, 2},
     {1, 3, 4, 2, 0},
     {0, 0, 0, 0, 0},
     {5, 5, 5, 5, 5}},
};

TEST(Lap, KnownCasesInBothBuilds)
{
    for (const known_case &k : known_cases) {
        SCOPED_TRACE(k.name);
        matrix<int> mi = from_rows(k.costs);
        solution<int> si = solve(mi);
        EXPECT_EQ(si.total, k.total);
        EXPECT_EQ(si.rowsol, k.rowsol);
        EXPECT_EQ(si.colsol, k.colsol);
        EXPECT_EQ(si.u, k.u);
        EXPECT_EQ(si.v, k.v);

        matrix<double> md(mi.dim);
        for (int i = 0; i < mi.dim; i++)
            for (int j = 0; j < mi.dim; j++)
                md.at(i, j) = mi.at(i, j);
        solution<double> sd = solve(md);
        EXPECT_EQ(sd.total, k.total);
        EXPECT_EQ(sd.rowsol, k.rowsol);
        EXPECT_EQ(sd.colsol, k.colsol);
        EXPECT_EQ(std::vector<double>(k.u.begin(), k.u.end()), sd.u);
        EXPECT_EQ(std::vector<double>(k.v.begin(), k.v.end()), sd.v);
    }
}

TEST(Lap, DimensionZeroTouchesNothing)
{
    /* Null arrays: any access would crash. */
    EXPECT_EQ(lap(0, (int **)nullptr, nullptr, nullptr, (int *)nullptr, (int *)nullptr), 0);
    EXPECT_EQ(lap(0, (double **)nullptr, nullptr, nullptr, (double *)nullptr, (double *)nullptr), 0.0);
}

/* Rows longer than dim, as asgbench passes them: only the leading block
   may be read. */
TEST(Lap, ReadsOnlyTheLeadingBlock)
{
    rng r(7);
    matrix<int> big(9);
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 9; j++)
            big.at(i, j) = r.below(100);
    matrix<int> small(6);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            small.at(i, j) = big.at(i, j);
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 9; j++)
            if (i >= 6 || j >= 6)
                big.at(i, j) = -1000000; /* would win every minimum if read */
    std::vector<int> rs(9), cs(9), u(9), v(9);
    int total = lap(6, big.ptr(), rs.data(), cs.data(), u.data(), v.data());
    solution<int> s = solve(small);
    EXPECT_EQ(total, s.total);
    EXPECT_EQ(std::vector<int>(rs.begin(), rs.begin() + 6), s.rowsol);
    EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 6), s.v);
}

struct random_family {
    const char *name;
    int range;  /* costs 0 .. range-1 */
    int offset; /* added to every cost */
};

/* Few distinct values (many ties), the benchmark's range, and costs at and
   above the solver's cap of 100000, where its running minima start. */
const random_family families[] = {
    {"ties_0_1", 2, 0},
    {"ties_0_9", 10, 0},
    {"bench_0_999", 1000, 0},
    {"negative", 1000, -500},
    {"around_cap", 200000, 0},
    {"above_cap", 1000, 100000},
    {"far_above_cap", 5000000, 1000000},
};

TEST(Lap, RandomMatricesAreCertifiedAndBothBuildsAgree)
{
    const int dims[] = {1, 2, 3, 5, 8, 13, 40, 100, 300};
    for (const random_family &fam : families)
        for (int n : dims)
            for (int rep = 0; rep < (n <= 13 ? 12 : 2); rep++) {
                SCOPED_TRACE(std::string(fam.name) + " n=" + std::to_string(n) + " rep=" + std::to_string(rep));
                rng r(1000003ULL * n + 7919ULL * rep + fam.range);
                matrix<int> mi(n);
                matrix<double> md(n);
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++) {
                        int c = r.below(fam.range) + fam.offset;
                        mi.at(i, j) = c;
                        md.at(i, j) = c;
                    }
                matrix<int> before = mi;
                solution<int> si = solve(mi);
                std::string why;
                EXPECT_TRUE(certified(mi, si, 0.0, &why)) << why;
                EXPECT_EQ(mi.cells, before.cells) << "the cost matrix was written";
                if (n <= 8) {
                    EXPECT_EQ(si.total, brute_force(mi));
                }

                /* Integral values well inside double's exact range: the
                   double build takes every step the int build takes. */
                solution<double> sd = solve(md);
                EXPECT_EQ(sd.total, si.total);
                EXPECT_EQ(sd.rowsol, si.rowsol);
                EXPECT_EQ(sd.colsol, si.colsol);
                EXPECT_EQ(sd.u, std::vector<double>(si.u.begin(), si.u.end()));
                EXPECT_EQ(sd.v, std::vector<double>(si.v.begin(), si.v.end()));
            }
}

TEST(Lap, OutputsDoNotDependOnWhatTheArraysHeld)
{
    rng r(99);
    matrix<int> m(30);
    for (int i = 0; i < 30; i++)
        for (int j = 0; j < 30; j++)
            m.at(i, j) = r.below(50);
    solution<int> a = solve(m);
    std::vector<int> rs(30, -5), cs(30, 40), u(30, 1 << 20), v(30, -(1 << 20));
    int total = lap(30, m.ptr(), rs.data(), cs.data(), u.data(), v.data());
    EXPECT_EQ(total, a.total);
    EXPECT_EQ(rs, a.rowsol);
    EXPECT_EQ(cs, a.colsol);
    EXPECT_EQ(u, a.u);
    EXPECT_EQ(v, a.v);
}

} // namespace
