/* Reading an instance: line structure carries no meaning, and what comes
   after the last pair cost is ignored.  (Malformed files are run through
   the real program by the CTest table in CMakeLists.txt, so that their
   messages, exit status and empty standard output are checked together.) */
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string temp_path(const std::string &name) { return ::testing::TempDir() + "qap_read_" + name; }

/* The tokens of t in file order, linear costs as exact decimal text. */
std::vector<std::string> tokens_of(const test_instance &t)
{
    std::vector<std::string> tok;
    char buf[64];
    tok.push_back(std::to_string(t.n));
    for (int i = 0; i < t.n; i++)
        for (int j = 0; j < t.n; j++) {
            snprintf(buf, sizeof buf, "%.17g", t.lin[i][j]);
            tok.push_back(buf);
        }
    for (int q : t.quad)
        tok.push_back(std::to_string(q));
    return tok;
}

/* Writes the tokens joined by the separator that sep(position) gives. */
std::string write_tokens(const std::string &path, const std::vector<std::string> &tok,
                         std::string (*sep)(size_t position), const std::string &tail)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        abort();
    for (size_t p = 0; p < tok.size(); p++)
        fprintf(f, "%s%s", tok[p].c_str(), sep(p).c_str());
    fputs(tail.c_str(), f);
    fclose(f);
    return path;
}

std::string one_per_line(size_t) { return "\n"; }
std::string all_on_one_line(size_t) { return " "; }
std::string rows_broken(size_t p) { return p % 7 == 3 ? "\r\n" : p % 5 == 1 ? "\t  " : p % 3 ? " " : "\n\n"; }
std::string no_final_newline(size_t) { return " "; }

struct layout {
    const char *name;
    std::string (*sep)(size_t);
    const char *tail; /* after the last pair cost */
};

TEST(ReadInstanceTest, LineStructureAndTrailingTokensDoNotMatter)
{
    const layout layouts[] = {
        {"one_per_line", one_per_line, ""},         {"one_line", all_on_one_line, ""},
        {"broken_rows_tabs_crlf", rows_broken, ""}, {"trailing_tokens", one_per_line, "17 -3 extra words 3.5 inf\n"},
        {"no_final_newline", no_final_newline, ""},
    };
    for (int n : {1, 2, 3}) {
        test_instance t = random_instance(n, Q_REAL_LINEAR, 40 + n);
        t.q(0, 0, 0, 0) = -7; /* stored although never used */
        std::vector<std::string> tok = tokens_of(t);
        for (const layout &lay : layouts) {
            std::string path =
                write_tokens(temp_path(std::string(lay.name) + std::to_string(n)), tok, lay.sep, lay.tail);
            qap_instance got;
            char err[512] = "";
            ASSERT_EQ(0, read_instance(path.c_str(), &got, err, sizeof err)) << lay.name << ": " << err;
            EXPECT_EQ(n, got.n);
            EXPECT_EQ(n * n, got.n2);
            EXPECT_EQ(n * n * n, got.n3);
            EXPECT_EQ(n * n * n * n, got.n4);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    EXPECT_EQ(0, memcmp(&t.lin[i][j], &got.lincost[i][j], sizeof(double)))
                        << lay.name << " lincost " << i << "," << j;
            EXPECT_EQ(0, memcmp(t.quad.data(), got.quadcost, t.quad.size() * sizeof(int))) << lay.name;
            free_instance(&got);
            remove(path.c_str());
        }
    }
}

TEST(ReadInstanceTest, RealNotationsOfOneLinearCost)
{
    /* Decimal, exponent and signed forms of the same value read the same;
       integers in the pair section keep their sign. */
    const char *forms[] = {"2.5", "2.50", "+2.5", "25e-1", "0.25E1", ".25e+1"};
    for (const char *form : forms) {
        std::string path = temp_path("notation");
        FILE *f = fopen(path.c_str(), "w");
        fprintf(f, "2\n%s -1 0 1e2\n", form);
        for (int t = 0; t < 16; t++)
            fprintf(f, "%d ", t % 3 - 1);
        fclose(f);
        qap_instance got;
        char err[512] = "";
        ASSERT_EQ(0, read_instance(path.c_str(), &got, err, sizeof err)) << form << ": " << err;
        EXPECT_EQ(2.5, got.lincost[0][0]) << form;
        EXPECT_EQ(-1.0, got.lincost[0][1]);
        EXPECT_EQ(100.0, got.lincost[1][1]);
        for (int t = 0; t < 16; t++)
            EXPECT_EQ(t % 3 - 1, got.quadcost[t]);
        free_instance(&got);
        remove(path.c_str());
    }
}

} // namespace
