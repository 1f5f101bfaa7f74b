/* textsolve.h -- a typed matrix (textmatrix.h) solved by the library:
   integers exactly, whatever their size, or refused; reals in double.

   Integers (and forbidden pairs, inf) go to the int64 solve as they are
   when every one fits in int64 and none is the value the library reads as
   forbidden (INT64_MAX, INT64_MIN when maximising): those are costs here,
   only inf forbids.  Otherwise, or when the library finds them too wide
   for its exact arithmetic, each row's least cost (each column's, for a
   tall matrix; both for a square one) is subtracted first in 128 bits,
   which changes no assignment's rank, and the reduced matrix is solved;
   the duals and the total are those of the costs as typed.  A matrix
   whose reduced costs still span too much for exact arithmetic at its
   size is refused, with the span and the limit.  Reals are solved in
   double (any finite size: the library scales them); a total beyond
   double is summed in long double, and the duals are then not given. */
#ifndef TEXTSOLVE_H
#define TEXTSOLVE_H

#include "textmatrix.h"

#include <string>
#include <vector>

struct text_number {
    enum kinds { as_integer, as_real, as_extended } kind = as_integer;
    __int128 whole = 0;
    double real = 0;
    long double extended = 0;
};

/* The shortest decimal text that reads back as the number. */
std::string number_text(const text_number &x);

struct text_solution {
    std::vector<long> row, col;     /* the pairs, rows ascending, from 0 */
    std::vector<text_number> cost;  /* the cost of each pair */
    text_number total;              /* their sum */
    bool duals = false;             /* u and v given */
    std::vector<text_number> u, v;  /* the duals of the rows and of the columns (as lapqap.h describes them) */
};

/* Post: true and *s; or false and *error, one line (no file name). */
bool solve_text_matrix(const text_matrix &m, bool maximize, text_solution *s, std::string *error);

#endif
