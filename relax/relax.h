/* relax.h -- the level-1 reformulation-linearization bound of qaprelax.

   Besides the assignment x[i][j] the relaxation has a pair variable
   y(i,j,k,l) for every two facilities i < k on locations j != l.  Three
   families of linking constraints tie them together; each constraint is
   priced by a free multiplier:
     family 1, mult1(i,k,l): sum over j != l of y(i,j,k,l) = x[k][l]
     family 2, mult2(i,k,j): sum over l != j of y(i,j,k,l) = x[i][j]
     family 3, mult3(i,j,l): sum over k > i of y(i,j,k,l)
                             + sum over k < i of y(k,l,i,j) = x[i][j]
   For fixed multipliers the relaxed problem splits into one LAP over the
   adjusted linear costs and a choice of every pair variable by the sign of
   its adjusted cost
     c(i,j,k,l) = p(i,j,k,l) + mult1(i,k,l) + mult2(i,k,j) + mult3(i,j,l)
                  + mult3(k,l,j),
   added in that order.  The subgradient iterations move the multipliers
   towards a larger bound.

   Two forms of one iteration, with identical results bit for bit:
     relax_plain.cpp     the reference: the method as it reads, every y
                         written out, the subgradients summed from y, the
                         objective over all n^4 terms;
     relax_fused.cpp     what the program runs: one fused pass over a table
                         of pair costs selects and counts the pair variables
                         for all three subgradients at once, the steps touch
                         only the entries that move (or, after a pass that
                         selects very many, run packed over whole arrays),
                         the objective takes O(n^2).
   The fused pass's vector procedures, each file with its SSE2 form and,
   beside it, its AVX2 form (relax_pass.h; base/cpu.h chooses at run time,
   and both give the same bits):
     relax_select.cpp    the selection over one pair's block of costs,
     relax_adjusted.cpp  the adjusted linear costs.
   relax_steps.cpp holds the steps both forms share, relax_state.cpp the
   allocation and start of a run.  Tests and the benchmark hold the forms
   side by side.  (Where a run diverges, NaN signs may differ between the
   two; no NaN is ever printed.) */
#ifndef RELAX_H
#define RELAX_H

#include "qap.h"

/* The method's constants, one table. */
struct relax_settings {
    double lambda_stop;  /* the run ends after the iteration that leaves the
                            step factor below this */
    int stall_period;    /* the halving threshold is iter / stall_period */
    int stall_base;      /*   + stall_base iterations without improvement */
    double halving;      /* the step factor is multiplied by this then */
    double select_limit; /* a pair variable is selected where its adjusted
                            cost is not above this: the tolerance also admits
                            tiny positive costs */
    int dense_share;     /* the fused pass lists the entries it counts until
                            it has selected more than n^3 / dense_share pair
                            variables; past that the step runs packed over
                            whole arrays, cheaper than the lists by then */
};

/*                                       lambda_stop period base halving select_limit dense_share */
inline constexpr relax_settings qaprelax_settings = {1e-8, 200, 2000, 0.5, 1e-12, 8};

/* What carries over from one iteration to the next besides the
   multipliers. */
struct relax_run_state {
    double lambda;  /* step factor */
    double lb;      /* the Lagrangian bound of the last iteration */
    double best_lb; /* best lower bound so far */
    double best_ub; /* best upper bound so far */
    double gap;     /* (best_ub - best_lb) * 100 / best_ub */
    int iter;       /* completed iterations */
    int stall;      /* iterations since the last improvement or halving */
    int nonfinite;  /* the multipliers have stopped being finite */
};

/* The plain form's arrays; the fused form needs none of them. */
struct relax_plain_arrays {
    double *subgrad1; /* n^3: indexed as mult1 */
    double *subgrad2; /* n^3: indexed as mult2 */
    double *subgrad3; /* n^3: indexed as mult3 */
    double *yvar;     /* n^4: y(i,j,k,l) at i*n3 + j*n2 + k*n + l, as
                         quadcost; null unless relax_alloc was asked for it */
};

/* The fused form's tables, laid out once by relax_alloc. */
struct relax_fused_tables {
    double *paircost;   /* p(i,j,k,l) as double for i < k: one n x n block per
                           pair, pairs in the order (0,1), (0,2), ..., (1,2),
                           ...; (j,l) at j*n + l within a block; +infinity at
                           j = l, where there is no pair variable */
    double **pairblock; /* n^2: pairblock[i*n + k] = the block of pair i < k */
    double *mult3t;     /* n^3: mult3(i,j,l) at i*n2 + l*n + j, the transpose
                           that the pass reads contiguously; +0 at l = j,
                           so that the adjusted costs may subtract it as a
                           term that changes nothing (a - (+0) = a for every
                           a, -0 and NaN included); kept so by relax_start,
                           relax_transpose and relax_iterate */
    int *transpose3;    /* n^3: where entry (i,j,l) of mult3 sits in mult3t */
    int *used[3];       /* n^3 each: every entry of family f + 1, ascending
                           (pairs i < k for families 1 and 2, locations
                           j != l for family 3) */
    int nused[3];
};

/* One family's counts of selected pair variables in the fused form. */
struct relax_counts {
    int *count;   /* n^3, indexed as the family's multipliers: family 1
                         sum over j of y(i,j,k,l), family 2 sum over l of
                         y(i,j,k,l), family 3 sum over k > i of y(i,j,k,l)
                         + sum over k < i of y(k,l,i,j); relax_iterate turns
                         them into the subgradient in place and clears them
                         again as it moves the multipliers */
    int *touched; /* n^3: the entries whose count is not 0, listed while
                         the pass is not dense */
    int ntouched;
    long long countsq; /* the sum of the squared counts (while not dense) */
    int *assigned;     /* n^2: the entries where the assignment's side of the
                         family's constraints is 1 */
    int nassigned;
};

/* The fused form's scratch of one iteration. */
struct relax_fused_scratch {
    relax_counts fam[3]; /* families 1, 2, 3 */
    int nselected;       /* pair variables selected so far in the pass */
    int dense_from;      /* n^3 / dense_share (tests may set another) */
    int dense;           /* the pass has selected more than dense_from: the
                            lists are incomplete, and the step runs over
                            every entry */
    int *perm;           /* n: the location of each facility in X */
    int *ranges;         /* 2n: the ranges of entries of a family */
    double *diag3;       /* n^2: mult3(i,j,j) at i*n + j, set aside */
    int *hitpos;         /* n*(n + 4): the selections of a pair's rows, row j
                            at j*(n + 4) (room for a vector's store past its
                            end) */
    double *hitcost;     /* n*(n + 4): their adjusted costs, as hitpos */
    int *hitcount;       /* n: the number of selections of each row */
    int *hitrows;        /* n: the rows with selections, ascending */
};

/* Everything a run of the subgradient method keeps, allocated once. */
struct relax_state {
    int n;
    double *mult1;    /* n^3: (i,k,l) at i*n2 + k*n + l, used for i < k */
    double *mult2;    /* n^3: (i,k,j) at i*n2 + k*n + j, used for i < k */
    double *mult3;    /* n^3: (i,j,l) at i*n2 + j*n + l, used for j != l */
    double **adjcost; /* n x n: the LAP input */
    int **X;          /* n x n: this iteration's assignment */
    relax_run_state run;
    relax_plain_arrays plain;
    relax_fused_tables tab;
    relax_fused_scratch fs;
};

/* What an iteration did, for the caller to report. */
enum {
    RELAX_IMPROVED = 1, /* best_lb rose: a report line */
    RELAX_HALVED = 2,   /* lambda was halved: the halving line, a report line */
    RELAX_DIVERGED = 4, /* the multipliers are no longer finite, first time */
    RELAX_NEW_UPPER = 8 /* best_ub fell: X is the best assignment met */
};

/* --- relax_state.cpp --- */

/* Pre:  inst read.  with_plain: also allocate yvar for the plain form.
   Post: every array of *st allocated (the process ends with a message on
         standard error when memory runs out), the pair costs laid out. */
void relax_alloc(const qap_instance *inst, int with_plain, relax_state *st);
void relax_free(relax_state *st);

/* Zero multipliers, subgradients and yvar; the bounds of the start-up
   step; iter = stall = 0. */
void relax_start(relax_state *st, double lambda, double best_lb, double best_ub, double gap);

/* mult3t from mult3 (+0 at l = j), for a caller that has written mult3
   itself. */
void relax_transpose(relax_state *st);

/* The run ends after the iteration that leaves lambda below lambda_stop. */
static inline int relax_finished(const relax_state *st) { return st->run.lambda < qaprelax_settings.lambda_stop; }

/* --- relax_plain.cpp --- */

/* The Lagrangian bound for one set of multipliers.
   Pre:  mult1, mult2, mult3 hold n^3 entries (indices as in relax_state);
         adjcost and X have n rows of n; yvar holds n^4 entries.
   Post: adjcost = the adjusted linear costs (raised by the shift when their
         least entry is below 0), X = their optimal assignment, yvar(i,j,k,l)
         for i < k, j != l is 1.0 where c(i,j,k,l) <= select_limit and 0.0
         elsewhere (other entries untouched); returns the LAP value of the
         unshifted adjusted costs plus the sum of the selected c in the
         order i, k, j, l.  The multipliers are only read. */
double lagrangian_bound(const qap_instance *inst, const double *mult1, const double *mult2, const double *mult3,
                        double **adjcost, int **X, double *yvar);

/* One iteration in the plain form (st allocated with_plain); returns a set
   of RELAX_ flags. */
int relax_iterate_plain(const qap_instance *inst, relax_state *st);

/* --- relax_fused.cpp --- */

/* One iteration in the fused form; the same flags, and the same state as
   the plain form leaves (multipliers, run state, X), bit for bit. */
int relax_iterate(const qap_instance *inst, relax_state *st);

/* The fused form of lagrangian_bound over st's multipliers.
   Pre:  st->tab.mult3t is the transpose of st->mult3.
   Post: st->adjcost and st->X as lagrangian_bound leaves them, the counts
         hold the sums of the selected y; returns the same value bit for
         bit. */
double fused_bound(const qap_instance *inst, relax_state *st);

/* qap_objective(inst, X) bit for bit, in O(n^2): X must be a permutation
   matrix. */
double fused_objective(const qap_instance *inst, relax_state *st, int **X);

#endif
