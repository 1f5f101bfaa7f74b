/* lapscale.h -- edge cases of the library solver decided before the solve.

   Internal to solve.cpp.
     constant_result   every entry the same: the identity pairs, at once;
     shift_for         double costs whose sums could leave the range of
                       double: the power of two to scale them by;
     scaled_copy       the matrix so scaled (the solver reads the copy);
     unscale           the result back in the caller's scale;
     pairs_only        a floating result whose total or duals lie beyond
                       double: the state overflow, the pairs kept.
   A power of two changes no comparison and no rounding of the solver's
   sums: the solve of the scaled copy is the solve of the costs in a double
   of wider range (entries below 2^shift times the least normal double, far
   under the rounding unit of the large ones, lose bits). */
#ifndef LAPSCALE_H
#define LAPSCALE_H

#include "lapqap/lapqap.h"
#include "lapsum.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

namespace lapqap {
namespace detail {

/* Pre:  nrows, ncols >= 1; no entry forbidden, all equal.
   Post: pairs (k, k) for k < min(nrows, ncols), whatever the sense: every
         assignment costs the same, and this is the one a caller can
         predict.  Duals: the constant on the lines of the smaller side
         (the rows when square), 0 on the others, so every reduced cost is
         0.  Returns ok, or overflow when the total does not fit. */
template <class T> status constant_result(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols,
                                          std::ptrdiff_t stride, result<T> *r)
{
    typedef typename value_of<T>::type V;
    const std::ptrdiff_t k = nrows < ncols ? nrows : ncols;
    const V x = (V)c[0];
    r->row.resize(k);
    r->col.resize(k);
    for (std::ptrdiff_t p = 0; p < k; p++)
        r->row[p] = r->col[p] = p;
    r->u.assign(nrows, nrows <= ncols ? x : V(0));
    r->v.assign(ncols, nrows <= ncols ? V(0) : x);
    if (!pair_total(c, stride, r->row.data(), r->col.data(), (size_t)k, &r->total))
        return status::overflow;
    return status::ok;
}

/* The least s >= 0 with bound * 2^-s below room. */
inline int shift_for(long double bound, long double room)
{
    int s = 0;
    for (; !(bound < room); s++)
        bound /= 2;
    return s;
}

/* The nrows x ncols matrix at c (row stride `stride`) times 2^-shift, rows
   of ncols entries; infinities stay infinite.  May throw bad_alloc. */
inline std::vector<double> scaled_copy(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols,
                                       std::ptrdiff_t stride, int shift)
{
    std::vector<double> s((size_t)nrows * ncols);
    for (std::ptrdiff_t i = 0; i < nrows; i++)
        for (std::ptrdiff_t j = 0; j < ncols; j++)
            s[(size_t)i * ncols + j] = std::ldexp(c[i * stride + j], -shift);
    return s;
}

/* A floating result whose total or duals are not finite: overflow, with
   the pairs kept (they are optimal), no duals and total 0. */
template <class T> void pairs_only(result<T> *r)
{
    r->state = status::overflow;
    r->u.clear();
    r->v.clear();
    r->total = 0;
}

/* Square duals, scaled, moved by t (u + t, v - t: every reduced cost
   stays) so that both fit in double once times 2^shift, where some t does
   that.  Returns whether it did. */
inline bool center_duals(std::vector<double> *u, std::vector<double> *v, int shift)
{
    /* The room less a margin for the rounding of the sums below. */
    const long double top = std::ldexp((long double)std::numeric_limits<double>::max(), -shift) * (1 - 0x1p-50L);
    long double ulo = (*u)[0], uhi = ulo, vlo = (*v)[0], vhi = vlo;
    for (double x : *u)
        ulo = std::fmin(ulo, (long double)x), uhi = std::fmax(uhi, (long double)x);
    for (double x : *v)
        vlo = std::fmin(vlo, (long double)x), vhi = std::fmax(vhi, (long double)x);
    /* -top <= u + t <= top and -top <= v - t <= top. */
    const long double lo = std::fmax(-top - ulo, vhi - top), hi = std::fmin(top - uhi, vlo + top);
    if (!(lo <= hi))
        return false;
    const double t = (double)((lo + hi) / 2);
    for (double &x : *u)
        x += t;
    for (double &x : *v)
        x -= t;
    return true;
}

/* Pre:  r is the ok result of the matrix at c scaled by 2^-shift.
   Post: its duals times 2^shift (moved to fit where the matrix is square)
         and the total of the costs at c; ok, or pairs_only where the total
         or a dual is beyond double. */
inline void unscale(const double *c, std::ptrdiff_t stride, int shift, result<double> *r)
{
    bool finite = pair_total(c, stride, r->row.data(), r->col.data(), r->row.size(), &r->total);
    const double top = std::ldexp(std::numeric_limits<double>::max(), -shift);
    bool fit = true;
    for (const std::vector<double> *d : {&r->u, &r->v})
        for (double x : *d)
            fit = fit && std::fabs(x) <= top;
    if (!fit && r->u.size() == r->v.size())
        fit = center_duals(&r->u, &r->v, shift);
    for (std::vector<double> *d : {&r->u, &r->v})
        for (double &x : *d)
            x = std::ldexp(x, shift);
    if (!finite || !fit)
        pairs_only(r);
}

} // namespace detail
} // namespace lapqap

#endif
