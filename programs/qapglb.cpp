/* qapglb -- the classic facility-by-location lower bound of a QAP instance,
   and the objective of the assignment its last LAP picks (an upper bound).

       qapglb [--results FILE] [--trace FILE] INSTANCE

   A QAPLIB file with A and B symmetric takes the sorted path (any n);
   other data the four-index form (n <= 215). */
#include "classic_fd.h"
#include "cli.h"
#include "glb.h"
#include "output.h"
#include "qap.h"
#include "quote.h"
#include "record.h"
#include "report.h"

#include <cmath>
#include <cstdio>
#include <vector>

static const char *prog = "qapglb";

/* The least double at or above x. */
static double double_up(long long x)
{
    double d = (double)x;
    if ((long double)d < (long double)x)
        d = std::nextafter(d, INFINITY);
    return d;
}

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    fd_instance fd;
    qap_instance inst;
    int form = 0;
    start_bound_program_fd(argc, argv, prog, &args, &lim, &fd, &inst, &form);
    bool sorted = form == QAP_FORM_QAPLIB && fd.sym_a && fd.sym_b;
    if (form == QAP_FORM_QAPLIB && !sorted) {
        /* Pair costs that are not symmetric: the four-index path, with its
           second split of each pair. */
        char err[512];
        if (fd_to_four_index(fd, &inst, args.instance, err, sizeof err) != 0) {
            fprintf(stderr, "%s: %s (A or B is not symmetric: the bound needs the four-index form)\n", prog, err);
            return EXIT_USAGE;
        }
    }
    run_record rec;
    if (sorted)
        record_start_fd(&rec, &args, &lim, &fd, nullptr, 0);
    else
        record_start(&rec, &args, &lim, &inst, nullptr, 0);
    rec.gap = gap_percent;

    int n = sorted ? fd.n : inst.n;
    objective_kind kind = sorted ? objective_kind{1, fd.even ? 1 : 0} : classify_objective(&inst);
    std::vector<int> perm(n);
    int split = 0;
    /* The bound as the method defines it; for integer data raised to the
       next integer (even integer where every objective is even), and that
       is the bound printed and written everywhere.  The value before is
       printed too, for a comparison with published values of the bound. */
    double classic = sorted ? classic_bound_sorted(fd, perm.data()) : glb_instance(&inst, perm.data(), &split);
    double lower = round_lower_bound(classic, &kind);
    long long exact = sorted ? fd_objective(&fd, perm.data()) : kind.integer ? objective_exact(&inst, perm.data()) : 0;
    double upper = sorted ? double_up(exact) : objective_upper(&inst, &kind, perm.data());
    double seconds = seconds_now() - lim.start;
    /* One computation: the run's only report, its iteration 1. */
    record_permutation(&rec, perm.data(), upper);
    record_row_at(&rec, 1, seconds, lower, upper);

    printf("%s: classic facility-by-location bound of %s, n = %d\n", prog, escaped(args.instance).c_str(), n);
    if (split)
        printf("pair costs are not symmetric: the split of each pair into two halves gave the larger bound\n");
    if (lower != classic)
        print_raised_from(stdout, "classic bound", classic, &kind);
    print_summary(stdout, &kind, lower, upper, kind.integer ? &exact : nullptr, n, perm.data());
    printf("time: %.3f s\n", seconds);
    output_flush();

    record_end(&rec, RUN_CONVERGED, 1, lower, upper); /* "optimal" where the bounds met */
    if (!sorted)
        free_instance(&inst);
    return output_done();
}
