/* readnum.cpp -- strict number tokens. */
#include "readnum.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int read_token(FILE *in, char *tok, int *flags)
{
    int c;
    do
        c = getc(in);
    while (c != EOF && is_space(c));
    *flags = 0;
    if (c == EOF) {
        tok[0] = '\0';
        return 0;
    }
    int len = 0;
    while (c != EOF && !is_space(c)) {
        if (c == '\0') {
            *flags |= TOKEN_NUL; /* a C string would end here */
            c = '?';
        }
        if (len == TOKEN_MAX) {
            /* No number is this long; the rest of the token is left
               unread, since a stream of bytes without white space (such as
               /dev/zero) may never end. */
            *flags |= TOKEN_LONG;
            break;
        }
        tok[len++] = (char)c;
        c = getc(in);
    }
    tok[len] = '\0';
    return 1;
}

numstatus parse_int(const char *tok, int *value)
{
    const char *p = tok;
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return NUM_BAD;
    for (const char *q = p; *q; q++)
        if (*q < '0' || *q > '9')
            return NUM_BAD;
    errno = 0;
    long long x = strtoll(tok, nullptr, 10);
    if (errno == ERANGE || x < INT_MIN || x > INT_MAX)
        return NUM_RANGE;
    *value = (int)x;
    return NUM_OK;
}

numstatus parse_real(const char *tok, double *value)
{
    /* strtod also takes hexadecimal floats and "inf"/"nan" words; only
       decimal and exponent notation are numbers here, and infinities or
       NaN are refused as such. */
    const char *p = tok;
    if (*p == '+' || *p == '-')
        p++;
    if ((*p < '0' || *p > '9') && *p != '.') {
        if ((p[0] | 32) == 'i' || (p[0] | 32) == 'n') {
            char *end;
            strtod(tok, &end);
            if (end != tok && *end == '\0')
                return NUM_NONFINITE;
        }
        return NUM_BAD;
    }
    if (p[0] == '0' && (p[1] | 32) == 'x')
        return NUM_BAD;
    char *end;
    errno = 0;
    double x = strtod(tok, &end);
    if (end == tok || *end != '\0')
        return NUM_BAD;
    if (!std::isfinite(x))
        return NUM_NONFINITE; /* overflow to infinity, e.g. 1e999 */
    *value = x;
    return NUM_OK;
}

numstatus read_number_token(FILE *in, char *tok)
{
    int flags;
    if (!read_token(in, tok, &flags))
        return NUM_EOF;
    if (flags & TOKEN_LONG)
        return NUM_LONG;
    return flags & TOKEN_NUL ? NUM_BAD : NUM_OK;
}

numstatus read_int(FILE *in, int *value, char *tok)
{
    numstatus s = read_number_token(in, tok);
    return s == NUM_OK ? parse_int(tok, value) : s;
}

numstatus read_real(FILE *in, double *value, char *tok)
{
    numstatus s = read_number_token(in, tok);
    return s == NUM_OK ? parse_real(tok, value) : s;
}

const char *numstatus_text(numstatus s, int integer)
{
    switch (s) {
    case NUM_OK: return "is fine";
    case NUM_EOF: return "is missing (end of input)";
    case NUM_BAD: return integer ? "is not an integer" : "is not a number";
    case NUM_RANGE: return "does not fit in int";
    case NUM_NONFINITE: return "is not a finite number";
    case NUM_LONG: return "is too long to be a number (over 255 characters)";
    }
    return "is malformed";
}
