/* lap_warm.h -- a dense LAP solver that starts from given column prices.

   A sequence of LAPs whose costs change a little from one to the next (the
   conditional gradient iterations of the eigenvalue bounds solve one per
   iteration) gets most of its answer from the previous prices: with them
   most rows find their least reduced cost in a column no other row wants,
   and only the rest need a shortest augmenting path search.

   Algorithm: shortest augmenting paths from the start prices v.
     1. every row takes the column of its least c_ij - v_j (the lowest such
        column), unless an earlier row has taken it: the row stays free;
     2. one search per free row (columns settled in order of distance, the
        first free column settled ends it); the settled columns' prices
        fall by what they lack of the final distance, which keeps every
        assigned row on a column of least c_ij - v_j, and the assignments
        are exchanged along the path.
   Any finite start prices give the optimum; good ones save the searches.
   Cost: O(dim^2) for step 1, O(dim^2) per search.  Works in the caller's
   scratch: nothing is allocated, nothing kept between calls, so one
   scratch per thread serves any number of calls. */
#ifndef LAP_WARM_H
#define LAP_WARM_H

#include <cstddef>

/* Bytes of scratch lap_warm needs for dim (a multiple of 16). */
size_t lap_warm_scratch_bytes(int dim);

/* Pre:  dim >= 0; c[i*stride + j] (0 <= i, j < dim) finite, stride >= dim;
         v holds dim finite start prices (0 will do: a cold start);
         rowsol, colsol, u have dim entries; scratch has
         lap_warm_scratch_bytes(dim) bytes, aligned to 16.
   Post: rowsol[i] = column of row i (a permutation), colsol its inverse;
         v the final prices, u[i] = c[i][rowsol[i]] - v[rowsol[i]]; every
         reduced cost c_ij - u_i - v_j is >= 0 up to the rounding of the
         subtractions (exactly, for integer costs and prices below 2^52),
         and 0 on the assignment.  Returns sum_i c[i][rowsol[i]] (ascending
         i).  c is not written. */
double lap_warm(int dim, const double *c, int stride, double *v, int *rowsol, int *colsol, double *u,
                void *scratch);

#endif
