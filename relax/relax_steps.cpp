/* relax_steps.cpp -- the steps that the plain and the fused iteration
   share, so that both form these results with the same operations. */
#include "relax_steps.h"
#include "splx_lap.h"

/* Subtracts mult1(h,i,j) for h < i and mult2(i,k,j) for k > i from every
   adjcost[i][j], in the order of the loops: over pairs i < k, family 1
   into row k, then family 2 into row i. */
void subtract_pair_families(const qap_instance *inst, const double *mult1, const double *mult2,
                                   double **adjcost)
{
    int n = inst->n, n2 = inst->n2;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            for (int l = 0; l < n; l++)
                adjcost[k][l] -= mult1[i * n2 + k * n + l];
            for (int j = 0; j < n; j++)
                adjcost[i][j] -= mult2[i * n2 + k * n + j];
        }
}

/* The lower-bound test of an iteration; returns whether lb improved. */
int lower_test(relax_state *st, double lb)
{
    st->lb = lb;
    if (lb > st->best_lb) {
        st->best_lb = lb;
        st->stall = 0;
        st->gap = qap_gap(st->best_lb, st->best_ub);
        return 1;
    }
    st->stall++;
    return 0;
}

/* Iteration count, upper-bound test and halving rule.  The threshold grows
   by one every 200 iterations and stall by one every iteration, so without
   improvements stall meets it exactly: halvings at 2010, 4030, 6060, ... */
int finish_iteration(relax_state *st, double obj, int improved)
{
    st->iter++;
    if (obj < st->best_ub) {
        st->best_ub = obj;
        st->gap = qap_gap(st->best_lb, st->best_ub);
    }
    int events = improved ? RELAX_IMPROVED : 0;
    int threshold = st->iter / 200 + 2000;
    if (st->stall == threshold) {
        st->lambda = st->lambda * 0.5;
        st->stall = 0;
        events |= RELAX_HALVED;
    }
    return events;
}

