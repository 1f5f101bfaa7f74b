/* qapdnn -- the certified doubly-nonnegative lower bound of a QAP instance,
   with upper bounds from the same iterates.

       qapdnn [--max-iter N] [--time-limit SECONDS] [--tol X] [--method M]
              [--results FILE] [--trace FILE] INSTANCE */
#include "dnn.h"
#include "qap.h"
#include "readnum.h"
#include "report.h"
#include "results.h"

#include <cblas.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const char *prog = "qapdnn";

struct dnn_args {
    const char *instance;
    const char *results; /* nullptr: none */
    const char *trace;
    long max_iter;       /* as given, 0: not given */
    double time_limit;
    double tol;          /* 0: not given */
    dnn_method method;
};

static const char *usage_line =
    "[--max-iter N] [--time-limit SECONDS] [--tol X] [--method restricted|admm] [--results FILE] [--trace FILE] "
    "INSTANCE";

static void usage(FILE *out)
{
    const dnn_settings *d = &dnn_default_settings;
    fprintf(out, "usage: %s %s\n", prog, usage_line);
    fprintf(out,
            "  INSTANCE              QAP instance file: n, then n*n linear costs (reals),\n"
            "                        then n^4 integer pair costs q(i,j,k,l), l fastest\n"
            "  --max-iter N          stop after N iterations (default %ld)\n"
            "  --time-limit SECONDS  stop after the iteration that passes SECONDS of wall clock\n"
            "                        (default: none)\n"
            "  --tol X               stop when both residuals are below X (default %g)\n"
            "  --method M            restricted: the restricted splitting method (default);\n"
            "                        admm: alternating directions\n"
            "  --results FILE        write a JSON summary of the run to FILE when it ends\n"
            "  --trace FILE          write one CSV row per report line to FILE\n"
            "  -h, --help            this text\n"
            "Every %d iterations the multiplier of the iteration is turned into a lower bound\n"
            "that holds whatever the state of convergence (rounding errors included); the\n"
            "report line shows it with the best upper bound, the objective of the best\n"
            "permutation found from the iterates.  The run also stops when the bounds meet\n"
            "or have not moved for %d reports.  A limit ends the run with its final report,\n"
            "a line on standard error naming the limit, and exit status 0.\n"
            "Threads: the linear algebra uses OPENBLAS_NUM_THREADS threads when it is set,\n"
            "otherwise one below n = 25 and four from n = 25 on.\n"
            "Exit status: 0 done, 1 the iteration failed or a results or trace file could not\n"
            "be written, 2 a bad command line or instance.\n",
            d->max_iter, d->tol, d->eval_every, d->stall_evals);
}

static void usage_error(const char *what)
{
    fprintf(stderr, "%s: %s; usage: %s %s (-h for help)\n", prog, what, prog, usage_line);
    exit(2);
}

/* The whole command line; ends the process on -h (status 0) and on any
   error (status 2). */
static void parse_dnn_args(int argc, char **argv, dnn_args *args)
{
    args->instance = args->results = args->trace = nullptr;
    args->max_iter = 0;
    args->time_limit = 0;
    args->tol = 0;
    args->method = DNN_RESTRICTED;
    for (int a = 1; a < argc && strcmp(argv[a], "--"); a++)
        if (!strcmp(argv[a], "-h") || !strcmp(argv[a], "--help")) {
            usage(stdout);
            exit(0);
        }
    static const char *names[] = {"--max-iter", "--time-limit", "--tol", "--method", "--results", "--trace"};
    char detail[700];
    int a = 1;
    for (; a < argc && argv[a][0] == '-' && argv[a][1] != '\0'; a++) {
        const char *arg = argv[a];
        if (!strcmp(arg, "--")) {
            a++;
            break;
        }
        int which = -1;
        size_t len = 0;
        for (int k = 0; k < 6; k++) {
            len = strlen(names[k]);
            if (!strncmp(arg, names[k], len) && (arg[len] == '\0' || arg[len] == '=')) {
                which = k;
                break;
            }
        }
        if (which < 0) {
            snprintf(detail, sizeof detail, "unknown option '%.256s'", arg);
            usage_error(detail);
        }
        const char *v = arg[len] == '=' ? arg + len + 1 : a + 1 < argc ? argv[++a] : nullptr;
        if (!v) {
            snprintf(detail, sizeof detail, "%s needs a value", names[which]);
            usage_error(detail);
        }
        int iv;
        double dv;
        char err[600];
        switch (which) {
        case 0:
            if (parse_int(v, &iv) != NUM_OK || iv < 1) {
                snprintf(detail, sizeof detail, "--max-iter '%.256s' is not a positive integer", v);
                usage_error(detail);
            }
            args->max_iter = iv;
            break;
        case 1:
            if (parse_real(v, &dv) != NUM_OK || !(dv > 0)) {
                snprintf(detail, sizeof detail, "--time-limit '%.256s' is not a positive number of seconds", v);
                usage_error(detail);
            }
            args->time_limit = dv;
            break;
        case 2:
            if (parse_real(v, &dv) != NUM_OK || !(dv > 0)) {
                snprintf(detail, sizeof detail, "--tol '%.256s' is not a positive number", v);
                usage_error(detail);
            }
            args->tol = dv;
            break;
        case 3:
            if (!strcmp(v, "restricted"))
                args->method = DNN_RESTRICTED;
            else if (!strcmp(v, "admm"))
                args->method = DNN_ADMM;
            else {
                snprintf(detail, sizeof detail, "--method '%.256s' is neither restricted nor admm", v);
                usage_error(detail);
            }
            break;
        default:
            if (check_output_folder(v, err, sizeof err) != 0) {
                snprintf(detail, sizeof detail, "%s: %s", names[which], err);
                usage_error(detail);
            }
            (which == 4 ? args->results : args->trace) = v;
        }
    }
    if (argc - a != 1) {
        snprintf(detail, sizeof detail, "expected 1 argument, got %d", argc - a);
        usage_error(detail);
    }
    args->instance = argv[a];
}

struct report_ctx {
    const objective_kind *kind;
    trace_file trace;
    int tracing;
    int trace_failed;
};

static void print_line(void *vctx, long iteration, double seconds, double lower, double upper)
{
    report_ctx *ctx = (report_ctx *)vctx;
    char lb[1600], ub[1600];
    format_lower(lower, ctx->kind, lb, sizeof lb);
    format_upper(upper, ctx->kind, ub, sizeof ub);
    printf("%10ld %10.2f %16s %16s %10.3f\n", iteration, seconds, lb, ub, gap_percent(lower, upper));
    fflush(stdout);
    if (ctx->tracing && !ctx->trace_failed) {
        char err[700];
        if (trace_row(&ctx->trace, iteration, seconds, lower, upper, err, sizeof err) != 0) {
            fprintf(stderr, "%s: %s\n", prog, err);
            ctx->trace_failed = 1;
        }
    }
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

static run_status status_of(dnn_stop s)
{
    switch (s) {
    case DNN_STOP_RESIDUAL:
    case DNN_STOP_OPTIMAL:
    case DNN_STOP_STALLED: return RUN_CONVERGED;
    case DNN_STOP_ITERATIONS:
    case DNN_STOP_TIME: return RUN_LIMIT;
    case DNN_STOP_DIVERGED: return RUN_DIVERGED;
    case DNN_STOP_ERROR: break;
    }
    return RUN_ERROR;
}

int main(int argc, char **argv)
{
    dnn_args args;
    parse_dnn_args(argc, argv, &args);
    double start = seconds_now();
    qap_instance inst;
    char err[700];
    if (read_instance(args.instance, &inst, err, sizeof err) != 0) {
        fprintf(stderr, "%s: %s\n", prog, err);
        return 2;
    }
    report_ctx ctx;
    ctx.tracing = ctx.trace_failed = 0;
    if (args.trace) {
        if (trace_open(&ctx.trace, args.trace, err, sizeof err) != 0) {
            fprintf(stderr, "%s: %s\n", prog, err);
            free_instance(&inst);
            return 2;
        }
        ctx.tracing = 1;
    }

    dnn_settings set = dnn_default_settings;
    set.method = args.method;
    if (args.max_iter > 0)
        set.max_iter = args.max_iter;
    set.time_limit = args.time_limit;
    if (args.tol > 0)
        set.tol = args.tol;
    int n = inst.n;
    objective_kind kind = classify_objective(&inst);
    ctx.kind = &kind;
    /* Unless the environment sets the thread count: below n = 25 the
       matrices are too small for threads to pay (all cores made nug12
       three times slower), above it a few help a little. */
    if (!getenv("OPENBLAS_NUM_THREADS") && !getenv("GOTO_NUM_THREADS") && !getenv("OMP_NUM_THREADS"))
        openblas_set_num_threads(n < 25 ? 1 : 4);

    const char *method = set.method == DNN_RESTRICTED ? "restricted splitting" : "alternating directions";
    int threads = openblas_get_num_threads();
    printf("%s: doubly-nonnegative bound of %s, n = %d, %s, %d BLAS thread%s\n", prog, args.instance, n, method,
           threads, threads == 1 ? "" : "s");
    if (kind.even)
        printf("every objective is an even integer: lower bounds are raised to the next even integer\n");
    else if (kind.integer)
        printf("every objective is an integer: lower bounds are raised to the next integer\n");
    printf("%10s %10s %16s %16s %10s\n", "iteration", "seconds", "lower bound", "upper bound", "gap %");
    fflush(stdout);

    dnn_result res;
    std::vector<int> perm(n);
    if (n == 1) {
        /* One assignment: its objective is both bounds. */
        perm[0] = 0;
        res.stop = DNN_STOP_OPTIMAL;
        res.iterations = 0;
        res.lower = inst.lincost[0][0];
        res.upper = objective_upper(&inst, &kind, perm.data());
        res.seconds = res.lower_seconds = seconds_now() - start;
        print_line(&ctx, 0, res.seconds, res.lower, res.upper);
    } else {
        dnn_state st;
        if (dnn_init(&st, &inst, &set, err, sizeof err) != 0) {
            fprintf(stderr, "%s: %s\n", prog, err);
            if (ctx.tracing)
                trace_close(&ctx.trace, err, sizeof err);
            free_instance(&inst);
            return 2;
        }
        res = dnn_run(&st, start, print_line, &ctx);
        for (int i = 0; i < n; i++)
            perm[i] = st.best_perm[i];
        dnn_free(&st);
    }

    printf("stopped: %s (%ld iterations, %.2f s)\n", stop_text(res.stop), res.iterations, res.seconds);
    print_summary(stdout, &kind, res.lower, res.upper, n, perm.data());
    printf("the lower bound was reached after %.2f s\n", res.lower_seconds);
    fflush(stdout);
    if (res.stop == DNN_STOP_ITERATIONS && args.max_iter > 0)
        fprintf(stderr, "%s: stopped at the iteration limit (--max-iter %ld)\n", prog, args.max_iter);
    if (res.stop == DNN_STOP_TIME)
        fprintf(stderr, "%s: stopped at the time limit (--time-limit %g s) after %ld iterations\n", prog,
                args.time_limit, res.iterations);

    int status = res.stop == DNN_STOP_DIVERGED || res.stop == DNN_STOP_ERROR ? 1 : 0;
    if (ctx.tracing) {
        if (trace_close(&ctx.trace, err, sizeof err) != 0 && !ctx.trace_failed) {
            fprintf(stderr, "%s: %s\n", prog, err);
            ctx.trace_failed = 1;
        }
        if (ctx.trace_failed)
            status = 1;
    }
    if (args.results) {
        run_option opts[] = {
            args.max_iter > 0 ? option_integer("max_iter", args.max_iter) : option_null("max_iter"),
            args.time_limit > 0 ? option_number("time_limit", args.time_limit) : option_null("time_limit"),
            option_number("tol", set.tol),
            option_string("method", set.method == DNN_RESTRICTED ? "restricted" : "admm"),
        };
        run_summary s{prog, args.instance, n, opts, 4, status_of(res.stop), res.iterations, res.seconds, res.lower,
                      res.upper, gap_percent(res.lower, res.upper), perm.data(), res.upper};
        if (write_results(args.results, &s, err, sizeof err) != 0) {
            fprintf(stderr, "%s: %s\n", prog, err);
            status = 1;
        }
    }
    free_instance(&inst);
    return status;
}
