/* bnb_test.cpp -- the branch and bound against enumeration: the optimum
   and the assignment behind it, for every family of random instances, at
   one and at four threads; the classic bound by sorting against its
   definition (each facility-location pair's least cost over the
   completions, by enumeration); child bounds never above the child's
   optimum. */
#include "bnb.h"
#include "dnn_node.h"
#include "glb.h"
#include "fdsupport.h"
#include "node.h"
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <climits>

static const fdfamily families[] = {FD_SYMMETRIC, FD_ASYM_A, FD_ASYM_BOTH, FD_LINEAR, FD_NEGATIVE, FD_DIAGONAL};

static long long solve(const fd_instance &fd, int threads, std::vector<int> *perm, long long upper = LLONG_MAX,
                       bnb_stats *out = nullptr, const bnb_settings *given = nullptr)
{
    bnb_settings set = given ? *given : bnb_default_settings;
    set.threads = threads;
    bnb_state st;
    bnb_init(&st, bnb_problem_fd(&fd), &set);
    st.inc.value = upper;
    bnb_run(&st, nullptr, nullptr);
    EXPECT_TRUE(st.done);
    *perm = st.inc.perm;
    if (out)
        *out = st.before;
    return st.inc.value;
}

TEST(Bnb, OptimumOfEveryFamilyAtOneAndFourThreads)
{
    for (fdfamily fam : families)
        for (int n = 1; n <= 8; n += (n < 5 ? 1 : 3))
            for (uint64_t seed = 1; seed <= 3; seed++) {
                fd_instance fd = random_fd(n, fam, seed * 101 + n);
                long long want = fd_brute_force(fd);
                for (int threads : {1, 4}) {
                    std::vector<int> perm;
                    long long got = solve(fd, threads, &perm);
                    EXPECT_EQ(got, want) << fdfamily_name(fam) << " n=" << n << " seed " << seed << " threads "
                                         << threads;
                    ASSERT_EQ((int)perm.size(), n);
                    EXPECT_EQ(fd_cost(fd, perm), want);
                }
            }
}

/* The four-index form: pair costs of any shape (symmetric or not, of either
   sign, large), against enumeration. */
TEST(Bnb, FourIndexOptimum)
{
    for (qfamily fam : {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE})
        for (int n = 2; n <= 7; n += 5)
            for (uint64_t seed = 1; seed <= 3; seed++) {
                test_instance t = random_instance(n, fam, seed * 7 + n);
                long long want = (long long)brute_force_optimum(t);
                for (int threads : {1, 4}) {
                    bnb_settings set = bnb_default_settings;
                    set.threads = threads;
                    bnb_state st;
                    bnb_init(&st, bnb_problem_four(&t.inst), &set);
                    bnb_run(&st, nullptr, nullptr);
                    EXPECT_EQ(st.inc.value.load(), want) << "family " << fam << " n=" << n << " seed " << seed;
                    EXPECT_EQ((long long)permutation_cost(t, st.inc.perm), want);
                }
            }
}

/* Instances with automorphisms: distances of a grid, facilities without
   flows (twins), a constant distance matrix (every permutation one). */
static fd_instance symmetric_instance(int kind, int n, uint64_t seed)
{
    fd_instance fd = random_fd(n, FD_SYMMETRIC, seed);
    int cols = n / 2;
    for (int j = 0; j < n; j++)
        for (int l = 0; l < n; l++) {
            long long grid = std::abs(j / cols - l / cols) + std::abs(j % cols - l % cols);
            fd.b[(size_t)j * n + l] = kind == 0 ? grid : kind == 2 ? (j != l) * 3 : fd.b[(size_t)j * n + l];
        }
    if (kind == 1)
        for (int k = 0; k < n; k++)
            for (int i : {1, 3, 4}) {
                fd.a[(size_t)i * n + k] = 0;
                fd.a[(size_t)k * n + i] = 0;
            }
    fd_classify(&fd);
    return fd;
}

TEST(Symmetry, AutomorphismsOfAGridAndOptimaWithThem)
{
    /* The 2 x 3 grid: its two reflections and the half turn. */
    fd_instance grid = symmetric_instance(0, 6, 3);
    symmetry sym;
    find_symmetry(grid, &sym, 1000, 1000000);
    EXPECT_EQ(sym.loc.size(), 3u);
    for (const std::vector<int> &t : sym.loc)
        for (int j = 0; j < 6; j++)
            for (int l = 0; l < 6; l++)
                EXPECT_EQ(grid.b[(size_t)t[j] * 6 + t[l]], grid.b[(size_t)j * 6 + l]);
    long long merged = 0;
    for (int kind = 0; kind < 3; kind++)
        for (int n : {6, 8})
            for (uint64_t seed = 1; seed <= 3; seed++) {
                fd_instance fd = symmetric_instance(kind, n, seed * 13 + kind);
                long long want = fd_brute_force(fd);
                for (int threads : {1, 4}) {
                    std::vector<int> perm;
                    bnb_stats stats;
                    EXPECT_EQ(solve(fd, threads, &perm, LLONG_MAX, &stats), want)
                        << "kind " << kind << " n " << n << " seed " << seed;
                    EXPECT_EQ(fd_cost(fd, perm), want);
                    merged += stats.symmetric;
                }
            }
    EXPECT_GT(merged, 0); /* the cases did merge children */
}

/* Every bound kind at every node it may be used at: the QPB always, the
   DNN bound at every depth and gap; the optimum stays the enumerated one. */
TEST(Bnb, EveryBoundEverywhere)
{
    bnb_settings set = bnb_default_settings;
    set.qpb_rule = 2;
    set.qpb_min = 4;
    set.dnn_depth = 100;
    set.dnn_min = 4;
    set.dnn_gap = 1e9;
    set.dnn_iter = 60;
    set.dnn_ratio = 0;
    long long dnn = 0;
    for (fdfamily fam : {FD_SYMMETRIC, FD_ASYM_A, FD_LINEAR, FD_NEGATIVE})
        for (uint64_t seed = 1; seed <= 2; seed++) {
            fd_instance fd = random_fd(7, fam, seed * 17 + 3);
            long long want = fd_brute_force(fd);
            std::vector<int> perm;
            bnb_stats stats;
            EXPECT_EQ(solve(fd, 2, &perm, LLONG_MAX, &stats, &set), want) << fdfamily_name(fam) << " " << seed;
            EXPECT_EQ(fd_cost(fd, perm), want);
            dnn += stats.dnn;
        }
    EXPECT_GT(dnn, 0);
}

/* An upper bound of exactly the optimum: no assignment is cheaper, so the
   run ends without one; one above it: the run finds an optimum. */
TEST(Bnb, GivenUpperBound)
{
    fd_instance fd = random_fd(7, FD_LINEAR, 5);
    long long opt = fd_brute_force(fd);
    std::vector<int> perm;
    EXPECT_EQ(solve(fd, 2, &perm, opt), opt);
    EXPECT_TRUE(perm.empty());
    EXPECT_EQ(solve(fd, 2, &perm, opt + 1), opt);
    EXPECT_EQ(fd_cost(fd, perm), opt);
}

/* The classic bound is at most the least cost of every pair (a, b)'s
   completions, and bound + U_ab is at most the optimum of the child a -> b:
   checked by enumeration on nodes of random instances. */
TEST(Classic, BoundAndChildBoundsAgainstEnumeration)
{
    for (fdfamily fam : families)
        for (uint64_t seed = 1; seed <= 4; seed++) {
            int n = 7;
            fd_instance root = random_fd(n, fam, seed + 40);
            classic_order ord;
            classic_prepare(root, &ord);
            std::vector<int> phi(n, -1);
            if (seed > 2) {
                phi[2] = 5;
                phi[6] = 0;
            }
            fd_instance node;
            std::vector<int> I, J;
            fd_node(root, phi.data(), &node, &I, &J);
            classic_work w;
            classic_result r;
            classic_bound_fd(root, ord, node, I, J, &w, &r);
            int m = node.n;
            /* Least completion of each child a -> b, by enumeration. */
            std::vector<long long> best((size_t)m * m, LLONG_MAX);
            std::vector<int> s(m);
            std::iota(s.begin(), s.end(), 0);
            do {
                long long v = fd_objective(&node, s.data());
                for (int a = 0; a < m; a++)
                    best[(size_t)a * m + s[a]] = std::min(best[(size_t)a * m + s[a]], v);
            } while (std::next_permutation(s.begin(), s.end()));
            long long opt = *std::min_element(best.begin(), best.end());
            EXPECT_LE(r.bound, opt) << fdfamily_name(fam);
            EXPECT_EQ(fd_objective(&node, r.perm.data()) >= opt, true);
            for (int a = 0; a < m; a++)
                for (int b = 0; b < m; b++) {
                    EXPECT_GE(r.red[(size_t)a * m + b], 0);
                    EXPECT_LE(r.bound + r.red[(size_t)a * m + b], best[(size_t)a * m + b]) << fdfamily_name(fam);
                }
        }
}

/* The DNN bound at a node never passes the node's optimum, and with a
   target above the optimum it never claims a cut. */
TEST(DnnNode, BoundAtNodesAgainstEnumeration)
{
    dnn_node_single_blas_thread();
    for (fdfamily fam : {FD_SYMMETRIC, FD_LINEAR, FD_NEGATIVE, FD_ASYM_A})
        for (uint64_t seed = 1; seed <= 2; seed++) {
            fd_instance root = random_fd(7, fam, seed + 70);
            std::vector<int> phi(7, -1);
            phi[3] = 1;
            fd_instance node;
            fd_node(root, phi.data(), &node, nullptr, nullptr);
            long long opt = fd_brute_force(node);
            dnn_node_settings set = dnn_node_defaults;
            set.max_iter = 200;
            dnn_node_result r;
            ASSERT_EQ(dnn_node_bound(node, LLONG_MAX, set, &r), 0);
            EXPECT_NE(r.bound, LLONG_MIN);
            EXPECT_LE(r.bound, opt) << fdfamily_name(fam);
            EXPECT_FALSE(r.cut);
            ASSERT_EQ(dnn_node_bound(node, opt + 1, set, &r), 0);
            EXPECT_LE(r.bound, opt);
            EXPECT_FALSE(r.cut);
        }
}

/* A child's DNN bound started from its parent's multiplier: still below the
   child's optimum for every child, also with a target it cannot reach; and
   the multiplier lands on the child's pairs as fd_fix numbers them (local
   facility i' of the child is the parent's i' + (i' >= a), likewise j'),
   rescaled to the child's cost scale. */
TEST(DnnNode, WarmStartFromTheParentHoldsAndMapsThePairs)
{
    dnn_node_single_blas_thread();
    for (fdfamily fam : {FD_SYMMETRIC, FD_LINEAR, FD_NEGATIVE, FD_ASYM_A})
        for (uint64_t seed = 1; seed <= 2; seed++) {
            fd_instance root = random_fd(7, fam, seed + 90);
            dnn_node_settings set = dnn_node_defaults;
            set.max_iter = 60;
            dnn_node_result r;
            dnn_warm parent;
            dnn_node_warm keep;
            keep.save = &parent;
            ASSERT_EQ(dnn_node_bound(root, LLONG_MAX, set, &r, keep), 0);
            ASSERT_EQ(parent.n, 7);
            for (int a : {0, 4})
                for (int b = 0; b < 7; b++) {
                    fd_instance child;
                    fd_fix(root, a, b, &child);
                    long long opt = fd_brute_force(child);
                    dnn_node_warm from;
                    from.from = &parent;
                    from.a = a;
                    from.b = b;
                    ASSERT_EQ(dnn_node_bound(child, LLONG_MAX, set, &r, from), 0);
                    EXPECT_NE(r.bound, LLONG_MIN);
                    EXPECT_LE(r.bound, opt) << fdfamily_name(fam) << " " << a << " " << b;
                    ASSERT_EQ(dnn_node_bound(child, opt + 1, set, &r, from), 0);
                    EXPECT_LE(r.bound, opt);
                    EXPECT_FALSE(r.cut);
                }
        }

    /* The pairs: a multiplier that names its own pair. */
    fd_instance root = random_fd(6, FD_SYMMETRIC, 3), child;
    int a = 2, b = 4;
    fd_fix(root, a, b, &child);
    qap_instance pinst, cinst;
    char err[256];
    ASSERT_EQ(fd_to_four_index(root, &pinst, "parent", err, sizeof err), 0);
    ASSERT_EQ(fd_to_four_index(child, &cinst, "child", err, sizeof err), 0);
    dnn_state ps, cs;
    ASSERT_EQ(dnn_init(&ps, &pinst, &dnn_default_settings, err, sizeof err), 0);
    ASSERT_EQ(dnn_init(&cs, &cinst, &dnn_default_settings, err, sizeof err), 0);
    auto tag = [](int i, int j, int k, int l) { return (double)(1000 * i + 100 * j + 10 * k + l) / 64; };
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            for (int k = 0; k < 6; k++)
                for (int l = 0; l < 6; l++)
                    ps.Z[(1 + (size_t)i * 6 + j) * ps.N + 1 + (size_t)k * 6 + l] = tag(i, j, k, l);
    dnn_warm w;
    dnn_save_warm(&ps, &w);
    std::vector<double> arrow(cs.Z, cs.Z + cs.N); /* the first row: the child's own -L */
    ASSERT_EQ(dnn_warm_start(&cs, w, a, b), 0);
    double rescale = ps.scale / cs.scale;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
            for (int k = 0; k < 5; k++)
                for (int l = 0; l < 5; l++) {
                    size_t p = 1 + (size_t)i * 5 + j, q = 1 + (size_t)k * 5 + l;
                    if (p == q)
                        continue;
                    double want = tag(i + (i >= a), j + (j >= b), k + (k >= a), l + (l >= b)) * rescale;
                    EXPECT_EQ(cs.Z[p * cs.N + q], want) << i << j << k << l;
                }
    for (size_t q = 0; q < cs.N; q++)
        EXPECT_EQ(cs.Z[q], arrow[q]);
    EXPECT_EQ(dnn_warm_start(&cs, w, 6, 0), -1); /* no such facility */
    dnn_warm other = w;
    other.n = 5;
    EXPECT_EQ(dnn_warm_start(&cs, other, 0, 0), -1); /* not the parent's size */
    dnn_free(&ps);
    dnn_free(&cs);
    free_instance(&pinst);
    free_instance(&cinst);
}

/* On symmetric data the sorted bound is the four-index classic bound (whose
   inner LAPs of products are the sorted scalar products), value for value:
   qapglb's two paths print the same. */
TEST(Classic, SortedEqualsTheFourIndexBoundOnSymmetricData)
{
    for (fdfamily fam : {FD_SYMMETRIC, FD_DIAGONAL, FD_LINEAR, FD_NEGATIVE})
        for (int n : {3, 6, 9})
            for (uint64_t seed = 1; seed <= 3; seed++) {
                fd_instance fd = random_fd(n, fam, seed * 5 + n);
                fd.c.assign(fd.c.size(), 0); /* the four-index form of a QAPLIB file has no C */
                fd_classify(&fd);
                classic_order ord;
                classic_prepare(fd, &ord);
                std::vector<int> all(n);
                std::iota(all.begin(), all.end(), 0);
                classic_work w;
                classic_result r;
                classic_bound_fd(fd, ord, fd, all, all, &w, &r);
                qap_instance inst;
                char err[256];
                ASSERT_EQ(fd_to_four_index(fd, &inst, "t", err, sizeof err), 0);
                std::vector<int> perm(n);
                int split = 0;
                double four = glb_instance(&inst, perm.data(), &split);
                EXPECT_EQ((double)r.bound, four) << fdfamily_name(fam) << " n " << n << " seed " << seed;
                free_instance(&inst);
            }
}
