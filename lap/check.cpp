/* check.cpp -- lapqap::check, the certificate of a result.

   The same checks as the programs' checklap (dual feasibility, zero reduced
   cost on the assignment, no line used twice), for any shape and sense,
   returned as text instead of printed with a pause; and the checks that
   only a library result needs: the pairs' order and count, forbidden
   pairs, the total, and the duals of the larger side's unused lines. */
#include "lapqap/lapqap.h"

#include "lapsum.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace lapqap {
namespace {

// Text for the messages. Indices, sizes and integer costs go through long long; floating values
// get 17 significant digits, enough to tell any two doubles apart.
template <class T> std::string number(T x)
{
    char buf[64];
    if (std::numeric_limits<T>::is_integer)
        snprintf(buf, sizeof buf, "%lld", (long long)x);
    else
        snprintf(buf, sizeof buf, "%.17g", (double)x);
    return buf;
}

// The marker depends on the sense: for int32_t, 2147483647 is forbidden when minimising and an
// ordinary cost when maximising, where the lowest value takes over.
template <class T> bool forbidden(T x, bool maximize)
{
    if (std::numeric_limits<T>::has_infinity)
        return x == (maximize ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity());
    return x == (maximize ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max());
}

// Shared body of the four public overloads. A bad state, wrong vector sizes or malformed pairs end
// it at once, because the later steps index the matrix and the duals through them. Violations
// found after that are collected, so one call can report several.
template <class T> std::vector<std::string> check_any(const T *c, std::ptrdiff_t nr, std::ptrdiff_t nc,
                                                      std::ptrdiff_t stride, bool maximize, const result<T> &r,
                                                      double tol)
{
    typedef typename value_of<T>::type V;
    std::vector<std::string> found;
    if (r.state != status::ok) {
        found.push_back(std::string("the result's state is not ok: ") + status_text(r.state));
        return found;
    }
    // Every line of the smaller side must be assigned, so a 3 x 5 matrix needs exactly 3 pairs.
    size_t k = (size_t)(nr < nc ? nr : nc);
    if (r.row.size() != k || r.col.size() != k || r.u.size() != (size_t)nr || r.v.size() != (size_t)nc) {
        found.push_back("the result has " + number(r.row.size()) + " rows, " + number(r.col.size()) + " columns, " +
                        number(r.u.size()) + " row duals and " + number(r.v.size()) + " column duals for a " +
                        number(nr) + " x " + number(nc) + " matrix");
        return found;
    }

    /* 1. The pairs: in range, rows ascending, no line twice, none forbidden. */
    std::vector<std::ptrdiff_t> colof(nr, -1), rowof(nc, -1);
    // colof and rowof are filled as the pairs pass; an entry still -1 afterwards marks an
    // unassigned line, which steps 3 and 4 rely on.
    for (size_t p = 0; p < k; p++) {
        std::ptrdiff_t i = r.row[p], j = r.col[p];
        if (i < 0 || i >= nr || j < 0 || j >= nc) {
            found.push_back("pair " + number(p) + " (" + number(i) + ", " + number(j) + ") is outside the matrix");
            return found;
        }
        // Strict ascent also rules out a repeated row, so only columns need a separate test for
        // duplicates.
        if (p > 0 && i <= r.row[p - 1]) {
            found.push_back("the rows are not ascending at pair " + number(p));
            return found;
        }
        if (rowof[j] >= 0) {
            found.push_back("column " + number(j) + " is assigned twice, to rows " + number(rowof[j]) + " and " +
                            number(i));
            return found;
        }
        colof[i] = j;
        rowof[j] = i;
        // Unlike the tests above, this one does not return: the indices are valid, so the
        // remaining checks can still run.
        if (forbidden(c[i * stride + j], maximize))
            found.push_back("pair " + number(p) + " (" + number(i) + ", " + number(j) + ") is forbidden");
    }

    /* 2. The total. */
    V total;
    // total is compared only when pair_total succeeds. The comparison is exact even for floating
    // costs and ignores tol, so it depends on solve forming the sum in the same way.
    if (!detail::pair_total(c, stride, r.row.data(), r.col.data(), k, &total))
        found.push_back("the total of the chosen costs does not fit in 64 bits");
    else if (total != r.total)
        found.push_back("the total is " + number(r.total) + ", the chosen costs add up to " + number(total));

    /* 3. Dual feasibility (the first violation of each row), and zero
       reduced cost on the assignment. */
    const long double sense = maximize ? -1 : 1;
    // The allowance scales with the three terms: tol = 1e-12 with x = 100, u = 60, v = 40 permits
    // a miss of 2e-10, and tol = 0 permits none.
    auto slack = [&](long double x, long double u, long double v) {
        return tol * (std::fabs(x) + std::fabs(u) + std::fabs(v));
    };
    for (std::ptrdiff_t i = 0; i < nr; i++) {
        const T *ci = c + i * stride;
        long double u = r.u[i];
        for (std::ptrdiff_t j = 0; j < nc; j++) {
            // A forbidden pair can never be chosen, so it puts no constraint on the duals.
            if (forbidden(ci[j], maximize))
                continue;
            // sense folds both directions into one test, red >= 0. When maximising, x = 5, u = 4,
            // v = 3 give x - u - v = -2 and red = 2, which passes; the message prints the
            // unflipped -2 style of value.
            long double x = ci[j], v = r.v[j], red = sense * (x - u - v);
            if (red < -slack(x, u, v)) {
                found.push_back(std::string(maximize ? "positive" : "negative") + " reduced cost at row " + number(i) +
                                " column " + number(j) + ": " + number((double)(x - u - v)));
                // Leaves only the column loop; the assigned pair of this row is still tested
                // below.
                break;
            }
        }
        // A row is without a column only when nr > nc. For the others the test is two-sided, since
        // a chosen pair must be tight and not merely feasible.
        if (colof[i] >= 0) {
            long double x = ci[colof[i]], v = r.v[colof[i]];
            if (std::fabs(x - u - v) > slack(x, u, v))
                found.push_back("non-zero reduced cost on the assignment at row " + number(i) + " column " +
                                number(colof[i]) + ": " + number((double)(x - u - v)));
        }
    }

    /* 4. The lines of the larger side: dual 0 where unused, of the sign
       that keeps the dual bound valid where used. */
    if (nr != nc) {
        // Only the larger side can have unused lines: in a 3 x 5 matrix two columns stay free and
        // need v = 0.
        bool rows_larger = nr > nc;
        std::ptrdiff_t lines = rows_larger ? nr : nc;
        for (std::ptrdiff_t l = 0; l < lines; l++) {
            V d = rows_larger ? r.u[l] : r.v[l];
            bool used = rows_larger ? colof[l] >= 0 : rowof[l] >= 0;
            const char *what = rows_larger ? "row" : "column";
            // Exact comparison without tol: a free line's dual would otherwise enter sum(u) +
            // sum(v) with no chosen cost to match it.
            if (!used && d != 0) {
                found.push_back(std::string("unassigned ") + what + " " + number(l) + " has dual " + number(d));
                break;
            }
            // When minimising, another assignment may leave this line out. Its cost is at least
            // the sum of the duals it uses, and that is at least the sum of all duals only if the
            // omitted ones are <= 0. Maximising mirrors this.
            if (used && sense * d > 0) {
                found.push_back(std::string(what) + " " + number(l) + " has a dual of the wrong sign: " + number(d));
                break;
            }
        }
    }
    return found;
}

} // namespace

// The overloads differ only in the cost type, which selects the forbidden marker and whether duals
// and total are double or int64_t.
std::vector<std::string> check(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<double> &r, double tolerance)
{
    return check_any(c, nrows, ncols, row_stride, maximize, r, tolerance);
}
std::vector<std::string> check(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<float> &r, double tolerance)
{
    return check_any(c, nrows, ncols, row_stride, maximize, r, tolerance);
}
std::vector<std::string> check(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<int32_t> &r, double tolerance)
{
    return check_any(c, nrows, ncols, row_stride, maximize, r, tolerance);
}
std::vector<std::string> check(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                               bool maximize, const result<int64_t> &r, double tolerance)
{
    return check_any(c, nrows, ncols, row_stride, maximize, r, tolerance);
}

} // namespace lapqap
