/* qapsearch -- a good assignment of a QAP instance by the local search of
   search/ (tabu walks restarted from the best), on one or more threads.

       qapsearch [--max-iter N] [--time-limit SECONDS] [--seed N] [--threads N]
                 [--target VALUE] [--optimum VALUE] [--start FILE]
                 [--results FILE] [--trace FILE] INSTANCE */
#include "cli.h"
#include "fd.h"
#include "output.h"
#include "quote.h"
#include "record.h"
#include "report.h"
#include "search.h"
#include "solution.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

static const char *prog = "qapsearch";

/* The limit of a run given none (cli.cpp's help says so). */
static const double default_seconds = 10;
/* Live lines: at most one per this many seconds while the best improves
   (the last best of the interval, with the time and moves it was found
   at), and one after this many seconds without any. */
static const double line_every = 0.1, quiet_line = 10;

/* The value the gap is taken to (--optimum, else --target); has_reference
   when either is given.  One run per process. */
static double reference;
static int has_reference;

static double gap_to_reference(double, double upper)
{
    if (!has_reference)
        return NAN;
    if (upper == reference)
        return 0;
    return (upper - reference) * 100 / std::fabs(reference);
}

/* The objective as printed: exact integers in full, reals with six decimals. */
static std::string objective_text(bool exact, long long x, double value)
{
    char buf[64];
    if (exact)
        snprintf(buf, sizeof buf, "%lld", x);
    else
        snprintf(buf, sizeof buf, "%.6f", value);
    return buf;
}

struct live {
    std::mutex mu;
    std::condition_variable cv;
    bool exact = true;
    bool changed = false, done = false;
    double value = INFINITY;
    long long objective = 0;
    double found_seconds = 0; /* when the best was found, and the moves by then */
    long long found_moves = 0;
    double last_line = 0; /* seconds of the last line printed */
    search_shared *shared;
    run_record *rec;
    double start;
};

/* One live line and its trace row (the caller holds the lock). */
static void print_line(live *l, double seconds, long long iterations)
{
    char gap[32] = "-";
    if (has_reference && std::isfinite(l->value))
        snprintf(gap, sizeof gap, "%.3f", gap_to_reference(0, l->value));
    printf("%10.2f %14lld %18s %10s\n", seconds, iterations, objective_text(l->exact, l->objective, l->value).c_str(),
           gap);
    output_flush();
    record_row_at(l->rec, iterations, seconds, -INFINITY, l->value);
    l->last_line = seconds;
    l->changed = false;
}

static void on_improve(void *ctx, const int *p, double value, long long exact, long long moves, double seconds)
{
    live *l = (live *)ctx;
    std::lock_guard<std::mutex> lk(l->mu);
    l->value = value;
    l->objective = exact;
    l->found_seconds = seconds;
    l->found_moves = moves;
    record_permutation(l->rec, p, value);
    l->changed = true;
    l->cv.notify_one();
}

/* The thread that prints while the search runs. */
static void monitor(live *l)
{
    std::unique_lock<std::mutex> lk(l->mu);
    while (!l->done) {
        double now = seconds_now() - l->start;
        /* A new best shows when and after how many moves it was found. */
        if (l->changed && now - l->last_line >= line_every) {
            print_line(l, l->found_seconds, l->found_moves);
            l->last_line = now;
        } else if (now - l->last_line >= quiet_line && std::isfinite(l->value))
            print_line(l, now, l->shared->moves.load());
        double wait = l->changed ? l->last_line + line_every - now : l->last_line + quiet_line - now;
        l->cv.wait_for(lk, std::chrono::duration<double>(std::max(wait, 0.001)));
    }
}

/* The --start file, checked against its stated objective (the listed
   permutation, else its inverse); ends the run with status 2 when bad. */
static std::vector<int> read_start(const char *path, const search_problem *pr)
{
    solution_file s;
    char err[512 + QUOTE_SIZE];
    if (read_solution(path, pr->n, &s, err, sizeof err) != 0) {
        fprintf(stderr, "%s: --start: %s\n", prog, err);
        exit(EXIT_USAGE);
    }
    bool exact = search_exact(pr);
    std::vector<int> inv = inverse_permutation(s.perm);
    long long xl, xi;
    double vl = search_objective(pr, s.perm.data(), &xl), vi = search_objective(pr, inv.data(), &xi);
    auto matches = [&](double v, long long x) {
        if (exact && s.integer)
            return x == s.ivalue;
        return std::fabs(v - s.value) <= 1e-9 * std::max(1.0, std::fabs(s.value));
    };
    if (matches(vl, xl))
        return s.perm;
    if (matches(vi, xi)) {
        printf("start: %s lists the facility of each location (its inverse costs the stated value)\n", quoted(path));
        return inv;
    }
    fprintf(stderr,
            "%s: --start: %s: the stated objective %s is neither that of the permutation (%s) nor of its "
            "inverse (%s)\n",
            prog, quoted(path), objective_text(exact && s.integer, s.ivalue, s.value).c_str(),
            objective_text(exact, xl, vl).c_str(), objective_text(exact, xi, vi).c_str());
    exit(EXIT_USAGE);
}

static const char *stop_text(search_status s, int which)
{
    switch (s) {
    case SEARCH_TARGET: return "the target was reached";
    case SEARCH_COMPLETE: return "only one assignment exists";
    case SEARCH_LIMIT: return which == LIMIT_TIME ? "the time limit" : "the iteration limit";
    default: break;
    }
    return "stopped";
}

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    fd_instance fd;
    qap_instance four;
    int form;
    start_bound_program_fd(argc, argv, prog, &args, &lim, &fd, &four, &form);
    search_problem pr = form == QAP_FORM_QAPLIB ? search_problem_fd(&fd) : search_problem_four(&four, 0);
    int n = pr.n;
    bool exact = search_exact(&pr);

    search_settings set = search_default_settings;
    set.max_iter = args.max_iter;
    set.time_limit = args.time_limit;
    set.seed = (uint64_t)bound_integer(&args, "--seed", 1);
    set.threads = (int)bound_integer(&args, "--threads", 1);
    set.has_target = bound_given(&args, "--target");
    set.target = bound_number(&args, "--target", 0);
    has_reference = bound_given(&args, "--optimum") || set.has_target;
    reference = bound_number(&args, "--optimum", set.target);
    if (!set.max_iter && !set.time_limit && !set.has_target)
        set.time_limit = default_seconds;
    const char *start_path = bound_word(&args, "--start", nullptr);
    std::vector<int> start;
    if (start_path) {
        start = read_start(start_path, &pr);
        set.start = start.data();
    }

    run_option own[] = {
        option_integer("seed", (long long)set.seed),
        option_integer("threads", set.threads),
        set.has_target ? option_number("target", set.target) : option_null("target"),
        bound_given(&args, "--optimum") ? option_number("optimum", reference) : option_null("optimum"),
        option_string("start", start_path),
    };
    run_record rec;
    if (form == QAP_FORM_QAPLIB)
        record_start_fd(&rec, &args, &lim, &fd, own, 5);
    else
        record_start(&rec, &args, &lim, &four, own, 5);
    if (!args.time_limit && set.time_limit > 0)
        rec.options[1] = option_number("time_limit", set.time_limit); /* the default limit, as run */
    rec.gap = gap_to_reference;

    printf("%s: tabu search of %s, n = %d, %d thread%s, seed %llu\n", prog, escaped(args.instance).c_str(), n, set.threads,
           set.threads == 1 ? "" : "s", (unsigned long long)set.seed);
    if (!args.max_iter && !args.time_limit && !set.has_target)
        printf("no limit given: the run stops after %g s\n", default_seconds);
    printf("%10s %14s %18s %10s\n", "seconds", "iterations", "best objective", "gap %");
    output_flush();

    search_shared shared;
    live l;
    l.exact = exact;
    l.shared = &shared;
    l.rec = &rec;
    l.start = lim.start;
    set.shared = &shared;
    set.on_improve = on_improve;
    set.ctx = &l;
    std::thread printer(monitor, &l);
    search_result res;
    search_run(&pr, &set, &res);
    {
        std::lock_guard<std::mutex> lk(l.mu);
        l.done = true;
        l.cv.notify_one();
    }
    printer.join();

    double seconds = seconds_now() - lim.start;
    l.value = res.value;
    l.objective = res.objective;
    record_permutation(&rec, res.perm.data(), res.value);
    print_line(&l, seconds, res.iterations);
    lim.iterations = res.iterations;
    lim.time_limit = set.time_limit;
    int which = set.max_iter > 0 && res.iterations >= set.max_iter * set.threads ? LIMIT_ITERATIONS : LIMIT_TIME;
    printf("stopped: %s (%lld iterations, %.2f s)\n", stop_text(res.status, which), res.iterations, seconds);
    printf("best objective: %s\n", objective_text(exact, res.objective, res.value).c_str());
    if (has_reference)
        printf("gap to the %s %.15g: %.3f %%\n", bound_given(&args, "--optimum") ? "optimum" : "target", reference,
               gap_to_reference(0, res.value));
    printf("permutation (location of each facility, 1-based):");
    print_permutation(stdout, n, res.perm.data());
    printf("\nfound after %.2f s, at move %lld of its thread\n", res.best_seconds, res.best_iteration);
    output_flush();
    if (res.status == SEARCH_LIMIT)
        report_limit(prog, which, &lim);

    run_status status = res.status == SEARCH_TARGET  ? RUN_TARGET
                        : res.status == SEARCH_LIMIT ? RUN_LIMIT
                                                     : RUN_CONVERGED;
    record_end(&rec, status, res.iterations, -INFINITY, res.value);
    if (form == QAP_FORM_FOUR_INDEX)
        free_instance(&four);
    return output_done();
}
