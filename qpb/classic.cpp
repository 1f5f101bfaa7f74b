/* classic.cpp -- the classic bound of a flow-distance node in O(m^3)
   (qpb.h: qpb_classic). */
#include "workspace.h"

#include "lap.h"

#include <algorithm>
#include <cmath>
#include <functional>

/* x as a double at most x. */
static double down_ll(long long x)
{
    double d = (double)x;
    if ((long double)d > (long double)x)
        d = std::nextafter(d, -HUGE_VAL);
    return d;
}

double qpb_classic(const fd_instance &node, qpb_workspace *ws, int *perm)
{
    int m = node.n;
    if (m <= 1) {
        if (perm && m == 1)
            perm[0] = 0;
        return (double)(node.constant + (m == 1 ? node.a[0] * node.b[0] + node.c[0] : 0));
    }
    qpb_reserve(ws, m);
    qpb_scratch *sc = ws->s;
    int k = m - 1;
    /* Row i of A without A_ii ascending, row j of B without B_jj
       descending: their dot product is the least over the bijections of
       the other facilities onto the other locations. */
    long long *sa = sc->sorted_a.data(), *sb = sc->sorted_b.data();
    for (int i = 0; i < m; i++) {
        long long *ra = sa + (size_t)i * k, *rb = sb + (size_t)i * k;
        for (int x = 0, c = 0; x < m; x++)
            if (x != i) {
                ra[c] = node.a[(size_t)i * m + x];
                rb[c] = node.b[(size_t)i * m + x];
                c++;
            }
        std::sort(ra, ra + k);
        std::sort(rb, rb + k, std::greater<long long>());
    }
    bool exact = true;
    double *cost = sc->cost.data();
    for (int i = 0; i < m; i++) {
        const long long *ra = sa + (size_t)i * k;
        long long aii = node.a[(size_t)i * m + i];
        for (int j = 0; j < m; j++) {
            const long long *rb = sb + (size_t)j * k;
            long long s = node.c[(size_t)i * m + j] + aii * node.b[(size_t)j * m + j];
            for (int t = 0; t < k; t++)
                s += ra[t] * rb[t];
            exact = exact && std::llabs(s) < (1LL << 52);
            cost[(size_t)i * m + j] = down_ll(s);
        }
        sc->rows[i] = cost + (size_t)i * m;
    }
    int *rowsol = sc->rowsol.data(), *colsol = sc->colsol.data();
    double *u = sc->u.data(), *v = sc->v.data();
    if (m <= LAP_SMALL_MAX)
        lap_small(m, sc->rows.data(), rowsol, colsol, u, v);
    else
        lap(m, sc->rows.data(), rowsol, colsol, u, v);
    /* The duals' certificate: every permutation costs at least
       sum u + sum v + sum_i min(0, min_j (c_ij - u_i - v_j)). */
    long double total = 0, mag = 0;
    for (int i = 0; i < m; i++) {
        total += (long double)u[i] + v[i];
        mag += std::fabs(u[i]) + std::fabs(v[i]);
        exact = exact && std::fabs(u[i]) < 0x1p52 && std::fabs(v[i]) < 0x1p52 && u[i] == std::floor(u[i]) &&
                v[i] == std::floor(v[i]);
    }
    for (int i = 0; i < m; i++) {
        long double least = 0;
        for (int j = 0; j < m; j++)
            least = std::min(least, ((long double)cost[(size_t)i * m + j] - u[i]) - v[j]);
        total += least;
    }
    /* Integers below 2^52: every operation above is exact in long double. */
    if (!exact)
        total -= (long double)(3 * m + 8) * 0x1p-63L * (mag + std::fabs(total));
    if (perm)
        std::copy(rowsol, rowsol + m, perm);
    long double value = (long double)node.constant + total;
    double d = (double)value;
    if ((long double)d > value)
        d = std::nextafter(d, -HUGE_VAL);
    return d;
}
