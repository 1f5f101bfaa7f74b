/* lapqap.h -- dense linear assignment, the library interface.

   #include <lapqap/lapqap.h>          link: lapqap::lap (CMake package lapqap),
                                       or pkg-config --cflags --libs lapqap

   Given an nrows x ncols cost matrix, find an assignment of every row of
   the smaller side to a distinct line of the other side (row i to column
   col[k]) whose total cost is least (or greatest: maximize), together with
   dual values that prove it optimal.

   The matrix.  Entry (i, j) is c[i * row_stride + j]: rows of ncols
   entries, row_stride >= ncols entries apart (a C-order array has
   row_stride = ncols).  Stored as int32_t, int64_t (or long long, the
   same 64-bit integers where it is a type of its own), float or double;
   read in place, never written, never copied unless nrows > ncols and the
   candidate pairs (solve.cpp) cannot finish the solve: then its transpose
   is copied once, so that the dense scans still walk along rows.
   Any layout: with strides{row, col} entry (i, j) is
   c[i * row + j * col] (a column-major array has strides{1, nrows}).
   Rows contiguous (col = 1, row >= ncols) or columns contiguous (row = 1,
   col >= nrows) are read in place, the latter as the transpose; any other
   strides (negative, zero, overlapping) are read once into a copy.

   Forbidden pairs.  +infinity (float, double) or the type's largest value
   (int32_t, int64_t) marks a pair that no assignment may use; when
   maximising, -infinity or the type's lowest value.  If no complete
   assignment of the smaller side avoids them, the status is infeasible.

   Errors are a status, never a wrong answer:
     invalid_cost   a NaN, or -infinity when minimising (+infinity when
                    maximising): no optimum exists or it is undefined;
     overflow       integer costs so wide that the solver's exact
                    arithmetic (below) could overflow, or whose total does
                    not fit in int64_t; floating costs whose total or duals
                    lie beyond the range of double (then, and only then,
                    row and col still hold the optimal pairs; u and v are
                    empty and total is 0);
     infeasible     see forbidden pairs;
     bad_argument   a negative size, a null matrix with entries, a row
                    stride below ncols, or a size beyond 2^31 - 2;
     out_of_memory  the scratch (a few arrays of ncols entries, and the
                    transposed copy when it is needed) was not available.

   A matrix whose entries are all equal (none forbidden) gets the pairs
   (k, k), k = 0 .. min(nrows, ncols)-1, at once.

   Arithmetic.  Floating costs are worked in double (float widens exactly);
   double costs so large that the solver's sums could leave the range of
   double are solved on a copy scaled by a power of two, which changes no
   comparison and no rounding (entries under 2^-1000 or so next to entries
   near the top of the range lose bits, far below the rounding unit of the
   others), and the result is scaled back.
   Integer costs are worked exactly: in int when every sum the solver forms
   provably fits (bounded from the range of the costs and the size), else in
   double while those bounds stay below 2^53, else in long double (64-bit
   significand) below 2^63; beyond that the status is overflow.

   Result.  For k = 0 .. min(nrows, ncols)-1 the pair (row[k], col[k]),
   row[] strictly ascending.  total = the sum of the chosen costs: exact
   for integers (an int64_t; overflow if it does not fit), for floating
   costs compensated summation in double (error within a few units of the
   last place of the exact sum, independent of the size).  Duals: u per
   row, v per column, with reduced costs c[i][j] - u[i] - v[j] >= 0 on every
   allowed pair and = 0 on the chosen ones (<= 0 and = 0 when maximising);
   when the matrix is not square, the lines of the larger side left
   unassigned have dual 0 and the others have duals <= 0 (>= 0 when
   maximising); sum(u) + sum(v) = total.  Exact for integers, up to the
   rounding of double arithmetic for floating costs.

   Threads: no state is kept between calls; calls on distinct results may
   run at the same time.

   Version: lapqap/version.h (included here) defines LAPQAP_VERSION
   ("1.0.0"), LAPQAP_VERSION_MAJOR, _MINOR, _PATCH and _NUMBER; apart from
   those macros this header defines nothing outside namespace lapqap. */
#ifndef LAPQAP_LAPQAP_H_INCLUDED
#define LAPQAP_LAPQAP_H_INCLUDED

#include <lapqap/version.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace lapqap {

enum class status { ok, infeasible, invalid_cost, overflow, bad_argument, out_of_memory };

/* A short phrase for a status: "ok", "the cost matrix is infeasible", ... */
const char *status_text(status s);

/* The type of duals and the total for a cost type: double for floating
   costs, int64_t for integer costs. */
template <class T> struct value_of {
    typedef typename std::conditional<std::is_integral<T>::value, int64_t, double>::type type;
};

/* The layout of a matrix of any strides: entry (i, j) at
   c[i * row + j * col], in entries. */
struct strides {
    std::ptrdiff_t row, col;
};

template <class T> struct result {
    typedef typename value_of<T>::type value;
    status state = status::ok;
    std::vector<std::ptrdiff_t> row, col; /* the pairs, row ascending */
    std::vector<value> u, v;              /* duals of the rows and of the columns */
    value total = 0;                      /* sum of the chosen costs */
};

/* Pre:  c points to the matrix described above (may be null when
         nrows * ncols = 0).
   Post: result.state == status::ok and the assignment, its total and its
         duals; or another state and empty vectors (but see overflow
         for floating costs).  Nothing else is touched. */
result<double> solve(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                     bool maximize = false);
result<float> solve(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                    bool maximize = false);
result<int32_t> solve(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                      bool maximize = false);
result<int64_t> solve(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                      bool maximize = false);

/* The same for a matrix of any strides (see The matrix): its optimal
   pairs, total and duals as described under Result (where the optimum is
   not unique, columns contiguous may give other optimal pairs than the
   C-order copy would, as they are solved as the transpose). */
result<double> solve(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                     bool maximize = false);
result<float> solve(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                    bool maximize = false);
result<int32_t> solve(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                      bool maximize = false);
result<int64_t> solve(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                      bool maximize = false);

/* Checks a result against its matrix, as an independent certificate of
   optimality: the pairs (in range, rows ascending, no line used twice, as
   many as the smaller side, none forbidden), the total (the sum of the
   chosen costs, formed as solve forms it), the duals (as described under
   Result; a reduced cost may miss its bound by tolerance times the sum of
   the magnitudes of its three terms, 0 asks for exactness).  Pre: the
   arguments of the solve call and its result with state ok.  Returns one
   line per violation found, at most one per check and line, empty when the
   result is certified; prints nothing and reads nothing. */
std::vector<std::string> check(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<double> &r, double tolerance = 0);
std::vector<std::string> check(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<float> &r, double tolerance = 0);
std::vector<std::string> check(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<int32_t> &r, double tolerance = 0);
std::vector<std::string> check(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<int64_t> &r, double tolerance = 0);

/* The same for a matrix of any strides. */
std::vector<std::string> check(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<double> &r, double tolerance = 0);
std::vector<std::string> check(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<float> &r, double tolerance = 0);
std::vector<std::string> check(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<int32_t> &r, double tolerance = 0);
std::vector<std::string> check(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<int64_t> &r, double tolerance = 0);

/* long long where it is a 64-bit type of its own beside int64_t (Linux,
   where int64_t is long): std::vector<long long>::data() solved as the
   int64_t matrix it is bit for bit.  The library only reads the matrix,
   in its own translation unit, so the other type name changes nothing it
   does; the result is that of int64_t costs. */
namespace detail {
template <class T> struct other_int64 {
    static const bool value = std::is_integral<T>::value && std::is_signed<T>::value &&
                              sizeof(T) == sizeof(int64_t) && !std::is_same<T, int64_t>::value;
};
template <class T> result<T> retyped(result<int64_t> &&r)
{
    result<T> out;
    out.state = r.state;
    out.row.swap(r.row);
    out.col.swap(r.col);
    out.u.swap(r.u);
    out.v.swap(r.v);
    out.total = r.total;
    return out;
}
template <class T> result<int64_t> retyped(const result<T> &r)
{
    result<int64_t> out;
    out.state = r.state;
    out.row = r.row;
    out.col = r.col;
    out.u = r.u;
    out.v = r.v;
    out.total = r.total;
    return out;
}
} // namespace detail

template <class T, typename std::enable_if<detail::other_int64<T>::value, int>::type = 0>
result<T> solve(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                bool maximize = false)
{
    return detail::retyped<T>(solve(reinterpret_cast<const int64_t *>(c), nrows, ncols, row_stride, maximize));
}
template <class T, typename std::enable_if<detail::other_int64<T>::value, int>::type = 0>
result<T> solve(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout, bool maximize = false)
{
    return detail::retyped<T>(solve(reinterpret_cast<const int64_t *>(c), nrows, ncols, layout, maximize));
}
template <class T, typename std::enable_if<detail::other_int64<T>::value, int>::type = 0>
std::vector<std::string> check(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<T> &r, double tolerance = 0)
{
    return check(reinterpret_cast<const int64_t *>(c), nrows, ncols, row_stride, maximize, detail::retyped(r),
                 tolerance);
}
template <class T, typename std::enable_if<detail::other_int64<T>::value, int>::type = 0>
std::vector<std::string> check(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<T> &r, double tolerance = 0)
{
    return check(reinterpret_cast<const int64_t *>(c), nrows, ncols, layout, maximize, detail::retyped(r), tolerance);
}

} // namespace lapqap

#endif
