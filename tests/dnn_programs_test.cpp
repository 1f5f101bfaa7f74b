/* Whole runs of qapdnn and qapglb: every bound they print is valid, the
   published values of the classic bound, the DNN bound of nug12, and the
   results and trace files against the printed report. */
#include "dnn.h"
#include "exact.h"
#include "program_runner.h"
#include "qapsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if !defined(QAPDNN_BIN) || !defined(QAPGLB_BIN) || !defined(SOURCE_DIR) || !defined(QAPLIB_DIR) || !defined(PYTHON3)
#error "QAPDNN_BIN, QAPGLB_BIN, SOURCE_DIR, QAPLIB_DIR and PYTHON3 must be defined"
#endif

namespace {

/* What a report says: the bounds of every line (report lines, then the
   summary), the final bounds and the permutation. */
struct report {
    std::vector<long double> lowers, uppers;
    long double lower = NAN, upper = NAN;
    long double classic = NAN; /* qapglb: the bound before it was raised */
    std::string lower_text, upper_text;
    std::vector<int> perm; /* 0-based */
    int lines = 0;         /* report lines (qapdnn) */
};

report parse(const std::string &out)
{
    report r;
    std::istringstream in(out);
    std::string line;
    int table = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string first;
        f >> first;
        if (first == "iteration") {
            table = 1;
            continue;
        }
        if (line.rfind("classic bound: ", 0) == 0) {
            r.classic = strtold(line.c_str() + 15, nullptr);
        } else if (line.rfind("lower bound: ", 0) == 0) {
            r.lower_text = line.substr(13);
            r.lower = strtold(r.lower_text.c_str(), nullptr);
            r.lowers.push_back(r.lower);
            table = 0;
        } else if (line.rfind("upper bound: ", 0) == 0) {
            r.upper_text = line.substr(13, line.find(' ', 13) - 13);
            r.upper = strtold(r.upper_text.c_str(), nullptr);
            r.uppers.push_back(r.upper);
        } else if (line.rfind("permutation (location of each facility, 1-based):", 0) == 0) {
            std::istringstream p(line.substr(line.find(':') + 1));
            int v;
            while (p >> v)
                r.perm.push_back(v - 1);
        } else if (table) {
            std::string it, sec, lo, up;
            std::istringstream g(line);
            if ((g >> it >> sec >> lo >> up) && it.find_first_not_of("0123456789") == std::string::npos) {
                r.lowers.push_back(strtold(lo.c_str(), nullptr));
                r.uppers.push_back(strtold(up.c_str(), nullptr));
                r.lines++;
            }
        }
    }
    return r;
}

// Checks one report against the known optimum. A failed ASSERT returns from this helper only, so
// the caller's loop goes on to its next instance; where tells which one failed.
void expect_valid(const report &r, const test_instance &t, long double opt, const std::string &where)
{
    // An integer objective gets no tolerance at all. Otherwise the slack is relative: an optimum
    // of 999 allows 1e-9 * 1000 = 1e-6.
    long double slack = classify_objective(&t.inst).integer ? 0 : 1e-9L * (1 + fabsl(opt));
    // Without this an output with no bounds would pass the loop below. Missing upper bounds are
    // caught later, because r.upper is then NaN.
    ASSERT_FALSE(r.lowers.empty()) << where;
    for (long double l : r.lowers)
        EXPECT_LE(l, opt + slack) << where;
    for (long double u : r.uppers)
        EXPECT_GE(u, opt - slack) << where;
    // Must precede permutation_cost, so that a missing or short permutation is reported here and
    // never evaluated.
    ASSERT_EQ((size_t)t.n, r.perm.size()) << where;
    long double c = permutation_cost(t, r.perm);
    EXPECT_GE(r.upper, c - slack) << where << ": the printed upper bound is below its permutation's objective";
    // With integer data the upper bound must be exactly the cost of the printed permutation. With
    // real data only the check above applies, so a value printed somewhat higher passes.
    if (slack == 0) {
        EXPECT_EQ(c, r.upper) << where;
    }
}

const qfamily families[] = {Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR};

TEST(DnnProgramsTest, EveryPrintedBoundIsValidOnRandomInstances)
{
    scratch_dir dir;
    for (qfamily fam : families)
        for (int n = 1; n <= 7; n++) {
            // n stays below 10, so the seeds of different families never meet: family 1 with n = 7
            // gives 20017, family 2 with n = 1 gives 20021.
            test_instance t = random_instance(n, fam, 20000 + 10 * fam + n);
            std::string path = t.write(dir.path + "/i" + std::to_string(fam) + "_" + std::to_string(n) + ".dat");
            long double opt = brute_force_optimum(t);
            std::string where = "family " + std::to_string(fam) + " n " + std::to_string(n);
            // The cap may stop a run before it converges, and its bounds must hold even then. The
            // status is an EXPECT, so the report is still checked after a bad exit.
            run_result d = run_command(std::string(QAPDNN_BIN) + " --max-iter 200 '" + path + "'");
            EXPECT_EQ(0, d.status) << where;
            expect_valid(parse(d.out), t, opt, where + " qapdnn");
            run_result g = run_command(std::string(QAPGLB_BIN) + " '" + path + "'");
            EXPECT_EQ(0, g.status) << where;
            expect_valid(parse(g.out), t, opt, where + " qapglb");
        }
}

TEST(DnnProgramsTest, Nug12WithinTheDefaultLimits)
{
    run_result d = run_command(std::string(QAPDNN_BIN) + " " + SOURCE_DIR + "/data/nug12.dat");
    ASSERT_EQ(0, d.status);
    report r = parse(d.out);
    // 578 is the optimum of nug12, so the final lower bound may be at most 12 below it, about 2%.
    // The classic bound tested further down gives 493 on the same file.
    EXPECT_GE(r.lower, 566);
    for (long double l : r.lowers)
        EXPECT_LE(l, 578);
    for (long double u : r.uppers)
        EXPECT_GE(u, 578);
}

/* The certificate's eigenvalue call once handed LAPACK room for one value
   where it works in room for all of them; on these instances the release
   build overwrote its stack a few hundred iterations in and crashed. */
TEST(DnnProgramsTest, LongRunsOnQaplibInstancesEndCleanlyWithValidBounds)
{
    // The optima are compared without tolerance. For esc16f this means that any positive lower
    // bound fails.
    struct {
        const char *name;
        long double optimum;
    } cases[] = {{"tai12b", 39464925}, {"esc16f", 0}, {"had12", 1652}};
    for (auto &c : cases) {
        std::string file = std::string(QAPLIB_DIR) + "/" + c.name + ".dat";
        run_result d = run_command(std::string(QAPDNN_BIN) + " --max-iter 600 '" + file + "'");
        ASSERT_EQ(0, d.status) << c.name;
        report r = parse(d.out);
        ASSERT_FALSE(r.lowers.empty()) << c.name;
        for (long double l : r.lowers)
            EXPECT_LE(l, c.optimum) << c.name;
        EXPECT_GE(r.upper, c.optimum) << c.name;
    }
}

/* The published values are the bound as the method defines it; the
   lower bound printed is that value raised as the data allow (nug12 and
   nug20: every objective even). */
TEST(DnnProgramsTest, ClassicBoundEqualsThePublishedValues)
{
    struct {
        std::string file;
        long double value, printed;
    } cases[] = {
        {std::string(SOURCE_DIR) + "/data/nug12.dat", 493, 494},
        {std::string(QAPLIB_DIR) + "/nug20.dat", 2057, 2058},
        {std::string(QAPLIB_DIR) + "/tai20a.dat", 580674, 580674},
        {std::string(QAPLIB_DIR) + "/had20.dat", 6166, 6166},
    };
    for (auto &c : cases) {
        run_result g = run_command(std::string(QAPGLB_BIN) + " '" + c.file + "'");
        ASSERT_EQ(0, g.status) << c.file;
        report r = parse(g.out);
        EXPECT_EQ(c.value, std::isnan(r.classic) ? r.lower : r.classic) << c.file;
        EXPECT_EQ(c.printed, r.lower) << c.file;
    }
}

/* Python's strict reader's view of a results file: one line per key, in
   the file's order, "key=value" with the value as JSON. */
std::string json_lines(const std::string &path)
{
    // The script stands in single quotes for the shell, so it may use only double quotes itself.
    // parse_constant makes NaN and Infinity raise an error, which json.loads would otherwise
    // accept.
    run_result r = run_command(std::string(PYTHON3) +
                               " -c 'import json,sys\n"
                               "def bad(c): raise ValueError(c)\n"
                               "d=json.loads(open(sys.argv[1],encoding=\"utf-8\").read(),parse_constant=bad)\n"
                               "[print(k+\"=\"+json.dumps(v)) for k,v in d.items()]' '" +
                               path + "'");
    // "unreadable" contains no '=', so after a failed read every json_value lookup gives "missing"
    // and the comparison of the key list fails too.
    return r.status == 0 ? r.out : "unreadable";
}

// The '=' is part of the match, so "permutation" does not find "permutation_objective". "missing"
// cannot be mistaken for a JSON string, which would carry quotes, but strtold turns it into 0.
std::string json_value(const std::string &lines, const std::string &key)
{
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "missing";
}

TEST(DnnProgramsTest, ResultsAndTraceFilesMatchTheReport)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to read the results file";
    scratch_dir dir;
    std::string results = dir.path + "/r.json", trace = dir.path + "/t.csv";
    std::string nug08 = std::string(SOURCE_DIR) + "/data/nug08.dat";
    run_result d = run_command(std::string(QAPDNN_BIN) + " --max-iter 45 --tol 1e-3 --results " + results +
                               " --trace " + trace + " " + nug08);
    ASSERT_EQ(0, d.status);
    report r = parse(d.out);
    std::string j = json_lines(results);
    std::string keys;
    std::istringstream in(j);
    std::string line;
    while (std::getline(in, line))
        keys += line.substr(0, line.find('=')) + " ";
    EXPECT_EQ("program instance n options status iterations seconds lower_bound upper_bound gap_percent "
              "permutation permutation_objective stop_reason seconds_to_lower seconds_to_upper message version ",
              keys);
    EXPECT_EQ("\"qapdnn\"", json_value(j, "program"));
    EXPECT_EQ("\"" + nug08 + "\"", json_value(j, "instance"));
    EXPECT_EQ("8", json_value(j, "n"));
    EXPECT_EQ("{\"max_iter\": 45, \"time_limit\": null, \"tol\": 0.001, \"method\": \"restricted\"}",
              json_value(j, "options"));
    EXPECT_EQ(r.lower, strtold(json_value(j, "lower_bound").c_str(), nullptr));
    EXPECT_EQ(r.upper, strtold(json_value(j, "upper_bound").c_str(), nullptr));
    EXPECT_EQ(r.upper, strtold(json_value(j, "permutation_objective").c_str(), nullptr));
    std::string perm = "[";
    for (size_t i = 0; i < r.perm.size(); i++)
        perm += (i ? ", " : "") + std::to_string(r.perm[i] + 1);
    EXPECT_EQ(perm + "]", json_value(j, "permutation"));
    std::string status = json_value(j, "status");
    EXPECT_TRUE(status == "\"converged\"" || status == "\"limit\"" || status == "\"optimal\"") << status;

    /* The trace: the header and one row per report line, same bounds. */
    FILE *f = fopen(trace.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char buf[512];
    ASSERT_NE(nullptr, fgets(buf, sizeof buf, f));
    EXPECT_STREQ("iteration,seconds,lower_bound,upper_bound\n", buf);
    int rows = 0;
    while (fgets(buf, sizeof buf, f)) {
        long it;
        double sec, lo, up;
        ASSERT_EQ(4, sscanf(buf, "%ld,%lf,%lf,%lf", &it, &sec, &lo, &up)) << buf;
        ASSERT_LT((size_t)rows, r.lowers.size());
        EXPECT_EQ(r.lowers[rows], (long double)lo);
        EXPECT_EQ(r.uppers[rows], (long double)up);
        rows++;
    }
    fclose(f);
    EXPECT_EQ(r.lines, rows);

    /* qapglb's results file, and its trace: the one report, iteration 1. */
    std::string gres = dir.path + "/g.json", gtrace = dir.path + "/g.csv";
    run_result g = run_command(std::string(QAPGLB_BIN) + " --results=" + gres + " --trace " + gtrace + " " + nug08);
    ASSERT_EQ(0, g.status);
    report rg = parse(g.out);
    std::string jg = json_lines(gres);
    EXPECT_EQ("\"qapglb\"", json_value(jg, "program"));
    EXPECT_EQ("{}", json_value(jg, "options"));
    EXPECT_EQ("\"converged\"", json_value(jg, "status")); /* 186 against 280 */
    EXPECT_EQ("1", json_value(jg, "iterations"));
    EXPECT_EQ(rg.lower, strtold(json_value(jg, "lower_bound").c_str(), nullptr));
    EXPECT_EQ(rg.upper, strtold(json_value(jg, "permutation_objective").c_str(), nullptr));
    std::vector<std::string> grows = lines_of(read_file(gtrace));
    ASSERT_EQ(2u, grows.size());
    EXPECT_EQ("iteration,seconds,lower_bound,upper_bound", grows[0]);
    long it;
    double sec, lo, up;
    ASSERT_EQ(4, sscanf(grows[1].c_str(), "%ld,%lf,%lf,%lf", &it, &sec, &lo, &up)) << grows[1];
    EXPECT_EQ(1, it);
    EXPECT_EQ(rg.lower, (long double)lo);
    EXPECT_EQ(rg.upper, (long double)up);
}

/* The bounds of one run as printed, as written into its results file (the
   JSON text of each) and as its trace's last row holds them. */
struct three_views {
    report printed;
    std::string json_lower, json_upper, json_objective;
    std::string trace_lower, trace_upper;
};

three_views run_three_ways(const std::string &program, const std::string &instance, const scratch_dir &dir)
{
    std::string res = dir.path + "/v.json", tr = dir.path + "/v.csv";
    run_result d = run_command(program + " --results " + res + " --trace " + tr + " '" + instance + "'");
    three_views v;
    EXPECT_EQ(0, d.status) << program << " " << instance;
    v.printed = parse(d.out);
    std::string j = json_lines(res);
    v.json_lower = json_value(j, "lower_bound");
    v.json_upper = json_value(j, "upper_bound");
    v.json_objective = json_value(j, "permutation_objective");
    std::vector<std::string> rows = lines_of(read_file(tr));
    if (!rows.empty()) {
        std::vector<std::string> f;
        std::stringstream row(rows.back());
        std::string cell;
        while (std::getline(row, cell, ','))
            f.push_back(cell);
        if (f.size() == 4) {
            v.trace_lower = f[2];
            v.trace_upper = f[3];
        }
    }
    return v;
}

/* Fault caught: integer linear costs beyond 2^50 were taken for real data:
   the permutation 1 2 costs -9007199254740990 (and with 2^52 the cost 2),
   printed and written -9007199254740989 (2.000001). */
TEST(DnnProgramsTest, ObjectivesNear2To53ArePrintedAndWrittenExactly)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to read the results file";
    scratch_dir dir;
    struct {
        const char *linear;
        const char *objective;
    } cases[] = {{"-9007199254740992 0\n0 0", "-9007199254740990"}, {"4503599627370496 0\n0 0", "2"}};
    for (auto &c : cases) {
        std::string file = dir.path + "/big.dat";
        FILE *f = fopen(file.c_str(), "w");
        ASSERT_NE(nullptr, f);
        fprintf(f, "2\n%s\n", c.linear);
        for (int t = 0; t < 16; t++)
            fprintf(f, "1\n");
        fclose(f);
        for (const char *program : {QAPGLB_BIN, QAPDNN_BIN}) {
            three_views v = run_three_ways(program, file, dir);
            std::string where = std::string(program) + " " + c.linear;
            EXPECT_EQ(c.objective, v.printed.upper_text) << where;
            EXPECT_EQ(c.objective, v.json_upper) << where;
            EXPECT_EQ(c.objective, v.json_objective) << where;
            EXPECT_EQ(c.objective, v.trace_upper) << where;
        }
    }
}

/* Fault caught: qapglb printed its bound rounded down (tai12b: 18820386)
   and wrote it unrounded (18820386.5) into the results and the trace; for
   integer data it is the next integer up, the same everywhere. */
TEST(DnnProgramsTest, TheBoundPrintedIsTheBoundWritten)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to read the results file";
    scratch_dir dir;
    struct {
        std::string file;
        const char *lower;
    } cases[] = {{std::string(QAPLIB_DIR) + "/tai12b.dat", "18820387"},
                 {std::string(QAPLIB_DIR) + "/nug12.dat", "494"},
                 {std::string(SOURCE_DIR) + "/tests/data/cuts_reallin4.dat", ""}};
    for (auto &c : cases)
        for (const char *program : {QAPGLB_BIN, QAPDNN_BIN}) {
            std::string cmd = std::string(program) + (std::string(program) == QAPDNN_BIN ? " --max-iter 100" : "");
            three_views v = run_three_ways(cmd, c.file, dir);
            std::string where = cmd + " " + c.file;
            if (*c.lower && std::string(program) == QAPGLB_BIN) {
                EXPECT_EQ(c.lower, v.printed.lower_text) << where;
            }
            /* Integer data print integers; real data print six decimals
               rounded down from the value written. */
            if (v.printed.lower_text.find('.') == std::string::npos) {
                EXPECT_EQ(v.printed.lower_text, v.json_lower) << where;
                EXPECT_EQ(v.printed.lower_text, v.trace_lower) << where;
                EXPECT_EQ(v.printed.upper_text, v.json_upper) << where;
                EXPECT_EQ(v.printed.upper_text, v.trace_upper) << where;
            } else {
                long double written = strtold(v.json_lower.c_str(), nullptr);
                EXPECT_TRUE(v.printed.lower <= written && written < v.printed.lower + 1e-6L) << where;
                EXPECT_EQ(v.json_lower, v.trace_lower) << where;
            }
        }
}

/* Fault caught: a default changed in the settings table while the help,
   whose text is written out in the table of the command lines, still
   states the old one. */
/* A size whose working set cannot fit is refused before anything is
   allocated or printed, with the figure and the room there is: here n =
   80 (about 4.5 GB) under an address-space limit of 2 GB that the test
   sets (with one thread, so that OpenBLAS's start-up buffers fit under
   it).  Without the check the allocations succeed and the kernel ends the
   process once the pages are touched. */
#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif

TEST(DnnProgramsTest, RefusesASizeThatCannotFitTheMemoryLimit)
{
#ifdef ADDRESS_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory cannot be mapped under an address-space limit";
#endif
    scratch_dir dir;
    std::string path = dir.path + "/n80.dat";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    int n = 80;
    fprintf(f, "%d\n", n);
    for (int m = 0; m < 2; m++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                fprintf(f, "%d%c", (i * 7 + j * 3 + m) % 10, j + 1 < n ? ' ' : '\n');
    fclose(f);
    run_result d =
        run_command("sh -c " + shell_word("ulimit -v 2000000 && OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 exec " +
                                          std::string(QAPDNN_BIN) + " " + shell_word(path) + " 2>&1"));
    EXPECT_EQ(2, d.status) << d.out;
    std::vector<std::string> lines = lines_of(d.out);
    ASSERT_EQ(1u, lines.size()) << d.out;
    EXPECT_NE(std::string::npos, lines[0].find("qapdnn: n = 80 needs about 4.5 GB")) << d.out;
    /* The limit set here binds, unless the machine has even less memory. */
    EXPECT_TRUE(lines[0].find("available (the address-space limit (ulimit -v)") != std::string::npos ||
                lines[0].find("available (the system's available memory)") != std::string::npos)
        << d.out;
}

/* Fault caught: a default changed in the settings table while the help,
   whose text is written out in the table of the command lines, still
   states the old one. */
TEST(DnnProgramsTest, HelpStatesTheDefaultSettings)
{
    run_result h = run_command(std::string(QAPDNN_BIN) + " --help");
    ASSERT_EQ(0, h.status);
    const dnn_settings *d = &dnn_default_settings;
    char text[128];
    // Each phrase is built from the live settings and must occur in the help unbroken, so
    // rewrapping the help text inside one of them fails the test as well.
    snprintf(text, sizeof text, "stop after N iterations in all (default %ld)", d->max_iter);
    EXPECT_NE(std::string::npos, h.out.find(text)) << text;
    snprintf(text, sizeof text, "stop when both residuals are below X (default %g)", d->tol);
    EXPECT_NE(std::string::npos, h.out.find(text)) << text;
    snprintf(text, sizeof text, "Every %d iterations", d->eval_every);
    EXPECT_NE(std::string::npos, h.out.find(text)) << text;
    snprintf(text, sizeof text, "moved for %d reports", d->stall_evals);
    EXPECT_NE(std::string::npos, h.out.find(text)) << text;
    // The method has no number to print into a phrase, so the setting and the help's literal
    // "(default)" are checked separately; a new default means changing both lines.
    EXPECT_EQ(DNN_RESTRICTED, d->method);
    EXPECT_NE(std::string::npos, h.out.find("restricted: the restricted splitting method (default)"));
}

} // namespace
