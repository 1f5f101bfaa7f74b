/* master_fast.h -- the steps of the cut-multiplier loop in their fast form,
   for solve_master.cpp (and the tests of its AVX2 switch).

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
    int n, T, np;         /* np = n(n-1)/2 pairs */
    int nt, ntp;          /* T*(n-1) terms per cost row; nt rounded up to 4 */
    int words, stride;    /* 64-bit words of a row's mask; n rounded up to 4 */
    int *pair_i, *pair_k; /* the facilities of pair r */
    double *offset, *sum; /* np: penalty offset and multiplier sum of pair r */
    double *least;        /* np: least pair cost of pair r */
    double *lin;          /* n*stride: lincost, rows padded with zeros */
    double *w;            /* the distinct term rows, stride apart, see fast_begin */
    int *woff;            /* n*nt: the row in w of each term of each cost row */
    double *mult, *grad;  /* n*ntp: multiplier and component of each term, see fast_begin */
    uint64_t *mask;       /* n*words: the terms each cost row takes */
    double *out;          /* stride: one cost row as the blocks form it */
    double *vt, *ut;      /* the pool by assignment entry, see fast_begin */
    int *loc;             /* n: location of each facility in the last LAP solution */
    const double **vk, **uk; /* n: the blocks of vt and ut at loc, see fast_subgradient */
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
void fast_costs(fast_loop *f, double **c);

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
void fast_update(fast_loop *f, double step, double **c);

/* Whether the costs are formed with AVX2 (four lanes) rather than SSE2:
   want != 0 asks for AVX2, which is used only where the machine has it;
   want = 0 keeps to SSE2 (or plain code).  Returns whether AVX2 is used
   from now on.  Both give the same bits; the choice is the machine's by
   default, and tests flip it to check both. */
int fast_wide(int want);

#endif
