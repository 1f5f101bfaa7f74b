/* report.h -- pieces of the reports of qapglb and qapdnn: the permutation
   line, the summary lines and the gap they print. */
#ifndef REPORT_H
#define REPORT_H

#include "exact.h"

#include <cstddef>
#include <cstdio>

/* " 3 1 2" : the 1-based location of each facility (QAPLIB's convention). */
void print_permutation(FILE *out, int n, const int *perm);

/* An upper bound as printed: exact, the objective itself, when exact is
   not null (integer data: an objective beyond 2^53 has no double of its
   own), else format_upper. */
void format_upper_bound(double upper, const objective_kind *kind, const long long *exact, char *buf, size_t len);

/* The closing lines of a run:
     lower bound: L
     upper bound: U (objective of the permutation below)
     gap: G %
     permutation (location of each facility, 1-based): ...
   with L rounded down to the digits printed and U as format_upper_bound
   prints it. */
void print_summary(FILE *out, const objective_kind *kind, double lower, double upper, const long long *upper_exact,
                   int n, const int *perm);

/* "NAME: V (every objective is an [even] integer: the lower bound is the
   next [even] integer at or above it)", V rounded down to six decimals
   without trailing zeros: the value a bound had before round_lower_bound
   raised it.  Pre: kind->integer. */
void print_raised_from(FILE *out, const char *name, double value, const objective_kind *kind);

/* The gap in percent of the printed bounds: (upper - lower) * 100 / |upper|;
   0 when they are equal, infinity when only upper is 0. */
double gap_percent(double lower, double upper);

#endif
