/* qapdnn -- the certified doubly-nonnegative lower bound of a QAP instance,
   with upper bounds from the same iterates.

       qapdnn [--max-iter N] [--time-limit SECONDS] [--tol X] [--method restricted|admm]
              [--results FILE] [--trace FILE] INSTANCE */
#include "cli.h"
#include "dnn.h"
#include "output.h"
#include "qap.h"
#include "quote.h"
#include "record.h"
#include "report.h"

#include <cblas.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const char *prog = "qapdnn";

struct report_ctx {
    const qap_instance *inst;
    const objective_kind *kind;
    run_record *rec;
    const int *perm; /* the best permutation so far, n entries */
};

/* The upper bound as printed: for integer data the exact objective of the
   permutation behind it (upper is that objective, rounded up to a double). */
static void format_best(const report_ctx *ctx, double upper, char *buf, size_t len)
{
    long long exact = 0;
    int have = ctx->kind->integer && std::isfinite(upper);
    if (have)
        exact = objective_exact(ctx->inst, ctx->perm);
    format_upper_bound(upper, ctx->kind, have ? &exact : nullptr, buf, len);
}

/* One report line, flushed (runs are long), and its trace row. */
static void print_line(void *vctx, long iteration, double seconds, double lower, double upper)
{
    report_ctx *ctx = (report_ctx *)vctx;
    if (std::isfinite(upper))
        record_permutation(ctx->rec, ctx->perm, upper);
    record_row_at(ctx->rec, iteration, seconds, lower, upper);
    char lb[1600], ub[1600];
    format_lower(lower, ctx->kind, lb, sizeof lb);
    format_best(ctx, upper, ub, sizeof ub);
    printf("%10ld %10.2f %16s %16s %10.3f\n", iteration, seconds, lb, ub, gap_percent(lower, upper));
    output_flush();
}

static const char *stop_text(dnn_stop s)
{
    switch (s) {
    case DNN_STOP_RESIDUAL: return "both residuals fell below the tolerance";
    case DNN_STOP_OPTIMAL: return "the bounds met: the permutation below is optimal";
    case DNN_STOP_STALLED: return "the bounds did not move for the last reports";
    case DNN_STOP_ITERATIONS: return "the iteration limit";
    case DNN_STOP_TIME: return "the time limit";
    case DNN_STOP_DIVERGED: return "an iterate was no longer finite (the iteration failed)";
    case DNN_STOP_ERROR: break;
    }
    return "a linear algebra failure";
}

/* The stop reason of the results file: the words printed, the limit with
   its value. */
static void reason_of(dnn_stop s, const dnn_settings *set, const bound_args *args, char *buf, size_t len)
{
    if (s == DNN_STOP_OPTIMAL)
        snprintf(buf, len, "the bounds met: the permutation is optimal");
    else if (s == DNN_STOP_ITERATIONS && args->max_iter > 0)
        snprintf(buf, len, "the iteration limit (--max-iter %ld)", args->max_iter);
    else if (s == DNN_STOP_ITERATIONS)
        snprintf(buf, len, "the iteration limit (%ld iterations, the default)", set->max_iter);
    else if (s == DNN_STOP_TIME)
        snprintf(buf, len, "the time limit (--time-limit %g s)", set->time_limit);
    else
        snprintf(buf, len, "%s", stop_text(s));
}

static run_status status_of(dnn_stop s)
{
    switch (s) {
    case DNN_STOP_RESIDUAL: return RUN_CONVERGED;
    case DNN_STOP_OPTIMAL: return RUN_OPTIMAL;
    case DNN_STOP_STALLED: return RUN_STALLED;
    case DNN_STOP_ITERATIONS:
    case DNN_STOP_TIME: return RUN_LIMIT;
    case DNN_STOP_DIVERGED: return RUN_DIVERGED;
    case DNN_STOP_ERROR: break;
    }
    return RUN_ERROR;
}

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    qap_instance inst;
    start_bound_program(argc, argv, prog, &args, &lim, &inst);
    dnn_settings set = dnn_default_settings;
    set.method = strcmp(bound_word(&args, "--method", "restricted"), "admm") ? DNN_RESTRICTED : DNN_ADMM;
    if (args.max_iter > 0)
        set.max_iter = args.max_iter;
    set.time_limit = args.time_limit;
    set.tol = bound_number(&args, "--tol", set.tol);
    int n = inst.n;
    objective_kind kind = classify_objective(&inst);
    /* The threads of the linear algebra and of the iteration's loops
       (dnn.h: by size, unless the environment sets a count). */
    dnn_choose_threads(n);

    /* Memory for the iteration before anything is printed: running out is
       the same early failure as elsewhere (status 2). */
    dnn_state st;
    std::vector<int> perm(n);
    if (n > 1) {
        char err[700];
        if (dnn_init(&st, &inst, &set, err, sizeof err) != 0)
            refuse_run(&args, err);
    }
    run_option own[] = {option_number("tol", set.tol),
                        option_string("method", set.method == DNN_RESTRICTED ? "restricted" : "admm")};
    run_record rec;
    record_start(&rec, &args, &lim, &inst, own, 2);
    rec.gap = gap_percent;
    report_ctx ctx{&inst, &kind, &rec, n > 1 ? st.best_perm : perm.data()};

    const char *method = set.method == DNN_RESTRICTED ? "restricted splitting" : "alternating directions";
    int threads = openblas_get_num_threads();
    printf("%s: doubly-nonnegative bound of %s, n = %d, %s, %d BLAS thread%s\n", prog, escaped(args.instance).c_str(), n, method,
           threads, threads == 1 ? "" : "s");
    if (kind.even)
        printf("every objective is an even integer: lower bounds are raised to the next even integer\n");
    else if (kind.integer)
        printf("every objective is an integer: lower bounds are raised to the next integer\n");
    printf("%10s %10s %16s %16s %10s\n", "iteration", "seconds", "lower bound", "upper bound", "gap %");
    output_flush();

    dnn_result res;
    if (n == 1) {
        /* One assignment: its objective is both bounds. */
        perm[0] = 0;
        res.stop = DNN_STOP_OPTIMAL;
        res.iterations = 0;
        res.lower = inst.lincost[0][0];
        res.upper = objective_upper(&inst, &kind, perm.data());
        res.seconds = res.lower_seconds = seconds_now() - lim.start;
        print_line(&ctx, 0, res.seconds, res.lower, res.upper);
    } else {
        res = dnn_run(&st, lim.start, print_line, &ctx);
        for (int i = 0; i < n; i++)
            perm[i] = st.best_perm[i];
        dnn_free(&st);
    }

    printf("stopped: %s (%ld iterations, %.2f s)\n", stop_text(res.stop), res.iterations, res.seconds);
    long long exact = kind.integer && std::isfinite(res.upper) ? objective_exact(&inst, perm.data()) : 0;
    print_summary(stdout, &kind, res.lower, res.upper, kind.integer && std::isfinite(res.upper) ? &exact : nullptr, n,
                  perm.data());
    printf("the lower bound was reached after %.2f s\n", res.lower_seconds);
    output_flush();
    lim.iterations = res.iterations;
    if (res.stop == DNN_STOP_ITERATIONS && args.max_iter > 0)
        report_limit(prog, LIMIT_ITERATIONS, &lim);
    if (res.stop == DNN_STOP_TIME)
        report_limit(prog, LIMIT_TIME, &lim);
    int failed = res.stop == DNN_STOP_DIVERGED || res.stop == DNN_STOP_ERROR;
    if (failed)
        fprintf(stderr,
                "%s: the iteration failed at iteration %ld (an iterate no longer finite, or a linear algebra "
                "failure); the bounds printed still hold\n",
                prog, res.iterations);

    record_permutation(&rec, perm.data(), res.upper);
    char reason[RECORD_REASON_SIZE];
    reason_of(res.stop, &set, &args, reason, sizeof reason);
    record_stop_reason(&rec, reason);
    if (res.stop == DNN_STOP_ERROR)
        record_message(&rec, "the iteration failed: a linear algebra failure; the bounds printed still hold");
    record_end(&rec, status_of(res.stop), res.iterations, res.lower, res.upper);
    free_instance(&inst);
    int done = output_done();
    return failed ? EXIT_DIVERGED : done; /* as qaprelax's runaway multipliers */
}
