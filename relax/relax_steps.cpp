/* relax_steps.cpp -- the steps that the plain and the fused iteration
   share. */
#include "relax_steps.h"

void subtract_pair_families(const qap_instance *inst, const double *mult1, const double *mult2, double **adjcost)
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

int lower_test(relax_run_state *run, double lb)
{
    run->lb = lb;
    if (lb > run->best_lb) {
        run->best_lb = lb;
        run->stall = 0;
        run->gap = qap_gap(run->best_lb, run->best_ub);
        return 1;
    }
    run->stall++;
    return 0;
}

/* The threshold grows by one every stall_period iterations and stall by
   one every iteration, so without improvements stall meets it exactly:
   halvings at 2010, 4030, 6060, ... */
int finish_iteration(relax_run_state *run, double obj, int improved)
{
    const relax_settings &s = qaprelax_settings;
    run->iter++;
    int events = improved ? RELAX_IMPROVED : 0;
    if (obj < run->best_ub) {
        run->best_ub = obj;
        run->gap = qap_gap(run->best_lb, run->best_ub);
        events |= RELAX_NEW_UPPER;
    }
    int threshold = run->iter / s.stall_period + s.stall_base;
    if (run->stall == threshold) {
        run->lambda = run->lambda * s.halving;
        run->stall = 0;
        events |= RELAX_HALVED;
    }
    return events;
}

int divergence_event(relax_run_state *run, int finite)
{
    if (finite || run->nonfinite)
        return 0;
    run->nonfinite = 1;
    return RELAX_DIVERGED;
}
