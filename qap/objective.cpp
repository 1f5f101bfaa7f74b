/* objective.cpp -- cost of an assignment, least pair costs, assignment
   matrices. */
#include "qap.h"

#include <cstdio>
#include <cstdlib>

double qap_objective(const qap_instance *inst, int **X)
{
    int n = inst->n;
    double obj = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            obj += inst->lincost[i][j] * X[i][j];
            // Starting k above i takes each pair of facilities once, since pair_cost already adds
            // both orders: q(0,1,1,0) = 3 and q(1,0,0,1) = 4 add 7, not 14.
            for (int k = i + 1; k < n; k++)
                for (int l = 0; l < n; l++)
                    obj += (double)(pair_cost(inst, i, j, k, l) * X[k][l] * X[i][j]);
        }
    return obj;
}

double qap_linear(const qap_instance *inst, int **X)
{
    double linear = 0;
    for (int i = 0; i < inst->n; i++)
        for (int j = 0; j < inst->n; j++)
            linear += inst->lincost[i][j] * X[i][j];
    return linear;
}

double qap_linear_perm(const qap_instance *inst, const int *loc)
{
    double linear = 0;
    // Every loc[i] must lie in 0..n-1, as it indexes the cost row directly.
    for (int i = 0; i < inst->n; i++)
        linear += inst->lincost[i][loc[i]];
    return linear;
}

long long least_pair_cost(const qap_instance *inst, int i, int k)
{
    int n = inst->n;
    // The flag lets the first pair seed least, so costs 5 and 3 give 3 rather than the starting 0;
    // with n = 1 no pair is visited and 0 stays.
    bool first = true;
    long long least = 0;
    for (int j = 0; j < n; j++)
        for (int l = 0; l < n; l++)
            if (l != j) {
                long long p = pair_cost(inst, i, j, k, l);
                if (first || p < least)
                    least = p;
                first = false;
            }
    return least;
}

int **alloc_assignment(int n)
{
    int **X = (int **)alloc_or_exit((size_t)n, sizeof(int *), "an assignment matrix");
    for (int i = 0; i < n; i++)
        X[i] = (int *)alloc_or_exit((size_t)n, sizeof(int), "an assignment matrix");
    return X;
}

void free_assignment(int **X, int n)
{
    // Rows go first, because their pointers are read from X; n must be the count given to
    // alloc_assignment.
    for (int i = 0; i < n; i++)
        free(X[i]);
    free(X);
}
