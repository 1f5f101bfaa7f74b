/* record.cpp -- the trace and results files of a run. */
#include "record.h"

#include "output.h"
#include "quote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

/* The run being recorded, for the results file written when standard
   output fails (there is one run per process). */
static run_record *current;

// Turns the record into a run_summary and writes it, at most once per run. A failed write ends in
// output_failed, except under RUN_ERROR, the status results_on_failure passes when a failure is
// already being handled.
static void write_results_or_fail(run_record *r, run_status status)
{
    if (!r->results)
        return;
    run_summary s;
    s.program = r->prog;
    s.instance = r->instance;
    s.n = r->n;
    s.options = r->options;
    s.noptions = r->noptions;
    s.status = status;
    s.iterations = r->iterations;
    s.seconds = seconds_now() - r->start;
    s.lower_bound = r->lower;
    s.upper_bound = r->upper;
    s.gap_percent = r->gap(r->lower, r->upper);
    s.perm = r->have_perm ? r->perm : nullptr;
    s.permutation_objective = r->perm_objective;
    char err[512 + QUOTE_SIZE];
    const char *path = r->results;
    // Cleared before the write, so that if output_failed below runs the failure hook, the hook
    // finds no path and does not try the same file again.
    r->results = nullptr; /* written once */
    if (write_results(path, &s, err, sizeof err) != 0 && status != RUN_ERROR)
        output_failed(err);
}

// Registered by record_start_n and dropped by record_end. It closes an open trace first, ignoring
// an error there since the run is failing already, then writes the results with the last bounds
// recorded.
static void results_on_failure(void)
{
    if (current) {
        if (current->tracing) {
            char err[512 + QUOTE_SIZE];
            current->tracing = 0;
            trace_close(&current->trace, err, sizeof err);
        }
        write_results_or_fail(current, RUN_ERROR);
    }
}

void record_start(run_record *r, const bound_args *args, const run_limits *lim, const qap_instance *inst,
                  const run_option *own, int nown)
{
    record_start_n(r, args, lim, inst->n, own, nown);
}

void record_start_n(run_record *r, const bound_args *args, const run_limits *lim, int n, const run_option *own,
                    int nown)
{
    memset(r, 0, sizeof *r);
    const bound_program *h = args->program;
    r->prog = h->prog;
    r->instance = args->instance;
    r->results = args->results;
    r->n = n;
    // Seconds count from the clock of the limits, not from this call, so the time spent before
    // recording began is included.
    r->start = lim->start;
    r->gap = qap_gap;
    run_option *o = r->options;
    if (h->with_step)
        *o++ = option_number("step", args->step);
    // A limit of 0 means not given and is recorded as null, not as the number 0.
    if (h->limits) {
        *o++ = args->max_iter ? option_integer("max_iter", args->max_iter) : option_null("max_iter");
        *o++ = args->time_limit ? option_number("time_limit", args->time_limit) : option_null("time_limit");
    }
    for (int k = 0; k < nown && o < r->options + RECORD_MAX_OPTIONS; k++)
        *o++ = own[k];
    r->noptions = (int)(o - r->options);
    r->perm = (int *)alloc_or_exit((size_t)n, sizeof(int), "the best assignment");
    // Set, with the hook, before the trace is opened: a trace that cannot be opened then still
    // leaves error results. tracing becomes 1 only after the open succeeds, so the hook never
    // closes an unopened trace.
    current = r;
    output_on_failure(results_on_failure);
    if (args->trace) {
        char err[512 + QUOTE_SIZE];
        if (trace_open(&r->trace, args->trace, err, sizeof err) != 0)
            output_failed(err);
        r->tracing = 1;
    }
}

// The bounds are kept even without a trace, because the failure hook reports the latest ones.
void record_row_at(run_record *r, long long iteration, double seconds, double lower, double upper)
{
    r->iterations = iteration;
    r->lower = lower;
    r->upper = upper;
    if (!r->tracing)
        return;
    char err[512 + QUOTE_SIZE];
    if (trace_row(&r->trace, iteration, seconds, lower, upper, err, sizeof err) != 0)
        output_failed(err);
}

void record_row(run_record *r, long long iteration, double lower, double upper)
{
    record_row_at(r, iteration, seconds_now() - r->start, lower, upper);
}

void record_permutation(run_record *r, const int *loc, double objective)
{
    memcpy(r->perm, loc, (size_t)r->n * sizeof(int));
    r->have_perm = 1;
    r->perm_objective = objective;
}

// Reads the assignment off the matrix: with n = 3, X[0][2] = 1 gives perm[0] = 2. Each row needs a
// positive entry, or perm[i] keeps what it held before.
void record_assignment(run_record *r, int **X, double objective)
{
    for (int i = 0; i < r->n; i++)
        for (int j = 0; j < r->n; j++)
            if (X[i][j] > 0)
                r->perm[i] = j;
    r->have_perm = 1;
    r->perm_objective = objective;
}

static void hook_report(void *ctx, long long iteration, double lower, double upper)
{
    record_row((run_record *)ctx, iteration, lower, upper);
}

static void hook_best(void *ctx, int **X, double objective) { record_assignment((run_record *)ctx, X, objective); }

// lim keeps a pointer to r, so r must outlive every report made through lim.
void record_hooks(run_record *r, run_limits *lim)
{
    lim->on_report = hook_report;
    lim->on_best = hook_best;
    lim->ctx = r;
}

// The hook stays registered until both files are done, so a trace that fails to close still yields
// error results. It is removed before perm is freed, since the summary points into perm.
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
