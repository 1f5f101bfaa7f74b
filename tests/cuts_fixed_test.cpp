/* The report lines' own conversions against printf: every value a double
   can hold, the halfway cases above all. */
#include "fixed.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* The widths and precisions of the programs' lines, and a few others. */
const int forms[][2] = {{10, 5}, {15, 10}, {0, 5}, {0, 10}, {1, 0}, {12, 1}, {40, 10}};

/* The first value (of each form) whose text differs from printf's, or
   "" when all agree. */
std::string first_difference(const std::vector<double> &values)
{
    for (double x : values)
        for (const auto &f : forms) {
            char want[FIXED_MAX + 1], got[FIXED_MAX];
            int want_len = snprintf(want, sizeof want, "%*.*f", f[0], f[1], x);
            int len = format_fixed(got, x, f[0], f[1]);
            if (len != want_len || memcmp(got, want, (size_t)len) != 0) {
                char why[FIXED_MAX * 3];
                snprintf(why, sizeof why, "%%%d.%df of %a: printf '%s', format_fixed '%.*s'", f[0], f[1], x, want, len,
                         got);
                return why;
            }
        }
    return "";
}

double from_bits(uint64_t b)
{
    double x;
    memcpy(&x, &b, sizeof x);
    return x;
}

/* Fault caught: the sign of -0 or of a negative value that rounds to 0
   lost, a carry into the integer part missed, a special value or a value
   past the fast range mishandled, the padding or the point wrong. */
TEST(FixedFormat, NamedValuesAsPrintf)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  0.1,
                                  0.01,
                                  1e-5,
                                  1e-6,
                                  5e-6,
                                  -5e-6,
                                  1e-11,
                                  -1e-11,
                                  0.999995,
                                  0.9999950000000001,
                                  9.999996,
                                  -9.999996,
                                  99999999.99999,
                                  99999999.999999,
                                  99999999.9999999999,
                                  1e8,
                                  -1e8,
                                  std::nextafter(1e8, 0.0),
                                  -std::nextafter(1e8, 0.0),
                                  1e300,
                                  -1e300,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  -DBL_MIN,
                                  from_bits(1),
                                  from_bits(0x8000000000000001ULL),
                                  HUGE_VAL,
                                  -HUGE_VAL,
                                  NAN,
                                  -NAN,
                                  1000000.0,
                                  12345.678905,
                                  1234.5678905};
    EXPECT_EQ(first_difference(values), "");
}

/* Fault caught: ties rounded away from zero, or up, instead of to the
   even neighbour, and the values one step either side of a tie rounded as
   the tie.  x = k / 2^(P+1) with k odd puts x * 10^P exactly halfway. */
TEST(FixedFormat, HalfwayCasesAndTheirNeighboursAsPrintf)
{
    std::vector<double> values;
    rng g(11);
    for (int p : {0, 1, 5, 10})
        for (int c = 0; c < 4000; c++) {
            uint64_t k = c < 1000 ? 2 * (uint64_t)c + 1 : (g.next() >> (11 + c % 40)) | 1;
            double x = std::ldexp((double)k, -(p + 1));
            for (double y : {x, -x, std::nextafter(x, 0.0), std::nextafter(x, HUGE_VAL)})
                values.push_back(y);
        }
    EXPECT_EQ(first_difference(values), "");
}

/* Fault caught: a wrong shift or quotient for some exponent (subnormals,
   the fast range's ends), and the cases that go to snprintf. */
TEST(FixedFormat, RandomValuesOfEveryMagnitudeAsPrintf)
{
    std::vector<double> values;
    rng g(12);
    for (int c = 0; c < 20000; c++) {
        values.push_back(from_bits(g.next()));                                            /* every exponent, NaNs */
        values.push_back((g.unit() * 2 - 1) * 1e8);                                       /* the fast range */
        values.push_back((g.unit() < 0.5 ? -1 : 1) * std::pow(10.0, g.unit() * 24 - 14)); /* 1e-14 to 1e10 */
    }
    EXPECT_EQ(first_difference(values), "");
}

/* Fault caught: the most negative int, or any sign, written otherwise
   than "%d" writes it. */
TEST(FixedFormat, IntegersAsPrintf)
{
    std::vector<int> values = {0, 1, -1, 9, 10, -10, 99, 100, 1000000, INT_MAX, INT_MIN, INT_MIN + 1};
    rng g(13);
    for (int c = 0; c < 10000; c++)
        values.push_back((int)(uint32_t)g.next());
    for (int v : values) {
        char want[16], got[12];
        int want_len = snprintf(want, sizeof want, "%d", v);
        int len = format_int(got, v);
        ASSERT_EQ(std::string(got, (size_t)len), std::string(want, (size_t)want_len));
    }
}

} // namespace
