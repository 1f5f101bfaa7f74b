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

#include <algorithm>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

/* A summary of the first thirteen fields, every later one zero. */
run_summary summary(const char *program, const char *instance, int n, const run_option *options, int noptions,
                    run_status status, long long iterations, double seconds, double lower, double upper, double gap,
                    const int *perm, double objective)
{
    run_summary s;
    memset(&s, 0, sizeof s);
    s.program = program;
    s.instance = instance;
    s.n = n;
    s.options = options;
    s.noptions = noptions;
    s.status = status;
    s.iterations = iterations;
    s.seconds = seconds;
    s.lower_bound = lower;
    s.upper_bound = upper;
    s.gap_percent = gap;
    s.perm = perm;
    s.permutation_objective = objective;
    return s;
}

/* The keys every results file ends with, sorted as parse_back gives
   them: the version, and the rest as the summary gives them. */
std::string version_json() { return "\"version\": \"" + std::string(results_version()) + "\""; }

TEST_F(ResultsFolder, ReadsBackExactlyWithEveryKeyAndANastyInstancePath)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to parse the file";
    int perm[4] = {2, 0, 3, 1};
    run_option opts[] = {option_number("step", 0.1),    option_null("max_iter"),
                         option_integer("seed", -7),    option_number("time_limit", 1.0 / 3),
                         option_string("mode", "a\"b"), option_number("tol", NAN)};
    run_summary s = summary("qapdnn", nasty_path, 4, opts, 6, RUN_LIMIT, 1200, 2.0 / 3, 567.98700000000008, INFINITY,
                            1e-300, perm, 578);
    s.stop_reason = "the time limit (--time-limit 0.5 s)";
    s.seconds_to_lower = 0.25;
    s.seconds_to_upper = NAN;
    std::string path = dir + "/out.json";
    char err[512] = "";
    ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
    std::string expect = "{\"gap_percent\": 1e-300, \"instance\": " + std::string(nasty_json) +
                         ", \"iterations\": 1200, \"lower_bound\": 567.9870000000001, \"message\": null, \"n\": 4, "
                         "\"options\": {\"max_iter\": null, \"mode\": \"a\\\"b\", \"seed\": -7, \"step\": 0.1, "
                         "\"time_limit\": 0.3333333333333333, \"tol\": null}, "
                         "\"permutation\": [3, 1, 4, 2], \"permutation_objective\": 578, "
                         "\"program\": \"qapdnn\", \"seconds\": 0.6666666666666666, \"seconds_to_lower\": 0.25, "
                         "\"seconds_to_upper\": null, \"status\": \"limit\", "
                         "\"stop_reason\": \"the time limit (--time-limit 0.5 s)\", \"upper_bound\": null, " +
                         version_json() + "}";
    EXPECT_EQ(expect, parse_back(path));
    EXPECT_EQ(std::vector<std::string>{"out.json"}, files()) << "a temporary file was left behind";
}

TEST_F(ResultsFolder, EveryStatusAndNoPermutation)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to parse the file";
    const char *names[] = {"converged", "limit", "diverged", "error", "optimal", "stalled"};
    run_status all[] = {RUN_CONVERGED, RUN_LIMIT, RUN_DIVERGED, RUN_ERROR, RUN_OPTIMAL, RUN_STALLED};
    for (int k = 0; k < 6; k++) {
        run_summary s = summary("qapglb", "x.dat", 3, nullptr, 0, all[k], 0, 0, -INFINITY, 5, NAN, nullptr, 5);
        s.message = all[k] == RUN_ERROR ? "cannot write the standard output" : nullptr;
        std::string path = dir + "/r.json"; /* written over each time */
        char err[512] = "";
        ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
        std::string message = s.message ? "\"" + std::string(s.message) + "\"" : "null";
        std::string expect = "{\"gap_percent\": null, \"instance\": \"x.dat\", \"iterations\": 0, "
                             "\"lower_bound\": null, \"message\": " +
                             message +
                             ", \"n\": 3, \"options\": {}, \"permutation\": null, "
                             "\"permutation_objective\": null, \"program\": \"qapglb\", \"seconds\": 0, "
                             "\"seconds_to_lower\": 0, \"seconds_to_upper\": 0, \"status\": \"" +
                             std::string(names[k]) + "\", \"stop_reason\": null, \"upper_bound\": 5, " +
                             version_json() + "}";
        EXPECT_EQ(expect, parse_back(path));
    }
    EXPECT_EQ(std::vector<std::string>{"r.json"}, files());
}

/* Fault caught: objectives beyond 2^53 went through a double (rounded up)
   and bounds of 10^17 and more were printed as 1.0000000000000000e+17. */
TEST_F(ResultsFolder, ExactObjectivesAndLargeIntegralBoundsInEveryDigit)
{
    int perm[2] = {0, 1};
    run_summary s = summary("qapglb", "x.dat", 2, nullptr, 0, RUN_OPTIMAL, 1, 0.5, -9007199254740990.0,
                            -9007199254740990.0, 0, perm, -9007199254740990.0);
    s.exact = 1;
    s.objective_int = -9007199254740989LL; /* as no double holds it */
    s.upper_is_objective = 1;
    std::string path = dir + "/r.json";
    char err[512] = "";
    ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
    std::string text = slurp(path);
    EXPECT_NE(std::string::npos, text.find("\"upper_bound\": -9007199254740989,")) << text;
    EXPECT_NE(std::string::npos, text.find("\"permutation_objective\": -9007199254740989,")) << text;
    EXPECT_NE(std::string::npos, text.find("\"lower_bound\": -9007199254740990,")) << text;

    s.exact = s.upper_is_objective = 0;
    s.lower_bound = 0x1p62;
    s.upper_bound = 1e300;
    ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
    text = slurp(path);
    EXPECT_NE(std::string::npos, text.find("\"lower_bound\": 4611686018427387904,")) << text;
    EXPECT_NE(std::string::npos, text.find("\"upper_bound\": 1.0000000000000001e+300,")) << text;

    trace_file t;
    std::string tpath = dir + "/t.csv";
    ASSERT_EQ(0, trace_open(&t, tpath.c_str(), err, sizeof err)) << err;
    ASSERT_EQ(0, trace_row_exact(&t, 1, 0.5, 0x1p62, -9007199254740989LL, err, sizeof err)) << err;
    ASSERT_EQ(0, trace_close(&t, err, sizeof err)) << err;
    EXPECT_EQ("iteration,seconds,lower_bound,upper_bound\n1,0.5,4611686018427387904,-9007199254740989\n", slurp(tpath));
}

TEST_F(ResultsFolder, ARefusedRunHasEveryKeyNullButItsError)
{
    if (std::string(PYTHON3).empty())
        GTEST_SKIP() << "no python3 to parse the file";
    run_summary s;
    memset(&s, 0, sizeof s);
    s.program = "qapdnn";
    s.status = RUN_ERROR;
    s.refused = 1;
    s.message = "--tol 'x' is not a positive number";
    std::string path = dir + "/r.json";
    char err[512] = "";
    ASSERT_EQ(0, write_results(path.c_str(), &s, err, sizeof err)) << err;
    EXPECT_EQ("{\"gap_percent\": null, \"instance\": null, \"iterations\": null, \"lower_bound\": null, "
              "\"message\": \"--tol 'x' is not a positive number\", \"n\": null, \"options\": null, "
              "\"permutation\": null, \"permutation_objective\": null, \"program\": \"qapdnn\", "
              "\"seconds\": null, \"seconds_to_lower\": null, \"seconds_to_upper\": null, \"status\": \"error\", "
              "\"stop_reason\": null, \"upper_bound\": null, " +
                  version_json() + "}",
              parse_back(path));
}

/* The kind of file at path (stat's S_IFMT bits), without following a link. */
mode_t kind_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

bool is_results_object(const std::string &text) { return text.find("\"program\": \"qapglb\"") != std::string::npos; }

/* Fault caught: the results were renamed over whatever the path named, so
   a device node, a FIFO or /dev/stdout became a regular file. */
TEST_F(ResultsFolder, DevicesFifosAndLinksAreWrittenIntoNotReplaced)
{
    run_summary s = summary("qapglb", "x.dat", 1, nullptr, 0, RUN_OPTIMAL, 1, 0, 5, 5, 0, nullptr, 5);
    char err[512] = "";

    /* A FIFO: its reader gets the object, the FIFO stays. */
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string got;
    std::thread reader([&] { got = slurp(fifo); });
    EXPECT_EQ(0, write_results(fifo.c_str(), &s, err, sizeof err)) << err;
    /* A writer that never came would leave the reader waiting: this one
       lets it go (and finds no reader when it is done). */
    int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0)
        close(release);
    reader.join();
    EXPECT_TRUE(is_results_object(got)) << got;
    EXPECT_EQ((mode_t)S_IFIFO, kind_of(fifo));
    EXPECT_EQ(0, output_file_writable(fifo.c_str(), 0, err, sizeof err)) << "a FIFO is not opened early";

    /* A link to a descriptor (as /dev/stdout is): the pipe behind it gets
       the object, the link stays. */
    int p[2];
    ASSERT_EQ(0, pipe(p));
    std::string link = dir + "/to_pipe";
    ASSERT_EQ(0, symlink(("/proc/self/fd/" + std::to_string(p[1])).c_str(), link.c_str()));
    EXPECT_EQ(0, write_results(link.c_str(), &s, err, sizeof err)) << err;
    close(p[1]);
    std::string piped;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        piped.append(buf, (size_t)n);
    close(p[0]);
    EXPECT_TRUE(is_results_object(piped)) << piped;
    EXPECT_EQ((mode_t)S_IFLNK, kind_of(link));

    /* A link to a regular file: the file is replaced whole, the link kept. */
    std::string real = dir + "/real.json", named = dir + "/named.json";
    FILE *f = fopen(real.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("old", f);
    fclose(f);
    ASSERT_EQ(0, symlink("real.json", named.c_str()));
    EXPECT_EQ(0, write_results(named.c_str(), &s, err, sizeof err)) << err;
    EXPECT_EQ((mode_t)S_IFLNK, kind_of(named));
    EXPECT_TRUE(is_results_object(slurp(real)));

    /* A regular file that is the standard output: appended to, after what
       the program printed (renaming would cut the report off). */
    std::string out = dir + "/stdout.txt";
    fflush(stdout);
    int saved = dup(1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(saved >= 0 && fd >= 0);
    dup2(fd, 1);
    close(fd);
    ASSERT_EQ(7, write(1, "report\n", 7));
    int wrote = write_results(out.c_str(), &s, err, sizeof err);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(0, wrote) << err;
    std::string both = slurp(out);
    EXPECT_EQ(0u, both.find("report\n{")) << both;

    /* A character device (as root: mknod): written into, still a device. */
    if (geteuid() == 0) {
        std::string node = dir + "/null_node";
        ASSERT_EQ(0, mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)));
        EXPECT_EQ(0, output_file_writable(node.c_str(), 0, err, sizeof err)) << err;
        EXPECT_EQ(0, write_results(node.c_str(), &s, err, sizeof err)) << err;
        EXPECT_EQ((mode_t)S_IFCHR, kind_of(node));
    }
    std::vector<std::string> left = files();
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {"fifo", "named.json", "real.json", "stdout.txt", "to_pipe"};
    if (geteuid() == 0)
        want.insert(want.begin() + 2, "null_node");
    EXPECT_EQ(want, left) << "a temporary file was left behind";
    if (geteuid() != 0)
        GTEST_SKIP() << "the device node case needs root (mknod)";
}

/* Fault caught: a results file in a folder where nothing can be created
   was noticed only when the run ended. */
TEST_F(ResultsFolder, WritabilityIsKnownBeforeTheRun)
{
    char err[512] = "";
    std::string absent = dir + "/r.json";
    EXPECT_EQ(0, output_file_writable(absent.c_str(), 0, err, sizeof err)) << err;
    EXPECT_EQ(0, output_file_writable(absent.c_str(), 1, err, sizeof err)) << err;
    EXPECT_TRUE(files().empty()) << "the probe left a file behind";
    /* Nothing can be created in /proc, not even by root. */
    err[0] = 0;
    EXPECT_EQ(-1, output_file_writable("/proc/lapqap-results.json", 0, err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, "cannot create results file '/proc/lapqap-results.json'")) << err;
    EXPECT_EQ(-1, output_file_writable("/proc/lapqap-trace.csv", 1, err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, "trace file")) << err;
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root: the read-only folder case is for other users";
    std::string ro = dir + "/sub";
    ASSERT_EQ(0, mkdir(ro.c_str(), 0555));
    EXPECT_EQ(-1, output_file_writable((ro + "/r.json").c_str(), 0, err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, "Permission denied")) << err;
    chmod(ro.c_str(), 0755);
}

TEST_F(ResultsFolder, FailuresAreReportedAndLeaveNothingBehind)
{
    run_summary s = summary("qapglb", "x.dat", 0, nullptr, 0, RUN_ERROR, 0, 0, 0, 0, 0, nullptr, 0);
    char err[512] = "";
    std::string missing = dir + "/no/such/folder/r.json";
    EXPECT_EQ(-1, write_results(missing.c_str(), &s, err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, missing.c_str())) << err;

    /* The rename fails: the target is a folder. */
    std::string folder = dir + "/sub";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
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
