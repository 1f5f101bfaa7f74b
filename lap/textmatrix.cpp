/* textmatrix.cpp -- strict reading of a typed cost matrix. */
#include "textmatrix.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

/* Longest entry shown in a message; longer ones are cut. */
const size_t shown_max = 40;

std::string where(long row, long col) { return "row " + std::to_string(row) + ", column " + std::to_string(col); }

std::string shown(const std::string &tok)
{
    std::string s = tok.size() > shown_max ? tok.substr(0, shown_max) + "..." : tok;
    for (char &ch : s)
        if ((unsigned char)ch < 32 || (unsigned char)ch > 126)
            ch = '?';
    return "'" + s + "'";
}

bool all_digits(const char *p)
{
    if (*p < '0' || *p > '9')
        return false;
    for (; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

/* One entry: an integer (kept exactly when it fits in int64), a finite
   decimal real, or an infinity.  Returns false with *why for anything
   else. */
bool parse_entry(const std::string &tok, bool *integer, int64_t *whole, double *real, std::string *why)
{
    const char *s = tok.c_str();
    if (strlen(s) != tok.size()) {
        *why = "is not a number";
        return false;
    }
    const char *digits = (*s == '+' || *s == '-') ? s + 1 : s;
    if (!strcasecmp(digits, "inf") || !strcasecmp(digits, "infinity")) {
        *integer = false;
        *real = *s == '-' ? -INFINITY : INFINITY;
        return true;
    }
    if (all_digits(digits)) {
        errno = 0;
        long long x = strtoll(s, nullptr, 10);
        if (errno != ERANGE) {
            *integer = true;
            *whole = x;
            *real = (double)x;
            return true;
        }
    }
    /* Decimal or exponent notation only: strtod would also take
       hexadecimal numbers and the words nan and inf. */
    for (const char *p = digits; *p; p++)
        if (!strchr("0123456789.eE+-", *p)) {
            *why = "is not a number";
            return false;
        }
    char *end = nullptr;
    errno = 0;
    double x = strtod(s, &end);
    if (end == s || *end || !(digits[0] == '.' || (digits[0] >= '0' && digits[0] <= '9'))) {
        *why = "is not a number";
        return false;
    }
    if (std::isinf(x)) {
        *why = "is too large for a double";
        return false;
    }
    *integer = false;
    *real = x;
    return true;
}

/* Longest entry read: no number is longer, and a stream without white
   space (such as /dev/zero) must not be read for ever. */
const size_t entry_max = 255;

/* The end of one row: the checks that need the whole row. */
bool end_row(text_matrix *m, long row, long col, bool need_entry, long line, long *width, long *first_row_line,
             std::string *error)
{
    if (need_entry) {
        *error = where(row, col + 1) + " (line " + std::to_string(line) + ") is empty: the line ends with a comma";
        return false;
    }
    if (*width < 0) {
        *width = col;
        *first_row_line = line;
    } else if (col != *width) {
        *error = "row " + std::to_string(row) + " (line " + std::to_string(line) + ") has " + std::to_string(col) +
                 (col == 1 ? " entry" : " entries") + ", row 1 (line " + std::to_string(*first_row_line) + ") has " +
                 std::to_string(*width);
        return false;
    }
    m->rows++;
    return true;
}

} // namespace

bool read_text_matrix(FILE *in, text_matrix *m, std::string *error)
{
    *m = text_matrix();
    long line = 1, width = -1, first_row_line = 0;
    long row = 1, col = 0;
    bool need_entry = true; /* at the start of a row, and after a comma */
    bool in_row = false;    /* the line has something besides white space */
    std::string tok;
    /* Spreadsheets and some editors start a UTF-8 text with the byte order
       mark EF BB BF: it is not part of the first entry.  The first bytes
       are read ahead and handed back unless they are the whole mark. */
    int ahead[3], nahead = 0, taken = 0;
    while (nahead < 3 && (ahead[nahead] = getc(in)) != EOF)
        nahead++;
    if (nahead == 3 && ahead[0] == 0xEF && ahead[1] == 0xBB && ahead[2] == 0xBF)
        taken = 3;
    auto next = [&]() { return taken < nahead ? ahead[taken++] : getc(in); };
    int c = next();
    for (;;) {
        if (c == EOF || c == '\n') {
            if (in_row) {
                if (!end_row(m, row, col, need_entry, line, &width, &first_row_line, error))
                    return false;
                row++;
            }
            if (c == EOF)
                break;
            line++;
            col = 0;
            need_entry = true;
            in_row = false;
            c = next();
        } else if (c == ',') {
            in_row = true;
            if (need_entry) {
                *error = where(row, col + 1) + " (line " + std::to_string(line) + ") is empty";
                return false;
            }
            need_entry = true;
            c = next();
        } else if (is_blank(c)) {
            c = next();
        } else {
            in_row = true;
            tok.clear();
            while (c != EOF && c != '\n' && c != ',' && !is_blank(c)) {
                if (tok.size() == entry_max) {
                    *error = where(row, col + 1) + " (line " + std::to_string(line) + "): " + shown(tok) +
                             " is too long to be a number (over " + std::to_string(entry_max) + " characters)";
                    return false;
                }
                tok.push_back((char)c);
                c = next();
            }
            col++;
            bool integer = false;
            int64_t whole = 0;
            double real = 0;
            std::string why;
            if (!parse_entry(tok, &integer, &whole, &real, &why)) {
                *error = where(row, col) + " (line " + std::to_string(line) + "): " + shown(tok) + " " + why;
                return false;
            }
            if (m->integer && !integer) {
                m->integer = false;
                m->whole.clear();
                m->whole.shrink_to_fit();
            }
            if (m->integer)
                m->whole.push_back(whole);
            m->real.push_back(real);
            need_entry = false;
        }
    }
    if (ferror(in)) {
        *error = std::string("read error: ") + strerror(errno);
        return false;
    }
    if (m->rows == 0) {
        *error = "no matrix: the input has no row of numbers";
        return false;
    }
    m->cols = width;
    return true;
}
