/* Whole runs of qapcuts and qaponecut: every bound they print is valid,
   the multiplier block's form, the report heads and the keyboard reads. */
#include "program_runner.h"
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QAPCUTS_BIN
#error "QAPCUTS_BIN must name the qapcuts program"
#endif
#ifndef QAPONECUT_BIN
#error "QAPONECUT_BIN must name the qaponecut program"
#endif
#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the source tree"
#endif

namespace {

/* prog instance </dev/null; standard error is discarded. */
run_result run(const char *prog, const std::string &instance)
{
    return run_command(shell_word(prog) + " " + shell_word(instance));
}

/* The number after the last ':' of a line. */
double value_after_colon(const std::string &line) { return strtod(line.c_str() + line.rfind(':') + 1, nullptr); }

struct bounds_seen {
    std::vector<double> lower, upper;
};

/* The lower and upper bounds a run printed.  qapcuts's iteration lines
   show each iteration's candidate, penalty included, not a bound kept by
   the program; its kept lower bound is on the report lines. */
bounds_seen bounds_printed(const std::string &out)
{
    bounds_seen b;
    for (const std::string &line : lines_of(out)) {
        if (starts(line, " Limite Inferior"))
            b.lower.push_back(value_after_colon(line));
        else if (starts(line, " Limite Superior"))
            b.upper.push_back(value_after_colon(line));
        else if (line.find("NormaSG:") != std::string::npos)
            b.lower.push_back(strtod(line.c_str() + line.find("Lowerbound:") + 11, nullptr));
    }
    return b;
}

struct family_case {
    const char *name;
    qfamily fam;
    int scale; /* pair costs multiplied by this */
};

/* Fault caught: any printed lower bound above the optimum (a penalised
   candidate taken as a bound, negative pair costs ignored, an upper-bound
   cap taken as a bound) or upper bound below it. */
TEST(CutProgramsValidity, EveryPrintedBoundHoldsAgainstBruteForce)
{
    const family_case fams[] = {
        {"symmetric", Q_SYMMETRIC, 1}, {"asymmetric", Q_ASYMMETRIC, 1}, {"asymmetric to 5000", Q_ASYMMETRIC, 166},
        {"negative", Q_NEGATIVE, 1},   {"large", Q_LARGE, 1},           {"real linear", Q_REAL_LINEAR, 1}};
    scratch_dir dir;
    int checked = 0;
    for (const family_case &f : fams)
        for (int n = 2; n <= 7; n++) {
            uint64_t seed = 9000 + 17 * n + f.scale + f.fam;
            test_instance t = random_instance(n, f.fam, seed);
            for (int &q : t.quad)
                q *= f.scale;
            long double opt = brute_force_optimum(t);
            double tol = 1e-5 + 1e-9 * fabsl(opt);
            std::string file = t.write(dir.path + "/i.dat");
            for (const char *prog : {QAPCUTS_BIN, QAPONECUT_BIN}) {
                SCOPED_TRACE(std::string(f.name) + " n=" + std::to_string(n) + " " + prog);
                run_result r = run(prog, file);
                ASSERT_EQ(r.status, 0);
                bounds_seen b = bounds_printed(r.out);
                ASSERT_FALSE(b.lower.empty());
                ASSERT_FALSE(b.upper.empty());
                for (double lb : b.lower)
                    ASSERT_LE(lb, (double)opt + tol) << "optimum " << (double)opt;
                for (double ub : b.upper)
                    ASSERT_GE(ub, (double)opt - tol) << "optimum " << (double)opt;
                checked++;
            }
        }
    EXPECT_EQ(checked, 6 * 6 * 2);
}

/* Fault caught: bounds beyond the known optima of real instances (every
   shipped sample, as data/optima.txt lists them). */
TEST(CutProgramsValidity, QaplibSamplesStayBelowTheirOptima)
{
    std::string dir = std::string(SOURCE_DIR) + "/data/";
    FILE *list = fopen((dir + "optima.txt").c_str(), "r");
    ASSERT_TRUE(list != nullptr);
    char line[256];
    int samples = 0;
    while (fgets(line, sizeof line, list)) {
        char name[64];
        int n;
        double optimum;
        if (line[0] == '#' || sscanf(line, "%63s %d %lf", name, &n, &optimum) != 3)
            continue;
        for (const char *prog : {QAPCUTS_BIN, QAPONECUT_BIN}) {
            std::string file = dir + name + ".dat";
            SCOPED_TRACE(file + " " + prog);
            run_result r = run(prog, file);
            ASSERT_EQ(r.status, 0);
            bounds_seen b = bounds_printed(r.out);
            ASSERT_FALSE(b.lower.empty());
            for (double lb : b.lower)
                EXPECT_LE(lb, optimum);
            for (double ub : b.upper)
                EXPECT_GE(ub, optimum);
        }
        samples++;
    }
    fclose(list);
    EXPECT_GE(samples, 2);
}

/* The multiplier block of qaponecut: what follows its header. */
std::vector<std::string> multiplier_block(const std::string &out)
{
    const std::string head = "Imprimindo vari\xE1veis duais:\n";
    size_t at = out.find(head);
    if (at == std::string::npos)
        return {};
    std::vector<std::string> lines;
    size_t p = at + head.size();
    while (p < out.size()) {
        size_t end = out.find('\n', p);
        if (end == std::string::npos) {
            lines.push_back("<no newline>" + out.substr(p));
            break;
        }
        lines.push_back(out.substr(p, end - p));
        p = end + 1;
    }
    return lines;
}

/* Fault caught: a multi-byte or missing a-acute, a trailing or missing
   blank, a missing empty last line, values in another format. */
TEST(CutProgramsOutput, MultiplierBlockForm)
{
    const std::string data = std::string(SOURCE_DIR) + "/tests/data/";
    run_result one = run(QAPONECUT_BIN, data + "cuts_n1.dat");
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.out, " Limite Inferior Inicial:    5.00000 \n\n"
                       " Limite Superior Inicial:    5.00000 \n\n"
                       " Gap-otimalidade Inicial:    0.00000 \n\n"
                       "Imprimindo vari\xE1veis duais:\n\n");
    EXPECT_EQ(std::string("Imprimindo vari\xE1veis duais:\n").size(), 28u);

    for (const char *file : {"cuts_sym3.dat", "cuts_zero3.dat"}) {
        SCOPED_TRACE(file);
        run_result r = run(QAPONECUT_BIN, data + file);
        ASSERT_EQ(r.status, 0);
        std::vector<std::string> block = multiplier_block(r.out);
        ASSERT_EQ(block.size(), 3u);
        EXPECT_EQ(block[2], "");
        size_t values[] = {2, 1};
        for (int i = 0; i < 2; i++) {
            const std::string &line = block[i];
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line[0], ' ') << line;
            ASSERT_NE(line.back(), ' ') << line;
            std::istringstream in(line);
            std::string v;
            size_t count = 0;
            while (in >> v) {
                /* the stream's default form writes the value back the same way */
                std::ostringstream again;
                again << strtod(v.c_str(), nullptr);
                EXPECT_EQ(again.str(), v);
                count++;
            }
            EXPECT_EQ(count, values[i]) << line;
            EXPECT_EQ(line.find("  "), std::string::npos) << line;
        }
    }
}

/* Fault caught: report heads numbered from the pool size before the new
   cut, or a number of decomposition iterations other than 16. */
TEST(CutProgramsOutput, ReportHeadsAreNumbered2To17)
{
    run_result r = run(QAPCUTS_BIN, std::string(SOURCE_DIR) + "/tests/data/cuts_sym3.dat");
    ASSERT_EQ(r.status, 0);
    std::vector<int> heads;
    for (const std::string &line : lines_of(r.out))
        if (starts(line, " Iteracao Benders: "))
            heads.push_back(atoi(line.c_str() + 19));
    std::vector<int> want;
    for (int t = 2; t <= 17; t++)
        want.push_back(t);
    EXPECT_EQ(heads, want);
}

/* Fault caught: fewer or more than 16 reads of standard input (a program
   that reads 15 ends with one key unread; one that reads 17 waits for a
   key that never comes). */
TEST(CutProgramsInput, ReadsOneKeyPerDecompositionIteration)
{
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    char out_path[] = "/tmp/cuts_keys_XXXXXX";
    int out = mkstemp(out_path);
    ASSERT_GE(out, 0);
    std::string instance = std::string(SOURCE_DIR) + "/tests/data/cuts_n1.dat";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], 0);
        dup2(out, 1);
        close(keys[1]);
        execl(QAPCUTS_BIN, QAPCUTS_BIN, instance.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(keys[0]);
    close(out);
    auto exited_within = [&](double seconds, int *status) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            int ws;
            if (waitpid(pid, &ws, WNOHANG) == pid) {
                *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    int status = -1;
    ASSERT_EQ(write(keys[1], "abcdefghijklmno", 15), 15);
    /* n = 1 computes in microseconds: after 15 keys it must still wait */
    bool early = exited_within(1.0, &status);
    EXPECT_FALSE(early) << "ended after 15 keys";
    if (!early) {
        ASSERT_EQ(write(keys[1], "p", 1), 1);
        bool done = exited_within(120.0, &status);
        EXPECT_TRUE(done) << "still waiting after 16 keys";
        if (!done) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        } else
            EXPECT_EQ(status, 0);
    }
    close(keys[1]);
    std::string text = read_file(out_path);
    unlink(out_path);
    size_t reports = 0;
    for (size_t at = text.find("Iteracao Benders"); at != std::string::npos; at = text.find("Iteracao Benders", at + 1))
        reports++;
    EXPECT_EQ(reports, 16u);
}

} // namespace
