/* lap.h -- dense linear assignment problem (LAP) solver and its checker.

   One source, built twice.  The cost type is chosen when a program is built:
   the library target lap_int has `cost` = int (asgbench), lap_double has
   `cost` = double (the QAP bound programs), selected by LAP_COST_DOUBLE.
   The two builds differ only in that type; every comparison is the same
   operator met in the same order.

   Algorithm: shortest augmenting paths after a cheap start that places most
   rows first; four phases, once each:
     1. column reduction      v[j] = least cost of column j (lowest row on
                              ties); a row that is the least of one or more
                              columns takes the highest of them.
     2. reduction transfer    a row that took exactly one column lowers that
                              column's price by its best other reduced cost,
                              capped at `bigcost`.
     3. augmenting row        two passes that give each free row its least
        reduction             column, lowering its price to the row's second
                              least reduced cost and taking up the displaced
                              row within the same pass (at most `dim` such
                              take-ups per pass: see lap.cpp).
     4. augmentation          one shortest path search per row still free
                              (columns settled in order of distance from
                              the row), ending at the first unassigned
                              column met at the current least distance;
                              the prices of the settled columns rise so that
                              reduced costs stay >= 0, and the assignments
                              are exchanged along the path.

   Invariant (from the end of column reduction on): colsol[j] = i >= 0 implies
   rowsol[i] = j.  Rows on the free list hold no column; their rowsol entry
   may be stale.

   Result: rowsol is a permutation, colsol its inverse, u[i] = c[i][rowsol[i]]
   - v[rowsol[i]].  Every reduced cost c[i][j] - u[i] - v[j] is >= 0 and is 0
   on the assignment, so (u, v) certifies the returned total optimal: exactly
   in the int build, up to rounding in the double build.

   Cost: O(dim^2) for phases 1-3 (a pass of phase 3 is bounded by dim
   take-ups), O(dim^2) per search of phase 4, so O(dim^3) in the worst case;
   far less on random dense matrices.  Scratch: seven arrays of dim entries
   and a bit per column, in one block (lapcore.h: scratch_bytes). */
#ifndef LAP_H
#define LAP_H

#include "gnrl.h"

typedef int row; /* a row index, or -1 for no row */
typedef int col; /* a column index */

#ifdef LAP_COST_DOUBLE
typedef double cost;
#define COSTFMT "%.17g" /* printf conversion of a cost, exact for a double */
#else
typedef int cost;
#define COSTFMT "%d"
#endif

/* Least cost of any assignment of the dim x dim matrix assigncost.
   Pre:  dim >= 0; assigncost has dim rows of at least dim entries;
         rowsol, colsol, u, v have at least dim entries (need not be set).
         Int build: the costs, their sums and differences with bigcost fit
         in int.  Double build: any value terminates (NaN and infinities
         included); the result is then some permutation.
   Post: rowsol[i] = column of row i, colsol[j] = row of column j, u and v
         the optimal duals; returns the sum of assigncost[i][rowsol[i]]
         added in ascending i.  assigncost is not written.  Reads and prints
         nothing, keeps nothing between calls. */
cost lap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v);

/* lap() bit for bit (the same rowsol, colsol, u, v and total for every
   input), faster for dim <= LAP_SMALL_MAX; larger matrices go to lap().
   Keeps its scratch on the stack (about 40 KB). */
#define LAP_SMALL_MAX 64
cost lap_small(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v);

/* Checks one result of lap against the same matrix: dual feasibility, zero
   reduced cost on the assignment, no column used twice, rowsol and colsol
   inverse to each other.  Each violation is printed on standard output and
   followed by a pause that reads one integer from standard input; the
   checker never stops the program and changes nothing.
   Pre: the arguments of one lap call; every rowsol and colsol entry lies in
        0..dim-1. */
void checklap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v);

#endif
