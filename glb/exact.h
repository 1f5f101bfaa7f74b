/* exact.h -- numbers a bound program may print: exact objectives of
   permutations, the integrality and evenness of an instance's objectives,
   directed rounding of a bound to the digits printed, and the
   pairwise-exchange descent that improves an assignment.

   A permutation here is perm[i] = the location of facility i (0-based). */
#ifndef EXACT_H
#define EXACT_H

#include "qap.h"

#include <cstddef>

/* What the instance data guarantee about the objective of every
   permutation. */
struct objective_kind {
    int integer; /* every linear cost an integer (the reader allows at most
                    2^53 in magnitude): every objective is an integer, summed
                    exactly in 64 bits */
    int even;    /* moreover every linear cost and every pair cost
                    p(i,j,k,l), i < k, j != l, is even: so is every objective */
};

objective_kind classify_objective(const qap_instance *inst);

/* classify_objective's integer alone, in O(n^2). */
int objectives_integer(const qap_instance *inst);

/* Pre:  kind.integer.
   Post: the objective of perm, exactly: at most QAP_MAX_N linear costs of
         at most 2^53 and QAP_MAX_N^2 / 2 pair costs of at most 2^32 in
         magnitude, below 2^61 in all. */
long long objective_exact(const qap_instance *inst, const int *perm);

/* A double at least the objective of perm: the exact value when the data
   are integer (rounded up if it exceeds 2^53), otherwise the sum in long
   double plus a bound on its rounding error, rounded up. */
double objective_upper(const qap_instance *inst, const objective_kind *kind, const int *perm);

/* Pairwise-exchange descent: swaps the locations of two facilities while
   some swap lowers the objective (the swap of largest decrease first).
   Deltas are exact 64-bit integers for integer data.
   Post: perm is a permutation no single swap improves (for real data, up
         to the rounding of the deltas); returns the number of swaps. */
int pairwise_descent(const qap_instance *inst, const objective_kind *kind, int *perm);

/* The least value a lower bound l may be raised to: l itself for real
   data, ceil(l) for integer data, the next even integer >= l for even
   data.  Pre: l is a valid lower bound (or -infinity). */
double round_lower_bound(double l, const objective_kind *kind);

/* x in fixed notation with `decimals` digits after the point, rounded
   towards -infinity (format_down) or +infinity (format_up) from the exact
   binary value of x: the number printed is never above (below) x.
   Non-finite x prints as -inf, inf or nan. */
void format_down(double x, int decimals, char *buf, size_t len);
void format_up(double x, int decimals, char *buf, size_t len);

/* A bound as the programs print it: integer data with no decimals, real
   data with six, lower bounds rounded down, upper bounds up. */
void format_lower(double x, const objective_kind *kind, char *buf, size_t len);
void format_upper(double x, const objective_kind *kind, char *buf, size_t len);

#endif
