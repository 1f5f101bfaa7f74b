/* glb.h -- the classic facility-by-location bound, and certified LAP
   lower bounds in floating point.

   Write the objective of a permutation pi as
       sum_i arrow[i][pi(i)]  +  sum_i sum_{k != i} w(i, pi(i), k, pi(k)).
   For one facility i on location j, the terms that involve it cost at
   least arrow[i][j] + b(i,j), where b(i,j) is the least total of
   w(i,j,k,l) over assignments of the other facilities k != i to the other
   locations l != j (a LAP of size n-1).  So every permutation costs at
   least sum_i arrow[i][pi(i)] + b(i,pi(i)), and the LAP of those n x n
   values is a lower bound on the optimum.

   For an instance, arrow = lincost and w(i,j,k,l) = q(i,j,k,l); on a
   QAPLIB instance (lincost[i][j] = A[i][i] B[j][j], q(i,j,k,l) =
   A[i][k] B[j][l]) this is the classic bound of the (A, B) form.

   Every LAP value used is certified: the solver's duals, evaluated with
   rounding towards -infinity, give a number no larger than the LAP's
   exact optimum (the optimum itself for integer costs). */
#ifndef GLB_H
#define GLB_H

#include "qap.h"

/* Pre:  n >= 0; c has n rows of n finite costs; rowsol has n entries.
   Post: rowsol[i] = column of row i in the solver's optimal assignment;
         returns sum u + sum v + sum_i min(0, min_j (c_ij - u_i - v_j)) for
         the solver's duals u, v, each operation rounded down: a value <=
         the exact optimum, equal to it when the costs and all partial
         sums are integers below 2^53. */
double lap_lower_bound(int n, double **c, int *rowsol);

/* a + b rounded towards -infinity. */
double add_down(double a, double b);

/* Fills the (n-1) x (n-1) costs w(i,j,k,l) of facility i on location j:
   row k' for the k-th facility other than i, column l' for the l-th
   location other than j, both in ascending order. */
typedef void (*inner_costs)(const void *ctx, int n, int i, int j, double **c);

/* Pre:  n >= 1; arrow is n x n row-major; fill gives finite costs; perm
         has n entries; values, when not null, has n*n.
   Post: returns a certified lower bound on the objective of every
         permutation (above), perm the optimal assignment of the last LAP,
         values[i*n+j] = fl_down(arrow[i][j] + b(i,j)) (its costs). */
double classic_bound(int n, const double *arrow, inner_costs fill, const void *ctx, int *perm, double *values);

/* The classic bound of an instance.  With pair costs that are not
   symmetric (q(i,j,k,l) != q(k,l,i,j) for some i != k), a second split of
   the same objective, w = p(i,j,k,l)/2, gives another valid bound; the
   larger one is returned and perm is the final assignment of that one.
   Post: *split = 0 for w = q, 1 for w = p/2. */
double glb_instance(const qap_instance *inst, int *perm, int *split);

#endif
