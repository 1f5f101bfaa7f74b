/* qaponecut -- the single-cut decomposition bound of a QAP instance.

   One optimality cut from the LAP optimum of the linear costs, one run of
   the subgradient loop over its multipliers, then the final multipliers:

       qaponecut INSTANCE */
#include "cli.h"
#include "cuts.h"
#include "output.h"
#include "qap.h"
#include "record.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

/* The final multipliers of the one cut: a header, then per facility i a
   line with " m(i,k)" for each k > i (so the last line is empty).  The
   header's a-acute is the single byte 0xE1. */
static void print_multipliers(int n, const double *cutmult)
{
    std::cout << "Imprimindo vari\xE1veis duais:\n";
    for (int i = 0; i < n; i++) {
        for (int k = i + 1; k < n; k++)
            std::cout << " " << cutmult[i * n + k]; /* cut 0, pair (i, k) */
        std::cout << "\n";
    }
    output_flush();
}

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    qap_instance inst;
    start_bound_program(argc, argv, "qaponecut", &args, &lim, &inst);
    int n = inst.n;
    run_record rec;
    record_start(&rec, &args, &lim, &inst, nullptr, 0);
    record_hooks(&rec, &lim);

    int **x = alloc_assignment(n);
    double *cut_v = (double *)alloc_or_exit((size_t)inst.n3, sizeof(double), "the cut");
    double *cut_u = (double *)alloc_or_exit((size_t)inst.n3, sizeof(double), "the cut");
    double *cutmult = (double *)alloc_or_exit((size_t)inst.n2, sizeof(double), "the cut multipliers");

    double best_lb, best_ub, gap;
    double lb0 = startup_lower(&inst, x, &best_lb, &best_ub);
    print_initial_lower(best_lb);
    double sub = solve_slave(n, inst.quadcost, x, cut_v, cut_u);
    startup_upper(lb0 + sub, best_lb, &best_ub, &gap);
    record_assignment(&rec, x, best_ub); /* the upper bound of the whole run */
    record_row(&rec, 0, best_lb, best_ub);

    /* The cut arrays themselves are the pool: one cut, block 0. */
    int limit =
        solve_master(&inst, 1, cut_u, cut_v, cutmult, &best_lb, &best_ub, x, NULL, NULL, NULL, &qaponecut_master, &lim);
    print_multipliers(n, cutmult); /* also the final report of a run a limit ended */
    if (limit != LIMIT_NONE)
        report_limit("qaponecut", limit, &lim);
    record_end(&rec, limit != LIMIT_NONE ? RUN_LIMIT : RUN_CONVERGED, lim.iterations, best_lb, best_ub);

    free(cutmult);
    free(cut_u);
    free(cut_v);
    free_assignment(x, n);
    free_instance(&inst);
    return output_done();
}
