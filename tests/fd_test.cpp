/* fd_test.cpp -- the flow-distance instance: the reader of QAPLIB
   files at any n, exact objectives, and node problems against enumeration
   of their completions. */
#include "exact.h"
#include "fdsupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

static const fdfamily families[] = {FD_SYMMETRIC, FD_ASYM_A, FD_ASYM_BOTH, FD_LINEAR, FD_NEGATIVE, FD_DIAGONAL};

/* Every completion of a node costs, in the node problem, what it costs in
   the root: for each family, nodes fixed by fd_node and by a chain of
   fd_fix, on every permutation of the free part. */
TEST(FdNode, CompletionsCostWhatTheyCostInTheRoot)
{
    for (fdfamily fam : families)
        for (uint64_t seed = 1; seed <= 4; seed++) {
            int n = 6;
            fd_instance root = random_fd(n, fam, seed * 31 + fam);
            if (fam == FD_LINEAR)
                root.constant = 17;
            rng r(seed);
            std::vector<int> full(n);
            std::iota(full.begin(), full.end(), 0);
            for (int i = n - 1; i > 0; i--)
                std::swap(full[i], full[r.below(i + 1)]);
            /* Fix facilities 4, 1 (in that order) where full puts them. */
            std::vector<int> phi(n, -1);
            phi[4] = full[4];
            phi[1] = full[1];
            fd_instance node, chain1, chain2;
            std::vector<int> I, J;
            fd_node(root, phi.data(), &node, &I, &J);
            ASSERT_EQ(node.n, 4);
            EXPECT_EQ(I, (std::vector<int>{0, 2, 3, 5}));
            /* The same node by two incremental steps: facility 4 (local 4)
               first, then facility 1 (local 1 of the child). */
            fd_fix(root, 4, full[4], &chain1);
            int loc1 = full[1] - (full[1] > full[4]);
            fd_fix(chain1, 1, loc1, &chain2);
            EXPECT_EQ(chain2.a, node.a) << fdfamily_name(fam);
            EXPECT_EQ(chain2.b, node.b);
            EXPECT_EQ(chain2.c, node.c);
            EXPECT_EQ(chain2.constant, node.constant);
            std::vector<int> sigma(4);
            std::iota(sigma.begin(), sigma.end(), 0);
            do {
                std::vector<int> p(phi);
                for (int a = 0; a < 4; a++)
                    p[I[a]] = J[sigma[a]];
                EXPECT_EQ(fd_objective(&node, sigma.data()), fd_cost(root, p)) << fdfamily_name(fam) << " " << seed;
                EXPECT_EQ(fd_objective(&root, p.data()), fd_cost(root, p));
            } while (std::next_permutation(sigma.begin(), sigma.end()));
        }
}

/* A node with every facility fixed is a constant: the permutation's cost. */
TEST(FdNode, AllFixedIsTheObjective)
{
    fd_instance root = random_fd(5, FD_NEGATIVE, 9);
    std::vector<int> p{3, 0, 4, 1, 2};
    fd_instance node;
    fd_node(root, p.data(), &node, nullptr, nullptr);
    EXPECT_EQ(node.n, 0);
    EXPECT_EQ(node.constant, fd_cost(root, p));
}

TEST(FdClassify, EvenObjectivesAreEven)
{
    for (uint64_t seed = 1; seed <= 20; seed++) {
        fd_instance fd = random_fd(5, FD_SYMMETRIC, seed);
        ASSERT_TRUE(fd.even && fd.sym_a && fd.sym_b);
        std::vector<int> p{4, 2, 0, 3, 1};
        EXPECT_EQ(fd_cost(fd, p) % 2, 0);
        fd_instance asym = random_fd(5, FD_ASYM_A, seed);
        EXPECT_FALSE(asym.sym_a);
        EXPECT_TRUE(asym.sym_b);
        EXPECT_FALSE(asym.even);
    }
    fd_instance diag = random_fd(4, FD_DIAGONAL, 3);
    diag.a[0] = 1;
    diag.b[0] = 1;
    fd_classify(&diag);
    EXPECT_FALSE(diag.even); /* A[0][0] B[j][j] can be odd */
}

/* The four-index form of the same data gives the same objectives. */
TEST(FdFourIndex, SameObjectives)
{
    for (fdfamily fam : families) {
        fd_instance fd = random_fd(5, fam, 77);
        fd.constant = 5;
        qap_instance inst;
        char err[256];
        ASSERT_EQ(fd_to_four_index(fd, &inst, "t", err, sizeof err), 0) << err;
        std::vector<int> p{2, 4, 1, 0, 3};
        do {
            EXPECT_EQ(objective_exact(&inst, p.data()) + fd.constant, fd_cost(fd, p)) << fdfamily_name(fam);
        } while (std::next_permutation(p.begin(), p.end()));
        free_instance(&inst);
    }
}

static std::string temp_path(const char *name)
{
    return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

/* QAPLIB files beyond the four-index limit are read; four-index files go
   to the four-index form; both forms' errors are one-line messages. */
TEST(FdRead, BothFormsAndLargeN)
{
    fd_instance big = random_fd(QAP_MAX_N + 5, FD_ASYM_A, 4);
    std::string path = write_qaplib(big, temp_path("big.dat"));
    fd_instance fd;
    qap_instance four;
    int form = 0;
    char err[512];
    ASSERT_EQ(read_problem(path.c_str(), &fd, &four, &form, err, sizeof err), 0) << err;
    EXPECT_EQ(form, QAP_FORM_QAPLIB);
    EXPECT_EQ(fd.a, big.a);
    EXPECT_EQ(fd.b, big.b);
    EXPECT_FALSE(fd.sym_a);
    EXPECT_TRUE(fd.sym_b);
    unlink(path.c_str());

    path = temp_path("four.dat");
    FILE *f = fopen(path.c_str(), "w");
    fprintf(f, "2\n1 2\n3 4\n");
    for (int t = 0; t < 16; t++)
        fprintf(f, "%d ", t);
    fclose(f);
    ASSERT_EQ(read_problem(path.c_str(), &fd, &four, &form, err, sizeof err), 0) << err;
    EXPECT_EQ(form, QAP_FORM_FOUR_INDEX);
    EXPECT_EQ(four.n, 2);
    free_instance(&four);

    struct {
        const char *text, *message;
    } bad[] = {
        {"2\n1 2\n3 4\n5 6\n7 x\n", "token 9 (B(2,2)): 'x'"},
        {"2\n1 2\n3 4\n5 6\n7\n", "is missing"},
        {"3000\n1 2\n", "too large"},
        {"2\n2000000000 2000000000 2000000000 2000000000\n2000000000 2000000000 2000000000 2000000000\n",
         "exact in 64 bits"},
    };
    for (auto &c : bad) {
        f = fopen(path.c_str(), "w");
        fputs(c.text, f);
        fclose(f);
        EXPECT_EQ(read_problem(path.c_str(), &fd, &four, &form, err, sizeof err), -1) << c.text;
        EXPECT_NE(std::string(err).find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::string(err).find('\n'), std::string::npos);
    }
    unlink(path.c_str());
}
