/* solve_run.cpp -- a qapsolve run from its parsed command line: the
   instance, the starting incumbent, the run with its live lines and
   checkpoints, signals, and the closing report (solve_run.h). */
#include "solve_run.h"

#include "checkpoint.h"
#include "search.h"
#include "exact.h"
#include "output.h"
#include "quote.h"
#include "runlimits.h"
#include "settings.h"
#include "solution.h"
#include "solve_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <csignal>
#include <cstring>

// Carries one run from parsed arguments to an exit status. run_solve lets solve_prepare fill the
// setup and the search state, hands the state to bnb_run or to the given runner, which reports
// back through hook, and leaves it to solve_finish to turn the result into a status, a summary and
// a results file. The problem keeps pointers into the setup, so the setup must outlive the search.
// The signal handler reaches the state through a global pointer, set before the handlers are
// installed and cleared once the search has returned.
static bnb_state *running;            /* for the signal handler */
// Written by the handler and read by normal code, hence the type; 0 means that no signal came.
static volatile sig_atomic_t got_signal;

static void on_signal(int sig)
{
    // Stored before stop is raised, so that a search ending on stop finds the cause already on
    // record.
    got_signal = sig;
    if (running)
        running->stop = 1; /* lock-free atomic: safe in a handler */
}

// What hook needs besides the state. It travels through the engine as a void pointer and lives on
// run_solve's stack for the whole search.
struct run_ctx {
    const solve_args *a;
    FILE *trace;
    // A moment on the seconds_now() clock, not an interval.
    double next_checkpoint;
    const char *prog;
};

[[noreturn]] static void fail_input(const char *prog, const char *msg)
{
    fprintf(stderr, "%s: %s\n", prog, msg);
    exit(2);
}

static void save(bnb_state *st, run_ctx *c)
{
    char err[512 + QUOTE_SIZE];
    if (checkpoint_write(st, c->a->checkpoint, err, sizeof err) != 0)
        output_failed(err);
}

/* Every report: a live line, the trace row, a checkpoint when due. */
static void hook(bnb_state *st, void *ctx)
{
    run_ctx *c = (run_ctx *)ctx;
    bnb_snapshot snap;
    bnb_snapshot_take(st, &snap, false);
    print_live_line(stdout, snap, st->inc.value.load(), st->estimate, c->trace);
    output_flush();
    if (c->a->checkpoint && seconds_now() >= c->next_checkpoint) {
        save(st, c);
        // The interval restarts after the write: with 60 s between checkpoints and a write of 5 s,
        // the next one falls due 65 s after this one began, so slow writes cannot crowd out the
        // search.
        c->next_checkpoint = seconds_now() + c->a->every;
    }
}

int solve_load_instance(const char *prog, const char *path, solve_setup *s, char *err, size_t errlen)
{
    fd_instance &fd = s->fd;
    qap_instance &four = s->four;
    int form = 0;
    if (read_problem(path, &fd, &four, &form, err, errlen) != 0)
        return -1;
    bnb_problem &pb = s->pb;
    if (form == QAP_FORM_QAPLIB)
        pb = bnb_problem_fd(&fd);
    else {
        // The check comes before pb is set, so after a refusal s->pb is as it was.
        objective_kind kind = classify_objective(&four);
        if (!kind.integer) {
            snprintf(err, errlen,
                     "'%s': %s needs integer data (linear costs integers of magnitude <= 2^50) to prove optima "
                     "exactly",
                     quoted(path), prog);
            return -1;
        }
        pb = bnb_problem_four(&four);
    }
    return 0;
}

bnb_settings solve_settings(const solve_args &a)
{
    char err[256];
    bnb_settings set = bnb_default_settings;
    set.threads = a.threads > 0 ? a.threads : usable_cores();
    set.report_every = a.report;
    set.time_limit = a.time_limit;
    set.node_limit = a.node_limit;
    // The --set texts go last, over the values filled in above.
    for (const char *text : a.sets)
        bnb_setting_apply(&set, text, err, sizeof err); /* checked when parsed */
    return set;
}

void solve_prepare(const char *prog, const solve_args &a, solve_setup *s, bnb_state *stp, const char *what)
{
    char err[1024 + QUOTE_SIZE];
    if (solve_load_instance(prog, a.instance, s, err, sizeof err) != 0)
        fail_input(prog, err);
    const bnb_problem &pb = s->pb;
    bnb_settings &set = s->set;
    set = solve_settings(a);
    bnb_state &st = *stp;
    bnb_init(&st, pb, &set);
    // bnb_init has to come first, as the checkpoint is read into a state already set up for this
    // problem and these settings.
    if (a.resume && checkpoint_read(&st, a.resume, err, sizeof err) != 0)
        fail_input(prog, err);

    /* The start file's permutation, or its inverse where that is cheaper
       (some published files list the facility of each location). */
    std::vector<int> start;
    if (a.start) {
        solution_file sf;
        if (read_solution(a.start, pb.n, &sf, err, sizeof err) != 0)
            fail_input(prog, err);
        std::vector<int> inv = inverse_permutation(sf.perm);
        // Both readings are priced and the cheaper is kept; on a tie the permutation stays as the
        // file has it. If the file's order costs 612 and its inverse 578, the run starts from the
        // inverse.
        start = bnb_objective(pb, inv.data()) < bnb_objective(pb, sf.perm.data()) ? inv : sf.perm;
    }

    if (what)
        printf("%s: %s, n = %d, %s\n", prog, quoted(a.instance), pb.n, what);
    else
        printf("%s: %s, n = %d, %d thread%s\n", prog, quoted(a.instance), pb.n, set.threads,
               set.threads != 1 ? "s" : "");
    if (a.resume) {
        bnb_snapshot snap;
        bnb_snapshot_take(&st, &snap, false);
        printf("resumed: %zu open nodes, %lld nodes and %.1f s before\n", snap.open_count, snap.stats.nodes,
               snap.seconds);
    }
    if (a.start) {
        long long v = bnb_objective(pb, start.data());
        // Offered after the checkpoint was read, so the start file meets the incumbent of a
        // resumed run rather than being replaced by it.
        bnb_offer(&st, start.data(), v);
        printf("start: the assignment of %s costs %lld\n", quoted(a.start), v);
    }
    /* The starting incumbent by the local search: by default ((n/20)^3
       seconds, at most 10, on every thread: the proofs take longer by far)
       unless the run resumes or starts from a given value, as published
       proofs do. */
    double search_seconds = a.search >= 0                 ? a.search
                            : (a.resume || a.have_upper) ? 0
                                                          : std::min(10.0, std::pow(pb.n / 20.0, 3));
    if (search_seconds > 0 && pb.n >= 2) {
        search_problem sp = pb.fd ? search_problem_fd(pb.fd) : search_problem_four(pb.four, 0);
        search_settings ss = search_default_settings;
        ss.time_limit = search_seconds;
        ss.threads = set.threads;
        // A copy, because ss.start is a bare pointer into it and must stay valid until search_run
        // returns.
        std::vector<int> from = st.inc.perm;
        if (!from.empty())
            ss.start = from.data();
        search_result sr;
        search_run(&sp, &ss, &sr);
        if (sr.status != SEARCH_BAD_INPUT && (long long)sr.perm.size() == pb.n) {
            // The cost is computed anew with the engine's own objective, so the value offered fits
            // the permutation by the measure that solve_finish checks later.
            long long v = bnb_objective(pb, sr.perm.data());
            bnb_offer(&st, sr.perm.data(), v);
            printf("start: incumbent %lld by the local search (%.2f s on %d thread%s)\n", st.inc.value.load(),
                   sr.seconds, set.threads, set.threads != 1 ? "s" : "");
        }
    }
    // A bound that is not below the incumbent is ignored, since the run already has an assignment
    // at least as good.
    if (a.have_upper && a.upper < st.inc.value.load()) {
        // Value and permutation change together under the lock. The permutation is cleared because
        // no known assignment has the given cost; solve_finish reads an empty one as "nothing
        // better found".
        std::lock_guard<std::mutex> g(st.inc.lock);
        st.inc.value = a.upper;
        st.inc.perm.clear();
        printf("upper bound given: %lld (the run looks for an assignment that costs less)\n", a.upper);
    }
}

int run_solve(const char *prog, const solve_args &a, const solve_runner *runner)
{
    solve_setup setup;
    bnb_state st;
    solve_prepare(prog, a, &setup, &st, runner ? runner->what : nullptr);
    const bnb_problem &pb = setup.pb;
    const bnb_settings &set = setup.set;
    char err[1024 + QUOTE_SIZE];

    run_ctx ctx{&a, nullptr, seconds_now() + a.every, prog};
    // Opened before the handlers and the first checkpoint, so a bad trace path ends the run before
    // any search work.
    if (a.trace && !(ctx.trace = open_trace(a.trace))) {
        snprintf(err, sizeof err, "cannot create trace file '%s': %s", quoted(a.trace), strerror(errno));
        fail_input(prog, err);
    }
    // The pointer is set before sigaction, so the first signal caught already finds a state to
    // stop.
    running = &st;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    /* A checkpoint before the first node: a run killed at any moment from
       here on can be resumed. */
    if (a.checkpoint) {
        save(&st, &ctx);
        // Counted again from here, as the first write may have taken a while.
        ctx.next_checkpoint = seconds_now() + a.every;
    }
    print_live_head(stdout);
    {
        bnb_snapshot snap;
        bnb_snapshot_take(&st, &snap, false);
        // The opening line shows the root state; -1 stands where hook passes the engine's
        // estimate, as no node has been explored yet in this run.
        print_live_line(stdout, snap, st.inc.value.load(), -1, ctx.trace);
        output_flush();
    }
    if (runner)
        runner->run(&st, hook, &ctx, runner->self);
    else
        bnb_run(&st, hook, &ctx);
    // From here on a signal is recorded but no longer touches the state, which the final save and
    // the report still read.
    running = nullptr;
    if (a.checkpoint)
        save(&st, &ctx);
    // Rows may still sit in the stdio buffer, so a full disk can first show at fclose.
    if (ctx.trace && fclose(ctx.trace) != 0) {
        snprintf(err, sizeof err, "cannot write trace file '%s': %s", quoted(a.trace), strerror(errno));
        output_failed(err);
    }
    return solve_finish(prog, a, pb, &st, set.threads, (int)got_signal);
}

int solve_finish(const char *prog, const solve_args &a, const bnb_problem &pb, bnb_state *stp, int threads,
                 int got_signal)
{
    bnb_state &st = *stp;
    char err[1024 + QUOTE_SIZE];

    bnb_snapshot snap;
    bnb_snapshot_take(&st, &snap, false);
    long long inc = st.inc.value.load();
    std::vector<int> perm = st.inc.perm;
    solve_status status;
    char why[160] = "";
    // A finished tree takes precedence over a signal that arrived late. It proves optimality only
    // if the permutation at hand really costs inc; with a bare --upper bound there is none, and
    // the result is that nothing cheaper exists.
    if (st.done)
        status = perm.empty() || bnb_objective(pb, perm.data()) != inc ? SOLVE_NO_BETTER : SOLVE_OPTIMAL;
    else if (got_signal) {
        status = SOLVE_INTERRUPTED;
        snprintf(why, sizeof why, "interrupted by %s", got_signal == SIGINT ? "SIGINT" : "SIGTERM");
    } else {
        status = SOLVE_LIMIT;
        // The clock decides which limit is named: with --time-limit 60, a snapshot at 60.2 s
        // reports the time limit and one at 41 s the node limit.
        if (a.time_limit > 0 && snap.seconds >= a.time_limit)
            snprintf(why, sizeof why, "stopped at the time limit (--time-limit %g s)", a.time_limit);
        else
            snprintf(why, sizeof why, "stopped at the node limit (--node-limit %lld)", a.node_limit);
    }
    if (st.done)
        snap.global_lower = inc; /* nothing open: no assignment is cheaper than the incumbent */
    print_summary(stdout, pb, status, snap, inc, perm, threads, *why ? why : nullptr);
    output_flush();
    if (*why)
        fprintf(stderr, "%s: %s\n", prog, why);
    if (a.results) {
        std::string text = results_json(a, pb, status, *why ? why : nullptr, snap, inc, perm, threads);
        if (write_file_atomic(a.results, text, err, sizeof err) != 0)
            output_failed(err);
    }
    int code = output_done();
    // A failed output keeps its own code; otherwise SIGINT (2) gives 130 and SIGTERM (15) gives
    // 143, as shells report them.
    if (code == 0 && status == SOLVE_INTERRUPTED)
        code = 128 + got_signal;
    return code;
}
