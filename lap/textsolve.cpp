/* textsolve.cpp -- a typed matrix solved by the library (see textsolve.h). */
#include "textsolve.h"

#include "lapqap/lapqap.h"
#include "textnumber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

text_number of_int(__int128 x)
{
    text_number t;
    t.whole = x;
    return t;
}

text_number of_real(double x)
{
    text_number t;
    t.kind = text_number::as_real;
    t.real = x;
    return t;
}

/* The entries of an integer matrix in 128 bits. */
std::vector<__int128> wide_entries(const text_matrix &m)
{
    std::vector<__int128> x(m.whole.begin(), m.whole.end());
    for (const auto &w : m.wide)
        x[w.first] = w.second;
    return x;
}

/* The pairs of an ok (or floating overflow) result. */
template <class T> void take_pairs(const lapqap::result<T> &r, text_solution *s)
{
    s->row.assign(r.row.begin(), r.row.end());
    s->col.assign(r.col.begin(), r.col.end());
}

bool refused(lapqap::status st, std::string *error)
{
    *error = lapqap::status_text(st);
    return false;
}

/* Integers that fit in int64, none of them the library's forbidden value:
   solved as they are.  Returns false with *st overflow when the library
   finds them too wide (the caller then reduces them). */
bool solve_direct(const text_matrix &m, bool maximize, text_solution *s, lapqap::status *st)
{
    const int64_t marker = maximize ? INT64_MIN : INT64_MAX;
    bool forbidden = false;
    for (double x : m.real)
        forbidden = forbidden || std::isinf(x);
    /* The entries as read, or a copy with the forbidden pairs marked. */
    std::vector<int64_t> marked;
    if (forbidden) {
        marked = m.whole;
        for (size_t k = 0; k < marked.size(); k++)
            if (std::isinf(m.real[k]))
                marked[k] = marker;
    }
    const int64_t *c = forbidden ? marked.data() : m.whole.data();
    lapqap::result<int64_t> r = lapqap::solve(c, m.rows, m.cols, m.cols, maximize);
    *st = r.state;
    if (r.state != lapqap::status::ok)
        return false;
    take_pairs(r, s);
    for (size_t p = 0; p < r.row.size(); p++)
        s->cost.push_back(of_int(m.whole[r.row[p] * m.cols + r.col[p]]));
    s->total = of_int(r.total);
    s->duals = true;
    for (int64_t x : r.u)
        s->u.push_back(of_int(x));
    for (int64_t x : r.v)
        s->v.push_back(of_int(x));
    return true;
}

/* The largest span of reduced costs the library solves exactly at this
   size: its bound 4 (3 M + 6 (n + 2) R) on every value it forms, with the
   entries in [0, R], below 2^63. */
__int128 span_limit(long rows, long cols)
{
    const __int128 n = (rows > cols ? rows : cols) + 2;
    return ((__int128)1 << 63) / (12 + 24 * n);
}

/* Integers of any size: each row's (column's) least cost subtracted in 128
   bits, the reduced matrix solved in int64, the duals and the total taken
   back to the costs as typed. */
bool solve_reduced(const text_matrix &m, bool maximize, text_solution *s, std::string *error)
{
    const long nr = m.rows, nc = m.cols;
    const std::vector<__int128> x = wide_entries(m);
    const int sign = maximize ? -1 : 1;
    auto allowed = [&](long i, long j) { return !std::isinf(m.real[i * nc + j]); };
    std::vector<__int128> a(nr, 0), b(nc, 0);
    if (nr <= nc)
        for (long i = 0; i < nr; i++) {
            bool any = false;
            for (long j = 0; j < nc; j++)
                if (allowed(i, j) && (!any || sign * x[i * nc + j] < a[i])) {
                    a[i] = sign * x[i * nc + j];
                    any = true;
                }
        }
    if (nr >= nc)
        for (long j = 0; j < nc; j++) {
            bool any = false;
            for (long i = 0; i < nr; i++)
                if (allowed(i, j) && (!any || sign * x[i * nc + j] - a[i] < b[j])) {
                    b[j] = sign * x[i * nc + j] - a[i];
                    any = true;
                }
        }
    __int128 span = 0;
    std::vector<int64_t> c(x.size(), INT64_MAX);
    for (long i = 0; i < nr; i++)
        for (long j = 0; j < nc; j++)
            if (allowed(i, j)) {
                __int128 r = sign * x[i * nc + j] - a[i] - b[j];
                span = r > span ? r : span;
                if (r < INT64_MAX)
                    c[i * nc + j] = (int64_t)r;
            }
    const __int128 limit = span_limit(nr, nc);
    if (span >= limit) {
        const char *what = nr < nc ? "row's" : nr > nc ? "column's" : "row's and each column's";
        *error = "the integer costs are too wide to be solved exactly: after subtracting each " + std::string(what) +
                 " least cost they still span " + text_int(span) + ", beyond " + text_int(limit - 1) +
                 " at this size (written as reals, with an exponent, they are solved rounded)";
        return false;
    }
    lapqap::result<int64_t> r = lapqap::solve(c.data(), nr, nc, nc, false);
    if (r.state != lapqap::status::ok)
        return refused(r.state, error);
    take_pairs(r, s);
    __int128 total = 0;
    for (size_t p = 0; p < r.row.size(); p++) {
        __int128 cost = x[r.row[p] * nc + r.col[p]];
        s->cost.push_back(of_int(cost));
        if (__builtin_add_overflow(total, cost, &total)) {
            *error = "the total of the chosen costs does not fit in 128 bits";
            return false;
        }
    }
    s->total = of_int(total);
    s->duals = true;
    for (long i = 0; i < nr; i++)
        s->u.push_back(of_int(sign * (a[i] + r.u[i])));
    for (long j = 0; j < nc; j++)
        s->v.push_back(of_int(sign * (b[j] + r.v[j])));
    return true;
}

bool solve_integers(const text_matrix &m, bool maximize, text_solution *s, std::string *error)
{
    /* An infinity of the sense's other sign makes the optimum unbounded,
       as the library says of it. */
    for (double x : m.real)
        if (std::isinf(x) && (x > 0) == maximize)
            return refused(lapqap::status::invalid_cost, error);
    const int64_t marker = maximize ? INT64_MIN : INT64_MAX;
    bool direct = m.wide.empty();
    for (size_t k = 0; k < m.whole.size() && direct; k++)
        direct = std::isinf(m.real[k]) || m.whole[k] != marker;
    lapqap::status st = lapqap::status::overflow;
    if (direct && solve_direct(m, maximize, s, &st))
        return true;
    if (st != lapqap::status::overflow)
        return refused(st, error);
    return solve_reduced(m, maximize, s, error);
}

bool solve_reals(const text_matrix &m, bool maximize, text_solution *s, std::string *error)
{
    lapqap::result<double> r = lapqap::solve(m.real.data(), m.rows, m.cols, m.cols, maximize);
    if (r.state != lapqap::status::ok && !(r.state == lapqap::status::overflow && !r.row.empty()))
        return refused(r.state, error);
    take_pairs(r, s);
    long double sum = 0;
    for (size_t p = 0; p < r.row.size(); p++) {
        double cost = m.real[r.row[p] * m.cols + r.col[p]];
        s->cost.push_back(of_real(cost));
        sum += cost;
    }
    if (r.state == lapqap::status::ok) {
        s->total = of_real(r.total);
        s->duals = true;
        for (double x : r.u)
            s->u.push_back(of_real(x + 0.0)); /* -0 (a 0 negated back when maximising) as 0 */
        for (double x : r.v)
            s->v.push_back(of_real(x + 0.0));
    } else {
        /* The total is beyond double: in long double, no duals. */
        s->total.kind = text_number::as_extended;
        s->total.extended = sum;
    }
    return true;
}

} // namespace

std::string number_text(const text_number &x)
{
    char buf[64];
    switch (x.kind) {
    case text_number::as_integer: return text_int(x.whole);
    case text_number::as_real:
        for (int p = 1; p <= 17; p++) {
            snprintf(buf, sizeof buf, "%.*g", p, x.real);
            if (strtod(buf, nullptr) == x.real)
                break;
        }
        return buf;
    case text_number::as_extended:
        for (int p = 1; p <= 21; p++) {
            snprintf(buf, sizeof buf, "%.*Lg", p, x.extended);
            if (strtold(buf, nullptr) == x.extended)
                break;
        }
        return buf;
    }
    return "";
}

bool solve_text_matrix(const text_matrix &m, bool maximize, text_solution *s, std::string *error)
{
    *s = text_solution();
    return m.integer ? solve_integers(m, maximize, s, error) : solve_reals(m, maximize, s, error);
}
