/* textfields.h -- the text of a typed matrix split into records of fields.

   A record is a line, or more lines where a quoted field holds a line
   break.  Fields are separated by one character (the caller's, or the one
   detected: detect_separator), or by runs of white space.
     - A field may be quoted, "...", with "" for a quote inside; white
       space around an unquoted field is not part of it.
     - '#' outside quotes, where a field begins or after white space,
       starts a comment that runs to the end of the line; a line that is
       only a comment, a blank line and a record of empty unquoted fields
       only (",,," as spreadsheets write below a table) are skipped.
     - A UTF-8 byte order mark at the very start is skipped.
     - No field is longer than field_max bytes (so that a stream without
       line breaks, such as /dev/zero, is not read for ever). */
#ifndef TEXTFIELDS_H
#define TEXTFIELDS_H

#include <cstdio>
#include <string>
#include <vector>

struct text_field {
    std::string text;
    bool quoted = false;
    long line = 0; /* the line the field starts on, from 1 */
};

/* Separators: white_space for runs of white space. */
const char white_space = ' ';
const size_t field_max = 255;

class field_reader {
  public:
    /* Pre:  in is open for reading; sep is ',', ';', '\t', another
             printable character but '"' and '#', white_space, or 0 to
             detect it (detect_separator). */
    field_reader(FILE *in, char sep);

    /* Post: true and the next record's fields; false at the end of the
             text (*why empty) or at an error: *why says what is wrong with
             field number fields->size() + 1 of the record (its line in
             *line), fields holding those before it. */
    bool next(std::vector<text_field> *fields, std::string *why, long *line);

    char separator() const { return sep_; }

  private:
    int get();
    void unget(int c);
    char detect_separator();
    bool quoted_field(text_field *f, std::string *why);

    FILE *in_;
    char sep_;
    std::string ahead_; /* bytes read ahead (the sample the separator is detected on), replayed first */
    size_t at_ = 0;
    int back_ = -2; /* one byte handed back, or -2 */
    long line_ = 1;
};

#endif
