/* qaprelax -- lower bounds for a QAP instance from the Lagrangian
   relaxation of its level-1 reformulation-linearization.

   qaprelax INSTANCE STEP: the start-up bounds, then subgradient iterations
   that report every improvement of the lower bound and every halving of
   the step factor, until the step factor falls below 1e-8. */
#include "cli.h"
#include "qap.h"
#include "relax.h"

#include <cstdio>
#include <iostream>

/* Every report line goes out through here, and reaches the reader at
   once, also through a pipe or into a file: runs are long. */
static void print_report(const relax_run_state *run)
{
    printf("  Iteracao: %d --- Lowerbound: %10.5f --- Upperbound: %10.5f --- Gap: %10.5f \n", run->iter, run->best_lb,
           run->best_ub, run->gap);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    const char *prog = "qaprelax";
    bound_args args;
    run_limits lim;
    qap_instance inst;
    start_bound_program(argc, argv, prog, 1, &args, &lim, &inst);
    relax_state st;
    relax_alloc(&inst, 0, &st);

    double best_lb, best_ub, gap;
    startup_lower(&inst, st.X, &best_lb, &best_ub);
    print_initial_lower(best_lb);
    startup_upper(qap_objective(&inst, st.X), best_lb, &best_ub, &gap);

    relax_start(&st, args.step, best_lb, best_ub, gap);
    for (;;) {
        int events = relax_iterate(&inst, &st);
        if (events & RELAX_DIVERGED)
            fprintf(stderr,
                    "%s: warning: the multipliers are no longer finite at iteration %d (the method diverges); "
                    "try a smaller initial step\n",
                    prog, st.run.iter);
        if (events & RELAX_IMPROVED)
            print_report(&st.run);
        if (events & RELAX_HALVED) {
            std::cout << "diminuindo passo : " << st.run.iter << " " << st.run.lambda << "\n";
            print_report(&st.run);
        }
        if (relax_finished(&st))
            break;
        int limit = limits_step(&lim);
        if (limit != LIMIT_NONE) {
            /* The final report: the bounds reached, unless this iteration
               has just printed them. */
            if (!(events & (RELAX_IMPROVED | RELAX_HALVED)))
                print_report(&st.run);
            report_limit(prog, limit, &lim);
            break;
        }
    }
    relax_free(&st);
    free_instance(&inst);
    return 0;
}
