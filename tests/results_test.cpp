/* The results file and the trace: what a reader gets back.  The JSON is
   parsed by Python's strict reader (invalid UTF-8 and NaN refused), so the
   test does not trust a second writer of the same format. */
#include "results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* A fresh folder per test, removed with everything in it. */
class ResultsFolder : public ::testing::Test {
  protected:
    // Folder path without a trailing slash, set by SetUp; the tests, files() and TearDown append
    // "/name" to it.
    std::string dir;
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/results_test.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override
    {
        // files() has closed the folder and returned the full list before the first removal, so
        // nothing is deleted while the folder is being read.
        for (const std::string &f : files())
            remove((dir + "/" + f).c_str());
        rmdir((dir + "/sub").c_str());
        // rmdir succeeds only on an empty folder, so this has to come last.
        rmdir(dir.c_str());
    }
    // Names come in readdir order, which is unspecified; a test that expects more than one file
    // would have to sort them first.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        // When the folder cannot be opened, d is null, e is null at once and the result is an
        // empty list.
        while (dirent *e = d ? readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        if (d)
            closedir(d);
        return names;
    }
};

/* The file as Python's strict reader sees it, dumped back with sorted keys
   and ASCII escapes; "" when it refuses the file. */
std::string parse_back(const std::string &path)
{
    // The script sits inside single quotes for the shell, so its Python strings use double quotes,
    // and path must not contain a single quote. parse_constant is called for NaN, Infinity and
    // -Infinity, and bad turns each into a failure.
    std::string cmd = std::string(PYTHON3) +
                      " -c 'import json,sys\n"
                      "def bad(c): raise ValueError(c)\n"
                      "d=json.loads(open(sys.argv[1],encoding=\"utf-8\").read(),parse_constant=bad)\n"
                      "print(json.dumps(d,sort_keys=True))' '" +
                      path + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t got;
    // Read to end of file before pclose, so that the child can finish writing and its exit status
    // reflects only the parse.
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, got);
    if (pclose(p) != 0)
        return "";
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The file's bytes unchanged, or "" when it cannot be opened, which then fails the comparison with
// the expected text.
std::string slurp(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    // An int, so that a 0xff byte stays distinct from EOF.
    int c;
    while ((c = fgetc(f)) != EOF)
        s += (char)c;
    fclose(f);
    return s;
}

/* Quotes, backslash, control bytes, valid UTF-8 of every length, and bytes
   that are not UTF-8: a lone Latin-1 byte, 0xff, a truncated sequence, an
   overlong form, an encoded surrogate. */
const char nasty_path[] = "run \"a\"\\b\nc\td\x01"
                          "e\x7f"
                          "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|\xe1|\xff|\xe2\x82|\xc0\xaf|\xed\xa0\x80.dat";
const char nasty_json[] = "\"run \\\"a\\\"\\\\b\\nc\\td\\u0001e\\u007f\\u00e9\\u20ac\\ud83d\\ude00|\\u00e1|\\u00ff|"
                          "\\u00e2\\u0082|\\u00c0\\u00af|\\u00ed\\u00a0\\u0080.dat\"";

TEST_F(ResultsFolder, ReadsBackExactlyWithEveryKeyAndANastyInstancePath)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to parse the file";
    // 0-based here and 1-based in the file: {2, 0, 3, 1} is expected back as [3, 1, 4, 2].
    int perm[4] = {2, 0, 3, 1};
    // The NAN option must come back as null, just like the explicit option_null. The 6 passed in
    // the summary below has to match the number of entries here.
    run_option opts[] = {option_number("step", 0.1),    option_null("max_iter"),
                         option_integer("seed", -7),    option_number("time_limit", 1.0 / 3),
                         option_string("mode", "a\"b"), option_number("tol", NAN)};
    run_summary s{"qapdnn", nasty_path,         4,        opts,   6,    RUN_LIMIT, 1200,
                  2.0 / 3,  567.98700000000008, INFINITY, 1e-300, perm, 578};
    std::string path = dir + "/out.json";
    char err[512] = "";
    ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
    // Keys are in sorted order because parse_back sorts them, so the order in the file is not
    // tested. 567.9870000000001 is Python's shortest form of the same double as
    // 567.98700000000008.
    std::string expect = "{\"gap_percent\": 1e-300, \"instance\": " + std::string(nasty_json) +
                         ", \"iterations\": 1200, \"lower_bound\": 567.9870000000001, \"n\": 4, "
                         "\"options\": {\"max_iter\": null, \"mode\": \"a\\\"b\", \"seed\": -7, \"step\": 0.1, "
                         "\"time_limit\": 0.3333333333333333, \"tol\": null}, "
                         "\"permutation\": [3, 1, 4, 2], \"permutation_objective\": 578, "
                         "\"program\": \"qapdnn\", \"seconds\": 0.6666666666666666, \"status\": \"limit\", "
                         "\"upper_bound\": null}";
    EXPECT_EQ(expect, parse_back(path));
    EXPECT_EQ(std::vector<std::string>{"out.json"}, files()) << "a temporary file was left behind";
}

TEST_F(ResultsFolder, EveryStatusAndNoPermutation)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to parse the file";
    const char *names[] = {"converged", "limit", "diverged", "error"};
    run_status all[] = {RUN_CONVERGED, RUN_LIMIT, RUN_DIVERGED, RUN_ERROR};
    for (int k = 0; k < 4; k++) {
        // With a null permutation, permutation_objective must be null too, although 5 is passed
        // for it; -INFINITY and NAN also become null, and no options give an empty object.
        run_summary s{"qapglb", "x.dat", 3, nullptr, 0, all[k], 0, 0, -INFINITY, 5, NAN, nullptr, 5};
        // From the second pass on the target already exists, so this also checks that writing
        // replaces the old contents.
        std::string path = dir + "/r.json"; /* written over each time */
        char err[512] = "";
        ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
        std::string expect = "{\"gap_percent\": null, \"instance\": \"x.dat\", \"iterations\": 0, "
                             "\"lower_bound\": null, \"n\": 3, \"options\": {}, \"permutation\": null, "
                             "\"permutation_objective\": null, \"program\": \"qapglb\", \"seconds\": 0, "
                             "\"status\": \"" +
                             std::string(names[k]) + "\", \"upper_bound\": 5}";
        EXPECT_EQ(expect, parse_back(path));
    }
    EXPECT_EQ(std::vector<std::string>{"r.json"}, files());
}

TEST_F(ResultsFolder, FailuresAreReportedAndLeaveNothingBehind)
{
    run_summary s{"qapglb", "x.dat", 0, nullptr, 0, RUN_ERROR, 0, 0, 0, 0, 0, nullptr, 0};
    char err[512] = "";
    std::string missing = dir + "/no/such/folder/r.json";
    EXPECT_EQ(-1, write_results(missing.c_str(), &s, err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, missing.c_str())) << err;

    /* The rename fails: the target is a folder. */
    std::string folder = dir + "/sub";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
    // Cleared so that the message of the first failure cannot satisfy the next check.
    err[0] = 0;
    EXPECT_EQ(-1, write_results(folder.c_str(), &s, err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, "sub")) << err;
    EXPECT_EQ(std::vector<std::string>{"sub"}, files()) << "a temporary file was left behind";
}

TEST_F(ResultsFolder, TraceRowsAreOnDiskAsSoonAsWritten)
{
    std::string path = dir + "/t.csv";
    trace_file t;
    char err[512] = "";
    ASSERT_EQ(0, trace_open(&t, path.c_str(), err, sizeof err)) << err;
    // Read while the trace is still open: the header must reach the disk within trace_open.
    EXPECT_EQ("iteration,seconds,lower_bound,upper_bound\n", slurp(path));
    ASSERT_EQ(0, trace_row(&t, 100, 0.25, 567.98700000000008, INFINITY, err, sizeof err)) << err;
    EXPECT_EQ("iteration,seconds,lower_bound,upper_bound\n100,0.25,567.98700000000008,inf\n", slurp(path))
        << "the row is not flushed";
    // Unlike the JSON file, the trace spells non-finite values out as inf, -inf and nan.
    ASSERT_EQ(0, trace_row(&t, 200, 1, -INFINITY, NAN, err, sizeof err)) << err;
    ASSERT_EQ(0, trace_close(&t, err, sizeof err)) << err;
    EXPECT_EQ("iteration,seconds,lower_bound,upper_bound\n100,0.25,567.98700000000008,inf\n200,1,-inf,nan\n",
              slurp(path));
}

TEST(TraceErrors, UnopenableAndFullDevicesAreReported)
{
    trace_file t;
    char err[512] = "";
    EXPECT_EQ(-1, trace_open(&t, "/nonexistent-dir/t.csv", err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, "/nonexistent-dir/t.csv")) << err;
    // /dev/full opens normally but refuses every write for lack of space, so trace_open can only
    // fail here by noticing that the header was not written. Systems without the device skip this
    // part.
    if (access("/dev/full", W_OK) == 0) {
        err[0] = 0;
        EXPECT_EQ(-1, trace_open(&t, "/dev/full", err, sizeof err));
        EXPECT_NE(nullptr, strstr(err, "cannot write trace file '/dev/full'")) << err;
        // After a failed open, trace_close must still be callable and return 0, so a caller can
        // close without tracking whether the open succeeded.
        EXPECT_EQ(0, trace_close(&t, err, sizeof err)) << "closing a failed trace twice";
    }
}

} // namespace
