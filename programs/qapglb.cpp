/* qapglb -- the classic facility-by-location lower bound of a QAP instance,
   and the objective of the assignment its last LAP picks (an upper bound).

       qapglb [--results FILE] [--trace FILE] INSTANCE */
#include "cli.h"
#include "glb.h"
#include "output.h"
#include "qap.h"
#include "record.h"
#include "report.h"

#include <cstdio>
#include <vector>

static const char *prog = "qapglb";

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    qap_instance inst;
    start_bound_program(argc, argv, prog, &args, &lim, &inst);
    run_record rec;
    record_start(&rec, &args, &lim, &inst, nullptr, 0);
    rec.gap = gap_percent;

    int n = inst.n;
    objective_kind kind = classify_objective(&inst);
    std::vector<int> perm(n);
    int split;
    /* The bound as the method defines it; for integer data raised to the
       next integer (even integer where every objective is even), and that
       is the bound printed and written everywhere.  The value before is
       printed too, for a comparison with published values of the bound. */
    double classic = glb_instance(&inst, perm.data(), &split);
    double lower = round_lower_bound(classic, &kind);
    double upper = objective_upper(&inst, &kind, perm.data());
    long long exact = kind.integer ? objective_exact(&inst, perm.data()) : 0;
    double seconds = seconds_now() - lim.start;
    /* One computation: the run's only report, its iteration 1. */
    record_permutation(&rec, perm.data(), upper);
    record_row_at(&rec, 1, seconds, lower, upper);

    printf("%s: classic facility-by-location bound of %s, n = %d\n", prog, args.instance, n);
    if (split)
        printf("pair costs are not symmetric: the split of each pair into two halves gave the larger bound\n");
    if (lower != classic)
        print_raised_from(stdout, "classic bound", classic, &kind);
    print_summary(stdout, &kind, lower, upper, kind.integer ? &exact : nullptr, n, perm.data());
    printf("time: %.3f s\n", seconds);
    output_flush();

    record_end(&rec, RUN_CONVERGED, 1, lower, upper); /* "optimal" where the bounds met */
    free_instance(&inst);
    return output_done();
}
