/* report.h -- pieces of the reports of qapglb and qapdnn: the permutation
   line, the summary lines and the gap they print. */
#ifndef REPORT_H
#define REPORT_H

#include "exact.h"

#include <cstddef>
#include <cstdio>

/* " 3 1 2" : the 1-based location of each facility (QAPLIB's convention). */
void print_permutation(FILE *out, int n, const int *perm);

/* The closing lines of a run:
     lower bound: L
     upper bound: U (objective of the permutation below)
     gap: G %
     permutation (location of each facility, 1-based): ...
   with L rounded down and U up to the digits printed. */
void print_summary(FILE *out, const objective_kind *kind, double lower, double upper, int n, const int *perm);

/* The gap in percent of the printed bounds: (upper - lower) * 100 / |upper|;
   0 when they are equal, infinity when only upper is 0. */
double gap_percent(double lower, double upper);

#endif
