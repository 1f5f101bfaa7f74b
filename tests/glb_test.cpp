/* The classic bound, certified LAP values and the exact numbers the bound
   programs print, against enumeration. */
#include "exact.h"
#include "glb.h"
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The value of each family also enters the seeds as 10 * fam + n, so a failure message's family
// and n are enough to rebuild the instance. Q_REAL_LINEAR is the one family whose objectives are
// expected to be non-integral, which is why the exact comparisons leave it out.
const qfamily families[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};

// Tries all n! permutations. The identity it starts from is the first in lexicographic order, so
// next_permutation reaches every other one before it returns false. An empty matrix costs 0, which
// classic_by_enumeration needs at n = 1, where no other facility is left.
long double lap_by_enumeration(const std::vector<std::vector<double>> &c)
{
    int n = (int)c.size();
    std::vector<int> p(n);
    for (int i = 0; i < n; i++)
        p[i] = i;
    long double best = INFINITY;
    do {
        long double v = 0;
        for (int i = 0; i < n; i++)
            v += c[i][p[i]];
        best = std::min(best, v);
    } while (std::next_permutation(p.begin(), p.end()));
    return n ? best : 0;
}

TEST(LapLowerBoundTest, NeverAboveTheOptimumAndExactOnIntegers)
{
    for (int n = 1; n <= 7; n++)
        for (int kind = 0; kind < 3; kind++) {
            qrng r(40 * n + kind);
            std::vector<std::vector<double>> c(n, std::vector<double>(n));
            std::vector<double *> rows(n);
            for (int i = 0; i < n; i++) {
                // Kind 0 gives small integers and kind 1 integers up to 1e9 in size, whose sums
                // over at most 7 rows a double holds exactly. Kind 2 gives reals of both signs,
                // roughly -1e5 to 2.3e5, whose sums do round.
                for (int j = 0; j < n; j++)
                    c[i][j] = kind == 0   ? r.between(-1000, 1000)
                              : kind == 1 ? (double)r.between(-1000000000, 1000000000)
                                          : (r.unit() - 0.3) * 1e6 / 3;
                rows[i] = c[i].data();
            }
            std::vector<int> sol(n);
            long double opt = lap_by_enumeration(c);
            double b = lap_lower_bound(n, rows.data(), sol.data());
            std::string where = "n " + std::to_string(n) + " kind " + std::to_string(kind);
            // No tolerance here: a bound even one rounding step above the optimum would be
            // invalid. The slack for reals is granted only on the low side, in the EXPECT_GE
            // below.
            EXPECT_LE((long double)b, opt) << where;
            if (kind < 2)
                EXPECT_EQ(opt, (long double)b) << where;
            else
                EXPECT_GE((long double)b, opt - 1e-9L) << where;
            std::vector<int> seen(n, 0);
            long double v = 0;
            for (int i = 0; i < n; i++) {
                // The post-increment marks the column while testing it, so a column used twice
                // fails. It must be an ASSERT, since the next line indexes c with sol[i].
                ASSERT_TRUE(sol[i] >= 0 && sol[i] < n && !seen[sol[i]]++) << where;
                v += c[i][sol[i]];
            }
            EXPECT_NEAR((double)opt, (double)v, 1e-6) << where;
        }
}

/* The classic bound by its definition, in long double: for each (i, j)
   the least sum of q(i,j,k,l) over assignments of the other facilities,
   plus lincost; then the least assignment of those. */
long double classic_by_enumeration(const test_instance &t)
{
    int n = t.n;
    std::vector<std::vector<double>> outer(n, std::vector<double>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // The matrix left after fixing facility i at location j: row i and column j are
            // dropped. For n = 3 and (i, j) = (0, 1), the rows are k = 1, 2 and the columns l = 0,
            // 2.
            std::vector<std::vector<double>> inner;
            for (int k = 0; k < n; k++)
                if (k != i) {
                    std::vector<double> row;
                    for (int l = 0; l < n; l++)
                        if (l != j)
                            row.push_back(t.quad[((i * n + j) * n + k) * n + l]);
                    inner.push_back(row);
                }
            // The cast to double loses nothing while the sums are integers of moderate size. With
            // real linear costs it could round, so the caller compares for equality only on the
            // other families.
            outer[i][j] = (double)(t.lin[i][j] + lap_by_enumeration(inner));
        }
    return lap_by_enumeration(outer);
}

TEST(ClassicBoundTest, ValidOnEveryFamilyAndTheDefinitionOnSymmetricPairs)
{
    for (qfamily fam : families)
        for (int n = 1; n <= 7; n++) {
            test_instance t = random_instance(n, fam, 600 + 10 * fam + n);
            long double opt = brute_force_optimum(t);
            std::vector<int> perm(n);
            int split;
            double b = glb_instance(&t.inst, perm.data(), &split);
            std::string where = "family " + std::to_string(fam) + " n " + std::to_string(n);
            EXPECT_LE((long double)b, opt) << where;
            // The enumeration follows the plain split, so it says nothing about the value when
            // glb_instance reports the half-pair split. In that case only the check against the
            // optimum applies.
            if (fam != Q_REAL_LINEAR && split == 0) {
                EXPECT_EQ(classic_by_enumeration(t), (long double)b) << where;
            }
            if (fam == Q_SYMMETRIC) {
                // Where both orders of a pair cost the same, halving their sum gives back the same
                // costs, so the other split cannot be stronger and must not be reported.
                EXPECT_EQ(0, split) << where;
            }
        }
}

TEST(ClassicBoundTest, TheHalfPairSplitIsTakenWhenItIsStronger)
{
    /* All pair costs on the pairs i < k: the first facility carries every
       pair in the plain split and the last none; halves spread them. */
    int taken = 0;
    for (int n = 3; n <= 6; n++) {
        test_instance t = random_instance(n, Q_ASYMMETRIC, 800 + n);
        // Moves the cost of each ordered pair (i, k) with k < i onto its mirror (k, i). An
        // assignment pays both orders of a pair, so every objective, and hence the optimum, stays
        // the same; only the distribution the plain split sees changes.
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int k = 0; k < i; k++)
                    for (int l = 0; l < n; l++) {
                        t.q(k, l, i, j) += t.q(i, j, k, l);
                        t.q(i, j, k, l) = 0;
                    }
        std::vector<int> perm(n);
        int split;
        double b = glb_instance(&t.inst, perm.data(), &split);
        EXPECT_LE((long double)b, brute_force_optimum(t));
        taken += split;
    }
    // The split need not win at every size. One success among n = 3 to 6 is enough to show that
    // the choice is really made.
    EXPECT_GT(taken, 0);
}

TEST(ExactTest, ObjectivesKindsAndEvenness)
{
    for (qfamily fam : families)
        for (int n = 1; n <= 6; n++) {
            test_instance t = random_instance(n, fam, 900 + 10 * fam + n);
            objective_kind k = classify_objective(&t.inst);
            EXPECT_EQ(fam != Q_REAL_LINEAR, k.integer != 0);
            std::vector<int> p(n);
            for (int i = 0; i < n; i++)
                p[i] = i;
            do {
                long double c = permutation_cost(t, p);
                // The upper value may exceed the true cost only by a relative 1e-12. The 1 + in
                // the tolerance keeps it from vanishing when the cost is near 0.
                double up = objective_upper(&t.inst, &k, p.data());
                EXPECT_GE((long double)up, c);
                EXPECT_LE((long double)up, c + 1e-12L * (1 + fabsl(c)));
                if (k.integer) {
                    EXPECT_EQ((long long)c, objective_exact(&t.inst, p.data()));
                }
            } while (std::next_permutation(p.begin(), p.end()));
        }

    /* Evenness: QAPLIB-style symmetric data with a zero diagonal, and its
       breakers (one odd linear cost, one odd pair, asymmetric flows). */
    int n = 5;
    qrng r(5);
    std::vector<std::vector<int>> A(n, std::vector<int>(n)), B(n, std::vector<int>(n));
    for (int i = 0; i < n; i++)
        for (int k = 0; k <= i; k++) {
            A[i][k] = A[k][i] = i == k ? 0 : r.between(0, 9);
            B[i][k] = B[k][i] = r.between(0, 9);
        }
    test_instance t(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // A has a zero diagonal, so these linear costs are all 0 even though B's diagonal is
            // not.
            t.lin[i][j] = A[i][i] * B[j][j];
            // With A and B symmetric, q(i,j,k,l) equals q(k,l,i,j), so each pair of facilities
            // pays the same product twice: a flow of 3 over a distance of 5 adds 15 + 15 = 30.
            // That makes every objective even although single entries may be odd.
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++)
                    t.q(i, j, k, l) = i == k ? 0 : A[i][k] * B[j][l];
        }
    EXPECT_TRUE(classify_objective(&t.inst).even);
    std::vector<int> p = {0, 1, 2, 3, 4};
    do
        EXPECT_EQ(0, (long long)permutation_cost(t, p) % 2);
    while (std::next_permutation(p.begin(), p.end()));
    test_instance odd_lin(t);
    odd_lin.lin[2][3] = 1;
    EXPECT_FALSE(classify_objective(&odd_lin.inst).even);
    EXPECT_TRUE(classify_objective(&odd_lin.inst).integer);
    test_instance odd_pair(t);
    // Only one order of the pair is raised, so its two entries now sum to an odd number. Raising
    // the mirror entry as well would keep the sum even and break nothing.
    odd_pair.q(1, 0, 3, 2) += 1;
    EXPECT_FALSE(classify_objective(&odd_pair.inst).even);
    test_instance big(t);
    /* Integral up to 2^53, all the reader accepts: every objective is
       summed exactly in 64 bits. */
    big.lin[0][0] = 9007199254740992.0;
    EXPECT_TRUE(classify_objective(&big.inst).integer);
    EXPECT_TRUE(objectives_integer(&big.inst));
    test_instance beyond(t);
    // 2^54 is still a whole number; it is refused for its size, not for a fraction.
    beyond.lin[0][0] = 0x1p54;
    EXPECT_FALSE(classify_objective(&beyond.inst).integer);
    EXPECT_FALSE(objectives_integer(&beyond.inst));
}

/* The objective in 128-bit integers, independently of the 64-bit sums. */
__int128 objective_128(const test_instance &t, const std::vector<int> &p)
{
    // Visits each pair i < k once and adds both of its orders, so no pair is missed or counted
    // twice. Linear costs near 2^53 sum to about 2^55 for n = 5, far inside 128 bits.
    __int128 c = 0;
    for (int i = 0; i < t.n; i++)
        c += (__int128)(long long)t.lin[i][p[i]];
    for (int i = 0; i < t.n; i++)
        for (int k = i + 1; k < t.n; k++)
            c += (__int128)t.quad[((i * t.n + p[i]) * t.n + k) * t.n + p[k]] +
                 t.quad[((k * t.n + p[k]) * t.n + i) * t.n + p[i]];
    return c;
}

/* Fault caught: integer linear costs beyond 2^50 were taken for real data,
   so objectives near 2^53 were summed in long double with an error margin
   and printed one or more units off (-9007199254740989 for
   -9007199254740990). */
TEST(ExactTest, ObjectivesOfLinearCostsNear2To53AreExact)
{
    const int n = 5;
    qrng r(53);
    test_instance t(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Subtracting at most 1000 from 2^53 keeps every cost a whole number that a double
            // holds exactly and within the accepted range, so the instance must still classify as
            // integer.
            t.lin[i][j] = (r.between(0, 1) ? 1 : -1) * (9007199254740992.0 - r.between(0, 1000));
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++)
                    t.q(i, j, k, l) = r.between(-1000000000, 1000000000);
        }
    objective_kind k = classify_objective(&t.inst);
    ASSERT_TRUE(k.integer);
    std::vector<int> p = {0, 1, 2, 3, 4};
    do {
        __int128 want = objective_128(t, p);
        EXPECT_TRUE(objective_exact(&t.inst, p.data()) == want);
        /* The least double at or above the objective. */
        double up = objective_upper(&t.inst, &k, p.data());
        // Above 2^53 not every integer is a double: for an objective of 2^53 + 1 the answer is
        // 2^53 + 2, and the double below it, 2^53, falls short. The casts truncate nothing: five
        // costs near 2^53 in size cannot cancel, whatever their signs, and the pair costs add at
        // most 2e10, so every objective stays above 2^52 in size, where all doubles are whole.
        EXPECT_TRUE((__int128)up >= want && (__int128)std::nextafter(up, -INFINITY) < want);
    } while (std::next_permutation(p.begin(), p.end()));
    /* The descent's exact deltas: no exchange improves where it ends. */
    std::vector<int> d = {4, 3, 2, 1, 0};
    pairwise_descent(&t.inst, &k, d.data());
    __int128 at = objective_128(t, d);
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++) {
            std::vector<int> e = d;
            std::swap(e[a], e[b]);
            // Compared without slack, because both sides are integers. A descent that misjudged a
            // gain of a single unit would be caught.
            EXPECT_TRUE(objective_128(t, e) >= at) << a << " " << b;
        }
}

TEST(ExactTest, RoundingOfLowerBounds)
{
    objective_kind real{0, 0}, integer{1, 0}, even{1, 1};
    // An objective known to be integral, or even, cannot lie between a bound and the next such
    // number, so the bound may move up to it: 566.2 becomes 567, or 568 when even. Up means
    // towards plus infinity, so -3.5 becomes -3 or -2. Real data, minus infinity and values
    // already even stay put. The -0.0 case accepts either zero, since the two compare equal.
    struct {
        double l;
        const objective_kind *k;
        double want;
    } cases[] = {
        {566.2, &real, 566.2},   {566.2, &integer, 567}, {566.2, &even, 568}, {567.0, &even, 568},
        {568.0, &even, 568},     {-3.5, &integer, -3},   {-3.5, &even, -2},   {-INFINITY, &even, -INFINITY},
        {0x1p60, &even, 0x1p60}, {-0.0, &even, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.want, round_lower_bound(c.l, c.k)) << c.l;
}

TEST(ExactTest, DirectedPrintingNeverCrossesTheValue)
{
    // Down and up refer to the value, not its magnitude: -2.5 goes down to -3 and up to -2. Other
    // rows cover a carry into a new digit (9.9999999 up to 10.000000), a result of zero printed
    // without a minus sign, and values exact at the given decimals, where both directions agree.
    struct {
        double x;
        int decimals;
        const char *down, *up;
    } cases[] = {
        {0.1, 1, "0.1", "0.2"}, /* 0.1 is 0.1000000000000000055... */
        {-0.1, 1, "-0.2", "-0.1"},
        {2.5, 0, "2", "3"},
        {-2.5, 0, "-3", "-2"},
        {9.9999999, 6, "9.999999", "10.000000"},
        {-1e-9, 6, "-0.000001", "0.000000"},
        {1e-9, 6, "0.000000", "0.000001"},
        {-0.0, 6, "0.000000", "0.000000"},
        {568, 0, "568", "568"},
        {1e20, 0, "100000000000000000000", "100000000000000000000"},
        {0.25, 2, "0.25", "0.25"},
        {INFINITY, 0, "inf", "inf"},
        {-INFINITY, 3, "-inf", "-inf"},
    };
    char buf[1600];
    for (auto &c : cases) {
        format_down(c.x, c.decimals, buf, sizeof buf);
        EXPECT_STREQ(c.down, buf) << c.x;
        format_up(c.x, c.decimals, buf, sizeof buf);
        EXPECT_STREQ(c.up, buf) << c.x;
    }
    /* Random values: the printed decimal read back (long double) brackets
       the value. */
    qrng r(11);
    for (int t = 0; t < 2000; t++) {
        // Sizes run from below 1e-8 to about 5e11 with 0 to 8 decimals, so many values are smaller
        // than the last printed digit and must come out as zero on one side and one unit on the
        // other.
        double x = (r.unit() - 0.5) * std::pow(10.0, r.between(-8, 12));
        int d = r.between(0, 8);
        format_down(x, d, buf, sizeof buf);
        // Reading back cannot spoil the check: x is itself a long double, so a decimal at or below
        // x does not round to anything above it. The same holds in the other direction for
        // format_up.
        EXPECT_LE(strtold(buf, nullptr), (long double)x) << x << " " << d;
        format_up(x, d, buf, sizeof buf);
        EXPECT_GE(strtold(buf, nullptr), (long double)x) << x << " " << d;
    }
}

TEST(ExactTest, DescentEndsWhereNoExchangeImproves)
{
    for (qfamily fam : families)
        for (int n = 2; n <= 8; n++) {
            test_instance t = random_instance(n, fam, 1300 + 10 * fam + n);
            objective_kind k = classify_objective(&t.inst);
            std::vector<int> p(n);
            for (int i = 0; i < n; i++)
                p[i] = i;
            long double before = permutation_cost(t, p);
            pairwise_descent(&t.inst, &k, p.data());
            long double after = permutation_cost(t, p);
            // The start is compared too, since a descent that ended in a worse local optimum would
            // still pass the exchange check below.
            EXPECT_LE(after, before);
            for (int a = 0; a < n; a++)
                for (int b = a + 1; b < n; b++) {
                    std::vector<int> s(p);
                    std::swap(s[a], s[b]);
                    // The slack allows for rounding on real costs, where the descent and this
                    // recomputed sum may differ in the last digits over an exchange that changes
                    // almost nothing.
                    EXPECT_GE(permutation_cost(t, s), after - 1e-9L * (1 + fabsl(after)));
                }
        }
}

} // namespace
