/* report.cpp -- the shared report pieces of qapglb and qapdnn. */
#include "report.h"

#include <cmath>

void print_permutation(FILE *out, int n, const int *perm)
{
    for (int i = 0; i < n; i++)
        fprintf(out, " %d", perm[i] + 1);
}

double gap_percent(double lower, double upper)
{
    // Testing equality first avoids 0/0 when both bounds are 0. Otherwise lower = 90 and upper =
    // 100 give 10 * 100 / 100 = 10.
    if (lower == upper)
        return 0;
    return (upper - lower) * 100 / std::fabs(upper);
}

void print_summary(FILE *out, const objective_kind *kind, double lower, double upper, int n, const int *perm)
{
    // Fixed notation can need 309 digits before the point for the largest doubles, hence buffers
    // far longer than usual bounds require.
    char lb[1600], ub[1600];
    format_lower(lower, kind, lb, sizeof lb);
    format_upper(upper, kind, ub, sizeof ub);
    fprintf(out, "lower bound: %s\n", lb);
    fprintf(out, "upper bound: %s (objective of the permutation below)\n", ub);
    fprintf(out, "gap: %.3f %%\n", gap_percent(lower, upper));
    fprintf(out, "permutation (location of each facility, 1-based):");
    print_permutation(out, n, perm);
    fprintf(out, "\n");
}
