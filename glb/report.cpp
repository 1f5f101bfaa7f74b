/* report.cpp -- the shared report pieces of qapglb and qapdnn. */
#include "report.h"

#include <cmath>
#include <cstring>

void print_permutation(FILE *out, int n, const int *perm)
{
    for (int i = 0; i < n; i++)
        fprintf(out, " %d", perm[i] + 1);
}

double gap_percent(double lower, double upper)
{
    // Tested first because equal bounds of 0 would otherwise divide 0 by 0 and print nan.
    if (lower == upper)
        return 0;
    // The magnitude of upper keeps the gap positive for negative objectives: lower -120 and upper
    // -100 give 20 * 100 / 100 = 20.
    return (upper - lower) * 100 / std::fabs(upper);
}

void format_upper_bound(double upper, const objective_kind *kind, const long long *exact, char *buf, size_t len)
{
    if (exact)
        snprintf(buf, len, "%lld", *exact);
    else
        format_upper(upper, kind, buf, len);
}

void print_summary(FILE *out, const objective_kind *kind, double lower, double upper, const long long *upper_exact,
                   int n, const int *perm)
{
    char lb[1600], ub[1600];
    format_lower(lower, kind, lb, sizeof lb);
    format_upper_bound(upper, kind, upper_exact, ub, sizeof ub);
    fprintf(out, "lower bound: %s\n", lb);
    fprintf(out, "upper bound: %s (objective of the permutation below)\n", ub);
    // Computed from the doubles passed in, not from the rounded texts above, so it can differ
    // slightly from a gap worked out by hand from the printed bounds.
    fprintf(out, "gap: %.3f %%\n", gap_percent(lower, upper));
    fprintf(out, "permutation (location of each facility, 1-based):");
    print_permutation(out, n, perm);
    fprintf(out, "\n");
}

void print_raised_from(FILE *out, const char *name, double value, const objective_kind *kind)
{
    char v[1600];
    format_down(value, 6, v, sizeof v);
    char *end = v + strlen(v);
    // Only inf, -inf and nan lack a point here. The point also stops the loop before the integer
    // digits: 120.500000 becomes 120.5, and 120.000000 becomes 120.
    if (strchr(v, '.')) {
        while (end[-1] == '0')
            *--end = '\0';
        if (end[-1] == '.')
            *--end = '\0';
    }
    const char *even = kind->even ? " even" : "";
    fprintf(out, "%s: %s (every objective is an%s integer: the lower bound is the next%s integer at or above it)\n",
            name, v, even, even);
}
