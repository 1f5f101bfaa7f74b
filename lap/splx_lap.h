/* splx_lap.h -- the LAP as an assignment matrix (double build only).

   The bound programs solve every LAP through these two entries: costs in,
   optimal total and a 0/1 assignment matrix out. */
#ifndef SPLX_LAP_H
#define SPLX_LAP_H

/* Pre:  c and x have at least n rows of at least n entries; n >= 0.
   Post: x[i][j] = 1 where row i is assigned column j, else 0 (the leading
         n x n block is overwritten completely, exactly one 1 per row and per
         column); c is unchanged; returns the optimal total as lap computes
         it.  Scratch (a copy of c and the solver's four vectors) is released
         before the return. */
double splx_lap(int n, double **c, int **x);

/* The same for costs of either sign, since the solver is fed costs >= 0:
   Pre:  as splx_lap.
   Post: when the least entry of c (scanned row by row from 1e8, replaced
         only by a strictly smaller one) is below 0 it has been subtracted
         from every entry of c; x is the assignment; returns the LAP value
         of the unshifted c, n times the least entry plus the shifted
         value. */
double splx_lap_shifted(int n, double **c, int **x);

/* splx_lap_shifted for the fast loops: the same shift, x and value bit for
   bit, through lap_small (lap() bit for bit) on c itself, since the solver
   never writes its costs, with its vectors on the stack: no copy and no
   allocation below LAP_SMALL_MAX + 1.
   Pre:  as splx_lap.  Post: as splx_lap_shifted. */
double splx_lap_shifted_fast(int n, double **c, int **x);

/* The parts of the fast form, for a loop that keeps the solver's vectors.
   splx_shift: when the least entry of c (from 1e8, as above) is below 0,
   subtracts it from every entry and returns it; else returns 0 and leaves
   c as it is.  splx_unshift: the value of the unshifted costs from the
   value of the shifted ones.  splx_lap_small: lap_small on c itself into
   the caller's rowsol, colsol, u, v (n entries each), x formed from
   rowsol; returns the total (0 when n <= 0). */
double splx_shift(int n, double **c);
double splx_unshift(int n, double least, double value);
double splx_lap_small(int n, double **c, int **x, int *rowsol, int *colsol, double *u, double *v);

#endif
