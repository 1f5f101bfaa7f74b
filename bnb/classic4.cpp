/* classic4.cpp -- the classic bound of a four-index node (classic4.h). */
#include "classic4.h"

#include "lapqap/lapqap.h"

#include <cstdlib>

// Bounds from below the cost of completing a partial assignment, by nested LAPs.
// classic_bound_four sums the fixed part, fills an m x m table whose cells each add an inner LAP
// to the cost against the fixed facilities, and solves one LAP over that table. The buffers in
// classic4_work are refilled on each call, so calls running at once need one each.
static long long q_at(const qap_instance &in, int i, int j, int k, int l)
{
    return in.quadcost[i * in.n3 + j * in.n2 + k * in.n + l];
}

void classic_bound_four(const qap_instance &inst, const int *phi, const std::vector<int> &I,
                        const std::vector<int> &J, classic4_work *w, classic_result *res, long long *constant)
{
    int n = inst.n, m = (int)I.size(), r = m - 1;
    long long k0 = 0;
    for (int k = 0; k < n; k++) {
        if (phi[k] < 0)
            continue;
        k0 += (long long)inst.lincost[k][phi[k]];
        for (int k2 = k + 1; k2 < n; k2++)
            if (phi[k2] >= 0)
                k0 += pair_cost(&inst, k, phi[k], k2, phi[k2]);
    }
    *constant = k0;
    w->cost.resize((size_t)m * m);
    w->inner.resize((size_t)r * r);
    for (int a = 0; a < m; a++)
        for (int b = 0; b < m; b++) {
            int i = I[(size_t)a], j = J[(size_t)b];
            long long arrow = (long long)inst.lincost[i][j];
            for (int k = 0; k < n; k++)
                if (phi[k] >= 0)
                    arrow += pair_cost(&inst, i, j, k, phi[k]);
            long long inner = 0;
            // With a single free facility nothing is left to pair it with, and the inner part
            // stays 0.
            if (r > 0) {
                for (int c = 0, x = 0; c < m; c++) {
                    if (c == a)
                        continue;
                    for (int d = 0, y = 0; d < m; d++) {
                        if (d == b)
                            continue;
                        // x and y number the rows and columns without a and b: for m = 3 and a =
                        // 1, c = 0 and 2 become x = 0 and 1.
                        w->inner[(size_t)x * r + y] = q_at(inst, i, j, I[(size_t)c], J[(size_t)d]);
                        y++;
                    }
                    x++;
                }
                lapqap::result<int64_t> lr = lapqap::solve((const int64_t *)w->inner.data(), r, r, r);
                if (lr.state != lapqap::status::ok)
                    abort(); /* int pair costs: the solver cannot refuse them */
                inner = lr.total;
            }
            w->cost[(size_t)a * m + b] = arrow + inner;
        }
    lapqap::result<int64_t> lr = lapqap::solve((const int64_t *)w->cost.data(), m, m, m);
    if (lr.state != lapqap::status::ok)
        abort();
    res->bound = k0 + lr.total;
    res->red.resize((size_t)m * m);
    res->perm.assign((size_t)m, 0);
    // What remains after the dual prices is the least rise of the bound if a is put on b.
    for (int a = 0; a < m; a++)
        for (int b = 0; b < m; b++)
            res->red[(size_t)a * m + b] = w->cost[(size_t)a * m + b] - lr.u[a] - lr.v[b];
    for (size_t k = 0; k < lr.row.size(); k++)
        res->perm[(size_t)lr.row[k]] = (int)lr.col[k];
}
