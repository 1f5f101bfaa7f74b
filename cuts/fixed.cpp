/* fixed.cpp -- printf's fixed and integer conversions for report lines. */
#include "fixed.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

static const uint64_t pow10[11] = {1,       10,       100,       1000,       10000,      100000,
                                   1000000, 10000000, 100000000, 1000000000, 10000000000};

/* The decimal digits of v, most significant first, at least `least` of
   them (zeros in front); returns their number. */
static int put_digits(char *out, uint64_t v, int least)
{
    char tmp[20];
    int len = 0;
    do {
        tmp[len++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (len < least)
        tmp[len++] = '0';
    for (int d = 0; d < len; d++)
        out[d] = tmp[len - 1 - d];
    return len;
}

int format_fixed(char *out, double x, int width, int prec)
{
    if (!(std::fabs(x) < 1e8)) /* also an infinity or a NaN */
        return snprintf(out, FIXED_MAX, "%*.*f", width, prec, x);

    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    int negative = (int)(bits >> 63), biased = (int)(bits >> 52 & 0x7ff);
    uint64_t m = bits & ((UINT64_C(1) << 52) - 1);
    int shift = 1074; /* x = m * 2^-shift; a subnormal or zero as it is */
    if (biased) {
        m |= UINT64_C(1) << 52;
        shift = 1075 - biased;
    }
    /* |x| < 1e8 < 2^27 puts shift at 26 or more, so the rounded quotient
       is below 1e8 * 10^prec + 1 <= 1e18 + 1. */
    unsigned __int128 scaled = (unsigned __int128)m * pow10[prec];
    uint64_t q = 0;
    if (shift < 100) { /* else scaled < 2^87 < half of 2^shift: q = 0 */
        q = (uint64_t)(scaled >> shift);
        unsigned __int128 rem = scaled - ((unsigned __int128)q << shift);
        unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
        if (rem > half || (rem == half && (q & 1)))
            q++;
    }

    char text[40];
    int len = 0;
    if (negative) /* printf keeps the sign of -0 and of what rounds to 0 */
        text[len++] = '-';
    len += put_digits(text + len, q / pow10[prec], 1);
    if (prec > 0) {
        text[len++] = '.';
        len += put_digits(text + len, q % pow10[prec], prec);
    }
    int pad = width > len ? width - len : 0;
    memset(out, ' ', (size_t)pad);
    memcpy(out + pad, text, (size_t)len);
    return pad + len;
}

int format_int(char *out, int v)
{
    long long a = v; /* the magnitude of INT_MIN fits */
    int len = 0;
    if (a < 0) {
        out[len++] = '-';
        a = -a;
    }
    return len + put_digits(out + len, (uint64_t)a, 1);
}
