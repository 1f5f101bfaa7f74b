/* The cut-multiplier loop: its schedules, penalty, shift and the mended
   bounds; and the fast loop against the straightforward one, bit for bit. */
#include "cpu.h"
#include "cuts.h"
#include "qapsupport.h"
#include "splx_lap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* Assignment matrices. */
typedef matrix<int> imatrix;

/* One call of the loop with everything it touches, so that two calls can
   be compared as a whole. */
struct master_run {
    int n, T;
    std::vector<double> pool_u, pool_v, cutmult;
    double best_lb, best_ub;
    imatrix x, best_x;
    std::vector<double> cut_v, cut_u;
    std::string out;

    master_run(int dim, int cuts, double lb, double ub)
        : n(dim), T(cuts), pool_u(cuts * dim * dim * dim, 0), pool_v(cuts * dim * dim * dim, 0),
          cutmult(cuts * dim * dim, 0), best_lb(lb), best_ub(ub), x(dim), best_x(dim), cut_v(dim * dim * dim, 0),
          cut_u(dim * dim * dim, 0)
    {}
    void run(const test_instance &t, const master_settings *set, bool plain = false)
    {
        out = capture_stdout([&] {
            (plain ? solve_master_plain : solve_master)(&t.inst, T, pool_u.data(), pool_v.data(), cutmult.data(),
                                                        &best_lb, &best_ub, x.ptr(), best_x.ptr(), cut_v.data(),
                                                        cut_u.data(), set, nullptr);
        });
    }
};

std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        lines.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

/* --- the penalty --- */

struct penalty_case {
    const char *name;
    int n, T;
    std::vector<double> mult; /* T blocks of n^2 */
    int penalised;
    double penalty;
    std::vector<double> offset; /* n^2 */
};

/* Fault caught: the boundary test written the other way (a sum of exactly
   1 is allowed), a penalty that depends on the excess, or offsets of the
   wrong sign or place. */
TEST(CutPenalty, BoundaryAndOffsets)
{
    const double just_above = 1 + 1e-12; /* 1 - s is just below -1e-12 */
    const double within = 1 + 0.9e-12;
    const penalty_case cases[] = {
        {"sum exactly 1", 2, 1, {0, 1.0, 0, 0}, 0, 0, {0, 0, 0, 0}},
        {"two cuts summing to 1", 2, 2, {0, 0.5, 0, 0, 0, 0.5, 0, 0}, 0, 0, {0, 0, 0, 0}},
        {"1e-12 above 1", 2, 1, {0, just_above, 0, 0}, 1, -1e6, {0, 1e6 / (1 - just_above), 0, 0}},
        {"within 1e-12 of 1", 2, 1, {0, within, 0, 0}, 0, 0, {0, 0, 0, 0}},
        {"two pairs far above", 3, 1, {0, 2, 0, 0, 0, 5, 0, 0, 0}, 2, -2e6, {0, -1e6, 0, 0, 0, -250000, 0, 0, 0}},
        {"sum over the cuts",
         3,
         2,
         {0, 0.7, 0.2, 0, 0, 0, 0, 0, 0, 0, 0.7, 0.2, 0, 0, 0, 0, 0, 0},
         1,
         -1e6,
         {0, 1e6 / (1 - (0 + 0.7 + 0.7)), 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const penalty_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> offset(c.n * c.n, 99);
        int penalised = -1;
        double penalty = cut_penalty(c.n, c.T, c.mult.data(), offset.data(), &penalised);
        EXPECT_EQ(penalised, c.penalised);
        EXPECT_EQ(penalty, c.penalty);
        EXPECT_EQ(offset, c.offset);
    }
}

/* --- schedules --- */

/* n = 2, no costs, one cut whose value is 1 at every assignment: the
   subgradient is 1, the step 0 (best_ub equals every bound), so nothing
   ever improves and only the decays end the loop. */
master_run stalled_run(const master_settings *set)
{
    master_run r(2, 1, 0.0, set->upper_bound ? 1e9 : 0.0);
    for (int l = 0; l < 2; l++)
        r.pool_v[0 * 8 + 0 * 4 + 1 * 2 + l] = 1; /* cut 0, pair (0, 1), location l of facility 1 */
    r.best_x.cells[0][1] = r.best_x.cells[1][0] = 1;
    return r;
}

/* Fault caught: decays at the wrong iterations, a stop test on the wrong
   side of 1e-5 (the fourth decay leaves lambda just above it), or the
   lambda of a line taken after its iteration's decay. */
TEST(CutSchedule, QapcutsDecaysEvery300AndStopsAt1500)
{
    test_instance t(2);
    master_run r = stalled_run(&qapcuts_master);
    imatrix before = r.best_x;
    r.run(t, &qapcuts_master);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3000u);
    const char *lambdas[] = {"0.1000000000", "0.0100000000", "0.0010000000", "0.0001000000", "0.0000100000"};
    for (int it = 1; it <= 1500; it++) {
        EXPECT_EQ(lines[2 * (it - 1)], "");
        char want[200];
        snprintf(want, sizeof want, "  Iteracao: %d --- Lowerbound: %10.5f --- Lambda:    %s ", it, 0.0,
                 lambdas[(it - 1) / 300]);
        ASSERT_EQ(lines[2 * it - 1], want);
    }
    EXPECT_EQ(r.best_lb, 0.0);
    EXPECT_EQ(r.best_ub, 0.0); /* every assignment costs 0 */
    EXPECT_EQ(r.best_x.cells, before.cells);
}

/* Fault caught: a decay notice in the wrong form or place, a stop before
   or after the fourteenth decay (the thirteenth leaves lambda just above
   1e-15), or lines printed in iterations that did not improve. */
TEST(CutSchedule, QaponecutDecaysEvery1000AndStopsAtTheFourteenth)
{
    test_instance t(2);
    master_run r = stalled_run(&qaponecut_master);
    r.run(t, &qaponecut_master);
    const char *lambdas[] = {"0.001", "0.0001", "1e-05", "1e-06", "1e-07", "1e-08", "1e-09",
                             "1e-10", "1e-11",  "1e-12", "1e-13", "1e-14", "1e-15", "1e-16"};
    std::string want;
    for (int d = 1; d <= 14; d++)
        want += "diminuindo passo : " + std::to_string(1000 * d) + " " + lambdas[d - 1] + "\n" +
                "  Iteracao: " + std::to_string(1000 * d) + " --- Lowerbound:    0.00000 --- NormaSG:    1.00000 \n";
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.cutmult, std::vector<double>(4, 0.0));
}

/* --- the shift of qaponecut --- */

struct shift_case {
    const char *name;
    std::vector<std::vector<double>> lin;
    bool shifted;
};

/* Fault caught: the shift skipped or applied to the other program, or its
   correction n * least + value formed differently (the shifted solve
   rounds differently, so the bits tell). */
TEST(CutShift, QaponecutSolvesTheShiftedMatrixAndCorrectsIt)
{
    const shift_case cases[] = {
        {"negative least entry", {{-0.1, 0.7, 0.3}, {0.2, -0.35, 0.9}, {0.15, 0.6, -0.05}}, true},
        {"least entry 0", {{0.1, 0.7, 0.3}, {0.2, 0.0, 0.9}, {0.15, 0.6, 0.05}}, false},
        {"all above 1e8", {{2e8 + 0.1, 3e8, 2e8}, {2.5e8, 2e8 + 0.35, 4e8}, {2e8 + 0.15, 3e8, 2e8 + 0.05}}, false},
    };
    for (const shift_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_instance t(3);
        t.lin = c.lin;
        t.bind();
        /* the LAP value of the matrix as it is, and of the shifted one */
        imatrix x(3);
        double plain = splx_lap(3, t.inst.lincost, x.ptr());
        double least = 1e8;
        for (auto &row : c.lin)
            for (double e : row)
                least = std::min(least, e);
        test_instance shifted(t);
        for (auto &row : shifted.lin)
            for (double &e : row)
                e -= least;
        shifted.bind();
        double corrected = (double)3 * least + splx_lap(3, shifted.inst.lincost, x.ptr());
        if (c.shifted) {
            ASSERT_FALSE(same_bits(plain, corrected)) << "the case must tell the two apart";
        }

        /* a cut of zeros: one iteration, whose bound becomes best_lb */
        for (const master_settings *set : {&qaponecut_master, &qapcuts_master}) {
            master_run r(3, 1, -1e300, 1e9);
            r.run(t, set);
            double want = set->shift && c.shifted ? corrected : plain;
            EXPECT_TRUE(same_bits(r.best_lb, want)) << r.best_lb << " " << want;
        }
    }
}

/* --- the mended bounds --- */

/* Fault caught: an update with a zero squared norm (0/0 steps make the
   multipliers NaN, printed by qaponecut), or a loop that runs on. */
TEST(CutMends, ZeroSubgradientLeavesTheMultipliersAndEndsTheLoop)
{
    for (int n : {1, 3}) {
        test_instance t = random_instance(n, Q_ASYMMETRIC, 5);
        std::fill(t.quad.begin(), t.quad.end(), 0);
        imatrix x(n);
        double lb0 = splx_lap(n, t.inst.lincost, x.ptr());
        master_run r(n, 1, lb0, 1e9);
        r.cutmult.assign(n * n, 0.0);
        r.run(t, &qapcuts_master);
        char want[200];
        snprintf(want, sizeof want, "\n  Iteracao: 1 --- Lowerbound: %10.5f --- Lambda:    0.1000000000 \n", lb0);
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.cutmult, std::vector<double>(n * n, 0.0));
        master_run one(n, 1, lb0, 1e9);
        one.run(t, &qaponecut_master);
        EXPECT_EQ(one.out, "");
        EXPECT_EQ(one.cutmult, std::vector<double>(n * n, 0.0));
    }
}

/* Fault caught: a candidate of penalised multipliers raising best_lb or
   replacing the best assignment (its LAP value grows with the multipliers
   faster than the penalty lowers it). */
TEST(CutMends, PenalisedCandidatesNeverRaiseTheLowerBound)
{
    const int n = 2;
    test_instance t = random_instance(n, Q_LARGE, 9);
    /* every assignment costs over 5e7, so the step keeps pushing the
       multiplier up and the pair stays penalised */
    std::fill(t.quad.begin(), t.quad.end(), 0);
    for (int j = 0; j < n; j++)
        for (int l = 0; l < n; l++)
            t.q(0, j, 1, l) = 50000000;
    master_run r(n, 1, -1e300, 1e300);
    for (int l = 0; l < n; l++)
        r.pool_v[0 * 4 + 1 * 2 + l] = 3e6; /* a cut worth far more than the penalty */
    r.cutmult[0 * n + 1] = 2;              /* pair (0, 1) starts penalised */
    r.best_x.cells[0][0] = r.best_x.cells[1][1] = 1;
    imatrix before = r.best_x;
    r.run(t, &qapcuts_master);
    EXPECT_EQ(r.best_lb, -1e300);
    EXPECT_EQ(r.best_x.cells, before.cells);
    /* the candidates are still printed, penalty included */
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 2u);
    double first;
    ASSERT_EQ(sscanf(lines[1].c_str(), "  Iteracao: 1 --- Lowerbound: %lf", &first), 1);
    EXPECT_GT(first, 4e6); /* LAP value about 2 * 3e6 plus the linear part, less 1e6 */
}

/* Fault caught: treating every pair's quadratic cost as at least 0 when
   pair costs are negative (the bound passes the optimum), or adding the
   correction in a penalised iteration. */
TEST(CutMends, NegativePairCostsLowerTheBoundByTheirShare)
{
    const int n = 4;
    test_instance t = random_instance(n, Q_NEGATIVE, 21);
    imatrix x(n);
    double lap = splx_lap(n, t.inst.lincost, x.ptr());
    /* zero multipliers: each pair adds its least pair cost once */
    double want = lap + 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            long long least = least_pair_cost(&t.inst, i, k);
            ASSERT_LT(least, 0);
            want += (double)least * (1 - 0.0);
        }
    master_run r(n, 1, -1e300, 1e9); /* zero cut: one iteration */
    r.run(t, &qaponecut_master);
    EXPECT_TRUE(same_bits(r.best_lb, want)) << r.best_lb << " " << want;
    EXPECT_LE(r.best_lb, (double)brute_force_optimum(t));

    /* penalised: the printed candidate is the LAP value and the penalty
       alone */
    master_run p(n, 1, -1e300, 1e9);
    p.cutmult[0 * n + 1] = 2;
    p.run(t, &qapcuts_master);
    std::vector<std::string> lines = lines_of(p.out);
    ASSERT_GE(lines.size(), 2u);
    char expect[200];
    snprintf(expect, sizeof expect, "  Iteracao: 1 --- Lowerbound: %10.5f --- Lambda:    0.1000000000 ", lap - 1e6);
    EXPECT_EQ(lines[1], expect);
}

/* --- fast against straightforward --- */

/* A pool of T cuts from solve_slave: the first at the LAP optimum of the
   linear costs, the others at seeded random assignments. */
void fill_pool(const test_instance &t, master_run &r, uint64_t seed)
{
    int n = t.n, n3 = n * n * n;
    qrng g(seed);
    for (int c = 0; c < r.T; c++) {
        imatrix a(n);
        if (c == 0)
            splx_lap(n, t.inst.lincost, a.ptr());
        else {
            std::vector<int> p(n);
            for (int i = 0; i < n; i++)
                p[i] = i;
            for (int i = n - 1; i > 0; i--)
                std::swap(p[i], p[g.below(i + 1)]);
            for (int i = 0; i < n; i++)
                a.cells[i][p[i]] = 1;
        }
        solve_slave(n, t.quad.data(), a.ptr(), r.pool_v.data() + c * n3, r.pool_u.data() + c * n3);
        if (c == 0)
            r.best_x = a;
    }
}

/* The fast and the straightforward loop from the same start (a pool from
   fill_pool, or the one prepare leaves), compared as a whole. */
template <class P>
void expect_same_loops(const test_instance &t, int T, const master_settings *set, uint64_t seed, P prepare)
{
    int n = t.n;
    imatrix x0(n);
    double lb = splx_lap(n, t.inst.lincost, x0.ptr());
    master_run fast(n, T, lb, 1e300);
    fill_pool(t, fast, seed);
    fast.best_ub = qap_objective(&t.inst, fast.best_x.ptr());
    prepare(fast);
    master_run plain = fast;
    fast.run(t, set);
    plain.run(t, set, true);
    ASSERT_EQ(fast.out.size(), plain.out.size());
    EXPECT_TRUE(fast.out == plain.out);
    EXPECT_TRUE(same_bits(fast.best_lb, plain.best_lb));
    EXPECT_TRUE(same_bits(fast.best_ub, plain.best_ub));
    EXPECT_TRUE(same_bits(fast.cutmult, plain.cutmult));
    EXPECT_EQ(fast.x.cells, plain.x.cells);
    EXPECT_EQ(fast.best_x.cells, plain.best_x.cells);
}

void no_change(master_run &) {}

/* Fault caught: any bit of output or state in which the O(n^2) upper bound
   and subgradient differ from the straightforward sums (order of the
   additions, a lost -0 or +0, a wrong cut row). */
TEST(CutFastLoop, SameOutputAndStateAsTheStraightforwardLoop)
{
    const qfamily fams[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};
    int compared = 0;
    for (qfamily fam : fams)
        for (int n = 2; n <= 7; n += 1 + (fam != Q_NEGATIVE))
            for (int T : {1, 3})
                for (const master_settings *set : {&qapcuts_master, &qaponecut_master}) {
                    SCOPED_TRACE("family " + std::to_string(fam) + " n=" + std::to_string(n) +
                                 " T=" + std::to_string(T) + (set == &qapcuts_master ? " qapcuts" : " qaponecut"));
                    test_instance t = random_instance(n, fam, 1000 * fam + 10 * n + T);
                    expect_same_loops(t, T, set, 77 + n, no_change);
                    compared++;
                }
    EXPECT_GT(compared, 30);
}

/* Both forms of the costs (four lanes with AVX2, two with SSE2) on the
   machine's switch, each case run with each; the default comes back. */
template <class F> void with_each_width(F fn)
{
    for (int want : {1, 0}) {
        int wide = cpu_allow_wide(want);
        if (want && !wide) {
            /* a processor without AVX2 never runs that form */
            printf("note: no AVX2 on this processor, only the SSE2 form of the costs is checked\n");
            continue;
        }
        SCOPED_TRACE(wide ? "AVX2" : "SSE2");
        fn();
    }
    cpu_allow_wide(1);
}

/* The cut programs' schedules with short stalls, for the larger cases. */
master_settings quick(const master_settings *set)
{
    master_settings q = *set;
    q.stall_limit = 4;
    return q;
}

/* Fault caught: a cost form that differs from the straightforward sum in
   one lane width only (a row split into blocks of the wrong widths, a
   padded lane or a mask word past the first mishandled, a four-lane form
   that rounds otherwise), or a multiplier copy that drifts from its
   twin. */
TEST(CutFastLoop, BothCostFormsSameAsTheStraightforwardLoop)
{
    const qfamily fams[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};
    int compared = 0;
    with_each_width([&] {
        for (qfamily fam : fams)
            for (int n : {2, 3, 5, 8, 9})
                for (int T : {1, 4, 11})
                    for (const master_settings *set : {&qapcuts_master, &qaponecut_master}) {
                        if (T == 11 && n < 8)
                            continue;
                        SCOPED_TRACE("family " + std::to_string(fam) + " n=" + std::to_string(n) +
                                     " T=" + std::to_string(T) + (set->upper_bound ? " qapcuts" : " qaponecut"));
                        master_settings q = quick(set);
                        test_instance t = random_instance(n, fam, 5000 + 100 * fam + 10 * n + T);
                        expect_same_loops(t, T, T == 11 ? &q : set, 91 + n, no_change);
                        compared++;
                    }
        /* every block width of both forms (a row of n columns is n/4
           rounded up vectors of four, or twice as many of two, in blocks of
           at most 12), rows of several blocks, masks of several words */
        for (int n : {13, 17, 21, 26, 30, 35, 38, 43, 46, 50})
            for (const master_settings *set : {&qapcuts_master, &qaponecut_master}) {
                SCOPED_TRACE("n=" + std::to_string(n) + (set->upper_bound ? " qapcuts" : " qaponecut"));
                master_settings q = quick(set);
                test_instance t = random_instance(n, Q_ASYMMETRIC, 77 + n);
                expect_same_loops(t, 2, &q, 5 + n, no_change);
                compared++;
            }
    });
    EXPECT_GE(compared, 2 * (5 * (5 * 2 * 2 + 2 * 2) + 20));
}

/* Fault caught: the costs of the every-term form (a -0 linear cost, which
   adding a zero product would turn into +0, keeps zero multipliers in the
   sums) differing from the straightforward sums, with zero cut rows among
   the others. */
TEST(CutFastLoop, NegativeZeroLinearCostsSameAsTheStraightforwardLoop)
{
    with_each_width([] {
        for (int n : {3, 6})
            for (const master_settings *set : {&qapcuts_master, &qaponecut_master}) {
                SCOPED_TRACE("n=" + std::to_string(n) + (set->upper_bound ? " qapcuts" : " qaponecut"));
                test_instance t = random_instance(n, Q_REAL_LINEAR, 300 + n);
                for (int i = 0; i < n; i++)
                    t.lin[i][(i * 2) % n] = -0.0;
                t.lin[0][n - 1] = 0.0;
                for (int j = 0; j < n; j++)
                    for (int l = 0; l < n; l++)
                        t.q(0, j, 1, l) = t.q(1, l, 0, j) = 0; /* zero rows in every cut */
                t.bind();
                expect_same_loops(t, 3, set, 17 + n, no_change);
            }
    });
}

/* Fault caught: costs that overflow to infinities of both signs in one
   row, and so to NaN, whose bits differ from the straightforward sums (a
   NaN's sign depends on the operations that made it, and the lines print
   "nan" or "-nan"), or a loop that mishandles them after. */
TEST(CutFastLoop, OverflowingCostsSameAsTheStraightforwardLoop)
{
    /* qapcuts's lines without its upper bounds: best_ub stays near the
       largest double, and so do the steps */
    master_settings q = quick(&qapcuts_master);
    q.upper_bound = 0;
    with_each_width([&] {
        for (int n : {7, 9}) {
            SCOPED_TRACE("n=" + std::to_string(n));
            test_instance t = random_instance(n, Q_ASYMMETRIC, 40 + n);
            auto huge = [](master_run &r) { r.best_ub = 1.79e308; };
            expect_same_loops(t, 2, &q, 3 + n, huge);
            master_run probe(n, 2, 0, 0);
            fill_pool(t, probe, 3 + n);
            huge(probe);
            probe.run(t, &q);
            EXPECT_NE(probe.out.find("nan"), std::string::npos) << "the case must reach NaN costs";
        }
    });
}

/* Fault caught: term rows shared between cuts that are not the same (a
   hash collision taken for equality), or a shared row read for the wrong
   term; the pool repeats its cuts, as qapcuts's pool does when a call
   does not raise the lower bound. */
TEST(CutFastLoop, RepeatedCutsSameAsTheStraightforwardLoop)
{
    with_each_width([] {
        for (int n : {4, 9}) {
            SCOPED_TRACE("n=" + std::to_string(n));
            test_instance t = random_instance(n, Q_ASYMMETRIC, 60 + n);
            int n3 = n * n * n;
            expect_same_loops(t, 5, &qapcuts_master, 8 + n, [&](master_run &r) {
                for (int c : {2, 4})
                    for (int e = 0; e < n3; e++) {
                        r.pool_v[c * n3 + e] = r.pool_v[(c - 2) * n3 + e];
                        r.pool_u[c * n3 + e] = r.pool_u[(c - 2) * n3 + e];
                    }
            });
        }
    });
}

/* Fault caught: squares of the subgradient summed out of q order where
   that changes the bits.  The pool solve_slave writes is of whole numbers,
   whose squares may be summed in any order while the sum stays below
   2^52; these pools leave that case: fractions (a cut pool mended by
   hand), whole numbers whose squares pass 2^52, and whole numbers too
   large for their differences to be exact. */
TEST(CutFastLoop, PoolsOfOtherNumbersSameAsTheStraightforwardLoop)
{
    struct pool_case {
        const char *name;
        double scale, add_v, add_u;
    } cases[] = {
        {"fractions", 1, 0.1, 0.3},
        {"thirds", 1.0 / 3, 0, 0},
        {"squares past 2^52", 1000000007.0, 0, 0},
        {"entries past 2^51", 1152921504606846976.0 / 3, 0, 0}, /* 2^60 / 3 */
    };
    with_each_width([&] {
        for (const pool_case &pc : cases)
            for (int n : {5, 9})
                for (const master_settings *set : {&qapcuts_master, &qaponecut_master}) {
                    SCOPED_TRACE(std::string(pc.name) + " n=" + std::to_string(n) +
                                 (set->upper_bound ? " qapcuts" : " qaponecut"));
                    master_settings q = quick(set);
                    test_instance t = random_instance(n, Q_ASYMMETRIC, 700 + n);
                    int n2 = n * n, n3 = n2 * n;
                    expect_same_loops(t, 3, &q, 19 + n, [&](master_run &r) {
                        for (int c = 0; c < r.T; c++)
                            for (int i = 0; i < n; i++)
                                for (int k = i + 1; k < n; k++)
                                    for (int l = 0; l < n; l++) {
                                        double &v = r.pool_v[c * n3 + i * n2 + k * n + l];
                                        double &u = r.pool_u[c * n3 + i * n2 + k * n + l];
                                        v = v * pc.scale + pc.add_v;
                                        u = u * pc.scale + pc.add_u;
                                    }
                    });
                }
    });
}

} // namespace
