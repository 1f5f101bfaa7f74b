/* lagrangian_bound: the LAP of the adjusted linear costs plus the selected
   pair variables, checked against an independent evaluation and against
   the optimum (any multipliers give a lower bound). */
#include "relaxsupport.h"
#include "splx_lap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

/* The bound recomputed from its definition: the least adjusted linear cost
   over all permutations (no shift) plus every adjusted pair cost <= 1e-12,
   in long double. */
long double reference_bound(const test_instance &t, const std::vector<double> &m1, const std::vector<double> &m2,
                            const std::vector<double> &m3)
{
    int n = t.n, n2 = n * n;
    std::vector<long double> adj(n2);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            long double a = t.lin[i][j];
            for (int l = 0; l < n; l++)
                if (l != j)
                    a -= m3[i * n2 + j * n + l];
            for (int h = 0; h < i; h++)
                a -= m1[h * n2 + i * n + j];
            for (int k = i + 1; k < n; k++)
                a -= m2[i * n2 + k * n + j];
            adj[i * n + j] = a;
        }
    std::vector<int> p(n);
    for (int i = 0; i < n; i++)
        p[i] = i;
    long double best = INFINITY;
    do {
        long double s = 0;
        for (int i = 0; i < n; i++)
            s += adj[i * n + p[i]];
        best = std::min(best, s);
    } while (std::next_permutation(p.begin(), p.end()));
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++) {
                    if (l == j)
                        continue;
                    double c = (double)((long long)t.quad[((i * n + j) * n + k) * n + l] +
                                        t.quad[((k * n + l) * n + i) * n + j]) +
                               m1[i * n2 + k * n + l] + m2[i * n2 + k * n + j] + m3[i * n2 + j * n + l] +
                               m3[k * n2 + l * n + j];
                    if (c <= 1e-12)
                        best += c;
                }
    return best;
}

/* The arrays of one evaluation. */
struct evaluation {
    int n;
    std::vector<double> m1, m2, m3, y;
    int **X;
    double **adj;
    std::vector<double> adjcells;
    std::vector<double *> adjrows;
    explicit evaluation(int dim)
        : n(dim), m1(dim * dim * dim, 0.0), m2(dim * dim * dim, 0.0), m3(dim * dim * dim, 0.0),
          y(dim * dim * dim * dim, 7.0), adjcells(dim * dim), adjrows(dim)
    {
        X = alloc_assignment(n);
        for (int i = 0; i < n; i++)
            adjrows[i] = adjcells.data() + i * n;
        adj = adjrows.data();
    }
    ~evaluation() { free_assignment(X, n); }
    double bound(const test_instance &t)
    {
        return lagrangian_bound(&t.inst, m1.data(), m2.data(), m3.data(), adj, X, y.data());
    }
    double &Y(int i, int j, int k, int l) { return y[((i * n + j) * n + k) * n + l]; }
};

TEST(LagrangianBoundTest, ZeroMultipliersGiveTheLapValueOfTheLinearCosts)
{
    for (qfamily fam : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_LARGE, Q_REAL_LINEAR})
        for (int n = 1; n <= 6; n++) {
            test_instance t = random_instance(n, fam, 60 + n);
            evaluation e(n);
            int **X = alloc_assignment(n);
            double lap = splx_lap(n, t.inst.lincost, X);
            free_assignment(X, n);
            /* Only pair costs of exactly 0 are selected; they add nothing.
               Real costs of both signs are shifted before the solve, and
               the shift and its removal round. */
            if (fam == Q_REAL_LINEAR)
                EXPECT_NEAR(lap, e.bound(t), 1e-12 * n * 100) << "n " << n;
            else
                EXPECT_EQ(lap, e.bound(t)) << "family " << fam << " n " << n;
        }
}

TEST(LagrangianBoundTest, AgreesWithTheDefinitionForAnyMultipliers)
{
    /* Integral multipliers make every sum exact, so the shifted LAP (the
       adjusted costs often go negative) must give the unshifted value. */
    for (qfamily fam : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE})
        for (int n = 1; n <= 5; n++)
            for (int trial = 0; trial < 6; trial++) {
                test_instance t = random_instance(n, fam, 100 * n + trial);
                evaluation e(n);
                qrng r(5 * n + trial);
                for (auto *m : {&e.m1, &e.m2, &e.m3})
                    for (double &x : *m)
                        x = r.between(-40, 25);
                long double want = reference_bound(t, e.m1, e.m2, e.m3);
                EXPECT_EQ((double)want, e.bound(t)) << "family " << fam << " n " << n << " trial " << trial;
            }
}

TEST(LagrangianBoundTest, NegativeMinimumIsShiftedAndTheBoundRestored)
{
    /* n = 4 with one adjusted linear cost at -3 (mult3 lowers it): the LAP
       is solved on costs raised by 3 and its value lowered by 12. */
    test_instance t(4);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            t.lin[i][j] = 10 + i + 2 * j;
    evaluation e(4);
    e.m3[(2 * 4 + 1) * 4 + 3] = 17; /* adjcost[2][1] = 14 - 17 = -3 */
    double got = e.bound(t);
    EXPECT_EQ(-3.0 + 3.0, e.adj[2][1]) << "adjcost comes back raised by the shift";
    EXPECT_EQ(10.0 + 3.0, e.adj[0][0]);
    /* Pair (2,1,k,3) costs 17 > 1e-12 and is not selected; the rest are 0. */
    EXPECT_EQ((double)reference_bound(t, e.m1, e.m2, e.m3), got);
}

TEST(LagrangianBoundTest, LargeEntriesAreNotShifted)
{
    /* The running minimum starts at 1e8: entries all above it leave it
       there, positive, and nothing is subtracted. */
    test_instance t(3);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t.lin[i][j] = 2e8 + 1000 * i + j;
    evaluation e(3);
    EXPECT_EQ(2e8 + 0 + 2e8 + 1001 + 2e8 + 2002, e.bound(t));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(t.lin[i][j], e.adj[i][j]);
}

TEST(LagrangianBoundTest, SelectionThresholdIsOneTimesTenToTheMinusTwelve)
{
    /* n = 2: the pair variables are y(0,0,1,1) and y(0,1,1,0).  Linear
       costs of 10 keep the adjusted matrix positive (no shift). */
    struct {
        double raise;
        double selected;
    } cases[] = {{1e-12, 1.0}, {2e-12, 0.0}, {0.0, 1.0}, {-5.0, 1.0}, {1.5e-12, 0.0}};
    for (auto c : cases) {
        test_instance t(2);
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++)
                t.lin[i][j] = 10;
        t.q(0, 1, 1, 0) = 5; /* p(0,1,1,0) = 5: never selected */
        evaluation e(2);
        e.m1[(0 * 2 + 1) * 2 + 1] = c.raise; /* c(0,0,1,1) = 0 + raise */
        double got = e.bound(t);
        EXPECT_EQ(c.selected, e.Y(0, 0, 1, 1)) << "raise " << c.raise;
        EXPECT_EQ(0.0, e.Y(0, 1, 1, 0));
        double lap = splx_lap(2, e.adj, e.X);
        EXPECT_EQ(c.selected ? lap + c.raise : lap, got) << "raise " << c.raise;
    }
}

TEST(LagrangianBoundTest, OnlyPairVariablesOfTwoFacilitiesOnTwoLocationsAreWritten)
{
    for (int n : {1, 2, 4}) {
        test_instance t = random_instance(n, Q_NEGATIVE, n);
        evaluation e(n);
        e.bound(t);
        int written = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int k = 0; k < n; k++)
                    for (int l = 0; l < n; l++) {
                        double y = e.Y(i, j, k, l);
                        if (i < k && j != l) {
                            EXPECT_TRUE(y == 0.0 || y == 1.0);
                            written++;
                        } else {
                            EXPECT_EQ(7.0, y) << "y(" << i << j << k << l << ") was written";
                        }
                    }
        EXPECT_EQ(n * n * (n - 1) * (n - 1) / 2, written);
    }
}

TEST(LagrangianBoundTest, OneFacilityHasNoPairs)
{
    for (double cost : {5.0, -2.5, 0.0}) {
        test_instance t(1);
        t.lin[0][0] = cost;
        t.q(0, 0, 0, 0) = -99; /* one facility twice: never a pair */
        evaluation e(1);
        e.m3[0] = 123; /* (0,0,0): j = l, never read */
        EXPECT_EQ(cost, e.bound(t));
        EXPECT_EQ(1, e.X[0][0]);
    }
}

TEST(LagrangianBoundTest, NeverAboveTheOptimum)
{
    /* Every set of multipliers gives a lower bound: the optimal assignment
       with y = x x satisfies every priced constraint. */
    for (qfamily fam : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR})
        for (int n = 2; n <= 6; n++) {
            test_instance t = random_instance(n, fam, 900 + n);
            long double opt = brute_force_optimum(t);
            qrng r(n + 10 * fam);
            for (int trial = 0; trial < 20; trial++) {
                evaluation e(n);
                double scale = trial < 10 ? 5 : 500;
                for (auto *m : {&e.m1, &e.m2, &e.m3})
                    for (double &x : *m)
                        x = (r.unit() - 0.5) * scale;
                double lb = e.bound(t);
                EXPECT_LE(lb, (double)opt + 1e-7 * (1 + fabsl(opt))) << "family " << fam << " n " << n;
            }
        }
}

} // namespace
