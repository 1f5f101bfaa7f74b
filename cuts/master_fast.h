/* master_fast.h -- the arrays of the fast steps of the cut-multiplier loop
   (master_fast.cpp) and the cost rows they share (fast_costs.cpp).

   The loop's straightforward steps read whole cut rows and solve a full
   subproblem per iteration.  These read one entry per cut row for an
   assignment, skip zero multipliers, and let the update of the multipliers
   also form the next iteration's costs and multiplier sums.  The
   multipliers and the subgradient are kept by cost row: each of facility
   k's terms (cut t, a pair with k in it, in q order, q = t*np + r for
   pair number r, the pairs i < k counted in ascending order) has its
   multiplier, component and cut row together, so that a cost row is
   formed in registers from its terms alone.  Every value they produce is
   the straightforward one bit for bit: each floating sum keeps its order
   wherever its terms are not exact zeros, and each dropped term is an
   exact zero that leaves the sum unchanged (the reasons are given where
   the terms are dropped). */
#ifndef MASTER_FAST_H
#define MASTER_FAST_H

#include "qap.h"

#include <cstdint>

struct fast_loop {
    int n, T, np;            /* np = n(n-1)/2 pairs */
    int nt, ntp;             /* T*(n-1) terms per cost row; nt rounded up to 4 */
    int words, stride;       /* 64-bit words of a row's mask; n rounded up to 4 */
    int *pair_i, *pair_k;    /* the facilities of pair r */
    double *offset, *sum;    /* np: penalty offset and multiplier sum of pair r */
    double *least;           /* np: least pair cost of pair r */
    double *lin;             /* n*stride: lincost, rows padded with zeros */
    double *w;               /* the distinct term rows, stride apart, see fast_begin */
    int *woff;               /* n*nt: where in w the row of each term of each cost row starts */
    double *mult, *grad;     /* n*ntp: multiplier and component of each term, see fast_begin */
    uint64_t *mask;          /* n*words: the terms each cost row takes */
    double *out;             /* stride: one cost row as the blocks form it */
    double *vt, *ut;         /* the pool by assignment entry, see fast_begin */
    int *loc;                /* n: location of each facility in the last LAP solution */
    int *colsol;             /* n: the facility of each location, from the solver */
    double *u, *v;           /* n: the solver's duals (not used) */
    const double **vk, **uk; /* n: the blocks of vt and ut at loc, see fast_subgradient */
    const double **ub;       /* n: the rows of one cut in the blocks of uk */
    int skip_zero;           /* whether zero multipliers may be left out of the costs */
    int whole;               /* whether every pool entry is a whole number below 2^51 */
    int costs_ready;         /* whether the last update formed the costs */
    int wide;                /* whether the costs take their AVX2 form (cpu_wide) */
};

/* Post: f->mask holds the terms of the multipliers as they are. */
void fast_mark_terms(fast_loop *f);

/* Pre:  f->mask holds the terms of f->mult.
   Post: c (n rows of n) holds the Lagrangian costs of f->mult, those of
         the straightforward steps bit for bit. */
void fast_form_costs(const fast_loop *f, double **c);

#endif
