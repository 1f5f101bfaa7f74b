/* lapsum.h -- the total of an assignment, as the library forms it.

   Internal to the library: solve and check must add the same terms in the
   same order to agree to the last bit. */
#ifndef LAPSUM_H
#define LAPSUM_H

#include "lapqap/lapqap.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace lapqap {
namespace detail {

/* Compensated summation (the variant that also keeps the error when the
   next term is the larger): the returned sum is within about one rounding
   of the exact sum, plus k times the square of the unit roundoff times the
   sum of the magnitudes. */
struct compensated {
    double sum = 0, err = 0;
    void add(double x)
    {
        double t = sum + x;
        err += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    double value() const { return sum + err; }
};

/* Terms scaled by 2^-total_shift when their sum left the range of double:
   exact for every term above 2^total_shift times the least normal double,
   and no sum of 2^31 terms then leaves the range. */
const int total_shift = 64;

/* The sum of c[row[p] * stride + col[p]] over p = 0 .. k-1, in that order:
   exact for integers (false when it does not fit in int64_t), compensated
   for floating costs (false when it lies beyond the range of double; a
   partial sum beyond it is summed again scaled, so that it does not make
   a finite total infinite). */
template <class T> bool pair_total(const T *c, std::ptrdiff_t stride, const std::ptrdiff_t *row,
                                   const std::ptrdiff_t *col, size_t k, typename value_of<T>::type *total)
{
    if constexpr (std::numeric_limits<T>::has_infinity) {
        compensated s;
        for (size_t p = 0; p < k; p++)
            s.add((double)c[row[p] * stride + col[p]]);
        *total = s.value();
        if (std::isfinite(*total))
            return true;
        compensated scaled;
        for (size_t p = 0; p < k; p++)
            scaled.add(std::ldexp((double)c[row[p] * stride + col[p]], -total_shift));
        *total = std::ldexp(scaled.value(), total_shift);
        return std::isfinite(*total);
    } else {
        __int128 sum = 0;
        for (size_t p = 0; p < k; p++)
            sum += (__int128)c[row[p] * stride + col[p]];
        if (sum > INT64_MAX || sum < INT64_MIN)
            return false;
        *total = (int64_t)sum;
        return true;
    }
}

} // namespace detail
} // namespace lapqap

#endif
