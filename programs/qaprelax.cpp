/* qaprelax -- lower bounds for a QAP instance from the Lagrangian
   relaxation of its level-1 reformulation-linearization.

   qaprelax [OPTIONS] INSTANCE STEP: the start-up bounds, then subgradient
   iterations that report every improvement of the lower bound and every
   halving of the step factor, until the step factor falls below 1e-8 (or
   a run limit, or the multipliers stop being finite). */
#include "cli.h"
#include "output.h"
#include "qap.h"
#include "record.h"
#include "relax.h"

#include <cstdio>
#include <iostream>

/* Every report line goes out through here, and reaches the reader at
   once, also through a pipe or into a file: runs are long. */
static void print_report(const relax_run_state *run, run_record *rec)
{
    record_row(rec, run->iter, run->best_lb, run->best_ub);
    printf("  Iteracao: %d --- Lowerbound: %10.5f --- Upperbound: %10.5f --- Gap: %10.5f \n", run->iter, run->best_lb,
           run->best_ub, run->gap);
    output_flush();
}

int main(int argc, char **argv)
{
    const char *prog = "qaprelax";
    bound_args args;
    run_limits lim;
    qap_instance inst;
    start_bound_program(argc, argv, prog, &args, &lim, &inst);
    run_record rec;
    record_start(&rec, &args, &lim, &inst, nullptr, 0);
    relax_state st;
    relax_alloc(&inst, 0, &st);

    double best_lb, best_ub, gap;
    startup_lower(&inst, st.X, &best_lb, &best_ub);
    print_initial_lower(best_lb);
    double objective = qap_objective(&inst, st.X);
    startup_upper(objective, best_lb, &best_ub, &gap);
    record_assignment(&rec, st.X, objective);
    record_row(&rec, 0, best_lb, best_ub);

    relax_start(&st, args.step, best_lb, best_ub, gap);
    run_status status = RUN_CONVERGED;
    for (;;) {
        int events = relax_iterate(&inst, &st);
        if (events & RELAX_NEW_UPPER)
            record_assignment(&rec, st.X, st.run.best_ub);
        if (events & RELAX_IMPROVED)
            print_report(&st.run, &rec);
        if (events & RELAX_HALVED) {
            std::cout << "diminuindo passo : " << st.run.iter << " " << st.run.lambda << "\n";
            print_report(&st.run, &rec);
        }
        int printed = events & (RELAX_IMPROVED | RELAX_HALVED);
        if (events & RELAX_DIVERGED) {
            /* Nothing more can be learnt: the bounds stay where they were
               before the multipliers ran away.  The run ends as at a limit. */
            if (!printed)
                print_report(&st.run, &rec);
            fprintf(stderr,
                    "%s: the method diverged: the multipliers are no longer finite after iteration %d; the bounds "
                    "are those reached before; try a smaller initial step\n",
                    prog, st.run.iter);
            status = RUN_DIVERGED;
            break;
        }
        if (relax_finished(&st))
            break;
        int limit = limits_step(&lim);
        if (limit != LIMIT_NONE) {
            /* The final report: the bounds reached, unless this iteration
               has just printed them. */
            if (!printed)
                print_report(&st.run, &rec);
            report_limit(prog, limit, &lim);
            status = RUN_LIMIT;
            break;
        }
    }
    output_flush();
    record_end(&rec, status, st.run.iter, st.run.best_lb, st.run.best_ub);
    relax_free(&st);
    free_instance(&inst);
    return status == RUN_DIVERGED ? EXIT_DIVERGED : output_done();
}
