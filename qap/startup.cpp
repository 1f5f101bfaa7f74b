/* startup.cpp -- the initial bounds of every bound program, and the gap. */
#include "output.h"
#include "qap.h"
#include "splx_lap.h"

#include <cmath>
#include <cstdio>

double qap_gap(double best_lb, double best_ub)
{
    if (best_ub == 0 && best_lb == 0)
        return 0.0;
    return (best_ub - best_lb) * 100 / best_ub;
}

double startup_lower(const qap_instance *inst, int **X, double *best_lb, double *best_ub)
{
    /* No cap: the objective of the initial assignment is always the first
       upper bound, however large. */
    *best_ub = INFINITY;
    double lb0 = splx_lap(inst->n, inst->lincost, X);

    /* The LAP value bounds the optimum only when the quadratic part of
       every assignment is at least 0.  Each pair of facilities pays at least
       its least pair cost, so adding the negative ones keeps the bound
       valid; without negative pair costs nothing is added. */
    double allowance = 0;
    bool negative = false;
    for (int i = 0; i < inst->n; i++)
        for (int k = i + 1; k < inst->n; k++) {
            long long least = least_pair_cost(inst, i, k);
            if (least < 0) {
                allowance += (double)least;
                negative = true;
            }
        }
    *best_lb = negative ? lb0 + allowance : lb0;
    return lb0;
}

void print_initial_lower(double best_lb)
{
    printf(" Limite Inferior Inicial: %10.5f \n\n", best_lb);
    output_flush();
}

void startup_upper(double candidate, double best_lb, double *best_ub, double *gap)
{
    if (candidate < *best_ub)
        *best_ub = candidate;
    printf(" Limite Superior Inicial: %10.5f \n\n", *best_ub);
    *gap = qap_gap(best_lb, *best_ub);
    printf(" Gap-otimalidade Inicial: %10.5f \n\n", *gap);
    output_flush(); /* the start-up lines reach a reader before a long run */
}
