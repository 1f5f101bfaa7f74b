/* textnumber.cpp -- one cell of a typed cost matrix, read strictly. */
#include "textnumber.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

/* Digits only, at least one: the integer into *x, false beyond
   integer_digits significant digits. */
bool whole_digits(const char *p, __int128 *x)
{
    // Leading zeros do not count toward the limit, but the last digit stays, so "000" is read as
    // 0.
    while (*p == '0' && p[1])
        p++;
    if (strlen(p) > (size_t)integer_digits)
        return false;
    __int128 v = 0;
    for (; *p; p++)
        v = v * 10 + (*p - '0');
    *x = v;
    return true;
}

/* Decimal or exponent notation: digits with at most one decimal mark
   (at least one digit), then an optional exponent of signed digits. */
bool real_form(const char *p, char mark)
{
    // A point counts as a mark even when mark is a comma: "1.5" and "1,5" both pass then, while
    // "1.234,5" has two marks and is refused.
    int digits = 0, marks = 0;
    for (; *p && *p != 'e' && *p != 'E'; p++) {
        if (digit(*p))
            digits++;
        else if (*p == mark || *p == '.')
            marks++;
        else
            return false;
    }
    if (digits == 0 || marks > 1)
        return false;
    if (!*p)
        return true;
    p++;
    if (*p == '+' || *p == '-')
        p++;
    if (!digit(*p))
        return false;
    for (; *p; p++)
        if (!digit(*p))
            return false;
    return true;
}

} // namespace

bool read_cell(const std::string &text, bool decimal_comma, cell_value *v, std::string *why)
{
    const char *s = text.c_str();
    // A zero byte inside the text would end the C string early, and only the part before it would
    // be read.
    if (strlen(s) != text.size()) {
        *why = "is not a number";
        return false;
    }
    const bool negative = *s == '-';
    const char *body = (*s == '+' || *s == '-') ? s + 1 : s;
    if (!strcasecmp(body, "inf") || !strcasecmp(body, "infinity")) {
        v->kind = cell_kind::infinity;
        v->real = negative ? -INFINITY : INFINITY;
        return true;
    }
    // A lone sign leaves an empty body, which must not pass as an integer; real_form then refuses
    // it for want of a digit.
    bool all_digits = *body != '\0';
    for (const char *p = body; *p; p++)
        all_digits = all_digits && digit(*p);
    if (all_digits) {
        __int128 x;
        if (!whole_digits(body, &x)) {
            *why = "is too large to be held exactly (integers are, up to " + std::to_string(integer_digits) +
                   " digits; an exponent, such as 1e40, makes it a real)";
            return false;
        }
        v->kind = cell_kind::integer;
        v->whole = negative ? -x : x;
        /* The nearest double: from the text, rounded once. */
        v->real = strtod(s, nullptr);
        // The range is tested first because converting a double outside __int128 is undefined.
        // 9007199254740993 becomes 9007199254740992.0, so exact is false.
        v->exact = std::fabs(v->real) < 0x1p127 && (__int128)v->real == v->whole;
        return true;
    }
    const char mark = decimal_comma ? ',' : '.';
    if (!real_form(body, mark)) {
        *why = "is not a number";
        return false;
    }
    std::string plain(s);
    for (char &c : plain)
        if (c == ',')
            c = '.';
    errno = 0;
    double x = strtod(plain.c_str(), nullptr);
    // "1e400" overflows to infinity and is refused, whereas "1e-400" underflows and is accepted as
    // the tiny value or zero that strtod returns.
    if (std::isinf(x)) {
        *why = "is too large for a double";
        return false;
    }
    v->kind = cell_kind::real;
    v->real = x;
    return true;
}

bool number_form(const std::string &text, bool decimal_comma)
{
    const char *s = text.c_str();
    if (text.empty() || strlen(s) != text.size())
        return false;
    const char *body = (*s == '+' || *s == '-') ? s + 1 : s;
    // Plain integers pass real_form too, whatever their length, so 40 nines count as a number here
    // though read_cell refuses them.
    return !strcasecmp(body, "inf") || !strcasecmp(body, "infinity") || real_form(body, decimal_comma ? ',' : '.');
}

std::string text_int(__int128 x)
{
    if (x == 0)
        return "0";
    // Negated as unsigned, because the magnitude of the lowest value, 2^127, does not fit the
    // signed type.
    unsigned __int128 m = x < 0 ? -(unsigned __int128)x : (unsigned __int128)x;
    char buf[48];
    // Digits come out lowest first, so the buffer is filled from its end; 39 digits, a sign and
    // the terminator fit.
    int at = sizeof buf;
    buf[--at] = '\0';
    while (m) {
        buf[--at] = (char)('0' + (int)(m % 10));
        m /= 10;
    }
    if (x < 0)
        buf[--at] = '-';
    return buf + at;
}
