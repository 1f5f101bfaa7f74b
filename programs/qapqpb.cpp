/* qapqpb -- the certified projected-eigenvalue bound (PB) and convex
   quadratic programming bound (QPB) of a flow-distance instance, with the
   objectives of the iterations' LAP assignments as upper bounds.

       qapqpb [--max-iter N] [--time-limit SECONDS] [--method qpb|pb] [--target VALUE]
              [--results FILE] [--trace FILE] INSTANCE */
#include "cli.h"
#include "output.h"
#include "qpb.h"
#include "quote.h"
#include "record.h"
#include "report.h"

#include <cblas.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns a flow-distance instance into a lower bound and a permutation by handing it to qpb_qpb,
// after refusing data the eigenvalue bounds cannot use. The engine reports each iteration through
// print_line, which shares one report_ctx with main and answers whether to stop. The pb and qpb
// methods take the same path; pb only caps the engine at one iteration. The run record must be
// started before the engine runs, because the callback writes into it.
static const char *prog = "qapqpb";

/* Settings of the program beyond the engine's defaults. */
static const int default_max_iter = 1000;

struct report_ctx {
    const objective_kind *kind;
    run_record *rec;
    run_limits *lim;
    int n;
    int limit; /* the limit that ended the run, or LIMIT_NONE */
};

/* One report line per iteration, flushed, and its trace row; a time limit
   ends the run after the iteration that passes it. */
static int print_line(void *vctx, const qpb_progress *p)
{
    report_ctx *ctx = (report_ctx *)vctx;
    double seconds = seconds_now() - ctx->lim->start;
    // Equality means this iteration's vertex attains the best value, so permutation and value
    // belong together. When the vertex costs more, the permutation recorded earlier stays. A tie
    // records the newer vertex.
    if (p->best_value == p->vertex_value)
        record_permutation(ctx->rec, p->vertex, (double)p->best_value);
    record_row_at(ctx->rec, p->iteration, seconds, p->bound, (double)p->best_value);
    char lb[1600];
    format_lower(p->bound, ctx->kind, lb, sizeof lb);
    printf("%10d %10.3f %16s %16lld %16lld %10.3f\n", p->iteration, seconds, lb, p->vertex_value, p->best_value,
           gap_percent(p->bound, (double)p->best_value));
    output_flush();
    ctx->lim->iterations = p->iteration;
    // A time_limit of 0 means no limit. With a limit of 60, an iteration ending at 60.2 s sets
    // LIMIT_TIME, and the nonzero return asks the engine to stop.
    ctx->limit = ctx->lim->time_limit > 0 && seconds >= ctx->lim->time_limit ? LIMIT_TIME : LIMIT_NONE;
    return ctx->limit != LIMIT_NONE;
}

static const char *stop_text(qpb_stop s)
{
    switch (s) {
    case QPB_STOP_TARGET: return "the lower bound reached the target";
    case QPB_STOP_HOPELESS: return "the quadratic program's value is below what reaches the target";
    case QPB_STOP_CONVERGED: return "the rounded bound can no longer rise";
    case QPB_STOP_ITERATIONS: return "the iteration limit";
    // print_line returns nonzero only for the time limit, so a stop by the caller can be worded
    // this way.
    case QPB_STOP_CALLER: return "the time limit";
    case QPB_STOP_NONE: break;
    }
    return "one assignment only";
}

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    fd_instance fd;
    qap_instance four;
    int form;
    start_bound_program_fd(argc, argv, prog, &args, &lim, &fd, &four, &form);
    // Only the four-index form needs free_instance here; past this test four is not used again.
    if (form != QAP_FORM_QAPLIB) {
        fprintf(stderr,
                "%s: %s holds a four-index instance: the eigenvalue bounds need the flow-distance form (a "
                "QAPLIB file); qapglb and qapdnn bound it\n",
                prog, quoted(args.instance));
        free_instance(&four);
        return EXIT_USAGE;
    }
    qpb_form shape = qpb_form_of(fd);
    // One symmetric matrix is enough: the other is then symmetrized, as the message printed
    // further down explains.
    if (shape == QPB_NOT_APPLICABLE) {
        fprintf(stderr,
                "%s: %s: neither A nor B is symmetric: the eigenvalue bounds do not apply; qapglb and qapdnn "
                "bound it\n",
                prog, quoted(args.instance));
        return EXIT_USAGE;
    }
    bool pb = !strcmp(bound_word(&args, "--method", "qpb"), "pb");
    // Without --target the value is minus infinity, which the isfinite test below records as a
    // null option.
    double target = bound_number(&args, "--target", -HUGE_VAL);
    // Any of these variables being set, even to an empty string, leaves the thread count to the
    // environment.
    if (!getenv("OPENBLAS_NUM_THREADS") && !getenv("GOTO_NUM_THREADS") && !getenv("OMP_NUM_THREADS"))
        openblas_set_num_threads(1);

    int n = fd.n;
    run_option own[] = {option_string("method", pb ? "pb" : "qpb"),
                        std::isfinite(target) ? option_number("target", target) : option_null("target")};
    run_record rec;
    record_start_fd(&rec, &args, &lim, &fd, own, 2);
    rec.gap = gap_percent;
    // The objective is treated as an integer throughout. A bound of 100.3 is raised to 102 when
    // fd.even holds, else to 101.
    objective_kind kind{1, fd.even ? 1 : 0};
    report_ctx ctx{&kind, &rec, &lim, n, LIMIT_NONE};

    printf("%s: %s bound of %s, n = %d\n", prog, pb ? "projected-eigenvalue" : "convex quadratic programming",
           escaped(args.instance).c_str(), n);
    if (shape != QPB_SYMMETRIC)
        printf("%s is not symmetric: the bound is that of %s + %s' (and 2C), halved\n", shape == QPB_A_DOUBLED ? "A" : "B",
               shape == QPB_A_DOUBLED ? "A" : "B", shape == QPB_A_DOUBLED ? "A" : "B");
    if (kind.even)
        printf("every objective is an even integer: lower bounds are raised to the next even integer\n");
    else
        printf("every objective is an integer: lower bounds are raised to the next integer\n");
    printf("%10s %10s %16s %16s %16s %10s\n", "iteration", "seconds", "lower bound", "LAP objective", "upper bound",
           "gap %");
    output_flush();

    qpb_settings set;
    // pb overrides --max-iter: with --max-iter 50 it still runs one iteration, while qpb runs up
    // to 50, or 1000 when none is given.
    set.max_iter = pb ? 1 : args.max_iter > 0 ? (int)args.max_iter : default_max_iter;
    set.target = target;
    set.on_iter = print_line;
    set.ctx = &ctx;
    qpb_workspace ws;
    qpb_result res;
    qpb_qpb(fd, set, &ws, &res);
    // No bound is claimed on failure: the record closes with the infinite interval and zero
    // iterations, and the exit status is EXIT_DIVERGED whatever output_done returns.
    if (res.status == QPB_FAILED) {
        fprintf(stderr, "%s: LAPACK failed on an eigenproblem of %s\n", prog, quoted(args.instance));
        output_flush();
        record_end(&rec, RUN_ERROR, 0, -HUGE_VAL, HUGE_VAL);
        output_done();
        return EXIT_DIVERGED;
    }
    double seconds = seconds_now() - lim.start;
    printf("stopped: %s (%d iteration%s, %.3f s)\n", pb ? "the projected-eigenvalue bound is one LAP" : stop_text(res.stop),
           res.iterations, res.iterations == 1 ? "" : "s", seconds);
    print_summary(stdout, &kind, res.bound, (double)res.perm_value, &res.perm_value, n, res.perm.data());
    output_flush();
    // Only a limit the user set counts as one. Stopping at --max-iter 50 is recorded as RUN_LIMIT;
    // reaching the default 1000, or pb's single iteration, is recorded as RUN_CONVERGED.
    bool at_limit = res.stop == QPB_STOP_CALLER || (res.stop == QPB_STOP_ITERATIONS && args.max_iter > 0 && !pb);
    if (res.stop == QPB_STOP_CALLER)
        report_limit(prog, LIMIT_TIME, &lim);
    else if (at_limit)
        report_limit(prog, LIMIT_ITERATIONS, &lim);
    record_permutation(&rec, res.perm.data(), (double)res.perm_value);
    record_end(&rec, at_limit ? RUN_LIMIT : RUN_CONVERGED, res.iterations, res.bound, (double)res.perm_value);
    return output_done();
}
