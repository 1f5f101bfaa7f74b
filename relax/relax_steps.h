/* relax_steps.h -- steps of a subgradient iteration that the plain and the
   fused form share (relax_steps.cpp), so that both form these results with
   the same operations. */
#ifndef RELAX_STEPS_H
#define RELAX_STEPS_H

#include "relax.h"

/* Pre:  adjcost holds lincost less family 3's terms.
   Post: mult1(h,i,j) for h < i and mult2(i,k,j) for k > i subtracted from
         every adjcost[i][j] in the order of the loops: over pairs i < k,
         family 1 into row k, then family 2 into row i. */
void subtract_pair_families(const qap_instance *inst, const double *mult1, const double *mult2, double **adjcost);

/* The lower-bound test of an iteration with bound lb: run->lb = lb; on an
   improvement best_lb, stall = 0 and the gap, else stall + 1.  Returns
   whether lb improved. */
int lower_test(relax_run_state *run, double lb);

/* The end of an iteration whose assignment has objective obj: iter + 1, the
   upper-bound test, the halving rule.  Returns the RELAX_ flags of
   improved (the lower test's result) and of a halving. */
int finish_iteration(relax_run_state *run, double obj, int improved);

/* finite says whether every moved multiplier is finite; returns
   RELAX_DIVERGED the first time it is not, and marks the run. */
int divergence_event(relax_run_state *run, int finite);

#endif
