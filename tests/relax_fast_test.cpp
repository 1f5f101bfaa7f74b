/* The fused iteration against the plain one: same bits, every iteration.

   The fused form reorders only integer work and reads the pair costs from
   its own table; any slip in an index, in the order of a floating sum, in
   the selection rule (NaN included) or in the O(n^2) objective shows here
   as a differing bit (NaNs compare by being NaN: see relaxsupport.h). */
#include "relaxsupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

const qfamily families[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};

/* The pass's forms this processor can run: SSE2 always, 256-bit vectors
   where it has AVX2 (each must match the plain form on its own). */
std::vector<int> pass_widths()
{
    std::vector<int> w = {0};
    if (cpu_allow_wide(1))
        w.push_back(1);
    return w;
}

/* Kinds of multiplier sets for a single bound evaluation. */
enum multkind {
    M_REAL,     /* spread reals: few selections, shifts of any size */
    M_INTEGRAL, /* small integers: many adjusted costs exactly 0 */
    M_EDGE,     /* integers plus exactly 1e-12 or 2e-12: the threshold */
    M_NONFINITE /* a few infinities and NaNs among reals */
};

void fill_multipliers(relax_state *st, multkind kind, uint64_t seed)
{
    qrng r(seed);
    int n = st->n;
    double *m[] = {st->mult1, st->mult2, st->mult3};
    for (double *a : m)
        for (int t = 0; t < n * n * n; t++) {
            double x;
            switch (kind) {
            case M_REAL: x = r.unit() * 100 - 50; break;
            case M_INTEGRAL: x = r.between(-20, 10); break;
            case M_EDGE: x = r.between(-8, 4) + (r.below(3) == 0 ? 1e-12 : r.below(2) ? 2e-12 : 0.0); break;
            default:
                x = r.below(40) == 0 ? (r.below(3) == 0 ? NAN : r.below(2) ? INFINITY : -INFINITY) : r.unit() * 10 - 5;
                break;
            }
            a[t] = x;
        }
}

/* One bound evaluation in both forms from the same multipliers: the
   value, the assignment, the adjusted costs and the counts against the
   plain form's y, with the vector forms on (wide) or off. */
void expect_same_bound(qfamily fam, int n, multkind kind, int wide)
{
    uint64_t seed = 1000 * n + 10 * fam + kind;
    test_instance t = random_instance(n, fam, seed);
    relax_run plain(&t.inst, 1), fused(&t.inst, 0);
    wide_forms use(wide);
    fill_multipliers(&plain.st, kind, seed);
    fill_multipliers(&fused.st, kind, seed);
    relax_transpose(&fused.st);
    std::string where = "family " + std::to_string(fam) + " n " + std::to_string(n) + " kind " + std::to_string(kind) +
                        " wide " + std::to_string(wide);

    double want = lagrangian_bound(&t.inst, plain.st.mult1, plain.st.mult2, plain.st.mult3, plain.st.adjcost,
                                   plain.st.X, plain.st.plain.yvar);
    double got = fused_bound(&t.inst, &fused.st);
    ASSERT_TRUE(same_value(want, got)) << where << ": " << want << " vs " << got;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            ASSERT_EQ(plain.st.X[i][j], fused.st.X[i][j]) << where;
            ASSERT_TRUE(same_value(plain.st.adjcost[i][j], fused.st.adjcost[i][j])) << where;
        }

    /* The counts are the sums of the plain form's y. */
    const double *y = plain.st.plain.yvar;
    auto Y = [&](int i, int j, int k, int l) { return y[((i * n + j) * n + k) * n + l]; };
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int a = 0; a < n; a++) {
                double s1 = 0, s2 = 0;
                for (int b = 0; b < n; b++)
                    if (b != a) {
                        s1 += Y(i, b, k, a);
                        s2 += Y(i, a, k, b);
                    }
                ASSERT_EQ(s1, fused.st.fs.fam[0].count[(i * n + k) * n + a]) << where;
                ASSERT_EQ(s2, fused.st.fs.fam[1].count[(i * n + k) * n + a]) << where;
            }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++) {
                if (l == j)
                    continue;
                double later = 0, earlier = 0;
                for (int k = i + 1; k < n; k++)
                    later += Y(i, j, k, l);
                for (int k = 0; k < i; k++)
                    earlier += Y(k, l, i, j);
                ASSERT_EQ(later + earlier, fused.st.fs.fam[2].count[(i * n + j) * n + l]) << where;
            }
}

TEST(FusedBoundTest, SameValueAssignmentAndSelectionsAsThePlainBound)
{
    for (qfamily fam : families)
        for (int n = 1; n <= 7; n++)
            for (multkind kind : {M_REAL, M_INTEGRAL, M_EDGE, M_NONFINITE})
                for (int wide : pass_widths()) {
                    expect_same_bound(fam, n, kind, wide);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
}

TEST(FusedBoundTest, SameAtDimensionsWithManyGroupsOfEntries)
{
    /* The adjusted costs take four groups of four entries side by side,
       and a last group that overlaps the one before: n = 16 fills four
       groups exactly, 17 and 19 add an overlapping fifth, 23 has six (a
       round of four, then two). */
    for (qfamily fam : {Q_ASYMMETRIC, Q_NEGATIVE, Q_REAL_LINEAR})
        for (int n : {16, 17, 19, 23})
            for (multkind kind : {M_REAL, M_EDGE, M_NONFINITE})
                for (int wide : pass_widths()) {
                    expect_same_bound(fam, n, kind, wide);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
}

TEST(FusedObjectiveTest, EqualsQapObjectiveBitForBit)
{
    for (qfamily fam : families)
        for (int n = 1; n <= 9; n++) {
            test_instance t = random_instance(n, fam, 77 + n);
            relax_run run(&t.inst, 0);
            std::vector<int> p(n);
            qrng r(5 * n + fam);
            for (int trial = 0; trial < 40; trial++) {
                for (int i = 0; i < n; i++)
                    p[i] = i;
                for (int i = n - 1; i > 0; i--)
                    std::swap(p[i], p[r.below(i + 1)]);
                int **X = alloc_assignment(n);
                for (int i = 0; i < n; i++)
                    X[i][p[i]] = 1;
                double want = qap_objective(&t.inst, X);
                double got = fused_objective(&t.inst, &run.st, X);
                free_assignment(X, n);
                ASSERT_TRUE(same_value(want, got)) << "family " << fam << " n " << n << " trial " << trial;
            }
        }
}

/* The number of pair variables the plain form's last bound selected. */
int selections(const relax_state *plain)
{
    int n = plain->n, count = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = i + 1; k < n; k++)
                for (int l = 0; l < n; l++)
                    count += plain->plain.yvar[((i * n + j) * n + k) * n + l] != 0;
    return count;
}

/* Runs the two forms side by side from one start and compares the whole
   carried state after every iteration; *diverged tells whether the
   multipliers stopped being finite.  dense_from, when not -1, replaces the
   fused form's number of selections after which a pass stops listing
   entries; *dense counts the iterations that went past it. */
void expect_same_runs_of(const test_instance &t, double lambda, int iterations, const std::string &where,
                         bool *diverged, int dense_from, int *dense, int wide)
{
    relax_run plain(&t.inst, 1), fused(&t.inst, 0);
    wide_forms use(wide);
    start_like_program(&t.inst, &plain.st, lambda);
    start_like_program(&t.inst, &fused.st, lambda);
    if (dense_from != -1)
        fused.st.fs.dense_from = dense_from;
    int n = t.n, n3 = n * n * n;
    if (dense)
        *dense = 0;
    for (int it = 0; it < iterations && !relax_finished(&plain.st); it++) {
        int ep = relax_iterate_plain(&t.inst, &plain.st);
        int ef = relax_iterate(&t.inst, &fused.st);
        if (dense && selections(&plain.st) > fused.st.fs.dense_from)
            ++*dense;
        std::string at = where + " iteration " + std::to_string(it + 1);
        ASSERT_EQ(ep, ef) << at;
        ASSERT_TRUE(same_value(plain.st.run.lb, fused.st.run.lb)) << at;
        ASSERT_TRUE(same_value(plain.st.run.best_lb, fused.st.run.best_lb)) << at;
        ASSERT_TRUE(same_value(plain.st.run.best_ub, fused.st.run.best_ub)) << at;
        ASSERT_TRUE(same_value(plain.st.run.gap, fused.st.run.gap)) << at;
        ASSERT_TRUE(same_value(plain.st.run.lambda, fused.st.run.lambda)) << at;
        ASSERT_EQ(plain.st.run.iter, fused.st.run.iter) << at;
        ASSERT_EQ(plain.st.run.stall, fused.st.run.stall) << at;
        ASSERT_EQ(plain.st.run.nonfinite, fused.st.run.nonfinite) << at;
        ASSERT_TRUE(same_value(plain.st.mult1, fused.st.mult1, n3)) << at;
        ASSERT_TRUE(same_value(plain.st.mult2, fused.st.mult2, n3)) << at;
        ASSERT_TRUE(same_value(plain.st.mult3, fused.st.mult3, n3)) << at;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                ASSERT_EQ(plain.st.X[i][j], fused.st.X[i][j]) << at;
    }
    if (diverged)
        *diverged = fused.st.run.nonfinite != 0;
}

/* The same for each form of the pass; *diverged and *dense as the last
   form found them (every form takes the same path). */
void expect_same_runs(const test_instance &t, double lambda, int iterations, const std::string &where,
                      bool *diverged = nullptr, int dense_from = -1, int *dense = nullptr)
{
    for (int wide : pass_widths()) {
        expect_same_runs_of(t, lambda, iterations, where + " wide " + std::to_string(wide), diverged, dense_from, dense,
                            wide);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(FusedIterationTest, SameStateAsPlainIterationOverLongRuns)
{
    /* Up to 2100 iterations: past the first halving at 2010. */
    for (qfamily fam : families)
        for (int n : {1, 2, 3, 5, 7})
            for (double lambda : {0.3, 0.9, 1.9}) {
                test_instance t = random_instance(n, fam, 31 * n + fam);
                expect_same_runs(t, lambda, n <= 5 ? 2100 : 600,
                                 "family " + std::to_string(fam) + " n " + std::to_string(n) + " lambda " +
                                     std::to_string(lambda));
            }
}

TEST(FusedIterationTest, SameStateWhenTheMultipliersDiverge)
{
    /* A step factor far too large drives the multipliers to infinities and
       NaN; the two forms must still agree on every iteration, since the
       assignments, the upper bounds and the halvings go on being printed. */
    for (qfamily fam : families)
        for (int n : {3, 6}) {
            test_instance t = random_instance(n, fam, 900 + n + fam);
            bool diverged = false;
            expect_same_runs(t, 1e30, 300, "diverging family " + std::to_string(fam) + " n " + std::to_string(n),
                             &diverged);
            EXPECT_TRUE(diverged) << "the run did not diverge, so non-finite multipliers went untested";
        }
}

TEST(FusedIterationTest, SameStateWhetherThePassListsItsEntriesOrNot)
{
    /* A pass that selects more than dense_from pair variables stops
       listing the entries it counts, and the step then runs over whole
       arrays: from the first selected row on (0), after a few (2), or
       never (INT_MAX); n up to 10 takes every width of the packed pass. */
    for (qfamily fam : families)
        for (int n : {2, 3, 4, 6, 9, 10})
            for (int dense_from : {0, 2, INT_MAX}) {
                test_instance t = random_instance(n, fam, 61 * n + fam);
                std::string where = "family " + std::to_string(fam) + " n " + std::to_string(n) + " dense from " +
                                    std::to_string(dense_from);
                int dense = 0;
                expect_same_runs(t, 0.7, n <= 6 ? 700 : 250, where, nullptr, dense_from, &dense);
                if (dense_from < n * (n - 1) * n * (n - 1) / 2) {
                    EXPECT_GT(dense, 0) << where << ": no pass went past dense_from";
                }
                bool diverged = false;
                expect_same_runs(t, 1e30, 60, "diverging " + where, &diverged, dense_from);
                EXPECT_TRUE(diverged) << where;
            }
}

TEST(FusedIterationTest, SameStateAtDimensionsWithManyGroupsOfEntries)
{
    /* Whole iterations where the adjusted costs run four groups side by
       side and a packed step covers long ranges, listing and not. */
    for (qfamily fam : {Q_SYMMETRIC, Q_NEGATIVE})
        for (int n : {17, 20})
            for (int dense_from : {0, -1}) {
                test_instance t = random_instance(n, fam, 7 * n + fam);
                expect_same_runs(t, 0.7, 40,
                                 "family " + std::to_string(fam) + " n " + std::to_string(n) + " dense from " +
                                     std::to_string(dense_from),
                                 nullptr, dense_from);
            }
}

TEST(FusedIterationTest, LeavesTheEntriesOutsideTheFamiliesAlone)
{
    /* mult1 and mult2 at i >= k and mult3 at j = l price no constraint;
       the plain form never reads or writes them, and neither may the
       fused one, whatever they hold. */
    for (qfamily fam : families)
        for (int n : {3, 6})
            for (int dense_from : {0, INT_MAX})
                for (int wide : pass_widths()) {
                    test_instance t = random_instance(n, fam, 17 * n + fam);
                    relax_run plain(&t.inst, 1), fused(&t.inst, 0);
                    start_like_program(&t.inst, &plain.st, 0.9);
                    start_like_program(&t.inst, &fused.st, 0.9);
                    fused.st.fs.dense_from = dense_from;
                    wide_forms use(wide);
                    const double odd[] = {-0.0, 7.5, NAN, -INFINITY};
                    int n2 = n * n, n3 = n2 * n, e = 0;
                    for (int i = 0; i < n; i++)
                        for (int a = 0; a < n; a++) {
                            for (relax_run *r : {&plain, &fused}) {
                                if (a <= i)
                                    for (int b = 0; b < n; b++) {
                                        r->st.mult1[i * n2 + a * n + b] = odd[(e + b) % 4];
                                        r->st.mult2[i * n2 + a * n + b] = odd[(e + b + 1) % 4];
                                    }
                                r->st.mult3[i * n2 + a * n + a] = odd[e % 2];
                            }
                            e++;
                        }
                    relax_transpose(&fused.st);
                    std::string where = "family " + std::to_string(fam) + " n " + std::to_string(n) + " dense from " +
                                        std::to_string(dense_from) + " wide " + std::to_string(wide);
                    for (int it = 0; it < 300; it++) {
                        std::string at = where + " iteration " + std::to_string(it + 1);
                        ASSERT_EQ(relax_iterate_plain(&t.inst, &plain.st), relax_iterate(&t.inst, &fused.st)) << at;
                        ASSERT_TRUE(same_value(plain.st.run.lb, fused.st.run.lb)) << at;
                        ASSERT_TRUE(same_value(plain.st.mult1, fused.st.mult1, n3)) << at;
                        ASSERT_TRUE(same_value(plain.st.mult2, fused.st.mult2, n3)) << at;
                        ASSERT_TRUE(same_value(plain.st.mult3, fused.st.mult3, n3)) << at;
                    }
                }
}

} // namespace
