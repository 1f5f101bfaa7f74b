/* problem.cpp -- the views of a problem, its objective, and the data as
   the engine reads them (search.h, engine.h). */
#include "engine.h"

#include "exact.h"

#include <algorithm>
#include <cmath>

// The view keeps only the pointer, so the instance must outlive every run on it.
search_problem search_problem_fd(const fd_instance *fd)
{
    // The empty braces zero every member, so the pointers of the other two forms stay null.
    search_problem pr{};
    pr.form = SEARCH_FD;
    pr.n = fd->n;
    pr.fd = fd;
    return pr;
}

search_problem search_problem_four(const qap_instance *inst, long long constant)
{
    search_problem pr{};
    pr.form = SEARCH_FOUR;
    pr.n = inst->n;
    pr.four = inst;
    pr.four_constant = constant;
    return pr;
}

search_problem search_problem_real(int n, const double *a, const double *b, const double *c, double constant)
{
    search_problem pr{};
    pr.form = SEARCH_REAL;
    pr.n = n;
    pr.ra = a;
    pr.rb = b;
    pr.rc = c;
    pr.rconstant = constant;
    return pr;
}

bool search_exact(const search_problem *pr)
{
    if (pr->form == SEARCH_FD)
        return true;
    if (pr->form == SEARCH_REAL)
        return false;
    // Only the four-index form depends on its data, and the classification is asked for again on
    // each call.
    return classify_objective(pr->four).integer != 0;
}

double search_objective(const search_problem *pr, const int *p, long long *exact_value)
{
    int n = pr->n;
    *exact_value = 0;
    if (pr->form == SEARCH_FD) {
        *exact_value = fd_objective(pr->fd, p);
        return (double)*exact_value;
    }
    // The constant is added in integers, before the conversion to double, so *exact_value carries
    // no rounding.
    if (pr->form == SEARCH_FOUR && search_exact(pr)) {
        *exact_value = objective_exact(pr->four, p) + pr->four_constant;
        return (double)*exact_value;
    }
    long double s = 0;
    if (pr->form == SEARCH_FOUR) {
        s = pr->four_constant;
        for (int i = 0; i < n; i++) {
            s += pr->four->lincost[i][p[i]];
            // Each unordered pair is visited once, since pair_cost covers both orders: for n = 3
            // the pairs are (0,1), (0,2) and (1,2).
            for (int k = i + 1; k < n; k++)
                s += pair_cost(pr->four, i, p[i], k, p[k]);
        }
        return (double)s;
    }
    s = pr->rconstant;
    for (int i = 0; i < n; i++) {
        // Here k runs over all facilities, i included: A and B may be asymmetric, and their
        // diagonals count too.
        for (int k = 0; k < n; k++)
            s += (long double)pr->ra[(size_t)i * n + k] * pr->rb[(size_t)p[i] * n + p[k]];
        if (pr->rc)
            s += pr->rc[(size_t)i * n + p[i]];
    }
    return (double)s;
}

// Compares with exact equality, so a difference in the last bit, or a NaN off the diagonal, makes
// the matrix count as asymmetric.
static bool symmetric(int n, const double *x)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < i; k++)
            if (x[(size_t)i * n + k] != x[(size_t)k * n + i])
                return false;
    return true;
}

/* d->at for the flow-distance form. */
template <class T> static void transpose_a(sdata<T> *d)
{
    int n = d->n;
    // A symmetric matrix is its own transpose, so at shares a's storage and own_at is left alone.
    if (d->sym_a) {
        d->at = d->a;
        return;
    }
    d->own_at.resize((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++)
            d->own_at[(size_t)k * n + i] = d->a[(size_t)i * n + k];
    d->at = d->own_at.data();
}

static long double max_abs(const std::vector<long long> &v)
{
    long long m = 0;
    for (long long x : v)
        m = std::max(m, x < 0 ? -x : x);
    return (long double)m;
}

// Bounds |f(p)| by n^2 max|A| max|B| + n max|C| + |constant|. With n = 100, entries of A and B up
// to 1000 and no C or constant this is 10^10, so doubles serve; with entries up to 10^6 it is
// 10^16, and search_run uses 64-bit integers instead.
bool fd_in_doubles(const fd_instance *fd)
{
    long double n = fd->n;
    // Worked out in long double because the product could overflow 64-bit integers.
    long double s = n * n * max_abs(fd->a) * max_abs(fd->b) + n * max_abs(fd->c) + std::fabs((long double)fd->constant);
    // A swap gain is the difference of two objectives, so it stays within 2^49, well inside the
    // 2^53 up to which doubles hold whole numbers exactly.
    return s < 281474976710656.0L; /* 2^48 */
}

template <> void sdata_of(const search_problem *pr, sdata<long long> *d)
{
    d->n = pr->n;
    d->exact = true;
    if (pr->form == SEARCH_FD) {
        const fd_instance *fd = pr->fd;
        // The matrices are read in place from the instance; only an asymmetric A costs a copy, its
        // transpose.
        d->four = false;
        d->a = fd->a.data();
        d->b = fd->b.data();
        d->c = fd->c.data();
        d->sym_a = fd->sym_a;
        d->sym_b = fd->sym_b;
        d->constant = fd->constant;
        transpose_a(d);
        return;
    }
    const qap_instance *inst = pr->four;
    int n = inst->n;
    d->four = true;
    d->q = inst->quadcost;
    d->n2 = inst->n2;
    d->n3 = inst->n3;
    d->own.resize((size_t)n * n);
    // The cast would drop fractions, so this form relies on search_run choosing it only when
    // search_exact holds.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            d->own[(size_t)i * n + j] = (long long)inst->lincost[i][j];
    d->lin = d->own.data();
    d->constant = pr->four_constant;
}

template <> void sdata_of(const search_problem *pr, sdata<double> *d)
{
    int n = pr->n;
    d->n = n;
    d->dot = dot_diff_double();
    d->mk = move_kernels_double();
    if (pr->form == SEARCH_FD) {
        /* Whole numbers held exactly in doubles, for the vector kernels. */
        const fd_instance *fd = pr->fd;
        size_t n2 = (size_t)n * n;
        // With exact set, plan_of turns the periodic refresh of the gains off and the target is
        // rounded down to a whole number.
        d->exact = true;
        // One buffer holds A, B and C in turn: for n = 3 they start at 0, 9 and 18. It is sized
        // before the pointers below are taken, as a later resize could move it and leave them
        // dangling.
        d->own.resize(3 * n2);
        for (size_t t = 0; t < n2; t++) {
            d->own[t] = (double)fd->a[t];
            d->own[n2 + t] = (double)fd->b[t];
            d->own[2 * n2 + t] = (double)fd->c[t];
        }
        d->a = d->own.data();
        d->b = d->own.data() + n2;
        d->c = d->own.data() + 2 * n2;
        d->sym_a = fd->sym_a;
        d->sym_b = fd->sym_b;
        d->constant = (double)fd->constant;
        transpose_a(d);
        return;
    }
    if (pr->form == SEARCH_FOUR) {
        const qap_instance *inst = pr->four;
        d->four = true;
        d->q = inst->quadcost;
        d->n2 = inst->n2;
        d->n3 = inst->n3;
        d->own.resize((size_t)n * n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                d->own[(size_t)i * n + j] = inst->lincost[i][j];
        d->lin = d->own.data();
        d->constant = (double)pr->four_constant;
        return;
    }
    d->four = false;
    d->a = pr->ra;
    d->b = pr->rb;
    if (pr->rc)
        d->c = pr->rc;
    else {
        // A missing C becomes a matrix of zeros, so readers of d->c need no null test.
        d->own.assign((size_t)n * n, 0.0);
        d->c = d->own.data();
    }
    // Plain arrays carry no symmetry flags, so both are tested here, before transpose_a reads
    // sym_a.
    d->sym_a = symmetric(n, pr->ra);
    d->sym_b = symmetric(n, pr->rb);
    d->constant = pr->rconstant;
    transpose_a(d);
}
