/* solve_layout.cpp -- lapqap::solve and lapqap::check for a matrix of any
   strides (lapqap.h, The matrix): rows contiguous are the row-stride call
   as it is; columns contiguous are its transpose, read in place and the
   result turned back; any other layout is read once into a C-order copy. */
#include "lapqap/lapqap.h"

#include <exception>
#include <new>

namespace lapqap {
namespace {

/* Entry (i, j) of the layout at c + i * row + j * col. */
template <class T> const T *entry(const T *c, strides s, std::ptrdiff_t i, std::ptrdiff_t j)
{
    return c + i * s.row + j * s.col;
}

/* The result of the transpose (pairs (j, i), rows ascending in j) as the
   result of the matrix: pairs (i, j) with i ascending, the duals swapped.
   nrows: the matrix's rows (the transpose's columns). */
template <class T> result<T> turned_back(result<T> &&t, std::ptrdiff_t nrows)
{
    result<T> r;
    r.state = t.state;
    r.total = t.total;
    std::vector<std::ptrdiff_t> at((size_t)nrows, -1); /* at[i]: the column of row i, or -1 */
    for (size_t k = 0; k < t.row.size(); k++)
        at[(size_t)t.col[k]] = t.row[k];
    for (std::ptrdiff_t i = 0; i < nrows; i++)
        if (at[(size_t)i] >= 0) {
            r.row.push_back(i);
            r.col.push_back(at[(size_t)i]);
        }
    r.u.swap(t.v);
    r.v.swap(t.u);
    return r;
}

/* The matrix as a C-order copy (entry (i, j) at i * ncols + j); false when
   there is no room. */
template <class T> bool copied(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides s, std::vector<T> *out)
{
    try {
        out->resize((size_t)nrows * (size_t)ncols);
    } catch (const std::exception &) { /* bad_alloc, or a size beyond the vector's */
        return false;
    }
    for (std::ptrdiff_t i = 0; i < nrows; i++)
        for (std::ptrdiff_t j = 0; j < ncols; j++)
            (*out)[(size_t)(i * ncols + j)] = *entry(c, s, i, j);
    return true;
}

template <class T>
result<T> solve_strided(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides s, bool maximize)
{
    const std::ptrdiff_t most = INT32_MAX - 1;
    if (nrows <= 0 || ncols <= 0 || nrows > most || ncols > most || !c)
        return solve(c, nrows, ncols, ncols, maximize); /* empty, or the errors of the plain call */
    if (s.col == 1 && (nrows == 1 || s.row >= ncols))
        return solve(c, nrows, ncols, nrows == 1 ? ncols : s.row, maximize);
    if (s.row == 1 && (ncols == 1 || s.col >= nrows)) {
        result<T> t = solve(c, ncols, nrows, ncols == 1 ? nrows : s.col, maximize);
        try {
            return turned_back(std::move(t), nrows);
        } catch (const std::bad_alloc &) {
            result<T> r;
            r.state = status::out_of_memory;
            return r;
        }
    }
    std::vector<T> copy;
    if (!copied(c, nrows, ncols, s, &copy)) {
        result<T> r;
        r.state = status::out_of_memory;
        return r;
    }
    return solve(copy.data(), nrows, ncols, ncols, maximize);
}

template <class T>
std::vector<std::string> check_strided(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides s,
                                       bool maximize, const result<T> &r, double tolerance)
{
    if (nrows <= 0 || ncols <= 0 || !c)
        return check(c, nrows, ncols, ncols, maximize, r, tolerance);
    if (s.col == 1 && (nrows == 1 || s.row >= ncols))
        return check(c, nrows, ncols, nrows == 1 ? ncols : s.row, maximize, r, tolerance);
    std::vector<T> copy;
    if (!copied(c, nrows, ncols, s, &copy))
        return {"out of memory for the copy of the matrix that the check reads"};
    return check(copy.data(), nrows, ncols, ncols, maximize, r, tolerance);
}

} // namespace

result<double> solve(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout, bool maximize)
{
    return solve_strided(c, nrows, ncols, layout, maximize);
}
result<float> solve(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout, bool maximize)
{
    return solve_strided(c, nrows, ncols, layout, maximize);
}
result<int32_t> solve(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout, bool maximize)
{
    return solve_strided(c, nrows, ncols, layout, maximize);
}
result<int64_t> solve(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout, bool maximize)
{
    return solve_strided(c, nrows, ncols, layout, maximize);
}

std::vector<std::string> check(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<double> &r, double tolerance)
{
    return check_strided(c, nrows, ncols, layout, maximize, r, tolerance);
}
std::vector<std::string> check(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<float> &r, double tolerance)
{
    return check_strided(c, nrows, ncols, layout, maximize, r, tolerance);
}
std::vector<std::string> check(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<int32_t> &r, double tolerance)
{
    return check_strided(c, nrows, ncols, layout, maximize, r, tolerance);
}
std::vector<std::string> check(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, strides layout,
                               bool maximize, const result<int64_t> &r, double tolerance)
{
    return check_strided(c, nrows, ncols, layout, maximize, r, tolerance);
}

} // namespace lapqap
