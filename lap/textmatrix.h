/* textmatrix.h -- a cost matrix typed by a user, read strictly.

   The text: one row of the matrix per line, its entries separated by white
   space or by commas (a comma with white space around it is one
   separator); blank lines are skipped; every row has the same number of
   entries.  An entry is a decimal integer, a real in decimal or exponent
   notation, or inf / -inf (a forbidden pair; any case, optional sign).
   Anything else, an empty entry between two commas, a row of another
   length, or no row at all is refused with a one-line message naming the
   row and column (both counted from 1, as a user reads the text). */
#ifndef TEXTMATRIX_H
#define TEXTMATRIX_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct text_matrix {
    long rows = 0, cols = 0;
    bool integer = true;        /* every entry an integer that fits in int64 */
    std::vector<int64_t> whole; /* the entries row by row, while integer */
    std::vector<double> real;   /* the entries row by row, always */
};

/* Pre:  in is open for reading.
   Post: true and *m holds the matrix; or false and *error one line (no
         program name, no newline) saying what is wrong and where. */
bool read_text_matrix(FILE *in, text_matrix *m, std::string *error);

#endif
