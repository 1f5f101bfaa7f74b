/* relax_steps.h -- steps of a subgradient iteration that the plain and the
   fused form share (relax_steps.cpp). */
#ifndef RELAX_STEPS_H
#define RELAX_STEPS_H

#include "relax.h"

/* Pair variables with an adjusted cost up to this value are selected; the
   small tolerance also admits tiny positive costs. */
static const double select_limit = 1e-12;

void subtract_pair_families(const qap_instance *inst, const double *mult1, const double *mult2, double **adjcost);
int lower_test(relax_state *st, double lb);
int finish_iteration(relax_state *st, double obj, int improved);

#endif
