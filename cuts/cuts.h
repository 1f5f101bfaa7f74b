/* cuts.h -- the decomposition bound: optimality cuts of an assignment and
   the subgradient loop over the multipliers of a pool of cuts, shared by
   qapcuts and qaponecut.

   A cut is a pair of n^3 double arrays with one layout: for facilities
   i < k and a location, the entry lies at i*n2 + k*n + location.  cut_v
   holds locations of facility k, cut_u locations of facility i.  For every
   assignment Y (t(i) the location of facility i) the cut value
       sum over i < k of cut_v[i*n2 + k*n + t(k)] - cut_u[i*n2 + k*n + t(i)]
   is at most the quadratic cost of Y, with equality at the assignment that
   generated the cut. */
#ifndef CUTS_H
#define CUTS_H

#include "qap.h"
#include "runlimits.h"

/* Pre:  quadcost is the flat n^4 array (q(i,j,k,l) at i*n3 + j*n2 + k*n + l);
         X has n rows of n; cut_v and cut_u hold n^3 doubles.
   Post: the entries with i < k of cut_v and cut_u hold the cut of the
         assignment X (the others are untouched); returns the quadratic part
         of the objective of X.  A row of X without an entry above 0.0001
         prints "Nao achou 1 em %d.\n" (its number) on standard output and
         ends the process with status 1. */
double solve_slave(int n, const int *quadcost, int **X, double *cut_v, double *cut_u);

/* The value solve_slave returns for the assignment matrix with its 1s at
   (i, loc[i]), without forming the cut: the sum over i < k, in ascending
   order, of p(i, loc[i], k, loc[k]).  The same double bit for bit, in
   O(n^2). */
double slave_value(int n, const int *quadcost, const int *loc);

/* How the loop behaves for one program: one constant per program below. */
enum master_line { LINE_LAMBDA, LINE_NORM };

struct master_settings {
    double lambda0;     /* initial step factor */
    int stall_limit;    /* stall counter value that triggers a decay */
    double decay;       /* factor applied to lambda on a decay */
    double lambda_stop; /* the loop ends as soon as lambda is below this */
    double norm_stop;   /* another iteration follows only while the norm is above */
    int shift;          /* shift the Lagrangian costs to >= 0 before each solve */
    int upper_bound;    /* every new assignment is an upper-bound candidate, and
                           the best assignment follows best_lb */
    master_line line;   /* LINE_LAMBDA: "\n" and a line every iteration, with the
                           candidate; LINE_NORM: a line when best_lb rose */
    int decay_notice;   /* print "diminuindo passo" and the line again on decay */
};

extern const master_settings qapcuts_master;   /* the multi-cut program */
extern const master_settings qaponecut_master; /* the single-cut program */

/* The penalty of multipliers whose sum over the T cuts reaches beyond 1 for
   a pair (such multipliers give no valid bound).
   Pre:  cutmult holds T blocks of n^2 (pair i < k at t*n2 + i*n + k);
         offset has n^2 entries.
   Post: offset[i*n + k] = 1e6 / (1 - s) for every pair whose sum s has
         1 - s <= -1e-12, else 0; *penalised = the number of such pairs;
         returns -1e6 times that number, subtracted pair by pair from 0. */
double cut_penalty(int n, int T, const double *cutmult, double *offset, int *penalised);

/* The subgradient loop: maximises the Lagrangian bound over the multipliers
   of T cuts.
   Pre:  inst is the instance; pool_u and pool_v hold T cuts (block t at
         t*n3) as solve_slave writes them (pool_u entries >= 0, pool_v
         entries never -0: the fast steps rely on both); cutmult holds
         T*n^2 multipliers (normally all 0); x has n rows of n.  With
         set->upper_bound: best_x has n rows of n, and cut_v and cut_u are
         n^3 doubles of output space (their contents on return are of no
         use).  Without it those three may be null.
         lim: the run's limits, or null; every iteration is counted in it.
   Post: best_lb only rose, and only on the bound of an iteration with no
         penalised pair; best_ub only fell (never with !set->upper_bound);
         best_x is the assignment of the last rise of best_lb; cutmult holds
         the multipliers after the last update, none negative; x holds the
         last LAP solution; the iteration lines have been printed.  Returns
         the limit of lim that ended the loop before its own end, or
         LIMIT_NONE (also when a limit is reached in the iteration that ends
         the loop anyway). */
int solve_master(const qap_instance *inst, int T, const double *pool_u, const double *pool_v, double *cutmult,
                 double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v, double *cut_u,
                 const master_settings *set, run_limits *lim);

/* The same loop with the straightforward steps (master_plain.cpp): the
   costs from every multiplier, a whole solve_slave for every upper bound,
   every subgradient component summed over whole cut rows.  Its results
   and output are those of solve_master bit for bit; kept to check that,
   and to measure what solve_master saves. */
int solve_master_plain(const qap_instance *inst, int T, const double *pool_u, const double *pool_v, double *cutmult,
                       double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v, double *cut_u,
                       const master_settings *set, run_limits *lim);

#endif
