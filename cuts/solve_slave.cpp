/* solve_slave.cpp -- the decomposition subproblem: the optimality cut of an
   assignment and the quadratic part of its objective. */
#include "cuts.h"

#include <cstdio>
#include <cstdlib>

/* p(i,j,k,l) = q(i,j,k,l) + q(k,l,i,j), in 64 bits so that no two int
   entries can overflow it. */
static inline double pair(const int *q, int n, int n2, int n3, int i, int j, int k, int l)
{
    return (double)((long long)q[i * n3 + j * n2 + k * n + l] + q[k * n3 + l * n2 + i * n + j]);
}

/* The location of facility i: the first entry of its row above 0.0001 as a
   floating value.  A row without one ends the process, as the cut programs
   have always done. */
static int location_of(int **X, int n, int i)
{
    for (int j = 0; j < n; j++)
        if ((double)X[i][j] > 0.0001)
            return j;
    printf("Nao achou 1 em %d.\n", i);
    exit(1);
}

double solve_slave(int n, const int *quadcost, int **X, double *cut_v, double *cut_u)
{
    int n2 = n * n, n3 = n2 * n;

    /* cut_v: the pair cost of facility i where X puts it, with facility k
       on each location l. */
    for (int i = 0; i < n; i++) {
        int si = location_of(X, n, i);
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++)
                cut_v[i * n2 + k * n + l] = pair(quadcost, n, n2, n3, i, si, k, l);
    }

    /* cut_u: the most that moving facility i to location j can lower its
       pair cost with k, over the other locations l of k (never below 0, so
       it is 0 at i's own location). */
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            for (int k = i + 1; k < n; k++) {
                double most = 0.0;
                for (int l = 0; l < n; l++) {
                    if (l == j)
                        continue;
                    double d = cut_v[i * n2 + k * n + l] - pair(quadcost, n, n2, n3, i, j, k, l);
                    if (d > most)
                        most = d;
                }
                cut_u[i * n2 + k * n + j] = most;
            }

    /* The cut at X itself: the v terms pick each pair's cost, the u terms
       are zeros. */
    double value = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int l = 0; l < n; l++)
                value += X[k][l] * cut_v[i * n2 + k * n + l];
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            for (int j = 0; j < n; j++)
                value -= X[i][j] * cut_u[i * n2 + k * n + j];
    return value;
}

/* Why this is solve_slave's result bit for bit, for a 0/1 matrix with one 1
   per row: the v sum adds X[k][l] * cut_v = 0 * v for l != s(k), a zero
   (+0 or -0), which leaves a running sum unchanged (it starts at +0 and a
   sum of non-zero terms that cancels is +0, never -0); what remains are the
   pair costs p(i, s(i), k, s(k)) in the same (i, k) order.  The u sum
   subtracts products of an entry >= +0 with 0, or cut_u at s(i), which is
   +0 exactly: subtracting +0 changes nothing.  Each pair cost is a whole
   number of magnitude at most 2^32, so while n(n-1)/2 is below 2^20 every
   partial sum of the double chain is a whole number below 2^52, exact, and
   the chain's result is the 64-bit integer sum converted (0 converts to
   +0, as a chain of whole numbers that cancels ends on); the integer
   additions wait one cycle each where the chain waits several. */
double slave_value(int n, const int *quadcost, const int *loc)
{
    int n2 = n * n, n3 = n2 * n;
    if ((long long)n * (n - 1) / 2 < (1LL << 20)) {
        long long whole = 0;
        for (int i = 0; i < n; i++) {
            const int *qi = quadcost + i * n3 + loc[i] * n2; /* q(i, loc[i], k, l) at qi[k*n + l] */
            for (int k = i + 1; k < n; k++)
                whole += (long long)qi[k * n + loc[k]] + quadcost[k * n3 + loc[k] * n2 + i * n + loc[i]];
        }
        return (double)whole;
    }
    double value = 0.0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            value += pair(quadcost, n, n2, n3, i, loc[i], k, loc[k]);
    return value;
}
