/* textmatrix.h -- a cost matrix typed by a user or written by a
   spreadsheet, read strictly.

   The text (textfields.h): one row of the matrix a record, fields
   separated by a comma, a semicolon, a tab or runs of white space
   (detected, or text_options::sep); quoted fields; '#' comments; blank
   lines skipped.  On top of it:
     header        a first record that names the columns: detected when
                   none of its fields after the first is a number and one
                   of them is text (or text_options::header);
     label column  a first field of every row that names the row: detected
                   when the first row's first field is text that does not
                   begin as a number does (every row must then have one;
                   or text_options::index_column);
     cells         each a number or an infinity (textnumber.h); with a
                   semicolon separator the decimal mark may be a comma; an
                   empty cell is refused unless text_options::missing says
                   what it is;
   every row of the same length.  Integers are kept exactly (up to 37
   digits); a matrix with a real in it is solved in double, and an
   integer that double cannot hold exactly is then refused rather than
   rounded.  Every error is one line (no program name, no newline) naming
   the row and the column (both from 1, counted as the matrix's, without
   the header and the label column) and the line of the text. */
#ifndef TEXTMATRIX_H
#define TEXTMATRIX_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct text_options {
    char sep = 0;              /* 0: detect; else as field_reader takes it */
    bool header = false;       /* the first record names the columns, whatever it holds */
    bool index_column = false; /* the first field of every record names the row, whatever it holds */
    bool missing_given = false;
    std::string missing; /* the entry of an empty cell: a number, or "inf" for a forbidden pair */
    bool maximize = false; /* a forbidden pair is -inf when maximising */
};

struct text_matrix {
    long rows = 0, cols = 0;
    bool integer = true;         /* every entry an integer or a forbidden pair */
    std::vector<double> real;    /* the entries row by row: [i * cols + j]; integers to the nearest double */
    std::vector<int64_t> whole;  /* while integer: [i * cols + j], 0 where the entry is an infinity or wide */
    std::vector<std::pair<size_t, __int128>> wide; /* while integer: the entries beyond int64, by index */
    std::vector<std::string> row_labels, col_labels; /* empty when the text has none */
    char sep = 0;                                    /* the separator read (textfields.h) */
};

/* Pre:  in is open for reading.
   Post: true and *m holds the matrix; or false and *error one line saying
         what is wrong and where. */
bool read_text_matrix(FILE *in, const text_options &o, text_matrix *m, std::string *error);

#endif
