/* solve.cpp -- the library's assignment solver: lapqap::solve.

   The phases are those of lapcore.h (the programs' solver), uncapped and
   read through a kind chosen per call from a survey of the matrix:

     survey   one pass: NaN and the wrong infinity (errors), forbidden
              entries, the least and largest allowed value;
     kind     the working type in which every sum the solver forms is
              exact or, for floating costs, finite (bounds below);
     solve    square: column reduction, reduction transfer, two passes of
              augmenting row reduction, one search per row left; wide: the
              same from prices 0 without the first two;
     result   pairs in row order, duals (negated back when maximising,
              swapped back when the matrix was transposed), the total. */
#include "lapqap/lapqap.h"

#include "lapcore.h"
#include "lapsum.h"
#include "lapwide.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace lapqap {

const char *status_text(status s)
{
    switch (s) {
    case status::ok: return "ok";
    case status::infeasible: return "the cost matrix is infeasible (no complete assignment avoids the forbidden pairs)";
    case status::invalid_cost: return "the cost matrix holds NaN or an infinity of the wrong sign";
    case status::overflow: return "the costs are too large for exact arithmetic (their sums could overflow)";
    case status::bad_argument: return "bad matrix shape or stride";
    case status::out_of_memory: return "out of memory";
    }
    return "unknown status";
}

namespace detail {

static bool wide_allowed = true;

bool wide_scan()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    return wide_allowed && has_avx2;
#else
    return false;
#endif
}

bool allow_wide_scan(bool allow)
{
    wide_allowed = allow;
    return wide_scan();
}

} // namespace detail

namespace {

/* Smallest number of columns the search may scan with vector instructions,
   as in lap(); the passes of augmenting row reduction, as in lap(). */
const int vector_scan_min = 128;
const int row_reduction_passes = 2;

/* What the survey found, in the working values (negated when maximising). */
struct survey {
    bool invalid = false;   /* NaN, or the infinity that makes the optimum unbounded */
    bool forbidden = false; /* at least one forbidden entry */
    bool any = false;       /* at least one allowed entry */
    long double lo = 0, hi = 0;
};

template <class T> bool is_forbidden(T x, bool maximize)
{
    if (std::numeric_limits<T>::has_infinity)
        return x == (maximize ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity());
    return x == (maximize ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max());
}

/* One pass over the matrix; the least and largest allowed entry of each row
   are kept in the stored type, so that the inner loop is a plain minimum
   and maximum the compiler can widen. */
template <class T> survey take_survey(const T *const *a, int nr, int nc, bool maximize)
{
    survey s;
    const bool floating = std::numeric_limits<T>::has_infinity;
    for (int i = 0; i < nr; i++) {
        const T *ai = a[i];
        T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::lowest();
        int marked = 0, bad = 0;
        for (int j = 0; j < nc; j++) {
            T x = ai[j];
            if (is_forbidden(x, maximize)) {
                marked++;
                continue;
            }
            if (floating && !(std::fabs((double)x) <= std::numeric_limits<double>::max()))
                bad++; /* NaN or the other infinity */
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        if (bad)
            s.invalid = true;
        if (marked)
            s.forbidden = true;
        if (marked < nc) {
            long double l = maximize ? -(long double)hi : (long double)lo;
            long double h = maximize ? -(long double)lo : (long double)hi;
            if (!s.any || l < s.lo)
                s.lo = l;
            if (!s.any || h > s.hi)
                s.hi = h;
            s.any = true;
        }
    }
    return s;
}

/* A bound on the magnitude of every value the solver forms: prices only
   fall, from at most the largest entry M; a take-up of augmenting row
   reduction lowers a price to at least another price less the range R of
   the entries (at most 2 nr steps a pass), and a search to at least the
   least entry less (n + 2) R; reduced costs, distances and their
   differences add at most three such terms. */
long double value_bound(const survey &s, int nr, int nc)
{
    long double m = std::fmax(std::fabs(s.lo), std::fabs(s.hi)), range = s.hi - s.lo;
    long double n = (long double)(nr > nc ? nr : nc) + 2;
    return 4 * (3 * m + (2 * row_reduction_passes + 2) * n * range);
}

/* The phases for one kind.
   Pre:  a has nr <= nc rows of nc entries; rowsol, u: nr; colsol, v: nc.
   Post: ok, with the optimal assignment in rowsol/colsol and its duals in
         the working type; infeasible; or out_of_memory. */
template <class K>
status run(const typename K::S *const *a, int nr, int nc, int *rowsol, int *colsol, typename K::W *u,
           typename K::W *v)
{
    typedef typename K::W W;
    char *block = (char *)calloc(lapcore::scratch_bytes<W>(nr, nc), 1);
    if (!block)
        return status::out_of_memory;
    lapcore::search<W> s;
    int *matches, *freelist;
    lapcore::carve(block, nr, nc, &s, &matches, &freelist);
    s.mode = nc >= vector_scan_min ? lapcore::SCAN_CHOOSE : lapcore::SCAN_PLAIN;
    s.wide = detail::wide_scan();

    status st = status::ok;
    int numfree = 0;
    if (nr == nc) {
        lapcore::column_reduction<K>(nc, a, rowsol, colsol, v, matches);
        for (int j = 0; j < nc; j++)
            if (!(v[j] < K::cap())) /* a column of forbidden entries only */
                st = status::infeasible;
        if (st == status::ok)
            numfree = lapcore::reduction_transfer<K>(nc, a, rowsol, v, matches, freelist);
    } else {
        /* Prices start at 0 and only fall, and a column once assigned stays
           assigned: the columns left over keep the dual 0. */
        for (int j = 0; j < nc; j++) {
            v[j] = 0;
            colsol[j] = -1;
        }
        for (int i = 0; i < nr; i++)
            freelist[numfree++] = i;
    }
    if (st == status::ok) {
        for (int pass = 0; pass < row_reduction_passes; pass++)
            numfree = lapcore::augmenting_row_reduction<K>(nr, nc, a, rowsol, colsol, v, freelist, numfree);
        for (int f = 0; f < numfree && st == status::ok; f++)
            if (!lapcore::augment<K>(&s, freelist[f], a, rowsol, colsol, v))
                st = status::infeasible;
    }
    if (st == status::ok)
        for (int i = 0; i < nr; i++)
            u[i] = K::at(a[i], rowsol[i]) - v[rowsol[i]];
    free(block);
    return st;
}

/* The kind's solve, then the result in the caller's orientation and sense.
   Pre: a has nr <= nc rows (the transpose of the caller's matrix when
   transposed). */
template <class K, class T>
void solve_as(const T *const *a, int nr, int nc, bool maximize, bool transposed, const T *c, std::ptrdiff_t stride,
              result<T> *r)
{
    typedef typename K::W W;
    typedef typename value_of<T>::type V;
    std::vector<int> rowsol(nr), colsol(nc);
    std::vector<W> u(nr), v(nc);
    r->state = run<K>(a, nr, nc, rowsol.data(), colsol.data(), u.data(), v.data());
    if (r->state != status::ok)
        return;
    const V sign = maximize ? -1 : 1;
    r->row.resize(nr);
    r->col.resize(nr);
    if (!transposed) {
        for (int i = 0; i < nr; i++) {
            r->row[i] = i;
            r->col[i] = rowsol[i];
        }
        r->u.resize(nr);
        r->v.resize(nc);
        for (int i = 0; i < nr; i++)
            r->u[i] = sign * (V)u[i];
        for (int j = 0; j < nc; j++)
            r->v[j] = sign * (V)v[j];
    } else {
        /* The caller's rows are the columns here: list them ascending. */
        int k = 0;
        for (int j = 0; j < nc; j++)
            if (colsol[j] >= 0) {
                r->row[k] = j;
                r->col[k] = colsol[j];
                k++;
            }
        r->u.resize(nc);
        r->v.resize(nr);
        for (int j = 0; j < nc; j++)
            r->u[j] = sign * (V)v[j];
        for (int i = 0; i < nr; i++)
            r->v[i] = sign * (V)u[i];
    }
    if (!detail::pair_total(c, stride, r->row.data(), r->col.data(), nr, &r->total))
        r->state = status::overflow;
}

/* The working kind of a stored type, by the bounds above, and its solve. */
template <class T, bool Neg>
status pick(const T *const *a, int nr, int nc, const survey &s, bool tr, const T *c, std::ptrdiff_t stride,
            result<T> *r)
{
    using lapcore::kind;
    const long double b = value_bound(s, nr, nc), exact_double = 9007199254740992.0L; /* 2^53 */
    if constexpr (std::is_same<T, double>::value) {
        if (!(b < std::numeric_limits<double>::max() / 16))
            return status::overflow;
        solve_as<kind<double, double, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, r);
    } else if constexpr (std::is_same<T, float>::value) {
        solve_as<kind<float, double, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, r);
    } else if constexpr (std::is_same<T, int32_t>::value) {
        if (!s.forbidden && b < (long double)INT32_MAX)
            solve_as<kind<int32_t, int32_t, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, r);
        else if (b < exact_double)
            solve_as<kind<int32_t, double, Neg, true, false>>(a, nr, nc, Neg, tr, c, stride, r);
        else
            return status::overflow;
    } else {
        if (b < exact_double)
            solve_as<kind<int64_t, double, Neg, true, false>>(a, nr, nc, Neg, tr, c, stride, r);
        else if (b < 9223372036854775807.0L)
            solve_as<kind<int64_t, long double, Neg, true, false>>(a, nr, nc, Neg, tr, c, stride, r);
        else
            return status::overflow;
    }
    return r->state;
}

template <class T>
result<T> solve_any(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride, bool maximize)
{
    result<T> r;
    const std::ptrdiff_t most = INT32_MAX - 1;
    if (nrows < 0 || ncols < 0 || nrows > most || ncols > most || (nrows > 1 && row_stride < ncols) ||
        (!c && nrows && ncols)) {
        r.state = status::bad_argument;
        return r;
    }
    if (nrows == 0 || ncols == 0)
        return r;
    try {
        bool transposed = nrows > ncols;
        int nr = (int)(transposed ? ncols : nrows), nc = (int)(transposed ? nrows : ncols);
        std::vector<T> copy;
        std::vector<const T *> rows(nr);
        if (transposed) {
            /* Blocks of 64 x 64, so that both sides are read and written by
               whole cache lines. */
            copy.resize((size_t)nr * nc);
            for (int i0 = 0; i0 < nc; i0 += 64)
                for (int j0 = 0; j0 < nr; j0 += 64)
                    for (int i = i0; i < nc && i < i0 + 64; i++)
                        for (int j = j0; j < nr && j < j0 + 64; j++)
                            copy[(size_t)j * nc + i] = c[(size_t)i * row_stride + j];
            for (int i = 0; i < nr; i++)
                rows[i] = copy.data() + (size_t)i * nc;
        } else {
            for (int i = 0; i < nr; i++)
                rows[i] = c + (size_t)i * row_stride;
        }
        survey s = take_survey(rows.data(), nr, nc, maximize);
        status st;
        if (s.invalid)
            st = status::invalid_cost;
        else if (!s.any)
            st = status::infeasible;
        else
            st = maximize ? pick<T, true>(rows.data(), nr, nc, s, transposed, c, row_stride, &r)
                          : pick<T, false>(rows.data(), nr, nc, s, transposed, c, row_stride, &r);
        if (st != status::ok) {
            r = result<T>();
            r.state = st;
        }
    } catch (const std::bad_alloc &) {
        r = result<T>();
        r.state = status::out_of_memory;
    }
    return r;
}

} // namespace

result<double> solve(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                     bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}
result<float> solve(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                    bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}
result<int32_t> solve(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                      bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}
result<int64_t> solve(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                      bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}

} // namespace lapqap
