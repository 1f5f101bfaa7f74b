/* textnumber.h -- one cell of a typed cost matrix, read strictly.

   read_cell   the text of a cell (white space around it already gone) to
               an entry: an integer of up to integer_digits digits, kept
               exactly (so that sums and differences of two entries stay
               far inside 128 bits); a finite real in decimal or exponent notation
               (the decimal mark a point, or a comma where the caller
               allows it); inf / -inf in any case, "infinity" too.
               Anything else is refused with the reason.
   number_form whether a text is a number at all (a cell, not a label).
   text_int    the decimal text of a 128-bit integer. */
#ifndef TEXTNUMBER_H
#define TEXTNUMBER_H

#include <string>

const int integer_digits = 37; /* 10^37 < 2^123 */

enum class cell_kind { integer, real, infinity };

struct cell_value {
    cell_kind kind = cell_kind::integer;
    __int128 whole = 0; /* integer: the value exactly */
    double real = 0;    /* real: the value; infinity: +inf or -inf; integer: the nearest double */
    bool exact = true;  /* integer: real == whole exactly */
};

/* Pre:  text is not empty.
   Post: true and *v; or false and *why (a phrase to follow the cell's
         text, such as "is not a number"). */
bool read_cell(const std::string &text, bool decimal_comma, cell_value *v, std::string *why);

/* The text has the form of a number or an infinity, whether or not its
   value can be held (a cell, not a label). */
bool number_form(const std::string &text, bool decimal_comma);

std::string text_int(__int128 x);

#endif
