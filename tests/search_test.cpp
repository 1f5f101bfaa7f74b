/* search_test.cpp -- the local search (search/): the gain table against
   objectives recomputed here after random move sequences, optima reached
   on enumerated and QAPLIB instances, fixed facilities, determinism across
   threads and calls, the stopping rules, bad input. */
#include "cpu.h"
#include "engine.h"
#include "fdsupport.h"
#include "qapsupport.h"
#include "search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#ifndef LAPQAP_SOURCE_DIR
// Without a value from the build, the instance paths start at ".", so the QAPLIB tests then find
// their data only when run from the source root.
#define LAPQAP_SOURCE_DIR "."
#endif

namespace {

/* f(p) of the problem, summed here (long double), independent of search/. */
long double cost_here(const search_problem &pr, const std::vector<int> &p)
{
    // The flow-distance form is handed to fd_cost; the other two forms are summed term by term
    // below.
    if (pr.form == SEARCH_FD)
        return (long double)fd_cost(*pr.fd, p);
    int n = pr.n;
    long double s = 0;
    // Each unordered pair i < k is visited once and adds both of its entries, (i, p[i], k, p[k])
    // and (k, p[k], i, p[i]), because they may differ. The terms with i = k come in through
    // lincost alone. The cast makes the two entries add in long double rather than in their own
    // integer type, where large costs could overflow.
    if (pr.form == SEARCH_FOUR) {
        s = pr.four_constant;
        for (int i = 0; i < n; i++) {
            s += pr.four->lincost[i][p[i]];
            for (int k = i + 1; k < n; k++)
                s += (long double)pr.four->quadcost[i * pr.four->n3 + p[i] * pr.four->n2 + k * n + p[k]] +
                     pr.four->quadcost[k * pr.four->n3 + p[k] * pr.four->n2 + i * n + p[i]];
        }
        return s;
    }
    // Unlike the four-index sum, k runs over all n here, so both orders of a pair and the diagonal
    // term ra[i][i] * rb[p[i]][p[i]] are counted. A null rc means there are no linear costs.
    s = pr.rconstant;
    for (int i = 0; i < n; i++) {
        s += pr.rc ? pr.rc[i * n + p[i]] : 0.0;
        for (int k = 0; k < n; k++)
            s += (long double)pr.ra[i * n + k] * pr.rb[p[i] * n + p[k]];
    }
    return s;
}

// A Fisher-Yates shuffle: position k is exchanged with one of 0..k, itself included, so every
// permutation can come out. It takes n - 1 draws from r, and callers that go on using the same
// generator depend on that count for repeatable cases.
std::vector<int> random_perm(int n, rng &r)
{
    std::vector<int> p(n);
    std::iota(p.begin(), p.end(), 0);
    for (int k = n - 1; k > 0; k--)
        std::swap(p[k], p[r.below(k + 1)]);
    return p;
}

/* Every gain of the table equals the change of the objective recomputed
   here, after each of a sequence of random moves (some facilities fixed). */
template <class T> void check_gains(const search_problem &pr, uint64_t seed, double tol)
{
    // T picks the arithmetic of the kernels under test. A tol of 0 stands for whole-number data
    // and asks for equality; any other tol is an absolute error.
    int n = pr.n;
    sdata<T> d;
    sdata_of(&pr, &d);
    // One generator supplies the permutation, then the choice of free facilities, then the moves.
    // Calls with the same seed and n therefore replay the same case, whichever T is used.
    rng r(seed);
    std::vector<int> p = random_perm(n, r);
    gain_table<T> g;
    // Below n = 4 every facility stays free, so that the smallest sizes still have pairs to check.
    for (int i = 0; i < n; i++)
        if (r.below(4) != 0 || n < 4) /* about a quarter held fixed */
            g.fac.push_back(i);
    // The table is m x m and indexed by position in g.fac, not by facility number; g.fac[a] leads
    // back to the facility.
    int m = (int)g.fac.size();
    // With fewer than two free facilities there is no pair to check, and with m = 1 the draw
    // r.below(m - 1) further down would divide by zero.
    if (m < 2)
        return;
    // The table is built from scratch only here. Every later state comes from gains_swap, so an
    // error in one update stays in the table for the comparisons that follow.
    gains_init(d, p.data(), &g);
    for (int step = 0; step < 60; step++) {
        long double base = cost_here(pr, p);
        ASSERT_NEAR((double)objective_of(d, p.data()), (double)base, tol) << "objective, step " << step;
        for (int a = 0; a < m; a++)
            for (int b = a + 1; b < m; b++) {
                // The expected gain is the difference of two full evaluations and uses nothing
                // from the table. Only entries with a < b are looked at.
                std::vector<int> q = p;
                std::swap(q[g.fac[a]], q[g.fac[b]]);
                long double want = cost_here(pr, q) - base;
                if (tol == 0)
                    ASSERT_EQ((long long)g.D[a * m + b], (long long)want)
                        << "pair " << a << "," << b << " after " << step << " moves";
                else
                    ASSERT_NEAR((double)g.D[a * m + b], (double)want, tol) << "after " << step << " moves";
            }
        // Draws two different positions without retrying: v comes from m - 1 values and steps over
        // u. With m = 5 and u = 2, the draws 0, 1, 2, 3 become 0, 1, 3, 4.
        int u = r.below(m), v = r.below(m - 1);
        if (v >= u)
            v++;
        // The positions go in with the smaller first. p is not exchanged in this loop: the move
        // reaches it through the pointer given to gains_swap, and the next round recomputes from
        // it.
        gains_swap(d, p.data(), &g, std::min(u, v), std::max(u, v));
    }
}

struct gain_case {
    fdfamily fam;
    int n;
};

class GainTableFlowDistance : public ::testing::TestWithParam<gain_case> {};

TEST_P(GainTableFlowDistance, StaysEqualToRecomputedChanges)
{
    gain_case c = GetParam();
    for (uint64_t seed = 1; seed <= 3; seed++) {
        // The sizes are below 100, so 100 * seed + n gives each pair of seed and size its own
        // data: seed 2 with n = 11 uses 211.
        fd_instance fd = random_fd(c.n, c.fam, 100 * seed + c.n);
        // A nonzero constant makes the objective check notice if it is dropped, while the gains,
        // being differences, must not change with it.
        fd.constant = 7;
        search_problem pr = search_problem_fd(&fd);
        check_gains<long long>(pr, seed, 0);
        // The double kernels are held to exact equality too, which is fair only if the instance
        // fits in doubles, so that is asserted first.
        ASSERT_TRUE(fd_in_doubles(&fd));
        check_gains<double>(pr, seed, 0); /* whole numbers in the vector kernels */
    }
}

/* Both forms of the kernels give the same bits (cpu.h): the table after
   the same moves, on real data where rounding would tell them apart. */
TEST(GainTableKernels, WideAndNarrowFormsAgree)
{
    rng r(21);
    // An odd size is not a multiple of any vector width, so the kernels also have to deal with the
    // leftover entries of a row.
    int n = 23;
    std::vector<double> a(n * n), b(n * n);
    for (int x = 0; x < n * n; x++) {
        a[x] = r.unit() * 10 - 3;
        b[x] = r.unit() * 5;
    }
    search_problem pr = search_problem_real(n, a.data(), b.data(), nullptr, 0);
    std::vector<double> tables[2];
    for (int wide = 0; wide < 2; wide++) {
        // Switched before the data and the table are set up, so that set-up and updates of one
        // pass run under the same setting.
        cpu_allow_wide(wide);
        sdata<double> d;
        sdata_of(&pr, &d);
        // Reseeded in each pass: both start from the same permutation and make the same 200 moves,
        // which leaves the kernel form as the only difference.
        rng moves(3);
        std::vector<int> p = random_perm(n, moves);
        gain_table<double> g;
        for (int i = 0; i < n; i++)
            g.fac.push_back(i);
        gains_init(d, p.data(), &g);
        for (int step = 0; step < 200; step++) {
            int u = moves.below(n), v = moves.below(n - 1);
            // Adds 1 when v >= u, so the two positions always differ.
            v += v >= u;
            gains_swap(d, p.data(), &g, std::min(u, v), std::max(u, v));
        }
        tables[wide] = g.D;
    }
    // The switch outlives this test, so the wide forms are allowed again before anything else in
    // the process runs.
    cpu_allow_wide(1);
    // Bits are compared rather than values, so even 0.0 against -0.0 counts as a difference.
    for (size_t t = 0; t < tables[0].size(); t++)
        ASSERT_TRUE(same_bits(tables[0][t], tables[1][t])) << "entry " << t;
}

std::vector<gain_case> gain_cases()
{
    std::vector<gain_case> v;
    // Six families at four sizes make 24 cases. At sizes 2 and 3 check_gains holds nothing fixed;
    // 6 and 11 usually mix free and fixed facilities.
    for (fdfamily f : {FD_SYMMETRIC, FD_ASYM_A, FD_ASYM_BOTH, FD_LINEAR, FD_NEGATIVE, FD_DIAGONAL})
        for (int n : {2, 3, 6, 11})
            v.push_back({f, n});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Families, GainTableFlowDistance, ::testing::ValuesIn(gain_cases()),
                         [](const ::testing::TestParamInfo<gain_case> &i) {
                             // GoogleTest needs a distinct name for each parameter, made of
                             // letters, digits and underscores; the family alone would repeat for
                             // every size.
                             return std::string(fdfamily_name(i.param.fam)) + "_n" + std::to_string(i.param.n);
                         });

/* B symmetric and A not, and the other way round (fd_classify's flags as the
   data give them). */
TEST(GainTableFlowDistance, OneMatrixSymmetric)
{
    // Pass 0 makes B symmetric and pass 1 makes A symmetric, by copying the upper triangle onto
    // the lower one.
    for (int which = 0; which < 2; which++) {
        fd_instance fd = random_fd(8, FD_ASYM_BOTH, 77 + which);
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < i; k++) {
                std::vector<long long> &x = which ? fd.a : fd.b;
                x[i * 8 + k] = x[k * 8 + i];
            }
        // Has to follow the edit, since the flags describe the matrices as they were when last
        // classified. The assertion after it makes sure that exactly one matrix is symmetric, so
        // the mixed case is really the one tested.
        fd_classify(&fd);
        ASSERT_NE(fd.sym_a, fd.sym_b);
        search_problem pr = search_problem_fd(&fd);
        check_gains<long long>(pr, 5 + which, 0);
    }
}

TEST(GainTableFourIndex, StaysEqualToRecomputedChanges)
{
    for (qfamily f : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE})
        for (int n : {2, 4, 7}) {
            test_instance t = random_instance(n, f, 31 * n + f);
            search_problem pr = search_problem_four(&t.inst, -13);
            // The comparison in long long makes sense only for a problem the search treats as
            // exact, so a family that stopped qualifying would fail here and not in the gains.
            ASSERT_TRUE(search_exact(&pr));
            check_gains<long long>(pr, n + f, 0);
        }
}

TEST(GainTableReal, StaysCloseToRecomputedChanges)
{
    test_instance t = random_instance(7, Q_REAL_LINEAR, 4);
    search_problem pr = search_problem_four(&t.inst, 0);
    // The opposite guard: this family must count as inexact, and its gains are therefore compared
    // within 1e-9.
    ASSERT_FALSE(search_exact(&pr));
    check_gains<double>(pr, 9, 1e-9);

    rng r(12);
    int n = 9;
    std::vector<double> a(n * n), b(n * n), c(n * n);
    for (int x = 0; x < n * n; x++) {
        a[x] = r.unit() * 10 - 3;
        b[x] = r.unit() * 5;
        c[x] = r.unit();
    }
    search_problem real = search_problem_real(n, a.data(), b.data(), c.data(), 0.5);
    check_gains<double>(real, 3, 1e-9);
    // Overwrites the arrays that real was built on, so this must stay after its check. The problem
    // built next also passes no linear costs, which takes the null rc branch of cost_here.
    for (int i = 0; i < n; i++) /* symmetric A and B take the other update */
        for (int k = 0; k < i; k++) {
            a[i * n + k] = a[k * n + i];
            b[i * n + k] = b[k * n + i];
        }
    search_problem sym = search_problem_real(n, a.data(), b.data(), nullptr, 0);
    check_gains<double>(sym, 4, 1e-9);
}

// Limits a run by moves and not by time, so its outcome does not depend on the speed of the
// machine. A limit of 0 means none, and the caller must then provide another way to stop.
search_settings short_run(long long moves, uint64_t seed)
{
    search_settings s = search_default_settings;
    s.max_iter = moves;
    s.seed = seed;
    return s;
}

/* The optimum by enumeration, reached in a short run, and the objective
   the run reports is the one recomputed here. */
TEST(SearchOptimum, EnumeratedFlowDistance)
{
    for (fdfamily f : {FD_SYMMETRIC, FD_ASYM_A, FD_ASYM_BOTH, FD_LINEAR, FD_NEGATIVE, FD_DIAGONAL})
        for (int n : {3, 5, 8}) {
            fd_instance fd = random_fd(n, f, 1000 + 10 * n + f);
            long long opt = fd_brute_force(fd);
            search_problem pr = search_problem_fd(&fd);
            search_settings s = short_run(20000, n);
            // With the optimum as target the run ends when it gets there, so SEARCH_TARGET itself
            // shows that it was reached within the move limit.
            s.has_target = true;
            s.target = (double)opt;
            search_result res;
            search_run(&pr, &s, &res);
            ASSERT_EQ(res.status, SEARCH_TARGET) << fdfamily_name(f) << " n = " << n;
            EXPECT_EQ(res.objective, opt);
            // Ties the reported number to the returned permutation; a correct objective beside a
            // wrong permutation would fail here.
            EXPECT_EQ(res.objective, fd_cost(fd, res.perm));
            EXPECT_EQ(res.value, (double)opt);
        }
}

TEST(SearchOptimum, EnumeratedFourIndexAndReal)
{
    for (qfamily f : {Q_ASYMMETRIC, Q_NEGATIVE, Q_REAL_LINEAR}) {
        test_instance t = random_instance(7, f, 55 + f);
        long double opt = brute_force_optimum(t);
        search_problem pr = search_problem_four(&t.inst, 0);
        // No target is set, so the run gets no hint of the optimum and has to hold on to the best
        // it has seen until the moves are used up.
        search_settings s = short_run(20000, 3);
        search_result res;
        search_run(&pr, &s, &res);
        EXPECT_NEAR(res.value, (double)opt, 1e-6) << "family " << f;
        EXPECT_NEAR((double)permutation_cost(t, res.perm), res.value, 1e-6);
        // The integer objective is compared only where the problem is exact; for the real family
        // value alone is checked.
        if (search_exact(&pr)) {
            EXPECT_EQ(res.objective, (long long)opt);
        }
    }
}

/* Fixed facilities stay where they are, and the run finds the best of the
   assignments that extend them (enumerated on the node problem). */
TEST(SearchFixed, BestExtensionOfThePartialAssignment)
{
    for (uint64_t seed = 1; seed <= 6; seed++) {
        fd_instance fd = random_fd(9, seed % 2 ? FD_ASYM_BOTH : FD_LINEAR, seed);
        rng r(seed);
        // The fixed locations are taken from one permutation, so no two facilities can claim the
        // same one. About a third are fixed, and -1 marks a free facility.
        std::vector<int> loc = random_perm(9, r), fixed(9, -1);
        for (int i = 0; i < 9; i++)
            if (r.below(3) == 0)
                fixed[i] = loc[i];
        fd_instance node;
        fd_node(fd, fixed.data(), &node, nullptr, nullptr);
        // If every facility happened to be fixed, the node has size 0 and its constant is the
        // whole cost, with nothing to enumerate.
        long long opt = node.n ? fd_brute_force(node) : node.constant;
        search_problem pr = search_problem_fd(&fd);
        search_settings s = short_run(5000, seed);
        s.fixed = fixed.data();
        search_result res;
        search_run(&pr, &s, &res);
        for (int i = 0; i < 9; i++)
            if (fixed[i] >= 0) {
                ASSERT_EQ(res.perm[i], fixed[i]);
            }
        EXPECT_EQ(res.objective, opt) << "seed " << seed;
        EXPECT_EQ(res.objective, fd_cost(fd, res.perm));
    }
}

TEST(SearchFixed, AtMostOneFreeFacilityIsComplete)
{
    fd_instance fd = random_fd(5, FD_LINEAR, 3);
    // Only facility 2 is free and only location 2 is unused, so the completion {4, 3, 2, 0, 1} is
    // forced and the run reports it without making a move.
    std::vector<int> fixed = {4, 3, -1, 0, 1};
    search_problem pr = search_problem_fd(&fd);
    search_settings s = short_run(100, 1);
    s.fixed = fixed.data();
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.status, SEARCH_COMPLETE);
    EXPECT_EQ(res.perm, (std::vector<int>{4, 3, 2, 0, 1}));
    EXPECT_EQ(res.objective, fd_cost(fd, res.perm));
    EXPECT_EQ(res.iterations, 0);
}

/* QAPLIB instances with known optima, as published, in short runs. */
struct qaplib_case {
    const char *name;
    long long optimum;
};

class SearchQaplib : public ::testing::TestWithParam<qaplib_case> {};

TEST_P(SearchQaplib, ReachesTheOptimum)
{
    qaplib_case c = GetParam();
    std::string path = std::string(LAPQAP_SOURCE_DIR) + "/tests/data/qaplib/" + c.name + ".dat";
    fd_instance fd;
    qap_instance four;
    int form;
    char err[512];
    ASSERT_EQ(read_problem(path.c_str(), &fd, &four, &form, err, sizeof err), 0) << err;
    // Confirms which form the reader recognised before fd is used, since read_problem is given
    // both fd and four to fill.
    ASSERT_EQ(form, QAP_FORM_QAPLIB);
    search_problem pr = search_problem_fd(&fd);
    search_settings s = short_run(400000, 1);
    // The target has its own flag because every value can be a real one: esc16f has optimum 0.
    s.has_target = true;
    s.target = (double)c.optimum;
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.status, SEARCH_TARGET);
    EXPECT_EQ(res.objective, c.optimum);
    EXPECT_EQ(fd_objective(&fd, res.perm.data()), c.optimum);
}

// Each name serves twice, as the data file's base name and as the suffix of the test's name, so it
// must be valid in both places.
INSTANTIATE_TEST_SUITE_P(Instances, SearchQaplib,
                         ::testing::Values(qaplib_case{"nug12", 578}, qaplib_case{"had12", 1652},
                                           qaplib_case{"rou12", 235528}, qaplib_case{"scr12", 31410},
                                           qaplib_case{"tai12a", 224416}, qaplib_case{"tai12b", 39464925},
                                           qaplib_case{"chr12a", 9552}, qaplib_case{"esc16f", 0}),
                         [](const ::testing::TestParamInfo<qaplib_case> &i) { return std::string(i.param.name); });

/* The four-index form of a QAPLIB instance finds the same optimum. */
TEST(SearchQaplibFourIndex, Nug12)
{
    std::string path = std::string(LAPQAP_SOURCE_DIR) + "/tests/data/qaplib/nug12.dat";
    qap_instance inst;
    char err[512];
    ASSERT_EQ(read_instance(path.c_str(), &inst, err, sizeof err), 0) << err;
    search_problem pr = search_problem_four(&inst, 0);
    search_settings s = short_run(400000, 2);
    s.has_target = true;
    s.target = 578;
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.objective, 578);
    free_instance(&inst);
}

// Loads an instance for the tests below. It returns a value, and GoogleTest's ASSERT macros work
// only in void functions, so a file that cannot be read ends the process.
fd_instance qaplib(const char *name)
{
    std::string path = std::string(LAPQAP_SOURCE_DIR) + "/tests/data/qaplib/" + name + ".dat";
    fd_instance fd;
    qap_instance four;
    int form;
    char err[512];
    if (read_problem(path.c_str(), &fd, &four, &form, err, sizeof err) != 0)
        abort();
    return fd;
}

/* The same seed and thread count give the same run, move for move; and
   runs from several caller threads at once are those of one at a time (no
   state shared between calls). */
TEST(SearchDeterminism, SameSeedSameRun)
{
    fd_instance fd = qaplib("nug20");
    search_problem pr = search_problem_fd(&fd);
    for (int threads : {1, 3}) {
        search_settings s = short_run(30000, 42);
        s.threads = threads;
        s.exchange = 2e6; /* several meetings within the run */
        search_result one, two;
        search_run(&pr, &s, &one);
        search_run(&pr, &s, &two);
        EXPECT_EQ(one.perm, two.perm) << threads << " threads";
        EXPECT_EQ(one.objective, two.objective);
        EXPECT_EQ(one.iterations, two.iterations);
        // The move limit applies to each thread and iterations is their sum: 30000 with one
        // thread, 90000 with three.
        EXPECT_EQ(one.iterations, 30000LL * threads);
        // Two different searches could end at the same optimum; finding it at the same move is
        // stronger evidence that they took the same path.
        EXPECT_EQ(one.best_iteration, two.best_iteration);
        EXPECT_EQ(one.objective, fd_cost(fd, one.perm));
    }
    // Reference runs, one after another, with seeds 100 to 103. The concurrent runs below use the
    // same seeds, so entry k of one vector answers to entry k of the other.
    std::vector<search_result> alone(4), together(4);
    for (int k = 0; k < 4; k++) {
        search_settings s = short_run(20000, 100 + k);
        search_run(&pr, &s, &alone[k]);
    }
    std::vector<std::thread> pool;
    // k is captured by value because the loop changes it while the threads run. Each thread writes
    // only its own element of a vector sized beforehand, so the results need no lock; the problem
    // is shared by all four.
    for (int k = 0; k < 4; k++)
        pool.emplace_back([&, k] {
            search_settings s = short_run(20000, 100 + k);
            search_run(&pr, &s, &together[k]);
        });
    // All threads are joined before the results are read, and before pool is cleared for reuse:
    // destroying a std::thread that is still joinable terminates the program.
    for (std::thread &t : pool)
        t.join();
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(alone[k].perm, together[k].perm);
        EXPECT_EQ(alone[k].best_iteration, together[k].best_iteration);
    }
    /* Runs of three threads each, four at once (more threads than a small
       machine has cores: the threads of a run fall behind one another):
       still the run alone. */
    search_settings s3 = short_run(30000, 9);
    s3.threads = 3;
    s3.exchange = 1e6;
    search_result solo;
    search_run(&pr, &s3, &solo);
    std::vector<search_result> crowd(4);
    pool.clear();
    for (int k = 0; k < 4; k++)
        pool.emplace_back([&, k] { search_run(&pr, &s3, &crowd[k]); });
    for (std::thread &t : pool)
        t.join();
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(crowd[k].perm, solo.perm);
        EXPECT_EQ(crowd[k].iterations, solo.iterations);
        EXPECT_EQ(crowd[k].best_iteration, solo.best_iteration);
    }
}

/* A start permutation is where the run starts: with no move allowed... a
   run of one move from the optimum keeps it. */
TEST(SearchStart, StartsWhereTold)
{
    fd_instance fd = qaplib("nug12");
    std::vector<int> opt = {11, 6, 8, 2, 3, 7, 10, 0, 4, 5, 9, 1}; /* nug12.sln, 0-based */
    // Checks the listed permutation and its direction, facility to location, before the search is
    // judged by it.
    ASSERT_EQ(fd_cost(fd, opt), 578);
    search_problem pr = search_problem_fd(&fd);
    search_settings s = short_run(1, 1);
    s.start = opt.data();
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.objective, 578);
    EXPECT_EQ(res.perm, opt);
    // Iteration 0 means that the best is the start itself, not something the single move found.
    EXPECT_EQ(res.best_iteration, 0);
}

TEST(SearchStop, SharedFlagAndSharedBest)
{
    fd_instance fd = qaplib("nug12");
    search_problem pr = search_problem_fd(&fd);
    search_shared shared;
    // Raised before the run begins, so the run has to notice it at once and still hand back a
    // complete permutation with its true cost.
    shared.stop = true;
    search_settings s = short_run(0, 1); /* no limit: only the flag ends it */
    s.shared = &shared;
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.status, SEARCH_STOPPED);
    EXPECT_EQ(res.objective, fd_cost(fd, res.perm));

    /* Another run's value: the run publishes its own when better, and with
       beat_shared stops once it has beaten it. */
    search_shared other;
    // 700 lies above nug12's optimum of 578, so it can be beaten; otherwise this run, which has no
    // move limit, might not end.
    other.best = 700;
    // Settings are built afresh so that nothing carries over from the first run, whose shared
    // block still has its stop flag raised.
    s = short_run(0, 2);
    s.shared = &other;
    s.beat_shared = true;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.status, SEARCH_TARGET);
    EXPECT_LT(res.objective, 700);
    EXPECT_EQ(other.best.load(), res.objective);
}

TEST(SearchStop, TargetAboveTheStartEndsAtOnce)
{
    fd_instance fd = qaplib("nug12");
    search_problem pr = search_problem_fd(&fd);
    search_settings s = short_run(1000000, 1);
    s.has_target = true;
    // Far above the cost of any nug12 assignment, so the start already meets the target and no
    // move may be counted.
    s.target = 1e9;
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.status, SEARCH_TARGET);
    EXPECT_EQ(res.iterations, 0);
}

TEST(SearchInput, BadFixedOrStartIsRefused)
{
    fd_instance fd = random_fd(4, FD_SYMMETRIC, 1);
    search_problem pr = search_problem_fd(&fd);
    // Locations run from 0 to 3 here. twice puts two facilities on location 1, and beyond names
    // location 4. repeat uses location 0 twice, range contains 7, and disagrees is a valid start
    // on its own but puts facility 0 on location 0 where fixed holds it on 2.
    std::vector<int> twice = {1, 1, -1, -1}, beyond = {4, -1, -1, -1}, fixed = {2, -1, -1, -1};
    std::vector<int> repeat = {0, 0, 1, 2}, disagrees = {0, 1, 2, 3}, range = {0, 1, 2, 7};
    struct {
        const int *fixed, *start;
    } cases[] = {{twice.data(), nullptr},
                 {beyond.data(), nullptr},
                 {nullptr, repeat.data()},
                 {nullptr, range.data()},
                 {fixed.data(), disagrees.data()}};
    for (auto &c : cases) {
        search_settings s = short_run(10, 1);
        s.fixed = c.fixed;
        s.start = c.start;
        search_result res;
        search_run(&pr, &s, &res);
        EXPECT_EQ(res.status, SEARCH_BAD_INPUT);
    }
    // Built anew without fixed or start, so the thread count of 0 is the only thing left to
    // refuse.
    search_settings s = short_run(10, 1);
    s.threads = 0;
    search_result res;
    search_run(&pr, &s, &res);
    EXPECT_EQ(res.status, SEARCH_BAD_INPUT);
}

} // namespace
