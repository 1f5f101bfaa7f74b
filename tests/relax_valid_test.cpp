/* Validity, the property users rely on: every lower bound qaprelax prints
   is at most the optimum and every upper bound at least it. */
#include "relaxsupport.h"
#include "splx_lap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const qfamily families[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};

/* Slack for rounding and for the tiny positive costs that the selection
   tolerance of 1e-12 admits. */
double slack(long double opt) { return 1e-7 * (1 + fabsl(opt)); }

TEST(RelaxValidityTest, EveryIterationBracketsTheOptimumOnRandomInstances)
{
    /* Bounded runs (the full ones can take millions of iterations); every
       iteration's bound, not only the printed ones, is checked. */
    for (qfamily fam : families)
        for (int n = 2; n <= 7; n++)
            for (double lambda : {0.3, 1.0, 2.0}) {
                test_instance t = random_instance(n, fam, 1000 * fam + 10 * n + (int)(lambda * 3));
                long double opt = brute_force_optimum(t);
                relax_run run(&t.inst, 0);
                start_like_program(&t.inst, &run.st, lambda);
                const relax_run_state &rs = run.st.run;
                std::string where =
                    "family " + std::to_string(fam) + " n " + std::to_string(n) + " lambda " + std::to_string(lambda);
                ASSERT_LE(rs.best_lb, (double)opt + slack(opt)) << where << " start-up";
                ASSERT_GE(rs.best_ub, (double)opt - slack(opt)) << where << " start-up";
                int budget = n <= 5 ? 5000 : 1500;
                for (int it = 0; it < budget && !relax_finished(&run.st); it++) {
                    relax_iterate(&t.inst, &run.st);
                    if (!std::isnan(rs.lb)) {
                        ASSERT_LE(rs.lb, (double)opt + slack(opt)) << where << " iteration " << rs.iter;
                    }
                    ASSERT_LE(rs.best_lb, (double)opt + slack(opt)) << where << " iteration " << rs.iter;
                    ASSERT_GE(rs.best_ub, (double)opt - slack(opt)) << where << " iteration " << rs.iter;
                }
            }
}

TEST(RelaxValidityTest, NegativePairCostsStartBelowTheOptimum)
{
    /* The start-up bound adds the least negative pair cost of every pair;
       the LAP value of the linear costs alone would exceed the optimum. */
    int exceeded = 0;
    for (int n = 2; n <= 7; n++)
        for (int seed = 0; seed < 4; seed++) {
            test_instance t = random_instance(n, Q_NEGATIVE, 50 * n + seed);
            long double opt = brute_force_optimum(t);
            relax_run run(&t.inst, 0);
            start_like_program(&t.inst, &run.st, 1.0);
            ASSERT_LE(run.st.run.best_lb, (double)opt + slack(opt));
            int **X = alloc_assignment(n);
            if (splx_lap(n, t.inst.lincost, X) > (double)opt)
                exceeded++;
            free_assignment(X, n);
        }
    EXPECT_GT(exceeded, 0) << "no instance where the plain LAP value is invalid: the check proves nothing";
}

/* The shipped sample, read as the program reads it. */
TEST(RelaxValidityTest, Nug08RunStaysBelowTheLevelOneValue)
{
    qap_instance inst;
    char err[512];
    std::string path = std::string(LAPQAP_SOURCE_DIR) + "/data/nug08.dat";
    ASSERT_EQ(0, read_instance(path.c_str(), &inst, err, sizeof err)) << err;
    relax_run run(&inst, 0);
    start_like_program(&inst, &run.st, 0.5);
    do
        relax_iterate(&inst, &run.st);
    while (!relax_finished(&run.st));
    EXPECT_LE(run.st.run.best_lb, 214.0);
    EXPECT_LE(run.st.run.best_lb, 203.5 + 1e-6);
    /* and it gets there: the level-1 value is what the method converges to */
    EXPECT_GE(run.st.run.best_lb, 203.5 - 1e-3);
    EXPECT_EQ(214.0, run.st.run.best_ub);
    free_instance(&inst);
}

/* The printed lines themselves, parsed from a run of the program. */
TEST(RelaxValidityTest, PrintedBoundsBracketTheOptimum)
{
    for (qfamily fam : {Q_ASYMMETRIC, Q_NEGATIVE, Q_REAL_LINEAR}) {
        test_instance t = random_instance(4, fam, 4242 + fam);
        long double opt = brute_force_optimum(t);
        std::string path = t.write(::testing::TempDir() + "relax_valid_" + std::to_string(fam) + ".dat");
        std::string cmd = std::string(QAPRELAX_PATH) + " " + path + " 0.5";
        FILE *out = popen(cmd.c_str(), "r");
        ASSERT_NE(nullptr, out);
        char line[512];
        int reports = 0;
        /* Printed with 5 decimals: allow their rounding. */
        double tol = 5e-6 + slack(opt);
        while (fgets(line, sizeof line, out)) {
            double lb, ub, gap, initial;
            int iter;
            if (sscanf(line, "  Iteracao: %d --- Lowerbound: %lf --- Upperbound: %lf --- Gap: %lf", &iter, &lb, &ub,
                       &gap) == 4) {
                reports++;
                EXPECT_LE(lb, (double)opt + tol) << line;
                EXPECT_GE(ub, (double)opt - tol) << line;
            } else if (sscanf(line, " Limite Inferior Inicial: %lf", &initial) == 1) {
                EXPECT_LE(initial, (double)opt + tol) << line;
            } else if (sscanf(line, " Limite Superior Inicial: %lf", &initial) == 1) {
                EXPECT_GE(initial, (double)opt - tol) << line;
            }
        }
        EXPECT_EQ(0, pclose(out));
        EXPECT_GT(reports, 0) << "family " << fam;
        remove(path.c_str());
    }
}

} // namespace
