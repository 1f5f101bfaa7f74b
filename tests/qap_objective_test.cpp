/* The objective of an assignment against enumeration, and the merging of
   the two orientations of a pair. */
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks qap_objective on 0/1 matrices built from permutations: against permutation_cost for n
// from 1 to 6, on hand-set pair costs at the limits of int, and between an instance and a copy
// with some orientations swapped. Each matrix comes from matrix_of and must go back through
// free_assignment with the same n.
const qfamily families[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};

// Row i gets its single 1 in column p[i]. Only the ones are written, so the zeros must come from
// alloc_assignment. The caller frees the result.
int **matrix_of(const std::vector<int> &p)
{
    int n = (int)p.size();
    int **X = alloc_assignment(n);
    for (int i = 0; i < n; i++)
        X[i][p[i]] = 1;
    return X;
}

TEST(QapObjectiveTest, EqualsTheCostOfEveryPermutation)
{
    for (qfamily fam : families)
        for (int n = 1; n <= 6; n++) {
            // fam is below 7, so each (n, fam) pair has its own seed, e.g. n = 2 with Q_LARGE
            // gives 17.
            test_instance t = random_instance(n, fam, 7 * n + fam);
            std::vector<int> p(n);
            // next_permutation visits all n! orders only from the sorted one.
            for (int i = 0; i < n; i++)
                p[i] = i;
            do {
                int **X = matrix_of(p);
                double got = qap_objective(&t.inst, X);
                free_assignment(X, n);
                long double want = permutation_cost(t, p);
                /* Integer data add exactly; real linear costs round. */
                double tol = fam == Q_REAL_LINEAR ? 1e-9 * (1 + fabsl(want)) : 0;
                ASSERT_NEAR((double)want, got, tol) << "family " << fam << " n " << n;
            } while (std::next_permutation(p.begin(), p.end()));
        }
}

TEST(QapObjectiveTest, PairCostsBeyondIntAddIn64Bits)
{
    /* Both orientations near INT_MAX: their sum overflows int but not the
       64-bit pair cost. */
    test_instance t(2);
    // The identity assignment picks these two entries: 2 * 2147483647 = 4294967294.
    t.q(0, 0, 1, 1) = 2147483647;
    t.q(1, 1, 0, 0) = 2147483647;
    t.q(0, 1, 1, 0) = -2147483647 - 1;
    t.q(1, 0, 0, 1) = -2147483647 - 1;
    int **X = matrix_of({0, 1});
    EXPECT_EQ(4294967294.0, qap_objective(&t.inst, X));
    free_assignment(X, 2);
    X = matrix_of({1, 0});
    EXPECT_EQ(-4294967296.0, qap_objective(&t.inst, X));
    free_assignment(X, 2);
}

TEST(QapObjectiveTest, SwappingTheTwoOrientationsOfAPairChangesNoObjective)
{
    for (qfamily fam : {Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE})
        for (int n = 2; n <= 5; n++) {
            test_instance t = random_instance(n, fam, 300 + n);
            // The copy constructor rebinds inst, so swaps in s leave t untouched.
            test_instance s(t);
            qrng r(n);
            /* Swap q(i,j,k,l) with q(k,l,i,j) on about half of the couples. */
            for (int i = 0; i < n; i++)
                for (int k = i + 1; k < n; k++)
                    for (int j = 0; j < n; j++)
                        for (int l = 0; l < n; l++)
                            if (r.below(2))
                                std::swap(s.q(i, j, k, l), s.q(k, l, i, j));
            // Without a real difference the comparison below would prove nothing.
            ASSERT_NE(t.quad, s.quad);
            std::vector<int> p(n);
            for (int i = 0; i < n; i++)
                p[i] = i;
            do {
                int **X = matrix_of(p);
                double a = qap_objective(&t.inst, X), b = qap_objective(&s.inst, X);
                free_assignment(X, n);
                // Compares bit patterns, so even 0.0 against -0.0 would fail.
                ASSERT_EQ(0, memcmp(&a, &b, sizeof a)) << "family " << fam << " n " << n;
            } while (std::next_permutation(p.begin(), p.end()));
        }
}

} // namespace
