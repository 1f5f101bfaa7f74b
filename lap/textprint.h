/* textprint.h -- a solved typed matrix printed for a reader or a script.

   Text: one pair a line, "row column", each side its label where the text
   had labels for it, else its number (from 0, or from 1 when asked);
   a label is printed as it is, or in double quotes ("" for a quote) when
   it is empty or holds white space, a quote, a '#', a control byte (as
   \xHH) or bytes that are not UTF-8 (as \xHH); then "total T".
   JSON: one object,
     {"rows": R, "columns": C, "maximize": false, "one_based": false,
      "pairs": [[row, column], ...], "costs": [cost of each pair, ...],
      "total": T, "row_duals": [...], "column_duals": [...],
      "row_labels": [...], "column_labels": [...]}
   the labels only where the text has them, the duals null where they lie
   beyond double (a total of reals beyond double); strings as JSON
   strings (bytes that are not UTF-8 as U+FFFD). */
#ifndef TEXTPRINT_H
#define TEXTPRINT_H

#include "textmatrix.h"
#include "textsolve.h"

#include <cstdio>

struct print_options {
    bool json = false, one_based = false, maximize = false;
};

void print_solution(FILE *out, const text_matrix &m, const text_solution &s, const print_options &o);

#endif
