/* master_fast.h -- the steps of the cut-multiplier loop in their fast form,
   for solve_master.cpp only.

   The loop's straightforward steps read whole cut rows and solve a full
   subproblem per iteration.  These read one entry per cut row for an
   assignment, skip zero multipliers, keep the multipliers and the
   subgradient packed (cut t and pair number r, the pairs i < k counted in
   ascending order, at q = t*np + r), and let the update of the multipliers
   also form the next iteration's costs and multiplier sums.  Every value
   they produce is the straightforward one bit for bit: each floating sum
   keeps its order wherever its terms are not exact zeros, and each dropped
   term is an exact zero that leaves the sum unchanged (the reasons are
   given where the terms are dropped). */
#ifndef MASTER_FAST_H
#define MASTER_FAST_H

#include "qap.h"

struct fast_loop {
    int n, T, np;         /* np = n(n-1)/2 pairs */
    int *pair_i, *pair_k; /* the facilities of pair r */
    double *mult, *grad;  /* T*np: multiplier and subgradient of (t, r) at t*np + r */
    double *offset, *sum; /* np: penalty offset and multiplier sum of pair r */
    double *least;        /* np: least pair cost of pair r */
    double *rows;         /* T*np*2n: the pool_v row, then the pool_u row, of q at q*2n */
    double *vt, *ut;      /* the pool by assignment entry, see fast_begin */
    int *loc;             /* n: location of each facility in the last LAP solution */
    int skip_zero;        /* whether zero multipliers may be left out of the costs */
    int costs_ready;      /* whether the last update formed the costs */
};

/* Pre:  inst, T, pool_u, pool_v and cutmult as for solve_master.
   Post: f holds its arrays, the packed multipliers and their sums, the
         regrouped pool and the least pair costs. */
void fast_begin(fast_loop *f, const qap_instance *inst, int T, const double *pool_u, const double *pool_v,
                const double *cutmult);

/* Post: cutmult holds the packed multipliers (entries with i >= k are not
         written); f's arrays are released. */
void fast_end(fast_loop *f, double *cutmult);

/* The Lagrangian cost matrix c (n rows of n) of the multipliers, unless
   the last fast_update formed it already. */
void fast_costs(fast_loop *f, double **lincost, double **c);

/* The penalty and offsets of the multipliers (as cut_penalty); *penalised
   the number of penalised pairs. */
double fast_penalty(fast_loop *f, int *penalised);

/* bound plus, pair by pair, least * (1 - sum) for the pairs with negative
   least pair cost. */
double fast_negative_pairs(const fast_loop *f, double bound);

/* Pre:  f->loc holds the assignment.
   Post: the subgradient at it (offsets subtracted when penalised != 0);
         returns its squared norm. */
double fast_subgradient(fast_loop *f, int penalised);

/* Every multiplier moves by its component times step, and none stays
   below 0; the multiplier sums and the costs c of the new multipliers are
   formed on the way (c is no longer needed by the iteration that
   updates). */
void fast_update(fast_loop *f, double step, double **lincost, double **c);

#endif
