/* The optimality cut of an assignment: valid for every assignment, tight at
   its own, written only where i < k; and the fast value of the loop. */
#include "cuts.h"
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

/* An assignment matrix with its row pointers, from a permutation. */
struct assignment {
    std::vector<std::vector<int>> cells;
    std::vector<int *> rows;
    explicit assignment(const std::vector<int> &p) : cells(p.size(), std::vector<int>(p.size(), 0))
    {
        for (size_t i = 0; i < p.size(); i++) {
            cells[i][p[i]] = 1;
            rows.push_back(cells[i].data());
        }
    }
    int **X() { return rows.data(); }
};

/* Quadratic cost of the permutation p, exactly (no linear part). */
long long quadratic_cost(const test_instance &t, const std::vector<int> &p)
{
    long long c = 0;
    for (int i = 0; i < t.n; i++)
        for (int k = i + 1; k < t.n; k++)
            c += (long long)t.quad[((i * t.n + p[i]) * t.n + k) * t.n + p[k]] +
                 t.quad[((k * t.n + p[k]) * t.n + i) * t.n + p[i]];
    return c;
}

/* The cut's value at the permutation y. */
double cut_value(int n, const std::vector<double> &cut_v, const std::vector<double> &cut_u, const std::vector<int> &y)
{
    double c = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            c += cut_v[i * n * n + k * n + y[k]] - cut_u[i * n * n + k * n + y[i]];
    return c;
}

std::vector<std::vector<int>> all_permutations(int n)
{
    std::vector<std::vector<int>> all;
    std::vector<int> p(n);
    std::iota(p.begin(), p.end(), 0);
    do
        all.push_back(p);
    while (std::next_permutation(p.begin(), p.end()));
    return all;
}

struct family_case {
    qfamily fam;
    const char *name;
};
const family_case families[] = {
    {Q_SYMMETRIC, "symmetric"}, {Q_ASYMMETRIC, "asymmetric"}, {Q_NEGATIVE, "negative"}, {Q_LARGE, "large"}};

/* Fault caught: a cut that cuts off some assignment (a cut_u too small or
   a cut_v too large), or one not tight at its own assignment. */
TEST(CutValidity, NeverAboveTheQuadraticCostAndTightAtItsAssignment)
{
    for (const family_case &f : families)
        for (int n = 2; n <= 5; n++)
            for (uint64_t seed = 1; seed <= 3; seed++) {
                test_instance t = random_instance(n, f.fam, seed * 100 + n);
                std::vector<std::vector<int>> perms = all_permutations(n);
                /* a few generating assignments, the identity among them */
                for (size_t g = 0; g < perms.size(); g += 1 + perms.size() / 4) {
                    SCOPED_TRACE(std::string(f.name) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed) +
                                 " generator " + std::to_string(g));
                    assignment a(perms[g]);
                    std::vector<double> cv(n * n * n, 0), cu(n * n * n, 0);
                    double value = solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data());
                    EXPECT_EQ(value, (double)quadratic_cost(t, perms[g]));
                    EXPECT_EQ(cut_value(n, cv, cu, perms[g]), value);
                    for (const std::vector<int> &y : perms)
                        EXPECT_LE(cut_value(n, cv, cu, y), (double)quadratic_cost(t, y));
                    for (double u : cu)
                        EXPECT_GE(u, 0.0);
                }
            }
}

/* Fault caught: writing the k <= i entries, which callers do not
   initialise (qaponecut) or print as zeros (qapcuts). */
TEST(CutLayout, EntriesWithKNotAboveIKeepTheirValues)
{
    const int n = 4;
    test_instance t = random_instance(n, Q_ASYMMETRIC, 7);
    assignment a({2, 0, 3, 1});
    const double sentinel = -12345.5;
    std::vector<double> cv(n * n * n, sentinel), cu(n * n * n, sentinel);
    solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data());
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++)
            for (int l = 0; l < n; l++) {
                int at = i * n * n + k * n + l;
                if (k <= i) {
                    EXPECT_EQ(cv[at], sentinel) << i << k << l;
                    EXPECT_EQ(cu[at], sentinel) << i << k << l;
                } else {
                    EXPECT_NE(cv[at], sentinel);
                    EXPECT_NE(cu[at], sentinel);
                }
            }
}

/* Fault caught: merging the two orientations of a pair wrongly, or a
   location scan that stops short of the last column. */
TEST(CutLayout, SymmetricCostsGiveTwiceQAndTheLastColumnIsFound)
{
    const int n = 3;
    test_instance t = random_instance(n, Q_SYMMETRIC, 11);
    assignment a({2, 1, 0}); /* facility 0 in the last column */
    std::vector<double> cv(n * n * n, 0), cu(n * n * n, 0);
    solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data());
    std::vector<int> s = {2, 1, 0};
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++) {
                EXPECT_EQ(cv[i * n * n + k * n + l], 2.0 * t.q(i, s[i], k, l));
                EXPECT_EQ(cu[i * n * n + k * n + s[i]], 0.0);
            }
}

/* Fault caught: n = 1 touching the arrays or returning other than 0. */
TEST(CutLayout, OneFacilityHasNoPairs)
{
    test_instance t(1);
    assignment a({0});
    double cv = 7, cu = 9;
    EXPECT_EQ(solve_slave(1, t.quad.data(), a.X(), &cv, &cu), 0.0);
    EXPECT_EQ(cv, 7);
    EXPECT_EQ(cu, 9);
}

/* Fault caught: the objective split of the cut programs (LAP value plus
   the subproblem value) drifting from the model's objective. */
TEST(CutValue, PlusTheLinearPartIsTheObjective)
{
    for (int n = 1; n <= 6; n++) {
        test_instance t = random_instance(n, Q_NEGATIVE, 40 + n);
        std::vector<int> p(n);
        std::iota(p.rbegin(), p.rend(), 0);
        assignment a(p);
        std::vector<double> cv(n * n * n), cu(n * n * n);
        double linear = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                linear += t.lin[i][j] * a.X()[i][j];
        double value = solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data());
        EXPECT_EQ(linear + value, qap_objective(&t.inst, a.X())) << "n=" << n;
    }
}

/* Fault caught: the O(n^2) value of the loop differing from solve_slave's
   result in any bit, e.g. through a different order of the pair sums. */
TEST(CutValue, FastValueIsSolveSlavesResultBitForBit)
{
    for (const family_case &f : families)
        for (int n = 1; n <= 6; n++) {
            test_instance t = random_instance(n, f.fam, 500 + n);
            std::vector<std::vector<int>> perms = all_permutations(n);
            for (size_t g = 0; g < perms.size(); g += 1 + perms.size() / 20) {
                assignment a(perms[g]);
                std::vector<double> cv(n * n * n), cu(n * n * n);
                double full = solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data());
                double fast = slave_value(n, t.quad.data(), perms[g].data());
                EXPECT_EQ(memcmp(&full, &fast, sizeof full), 0) << f.name << " n=" << n << ": " << full << " " << fast;
            }
        }
}

/* Fault caught: the whole-number sum of the fast value overflowing or
   differing from the double chain where pair costs reach +-2^32 (entries
   at the ends of int's range) and the chain's sums are far from 0. */
TEST(CutValue, FastValueAtTheEndsOfIntSameAsSolveSlave)
{
    const int ends[] = {2147483647, -2147483647 - 1, 2147483646, -3, 0};
    for (int n : {4, 9, 13}) {
        test_instance t = random_instance(n, Q_ASYMMETRIC, 900 + n);
        qrng g(31 + n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int k = 0; k < n; k++)
                    for (int l = 0; l < n; l++)
                        t.q(i, j, k, l) = n == 13 ? ends[0] : ends[g.below(5)]; /* n = 13: the largest sum */
        t.bind();
        for (int rep = 0; rep < 20; rep++) {
            std::vector<int> p(n);
            std::iota(p.begin(), p.end(), 0);
            for (int i = n - 1; i > 0; i--)
                std::swap(p[i], p[g.below(i + 1)]);
            assignment a(p);
            std::vector<double> cv(n * n * n), cu(n * n * n);
            double full = solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data());
            double fast = slave_value(n, t.quad.data(), p.data());
            EXPECT_EQ(memcmp(&full, &fast, sizeof full), 0) << "n=" << n << ": " << full << " " << fast;
        }
    }
}

/* Fault caught: a row without a 1 read out of bounds or ignored instead
   of the message naming the row and status 1; rows are counted from 0, and
   the last row is checked too. */
TEST(CutRowWithoutOne, NamesTheRowAndExitsWithStatus1)
{
    const int n = 3;
    test_instance t = random_instance(n, Q_ASYMMETRIC, 3);
    for (int bad = 0; bad < n; bad++) {
        std::vector<int> p = {0, 1, 2};
        assignment a(p);
        memset(a.cells[bad].data(), 0, n * sizeof(int));
        std::vector<double> cv(n * n * n), cu(n * n * n);
        int status;
        std::string out = in_child([&] { solve_slave(n, t.quad.data(), a.X(), cv.data(), cu.data()); }, &status);
        EXPECT_EQ(out, "Nao achou 1 em " + std::to_string(bad) + ".\n");
        EXPECT_EQ(status, 1);
    }
}

} // namespace
