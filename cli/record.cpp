/* record.cpp -- the trace and results files of a run. */
#include "record.h"

#include "exact.h"
#include "output.h"
#include "quote.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* The run being recorded, for the results file written when standard
   output fails (there is one run per process). */
static run_record *current;

/* The same value (also both NaN): a bound that did not move. */
static int same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

/* The bounds met: the upper bound is proved optimal.  Integer data: the
   lower bound rounded up as round_lower_bound allows (the evenness, an
   O(n^4) survey, is looked at only when it could decide).  The bounds of
   the subgradient programs are sums in floating point, not certified to
   the last bit: one that lies a rounding error above an integer is not
   rounded up past it (qapdnn's and qapglb's are integers already). */
static int bounds_met(const run_record *r, double lower, double upper)
{
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return 0;
    if (!r->integer)
        return lower >= upper;
    double l = lower; /* an integer stays: a true bound below it rounds up to it too */
    if (l != std::floor(l))
        l = std::fmax(std::floor(l), l - 1e-9 * std::fmax(1.0, std::fabs(l)));
    /* The upper bound as an integer: the exact objective where it is that
       of the recorded permutation (a double beyond 2^53 may lie below it),
       else the least integer at or above it. */
    if (!(std::fabs(l) < 0x1p62) || !(std::fabs(upper) < 0x1p62))
        return l >= upper;
    long long up = (long long)std::ceil(l);
    long long u = r->have_perm && upper == r->perm_objective ? r->perm_exact : (long long)std::ceil(upper);
    if (up >= u)
        return 1;
    if (up + 1 != u || u % 2 != 0)
        return 0;
    if (r->fd)
        return r->fd->even;
    objective_kind kind = classify_objective(r->inst);
    return kind.even; /* then the next even integer at or above l is u */
}

/* The stop reason a status implies when the program gave none. */
static void default_reason(const run_record *r, run_status status, char *buf, size_t len)
{
    const run_limits *lim = r->lim;
    switch (status) {
    case RUN_OPTIMAL: snprintf(buf, len, "the bounds met: the permutation is optimal"); return;
    case RUN_CONVERGED: snprintf(buf, len, "%s", r->finish); return;
    case RUN_STALLED: snprintf(buf, len, "the bounds did not move for the last reports"); return;
    case RUN_LIMIT:
        if (lim->max_iter > 0 && lim->iterations >= lim->max_iter)
            snprintf(buf, len, "the iteration limit (--max-iter %ld)", lim->max_iter);
        else if (lim->time_limit > 0)
            snprintf(buf, len, "the time limit (--time-limit %g s)", lim->time_limit);
        else
            snprintf(buf, len, "a run limit");
        return;
    case RUN_DIVERGED: snprintf(buf, len, "the iterates stopped being finite"); return;
    case RUN_ERROR: break;
    }
    snprintf(buf, len, "an error");
}

static void write_results_or_fail(run_record *r, run_status status)
{
    if (!r->results)
        return;
    double now = seconds_now() - r->start;
    run_summary s;
    memset(&s, 0, sizeof s);
    s.program = r->prog;
    s.instance = r->instance;
    s.n = r->n;
    s.options = r->options;
    s.noptions = r->noptions;
    s.status = status;
    if ((status == RUN_CONVERGED || status == RUN_STALLED || status == RUN_LIMIT) && bounds_met(r, r->lower, r->upper))
        s.status = RUN_OPTIMAL;
    s.iterations = r->iterations;
    s.seconds = now;
    s.lower_bound = r->lower;
    s.upper_bound = r->upper;
    s.gap_percent = r->gap(r->lower, r->upper);
    s.perm = r->have_perm ? r->perm : nullptr;
    s.permutation_objective = r->perm_objective;
    s.exact = r->have_perm && r->integer;
    s.objective_int = r->perm_exact;
    s.upper_is_objective = s.exact && r->upper == r->perm_objective;
    char reason[RECORD_REASON_SIZE];
    if (r->reason[0])
        snprintf(reason, sizeof reason, "%s", r->reason);
    else
        default_reason(r, status, reason, sizeof reason);
    s.stop_reason = reason;
    /* A bound that moved after the last report line (or with no line at
       all) stands from the end of the run. */
    s.seconds_to_lower = r->rows && same_value(r->lower, r->row_lower) ? r->since_lower : now;
    s.seconds_to_upper = r->rows && same_value(r->upper, r->row_upper) ? r->since_upper : now;
    s.message = r->message[0] ? r->message : nullptr;
    char err[512 + QUOTE_SIZE];
    const char *path = r->results;
    r->results = nullptr; /* written once */
    if (write_results(path, &s, err, sizeof err) != 0 && status != RUN_ERROR)
        output_failed(err);
}

static void results_on_failure(const char *what)
{
    if (current) {
        if (current->tracing) {
            char err[512 + QUOTE_SIZE];
            current->tracing = 0;
            trace_close(&current->trace, err, sizeof err);
        }
        snprintf(current->message, sizeof current->message, "%s", what);
        snprintf(current->reason, sizeof current->reason, "an output could not be written");
        write_results_or_fail(current, RUN_ERROR);
    }
}

static void start_record(run_record *r, const bound_args *args, const run_limits *lim, const qap_instance *inst,
                         const fd_instance *fd, int n, const run_option *own, int nown);

void record_start(run_record *r, const bound_args *args, const run_limits *lim, const qap_instance *inst,
                  const run_option *own, int nown)
{
    start_record(r, args, lim, inst, nullptr, inst->n, own, nown);
}

void record_start_fd(run_record *r, const bound_args *args, const run_limits *lim, const fd_instance *fd,
                     const run_option *own, int nown)
{
    start_record(r, args, lim, nullptr, fd, fd->n, own, nown);
}

static void start_record(run_record *r, const bound_args *args, const run_limits *lim, const qap_instance *inst,
                         const fd_instance *fd, int n, const run_option *own, int nown)
{
    memset(r, 0, sizeof *r);
    const bound_program *h = args->program;
    r->prog = h->prog;
    r->inst = inst;
    r->fd = fd;
    r->lim = lim;
    r->finish = h->finish;
    r->integer = fd ? 1 : objectives_integer(inst);
    r->instance = args->instance;
    r->results = args->results;
    r->n = n;
    r->start = lim->start;
    r->gap = qap_gap;
    run_option *o = r->options;
    if (h->with_step)
        *o++ = option_number("step", args->step);
    if (h->limits) {
        *o++ = args->max_iter ? option_integer("max_iter", args->max_iter) : option_null("max_iter");
        *o++ = args->time_limit ? option_number("time_limit", args->time_limit) : option_null("time_limit");
    }
    for (int k = 0; k < nown && o < r->options + RECORD_MAX_OPTIONS; k++)
        *o++ = own[k];
    r->noptions = (int)(o - r->options);
    r->perm = (int *)alloc_or_exit((size_t)n, sizeof(int), "the best assignment");
    current = r;
    output_on_failure(results_on_failure);
    if (args->trace) {
        char err[512 + QUOTE_SIZE];
        if (trace_open(&r->trace, args->trace, err, sizeof err) != 0)
            output_failed(err);
        r->tracing = 1;
    }
}

void record_row_at(run_record *r, long long iteration, double seconds, double lower, double upper)
{
    r->iterations = iteration;
    r->lower = lower;
    r->upper = upper;
    if (!r->rows || !same_value(lower, r->row_lower))
        r->since_lower = seconds;
    if (!r->rows || !same_value(upper, r->row_upper))
        r->since_upper = seconds;
    r->row_lower = lower;
    r->row_upper = upper;
    r->rows++;
    if (!r->tracing)
        return;
    char err[512 + QUOTE_SIZE];
    int bad = r->have_perm && r->integer && upper == r->perm_objective
                  ? trace_row_exact(&r->trace, iteration, seconds, lower, r->perm_exact, err, sizeof err)
                  : trace_row(&r->trace, iteration, seconds, lower, upper, err, sizeof err);
    if (bad != 0)
        output_failed(err);
}

void record_row(run_record *r, long long iteration, double lower, double upper)
{
    record_row_at(r, iteration, seconds_now() - r->start, lower, upper);
}

/* perm holds the new best assignment. */
static void new_best(run_record *r, double objective)
{
    r->have_perm = 1;
    r->perm_objective = objective;
    if (r->integer)
        r->perm_exact = r->fd ? fd_objective(r->fd, r->perm) : objective_exact(r->inst, r->perm);
}

void record_permutation(run_record *r, const int *loc, double objective)
{
    memcpy(r->perm, loc, (size_t)r->n * sizeof(int));
    new_best(r, objective);
}

void record_assignment(run_record *r, int **X, double objective)
{
    for (int i = 0; i < r->n; i++)
        for (int j = 0; j < r->n; j++)
            if (X[i][j] > 0)
                r->perm[i] = j;
    new_best(r, objective);
}

static void hook_report(void *ctx, long long iteration, double lower, double upper)
{
    record_row((run_record *)ctx, iteration, lower, upper);
}

static void hook_best(void *ctx, int **X, double objective) { record_assignment((run_record *)ctx, X, objective); }

void record_hooks(run_record *r, run_limits *lim)
{
    lim->on_report = hook_report;
    lim->on_best = hook_best;
    lim->ctx = r;
}

void record_stop_reason(run_record *r, const char *text) { snprintf(r->reason, sizeof r->reason, "%s", text); }

void record_message(run_record *r, const char *text) { snprintf(r->message, sizeof r->message, "%s", text); }

int record_end(run_record *r, run_status status, long long iterations, double lower, double upper)
{
    r->iterations = iterations;
    r->lower = lower;
    r->upper = upper;
    if (r->tracing) {
        char err[512 + QUOTE_SIZE];
        r->tracing = 0;
        if (trace_close(&r->trace, err, sizeof err) != 0)
            output_failed(err);
    }
    write_results_or_fail(r, status);
    output_on_failure(nullptr);
    current = nullptr;
    free(r->perm);
    r->perm = nullptr;
    return 0;
}
