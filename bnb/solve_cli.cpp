/* solve_cli.cpp -- qapsolve's options, one table (solve_cli.h). */
#include "solve_cli.h"

#include "quote.h"
#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/stat.h>

#include "version.h"

// Turns qapsolve's command line into a solve_args, or ends the process with help, a version or a
// one-line error. parse_solve_args walks argv once from left to right, finds each option in the
// options table, and passes its value to a small parser that checks it before it is stored. The
// help is printed from the same table, while a chain of name comparisons decides which field a
// value goes to. Errors go through usage_error, which does not return, so the parsers hand back
// only accepted values.
static const char *prog = "qapsolve";

enum opt_kind { O_COUNT, O_SECONDS, O_INTEGER, O_FILE_IN, O_FILE_OUT };

// A row makes an option recognised and listed in the help, but does not store its value: that
// takes a branch of the same name in parse_solve_args.
struct solve_option {
    const char *name;
    opt_kind kind;
    const char *value; /* the value's name in the help */
    const char *help;
};

/* Every option; the order is the help's. */
static const solve_option options[] = {
    {"--threads", O_COUNT, "N", "worker threads (default: every core this process may use)"},
    {"--time-limit", O_SECONDS, "SECONDS", "stop after SECONDS of wall time with the bounds reached"},
    {"--node-limit", O_COUNT, "N", "stop after N nodes"},
    {"--upper", O_INTEGER, "VALUE", "a value known to be reached: the proof then shows that no assignment\n"
                                    "costs less than VALUE, or finds one that does"},
    {"--start", O_FILE_IN, "FILE", "start from the assignment of a QAPLIB solution file"},
    {"--search", O_SECONDS, "SECONDS", "time for the local search of a starting assignment (default (n/20)^3 s,\n"
                                       "at most 10; none with --upper or --resume unless given; 0: none)"},
    {"--checkpoint", O_FILE_OUT, "FILE", "save the run's state in FILE every --every seconds, at a limit\n"
                                         "and on SIGINT or SIGTERM"},
    {"--every", O_SECONDS, "SECONDS", "seconds between checkpoints (default 60)"},
    {"--resume", O_FILE_IN, "FILE", "continue the run saved in FILE (the same instance); the run goes on\n"
                                    "saving there unless --checkpoint names another file"},
    {"--report", O_SECONDS, "SECONDS", "seconds between live lines (default 5)"},
    {"--set", O_FILE_IN, "NAME=VALUE", "change a tuning setting (--settings lists them with their defaults)"},
    {"--results", O_FILE_OUT, "FILE", "write one JSON object with the outcome when the run ends"},
    {"--trace", O_FILE_OUT, "FILE", "write CSV, one row per live line"},
    {"--budget", O_SECONDS, "SECONDS", "under mpirun: seconds a rank explores its piece of work before it hands\n"
                                       "back what is left open (default 2)"},
    {"--coordinator-threads", O_INTEGER, "N", "under mpirun: threads of rank 0's own share of the search\n"
                                              "(default: --threads; 0: rank 0 only coordinates)"},
    {"--task-log", O_FILE_OUT, "FILE", "under mpirun: write CSV, one row per piece of work handed back"},
};

static void help(void)
{
    printf("usage: %s [OPTIONS] INSTANCE\n"
           "Solves a QAP instance to proven optimality by branch and bound: every node's lower\n"
           "bound is certified, a node is cut off only when its bound reaches the best assignment\n"
           "known, and \"optimal\" is printed only when no node is left open.\n"
           "  INSTANCE              a QAPLIB file (n, then the n x n integer matrices A and B),\n"
           "                        or a four-index file with integer linear costs (small n)\n",
           prog);
    for (const solve_option &o : options) {
        std::string label = std::string(o.name) + " " + o.value;
        // Two spaces, a label padded to 20 and two more put the text at column 24, the indent that
        // follows each newline inside a help text. A longer label is printed whole and pushes its
        // first line to the right.
        printf("  %-20s  ", label.c_str());
        for (const char *t = o.help; *t; t++) {
            putchar(*t);
            if (*t == '\n')
                fputs("                        ", stdout);
        }
        putchar('\n');
    }
    printf("  --settings            list the tuning settings and their defaults\n"
           "  --version             the version and the build's features\n"
           "A live line every --report seconds gives the time, the nodes, nodes per second, the\n"
           "open nodes, the global lower bound (no assignment costs less), the incumbent and the\n"
           "gap. Exit status: 0 done (optimal, or at a limit); 2 bad command line, instance or\n"
           "checkpoint; 3 an output could not be written; 130 / 143 stopped by SIGINT / SIGTERM\n"
           "(the state saved first where --checkpoint is given).\n"
           "Under mpirun (or srun) the ranks share one search (rank 0 keeps the pool and the\n"
           "checkpoint). Work units for a job array: %s split | run-unit | merge (%s split -h).\n",
           prog, prog);
}

// Being noreturn lets callers go on without an error path, and lets output_path end without a
// return after its call.
[[noreturn]] static void usage_error(const char *what)
{
    fprintf(stderr, "%s: %s; usage: %s [OPTIONS] INSTANCE (-h for help)\n", prog, what, prog);
    exit(2);
}

// least selects the wording as well as the limit: LLONG_MIN accepts every integer, 0 and 1 have
// their own phrases. Another minimum would be reported as "a positive integer" and needs a phrase
// added.
static long long parse_integer(const char *name, const char *text, long long least)
{
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    // An empty text needs its own test, because strtoll then returns 0 with end at the terminator,
    // just as after a full parse. "12x" leaves end at the x. Overflow returns a clamped value,
    // which only ERANGE tells from a real one.
    if (!*text || *end || errno == ERANGE || v < least) {
        std::string what = std::string(name) + " '" + quoted(text) + "' is not " +
                           (least == LLONG_MIN ? "an integer" : least == 0 ? "an integer >= 0" : "a positive integer");
        usage_error(what.c_str());
    }
    return v;
}

static double parse_seconds(const char *name, const char *text)
{
    char *end = nullptr;
    double v = strtod(text, &end);
    // No errno is needed here: overflow gives infinity, which isfinite rejects, and a value that
    // underflows to 0 fails v <= 0. Zero is refused, so a stored time_limit of 0 can only mean
    // that none was given.
    if (!*text || *end || !std::isfinite(v) || v <= 0) {
        std::string what = std::string(name) + " '" + quoted(text) + "' is not a positive number";
        usage_error(what.c_str());
    }
    return v;
}

/* A file written later: its folder must exist now. */
static const char *output_path(const char *name, const char *path)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    // "out/run.json" gives "out", "run.json" gives "." and "/run.json" gives "/"; the last needs
    // its own case because the part before its slash is empty.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct stat st;
    std::string what;
    // The order matters: back() must not be called on an empty string, and the path itself is
    // looked at only once its folder is known to exist. A path that does not exist yet passes, as
    // does an existing file. Nothing is created or opened here.
    if (p.empty() || p.back() == '/')
        what = std::string(name) + " '" + quoted(path) + "' is not a file name";
    else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        what = std::string(name) + ": the folder of '" + quoted(path) + "' does not exist";
    else if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        what = std::string(name) + " '" + quoted(path) + "' is a folder";
    else
        return path;
    usage_error(what.c_str());
}

int usable_cores(void)
{
    cpu_set_t set;
    // Pid 0 asks for the calling thread's own mask. If the call fails the answer falls back to 1,
    // so a caller can use the result as a thread count without testing for 0.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int c = CPU_COUNT(&set);
        if (c > 0)
            return c;
    }
    return 1;
}

// The texts stored in *a point into argv, so argv must outlive it. Arguments act in order: "-h
// --bogus" prints the help with status 0, while "--bogus -h" is an error with status 2. When an
// option is repeated the last value wins, except for --set, whose values accumulate.
void parse_solve_args(int argc, char **argv, solve_args *a, bool check_outputs)
{
    auto output = [check_outputs](const char *name, const char *path) {
        return check_outputs ? output_path(name, path) : path;
    };
    for (int k = 1; k < argc; k++) {
        const char *arg = argv[k];
        if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
            help();
            exit(0);
        }
        if (!strcmp(arg, "--settings")) {
            bnb_settings_print(stdout);
            exit(0);
        }
        if (!strcmp(arg, "--version")) {
#ifdef LAPQAP_HAVE_MPI
            print_version(stdout, prog, "MPI: yes (mpirun -np P qapsolve ...)\nfeatures: threads; checkpoints; work units\n");
#else
            print_version(stdout, prog, "MPI: no (built without it)\nfeatures: threads; checkpoints; work units\n");
#endif
            exit(0);
        }
        // Exactly one argument must follow, and it is taken as the instance even if it begins with
        // a dash. For "qapsolve -- -x.dat", k is 1 and argc is 3, so k + 2 equals argc.
        if (!strcmp(arg, "--")) {
            if (k + 2 != argc)
                usage_error(k + 1 < argc ? "more than one instance" : "no instance");
            a->instance = argv[k + 1];
            break;
        }
        // A lone "-" is not an option; it falls through to the instance.
        if (arg[0] == '-' && arg[1]) {
            const solve_option *o = nullptr;
            const char *value = nullptr;
            for (const solve_option &c : options) {
                size_t len = strlen(c.name);
                // The character after the name must be the end or '=', so "--threads" and
                // "--threads=4" match but "--threadsx" does not. Abbreviations are not accepted.
                if (!strncmp(arg, c.name, len) && (arg[len] == 0 || arg[len] == '=')) {
                    o = &c;
                    // For "--threads=" this is an empty string, not null, so the next argument is
                    // not consumed and parse_integer rejects the empty text.
                    value = arg[len] == '=' ? arg + len + 1 : nullptr;
                }
            }
            if (!o) {
                std::string what = std::string("unknown option '") + quoted(arg) + "'";
                usage_error(what.c_str());
            }
            if (!value) {
                if (k + 1 >= argc) {
                    std::string what = std::string(o->name) + " needs a value";
                    usage_error(what.c_str());
                }
                // The next argument is taken whatever it looks like, which is what lets "--upper
                // -5" pass a negative number. The increment keeps the loop from reading it again
                // as an option.
                value = argv[++k];
            }
            std::string name = o->name;
            if (name == "--threads") {
                long long t = parse_integer(o->name, value, 1);
                // Tested while still a long long; the cast to int below relies on it.
                if (t > 4096)
                    usage_error("--threads is at most 4096");
                a->threads = (int)t;
            } else if (name == "--time-limit")
                a->time_limit = parse_seconds(o->name, value);
            else if (name == "--node-limit")
                a->node_limit = parse_integer(o->name, value, 1);
            else if (name == "--upper") {
                // Every integer is a legitimate value here, 0 and negatives included, so
                // have_upper rather than a reserved number records that the option was given.
                a->upper = parse_integer(o->name, value, LLONG_MIN);
                a->have_upper = true;
            } else if (name == "--start")
                a->start = value;
            else if (name == "--search") {
                char *end = nullptr;
                double v = strtod(value, &end);
                // Unlike parse_seconds this accepts 0, which asks for no search. Negative values
                // are refused, which keeps the field's initial -1 distinct as the mark of the
                // default rule.
                if (!*value || *end || !std::isfinite(v) || v < 0)
                    usage_error("--search needs a number of seconds, 0 or more");
                a->search = v;
            } else if (name == "--checkpoint")
                a->checkpoint = output(o->name, value);
            else if (name == "--every")
                a->every = parse_seconds(o->name, value);
            else if (name == "--resume")
                a->resume = value;
            else if (name == "--set") {
                char err[256];
                // The setting is tried on a scratch copy, so a bad name or value ends the process
                // during parsing. Only the text is kept; *a holds no bnb_settings. Each probe
                // starts from the defaults, so one --set does not affect the check of another.
                bnb_settings probe = bnb_default_settings;
                if (bnb_setting_apply(&probe, value, err, sizeof err) != 0)
                    usage_error(err);
                a->sets.push_back(value);
            } else if (name == "--budget")
                a->budget = parse_seconds(o->name, value);
            else if (name == "--coordinator-threads") {
                // Zero is a real choice here, so the field's initial -1 marks the option as not
                // given.
                long long t = parse_integer(o->name, value, 0);
                if (t > 4096)
                    usage_error("--coordinator-threads is at most 4096");
                a->coordinator_threads = (int)t;
            } else if (name == "--task-log")
                a->task_log = output(o->name, value);
            else if (name == "--report")
                a->report = parse_seconds(o->name, value);
            else if (name == "--results")
                a->results = output(o->name, value);
            else if (name == "--trace")
                a->trace = output(o->name, value);
            continue;
        }
        if (a->instance)
            usage_error("more than one instance");
        a->instance = arg;
    }
    if (!a->instance)
        usage_error("no instance");
    // Done after the loop so that the order of --resume and --checkpoint does not matter; an
    // explicit --checkpoint takes precedence.
    if (a->resume && !a->checkpoint)
        a->checkpoint = a->resume;
}
