/* units_cli.cpp -- the command lines of split, run-unit and merge
   (units.h): one line and status 2 for any mistake. */
#include "units.h"

#include "quote.h"
#include "units_cmd.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

// Turns the arguments of the three work-unit commands into checked argument structs and passes
// them to units_split, units_run or units_merge, whose return value becomes the exit status.
// units_main answers a help request first, then picks the parser by argv[0]. Each parser walks the
// arguments once, with option recognising both spellings and moving the index past a separate
// value. Mistakes found here end the process through usage_error before any unit work begins.
static const char *const usage_text =
    "usage: %1$s split --units K --out DIR [--upper V] [--start FILE] [--resume FILE] [--set N=V]... INSTANCE\n"
    "       %1$s run-unit UNIT [--time-limit SECONDS] [--node-limit N] [--threads N]\n"
    "       %1$s merge DIR [--results FILE] [--units K]\n"
    "Work units: a proof cut into files that separate jobs run (a job array), round after round.\n"
    "  split     the first round: K units of open nodes, and the incumbent, in DIR (created)\n"
    "  run-unit  explores one unit (to its end, or for the limit given) and writes its result\n"
    "            beside it; does nothing when the unit has its result or was merged already\n"
    "  merge     the results into the next round's units (replacing the units that ran, as many\n"
    "            new ones, or K in all with --units), or, when nothing is left open, the answer\n"
    "            (--results: the JSON of a threaded run); a result is merged once only\n"
    "DIR/units.list lists the units to run; DIR/units.json is a checkpoint of the whole run\n"
    "(qapsolve --resume DIR/units.json DIR/instance.dat goes on with threads or MPI).\n";

// units_main relies on this test: it compares argv[0] with the first two words and takes anything
// else as merge.
bool units_command(const char *word)
{
    return !strcmp(word, "split") || !strcmp(word, "run-unit") || !strcmp(word, "merge");
}

// Unlike usage_error this returns, so the caller can clean up and pass the 2 on as its exit
// status.
int units_fail(const char *prog, const char *msg)
{
    fprintf(stderr, "%s: %s\n", prog, msg);
    return 2;
}

// Does not return, so the parsers below can use a value right after its check.
[[noreturn]] static void usage_error(const char *prog, const char *cmd, const std::string &what)
{
    fprintf(stderr, "%s %s: %s (%s %s -h for help)\n", prog, cmd, what.c_str(), prog, cmd);
    exit(2);
}

// The whole text must be a number: "12x" stops at the x, the empty text has no digits, "0" is
// below 1, and a value too large for long long is caught by errno, which is cleared first because
// strtoll does not reset it.
static long long positive(const char *prog, const char *cmd, const char *name, const char *text)
{
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (!*text || *end || errno == ERANGE || v < 1)
        usage_error(prog, cmd, std::string(name) + " '" + quoted(text) + "' is not a positive integer");
    return v;
}

// strtod also accepts "inf" and "nan", and turns "1e400" into infinity; isfinite refuses all
// three. "0.5" passes.
static double seconds(const char *prog, const char *cmd, const char *name, const char *text)
{
    char *end = nullptr;
    double v = strtod(text, &end);
    if (!*text || *end || !std::isfinite(v) || v <= 0)
        usage_error(prog, cmd, std::string(name) + " '" + quoted(text) + "' is not a positive number");
    return v;
}

/* The option at argv[*k] (NAME VALUE or NAME=VALUE): its value, or null
   when argv[*k] is not that option. */
static const char *option(const char *prog, const char *cmd, int argc, char **argv, int *k, const char *name)
{
    size_t len = strlen(name);
    const char *arg = argv[*k];
    // The character after the name must end the argument or be '=', so "--units" does not match a
    // longer option that begins with it.
    if (strncmp(arg, name, len) != 0 || (arg[len] != 0 && arg[len] != '='))
        return nullptr;
    // "--out=" yields an empty text, not null: the option counts as present, and judging the value
    // is left to the caller.
    if (arg[len] == '=')
        return arg + len + 1;
    if (*k + 1 >= argc)
        usage_error(prog, cmd, std::string(name) + " needs a value");
    // Moves the caller's index onto the value, so its loop goes on after it: for "--units 8" at k
    // = 1, k becomes 2 and the next round looks at 3.
    return argv[++*k];
}

static bool help_asked(int argc, char **argv)
{
    for (int k = 1; k < argc; k++)
        if (!strcmp(argv[k], "-h") || !strcmp(argv[k], "--help"))
            return true;
    return false;
}

// Takes out the two options of its own and leaves everything else, the instance included, to the
// parser of a normal run, so split accepts the same spellings for those.
static int split_main(const char *prog, int argc, char **argv)
{
    const char *cmd = "split";
    // 0 means not given; positive cannot return it.
    long long units = 0;
    const char *out = nullptr;
    // Starts with the command word, because parse_solve_args gets an argument vector whose first
    // place is the program or command.
    std::vector<char *> rest = {argv[0]};
    /* Options of a run that a split does not make. */
    static const char *const not_here[] = {
        "--threads", "--time-limit", "--node-limit", "--checkpoint",          "--every",    "--results",
        "--trace",   "--report",     "--budget",     "--coordinator-threads", "--task-log", "--search"};
    for (int k = 1; k < argc; k++) {
        const char *v;
        if ((v = option(prog, cmd, argc, argv, &k, "--units")))
            units = positive(prog, cmd, "--units", v);
        else if ((v = option(prog, cmd, argc, argv, &k, "--out")))
            out = v;
        else {
            for (const char *bad : not_here) {
                size_t len = strlen(bad);
                // Refused here in both spellings, since the shared parser would get them
                // otherwise.
                if (!strncmp(argv[k], bad, len) && (argv[k][len] == 0 || argv[k][len] == '='))
                    usage_error(prog, cmd, std::string(bad) + " is not an option of split");
            }
            rest.push_back(argv[k]);
        }
    }
    if (!units)
        usage_error(prog, cmd, "--units K is needed");
    // Checked while still a long long, so the cast to int below cannot lose digits.
    if (units > 1000000)
        usage_error(prog, cmd, "--units is at most 1000000");
    if (!out || !*out)
        usage_error(prog, cmd, "--out DIR is needed");
    solve_args a;
    parse_solve_args((int)rest.size(), rest.data(), &a);
    return units_split(prog, a, out, (int)units);
}

// Every argument that is not one of the three options must be the unit, exactly once. A lone "-"
// counts as a name, not as an option; limits that are not given keep the defaults of
// run_unit_args.
static int run_main(const char *prog, int argc, char **argv)
{
    const char *cmd = "run-unit";
    run_unit_args r;
    for (int k = 1; k < argc; k++) {
        const char *v;
        if ((v = option(prog, cmd, argc, argv, &k, "--time-limit")))
            r.time_limit = seconds(prog, cmd, "--time-limit", v);
        else if ((v = option(prog, cmd, argc, argv, &k, "--node-limit")))
            r.node_limit = positive(prog, cmd, "--node-limit", v);
        else if ((v = option(prog, cmd, argc, argv, &k, "--threads"))) {
            long long t = positive(prog, cmd, "--threads", v);
            // The bound also makes the narrowing to int exact.
            if (t > 4096)
                usage_error(prog, cmd, "--threads is at most 4096");
            r.threads = (int)t;
        } else if (argv[k][0] == '-' && argv[k][1])
            usage_error(prog, cmd, std::string("unknown option '") + quoted(argv[k]) + "'");
        else if (r.unit)
            usage_error(prog, cmd, "more than one unit");
        else
            r.unit = argv[k];
    }
    if (!r.unit)
        usage_error(prog, cmd, "no unit");
    return units_run(prog, r);
}

// Accepts one folder and two options. The results path is tested during parsing, so a mistyped
// folder is reported before the merge changes anything.
static int merge_main(const char *prog, int argc, char **argv)
{
    const char *cmd = "merge";
    merge_args g;
    for (int k = 1; k < argc; k++) {
        const char *v;
        if ((v = option(prog, cmd, argc, argv, &k, "--results"))) {
            std::string p = v;
            size_t slash = p.rfind('/');
            // The folder part of the path: "out/r.json" gives "out", "r.json" gives ".", and
            // "/r.json" gives "/", where cutting at the slash would leave an empty name.
            std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
            struct stat sb;
            // A path ending in '/' names no file and is refused even if the folder exists.
            if (p.empty() || p.back() == '/' || stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
                usage_error(prog, cmd, std::string("--results '") + quoted(v) + "': its folder does not exist");
            // v points into argv and outlives the parse, while p ends with this block.
            g.results = v;
        } else if ((v = option(prog, cmd, argc, argv, &k, "--units"))) {
            long long u = positive(prog, cmd, "--units", v);
            if (u > 1000000)
                usage_error(prog, cmd, "--units is at most 1000000");
            g.units = (int)u;
        } else if (argv[k][0] == '-' && argv[k][1])
            usage_error(prog, cmd, std::string("unknown option '") + quoted(argv[k]) + "'");
        else if (g.dir)
            usage_error(prog, cmd, "more than one folder");
        else
            g.dir = argv[k];
    }
    if (!g.dir)
        usage_error(prog, cmd, "no folder");
    return units_merge(prog, g);
}

int units_main(const char *prog, int argc, char **argv)
{
    // Comes before any parsing, so -h works even when required arguments are absent.
    if (help_asked(argc, argv)) {
        // The text uses the numbered form %1$s, so the single argument fills every place where the
        // program's name stands.
        printf(usage_text, prog);
        return 0;
    }
    if (!strcmp(argv[0], "split"))
        return split_main(prog, argc, argv);
    if (!strcmp(argv[0], "run-unit"))
        return run_main(prog, argc, argv);
    return merge_main(prog, argc, argv);
}
