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

   Two forms of one iteration live here.  relax_iterate_plain (relax.cpp)
   follows the method literally: the bound with every y written out, the
   subgradients summed from y, the objective over all n^4 terms.
   relax_iterate (relax_fused.cpp) gives the same results bit for bit with
   one fused pass over a table of pair costs (packed SSE2 arithmetic, or
   AVX2 where the processor has it: the same IEEE operations in the same
   order),
   subgradient steps that touch only the entries that move (or, after a
   pass that selects very many, packed steps over whole arrays) and an
   O(n^2) objective.  The program runs the fused form; tests and the
   benchmark hold the two side by side.  (Where a run diverges, NaN signs
   may differ between the two; no NaN is ever printed.) */
#ifndef RELAX_H
#define RELAX_H

#include "qap.h"

/* The Lagrangian bound for one set of multipliers.
   Pre:  mult1, mult2, mult3 hold n^3 entries (indices as in relax_state);
         adjcost and X have n rows of n; yvar holds n^4 entries.
   Post: adjcost = the adjusted linear costs (raised by the shift when their
         least entry is below 0), X = their optimal assignment, yvar(i,j,k,l)
         for i < k, j != l is 1.0 where c(i,j,k,l) <= 1e-12 and 0.0 elsewhere
         (other entries untouched); returns the LAP value of the unshifted
         adjusted costs plus the sum of the selected c in the order i, k, j,
         l.  The multipliers are only read. */
double lagrangian_bound(const qap_instance *inst, const double *mult1, const double *mult2, const double *mult3,
                        double **adjcost, int **X, double *yvar);

/* Everything a run of the subgradient method keeps, allocated once. */
struct relax_state {
    int n;
    double *mult1;    /* n^3: (i,k,l) at i*n2 + k*n + l, used for i < k */
    double *mult2;    /* n^3: (i,k,j) at i*n2 + k*n + j, used for i < k */
    double *mult3;    /* n^3: (i,j,l) at i*n2 + j*n + l, used for j != l */
    double *subgrad1; /* n^3, indexed as mult1 (plain form) */
    double *subgrad2; /* n^3, indexed as mult2 (plain form) */
    double *subgrad3; /* n^3, indexed as mult3 (plain form) */
    double **adjcost; /* n x n, the LAP input */
    int **X;          /* n x n, this iteration's assignment */
    double *yvar;     /* n^4 as quadcost; only for the plain form, else null */

    /* Fused form. */
    double *paircost;   /* p(i,j,k,l) as double for i < k: one n x n block per
                           pair, pairs in the order (0,1), (0,2), ..., (1,2),
                           ...; (j,l) at j*n + l within a block; +infinity at
                           j = l, where there is no pair variable */
    double **pairblock; /* n*n: pairblock[i*n + k] = the block of pair i < k */
    double *mult3t;     /* n^3: mult3(i,j,l) at i*n2 + l*n + j, the transpose
                           that the pass reads contiguously; kept equal to
                           mult3 by relax_start and relax_iterate */
    /* Counts of selected pair variables, one array per family, indexed as
       its multipliers; relax_iterate turns them into the subgradients in
       place and clears them again as it moves the multipliers.  The pass
       lists the entries it makes non-zero until it has selected more than
       dense_from pair variables; then the step runs over whole arrays. */
    int *count1;        /* sum over j of y(i,j,k,l) */
    int *count2;        /* sum over l of y(i,j,k,l) */
    int *count3;        /* sum over k > i of y(i,j,k,l) + sum over k < i of
                           y(k,l,i,j) */
    int *touched1, *touched2, *touched3; /* n^3 each: entries whose count
                                            is not 0 */
    int ntouched1, ntouched2, ntouched3;
    long long countsq1, countsq2, countsq3; /* sums of the squared counts */
    int nselected;      /* pair variables selected so far in the pass */
    int dense_from;     /* past this many the pass stops listing entries;
                           relax_start sets n^3 / 8 */
    int dense;          /* it has: the lists are incomplete, and the
                           subgradient step runs over every entry */
    int *ranges;        /* 2n: scratch, ranges of entries of a family */
    double *diag3;      /* n^2: scratch, mult3(i,j,j) by i*n + j */
    int *used1, *used2, *used3;    /* every entry of each family */
    int nused1, nused2, nused3;
    int *transpose3;    /* n^3: where entry (i,j,l) of mult3 sits in mult3t */
    int *assigned1, *assigned2, *assigned3; /* n^2 each: scratch, the
                           entries where the assignment's side of a
                           family's constraints is 1 */
    int *perm;          /* n: the location of each facility in X */
    int *hitpos;        /* n*(n + 4): scratch of the pass, the selections
                           of a pair's rows, row j at j*(n + 4) (the SSE2
                           form lists rows j, j + 1 at 0 and n) */
    double *hitcost;    /* n*(n + 4): their adjusted costs */
    int *hitcount;      /* n: the number of selections of each row */
    int *hitrows;       /* n: the rows with selections, ascending */
    int wide;           /* the pass uses 256-bit vectors: relax_alloc sets it
                           where the processor has AVX2; tests clear it to
                           run the SSE2 form */

    double lambda;  /* step factor */
    double lb;      /* the Lagrangian bound of the last iteration */
    double best_lb, best_ub, gap;
    int iter;       /* completed iterations */
    int stall;      /* iterations since the last improvement or halving */
    int nonfinite;  /* the multipliers have stopped being finite */
};

/* What an iteration did, for the caller to report. */
enum {
    RELAX_IMPROVED = 1, /* best_lb rose: a report line */
    RELAX_HALVED = 2,   /* lambda was halved: the halving line, a report line */
    RELAX_DIVERGED = 4  /* the multipliers are no longer finite, first time */
};

/* Pre:  inst read.  with_plain: also allocate yvar for the plain form.
   Post: 0 and every array of *st allocated, the pair costs laid out; or -1
         with nothing left allocated. */
int relax_alloc(const qap_instance *inst, int with_plain, relax_state *st);
void relax_free(relax_state *st);

/* Zero multipliers, subgradients and yvar; the bounds of the start-up
   step; iter = stall = 0. */
void relax_start(relax_state *st, double lambda, double best_lb, double best_ub, double gap);

/* mult3t from mult3, for a caller that has written mult3 itself. */
void relax_transpose(relax_state *st);

/* One iteration; returns a set of RELAX_ flags.  The two forms leave
   identical states (multipliers, bounds, gap, lambda, iter, stall, X). */
int relax_iterate_plain(const qap_instance *inst, relax_state *st);
int relax_iterate(const qap_instance *inst, relax_state *st);

/* The run ends after the iteration that leaves lambda below 1e-8. */
static inline int relax_finished(const relax_state *st) { return st->lambda < 1e-8; }

/* The fused form of lagrangian_bound over st's multipliers.
   Pre:  st->mult3t is the transpose of st->mult3.
   Post: st->adjcost and st->X as lagrangian_bound leaves them, the counts
         hold the sums of the selected y; returns the same value bit for
         bit. */
double fused_bound(const qap_instance *inst, relax_state *st);

/* qap_objective(inst, X) bit for bit, in O(n^2): X must be a permutation
   matrix. */
double fused_objective(const qap_instance *inst, relax_state *st, int **X);

#endif
