/* The subgradient driver: the halving schedule, the one-iteration runs,
   the bookkeeping of the bounds and the zero-subgradient rule.  Each check
   runs both forms of the iteration. */
#include "relaxsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

typedef int (*iterate_fn)(const qap_instance *, relax_state *);
const struct {
    const char *name;
    iterate_fn iterate;
    int plain;
} forms[] = {{"plain", relax_iterate_plain, 1}, {"fused", relax_iterate, 0}};

TEST(RelaxDriverTest, HalvingScheduleWhenTheBoundNeverImproves)
{
    /* n = 1: nothing to move, the bounds never change, the run ends by
       halving alone: 27 halvings take lambda from 1 below 1e-8. */
    test_instance t(1);
    t.lin[0][0] = 5;
    for (auto f : forms) {
        relax_run run(&t.inst, f.plain);
        start_like_program(&t.inst, &run.st, 1.0);
        EXPECT_EQ(5.0, run.st.run.best_lb);
        EXPECT_EQ(5.0, run.st.run.best_ub);
        EXPECT_EQ(0.0, run.st.run.gap);
        std::vector<int> halvings;
        std::vector<double> lambdas;
        do {
            int ev = f.iterate(&t.inst, &run.st);
            ASSERT_EQ(0, ev & ~RELAX_HALVED) << f.name << " iteration " << run.st.run.iter;
            if (ev & RELAX_HALVED) {
                halvings.push_back(run.st.run.iter);
                lambdas.push_back(run.st.run.lambda);
            }
        } while (!relax_finished(&run.st));
        ASSERT_EQ(27u, halvings.size()) << f.name;
        EXPECT_EQ(2010, halvings[0]);
        EXPECT_EQ(4030, halvings[1]);
        EXPECT_EQ(6060, halvings[2]);
        EXPECT_EQ(8100, halvings[3]);
        /* Each gap between halvings is the threshold at its end. */
        for (size_t h = 1; h < halvings.size(); h++)
            EXPECT_EQ(halvings[h] / 200 + 2000, halvings[h] - halvings[h - 1]) << f.name << " halving " << h;
        for (size_t h = 0; h < lambdas.size(); h++)
            EXPECT_EQ(ldexp(1.0, -(int)(h + 1)), lambdas[h]);
        EXPECT_EQ(halvings.back(), run.st.run.iter) << "the run ends with the halving below 1e-8";
        EXPECT_EQ(5.0, run.st.run.best_lb);
    }
}

TEST(RelaxDriverTest, StallCountsFromTheLastImprovementOrHalving)
{
    for (auto f : forms)
        for (qfamily fam : {Q_SYMMETRIC, Q_NEGATIVE, Q_REAL_LINEAR}) {
            test_instance t = random_instance(4, fam, 21 + fam);
            relax_run run(&t.inst, f.plain);
            start_like_program(&t.inst, &run.st, 1.0);
            int last_reset = 0, halvings = 0;
            while (!relax_finished(&run.st) && halvings < 3 && run.st.run.iter < 40000) {
                int ev = f.iterate(&t.inst, &run.st);
                int it = run.st.run.iter;
                if (ev & RELAX_HALVED) {
                    ASSERT_EQ(it / 200 + 2000, it - last_reset) << f.name << " family " << fam << " at " << it;
                    halvings++;
                }
                if (ev & (RELAX_IMPROVED | RELAX_HALVED))
                    last_reset = it;
                ASSERT_EQ(it - last_reset, run.st.run.stall);
                ASSERT_FALSE((ev & RELAX_IMPROVED) && (ev & RELAX_HALVED));
            }
        }
}

TEST(RelaxDriverTest, StepAtOrBelowTheStopRunsOneIteration)
{
    for (auto f : forms)
        for (double lambda : {0.0, -1.0, -1e300, 9.99e-9, 1e-300}) {
            test_instance t = random_instance(4, Q_ASYMMETRIC, 3);
            relax_run run(&t.inst, f.plain);
            start_like_program(&t.inst, &run.st, lambda);
            int iterations = 0;
            do {
                f.iterate(&t.inst, &run.st);
                iterations++;
            } while (!relax_finished(&run.st) && iterations < 5);
            EXPECT_EQ(1, iterations) << f.name << " lambda " << lambda;
            EXPECT_EQ(1, run.st.run.iter);
        }
    /* 1e-8 itself is not below the stop. */
    test_instance t = random_instance(3, Q_SYMMETRIC, 3);
    relax_run run(&t.inst, 0);
    start_like_program(&t.inst, &run.st, 1e-8);
    relax_iterate(&t.inst, &run.st);
    EXPECT_FALSE(relax_finished(&run.st));
}

TEST(RelaxDriverTest, FirstIterationRepeatsTheStartUpBoundWithoutReporting)
{
    /* Integer costs, zero multipliers, no negative pair cost: the first
       bound equals the start-up bound exactly, and the test is strict. */
    for (auto f : forms)
        for (qfamily fam : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_LARGE})
            for (int n = 1; n <= 6; n++) {
                test_instance t = random_instance(n, fam, 11 * n);
                relax_run run(&t.inst, f.plain);
                start_like_program(&t.inst, &run.st, 0.5);
                double start_lb = run.st.run.best_lb;
                int ev = f.iterate(&t.inst, &run.st);
                EXPECT_EQ(start_lb, run.st.run.lb) << f.name << " family " << fam << " n " << n;
                EXPECT_EQ(0, ev & RELAX_IMPROVED);
                EXPECT_EQ(1, run.st.run.stall);
            }
}

TEST(RelaxDriverTest, GapAlwaysMatchesTheCurrentBounds)
{
    /* Upper-bound improvements without a lower-bound improvement update
       the gap silently; at every iteration it is the formula of the
       current bounds. */
    for (auto f : forms)
        for (qfamily fam : {Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE}) {
            test_instance t = random_instance(6, fam, 5 + fam);
            relax_run run(&t.inst, f.plain);
            start_like_program(&t.inst, &run.st, 0.7);
            double ub = run.st.run.best_ub;
            int silent = 0;
            for (int it = 0; it < 1500 && !relax_finished(&run.st); it++) {
                int ev = f.iterate(&t.inst, &run.st);
                double gap = qap_gap(run.st.run.best_lb, run.st.run.best_ub);
                ASSERT_EQ(0, memcmp(&gap, &run.st.run.gap, sizeof gap)) << f.name << " iteration " << run.st.run.iter;
                ASSERT_LE(run.st.run.best_ub, ub);
                if (run.st.run.best_ub < ub && !(ev & RELAX_IMPROVED))
                    silent++;
                ub = run.st.run.best_ub;
            }
            (void)silent;
        }
}

TEST(RelaxDriverTest, FamilyWithZeroSubgradientKeepsItsMultipliers)
{
    /* n = 2 where the assignment is the identity and only y(0,0,1,1) is
       selected: every constraint holds, all three subgradients are zero,
       and the step formula would divide 0 by 0.  The multipliers must stay
       exactly 0. */
    test_instance t(2);
    t.lin[0][1] = t.lin[1][0] = 5;
    t.q(0, 1, 1, 0) = 10;
    for (auto f : forms) {
        relax_run run(&t.inst, f.plain);
        start_like_program(&t.inst, &run.st, 1.0);
        for (int it = 0; it < 3; it++) {
            EXPECT_EQ(0, f.iterate(&t.inst, &run.st) & RELAX_DIVERGED);
            for (int e = 0; e < 8; e++) {
                EXPECT_EQ(0.0, run.st.mult1[e]) << f.name;
                EXPECT_EQ(0.0, run.st.mult2[e]) << f.name;
                EXPECT_EQ(0.0, run.st.mult3[e]) << f.name;
            }
        }
        EXPECT_EQ(0, run.st.run.nonfinite);
        EXPECT_EQ(0.0, run.st.run.lb);
    }
}

TEST(RelaxDriverTest, DivergenceIsFlaggedOnce)
{
    for (auto f : forms) {
        test_instance t = random_instance(4, Q_ASYMMETRIC, 77);
        relax_run run(&t.inst, f.plain);
        start_like_program(&t.inst, &run.st, 1e30);
        double start_lb = run.st.run.best_lb;
        int flagged = 0;
        for (int it = 0; it < 3000; it++) {
            if (f.iterate(&t.inst, &run.st) & RELAX_DIVERGED)
                flagged++;
        }
        EXPECT_EQ(1, flagged) << f.name;
        EXPECT_TRUE(std::isfinite(run.st.run.best_lb) && run.st.run.best_lb >= start_lb);
        EXPECT_TRUE(std::isfinite(run.st.run.best_ub));
    }
}

} // namespace
