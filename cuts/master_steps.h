/* master_steps.h -- the steps of one iteration of the cut-multiplier loop,
   as a table of functions with one row per form.

   solve_master.cpp holds the loop itself, which calls the steps in this
   order: begin; then per iteration costs, solve, objective (qapcuts only),
   penalty, negative_pairs (only when nothing is penalised), subgradient,
   update (only when the subgradient is not zero); end.  Two forms fill
   the table:
     plain_steps (master_plain.cpp)  the straightforward steps: the costs
                                     from every multiplier, a whole
                                     subproblem per upper bound, every
                                     subgradient component over whole cut
                                     rows;
     fast_steps  (master_fast.cpp)   the same results bit for bit in
                                     O(T n^2) per iteration plus the
                                     non-zero multipliers' rows (see
                                     master_fast.h). */
#ifndef MASTER_STEPS_H
#define MASTER_STEPS_H

#include "master_fast.h"
#include "qap.h"

/* The arrays of the straightforward steps. */
struct plain_loop {
    double *g;      /* T*n^2: the subgradient, laid out as cutmult */
    double *offset; /* n^2: penalty offset of pair i < k at i*n + k */
    double *least;  /* n^2: least pair cost of pair i < k at i*n + k */
};

/* What the steps of one solve_master call share.  The loop fills the
   fields above `plain` before begin; each form keeps its own arrays in
   its own member and touches no other. */
struct master_work {
    const qap_instance *inst;
    int T;
    const double *pool_u, *pool_v; /* the cut pool, as solve_master takes it */
    double *cutmult;               /* the multipliers, as solve_master takes them */
    double **c;                    /* n rows of n: the Lagrangian costs */
    int **x;                       /* the LAP solution */
    double *cut_v, *cut_u;         /* output space of the upper bound, or null */
    int shift;                     /* shift the costs to >= 0 before each solve */
    plain_loop plain;
    fast_loop fast;
};

struct master_steps {
    /* Post: the form's arrays are allocated and set from the multipliers. */
    void (*begin)(master_work *w);
    /* Post: cutmult holds the multipliers; the form's arrays are released. */
    void (*end)(master_work *w);
    /* Post: c holds the Lagrangian costs of the multipliers. */
    void (*costs)(master_work *w);
    /* Post: x holds a LAP optimum of c (shifted first when w->shift, which
       may change c); returns the LAP value of the unshifted c. */
    double (*solve)(master_work *w);
    /* Returns the objective of the assignment x (its linear part summed
       over i, then j, plus its quadratic part); may write cut_v, cut_u. */
    double (*objective)(master_work *w);
    /* Post: the penalty offsets of the multipliers as cut_penalty forms
       them; *penalised the number of penalised pairs; returns the
       penalty. */
    double (*penalty)(master_work *w, int *penalised);
    /* Returns bound plus, pair by pair in ascending order, least pair cost
       times (1 - multiplier sum) for the pairs whose least pair cost is
       below 0. */
    double (*negative_pairs)(master_work *w, double bound);
    /* Post: the subgradient at x (offsets subtracted when penalised != 0);
       returns its squared norm. */
    double (*subgradient)(master_work *w, int penalised);
    /* Post: every multiplier moved by its component times step, none
       below 0.  c may be overwritten (the iteration no longer needs it). */
    void (*update)(master_work *w, double step);
};

extern const master_steps plain_steps;
extern const master_steps fast_steps;

#endif
