/* glb.cpp -- the classic facility-by-location bound. */
#include "glb.h"

#include <cmath>
#include <vector>

/* n rows of n doubles as the solver takes them. */
struct rows {
    // The spare element keeps both vectors non-empty when n is 0, which is the inner size
    // classic_bound asks for when its own n is 1.
    std::vector<double> data;
    std::vector<double *> ptr;
    explicit rows(int n) : data((size_t)n * n + 1), ptr(n + 1)
    {
        // These pointers lead into data's own buffer, so a copied rows object would still point at
        // the storage of the one it was copied from.
        for (int i = 0; i < n; i++)
            ptr[i] = data.data() + (size_t)i * n;
    }
};

double classic_bound(int n, const double *arrow, inner_costs fill, const void *ctx, int *perm, double *values)
{
    rows inner(n - 1), outer(n);
    std::vector<int> sol(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // The same inner buffer is refilled for every pair (i, j), so fill has to write all
            // (n-1) x (n-1) entries or costs of the previous pair remain.
            fill(ctx, n, i, j, inner.ptr.data());
            // Only the bound is wanted here; sol is scratch that the next call overwrites.
            double b = lap_lower_bound(n - 1, inner.ptr.data(), sol.data());
            // Rounding the sum down keeps each outer cost at or below its exact value, so the
            // final LAP still bounds from below.
            outer.ptr[i][j] = add_down(arrow[i * n + j], b);
        }
    if (values)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                values[i * n + j] = outer.ptr[i][j];
    return lap_lower_bound(n, outer.ptr.data(), perm);
}

struct instance_split {
    const qap_instance *inst;
    int half_pair; /* 0: w = q(i,j,k,l); 1: w = p(i,j,k,l)/2 */
};

static void fill_instance(const void *ctx, int n, int i, int j, double **c)
{
    const instance_split *s = (const instance_split *)ctx;
    const qap_instance *inst = s->inst;
    for (int k = 0, r = 0; k < n; k++) {
        if (k == i)
            continue;
        // r and t count only the kept lines and so close the gap at i and j: with n = 4 and j = 1,
        // l = 0, 2, 3 go to t = 0, 1, 2.
        for (int l = 0, t = 0; l < n; l++) {
            if (l == j)
                continue;
            /* Both are exact: q fits in int, p/2 is a half-integer of at
               most 33 bits. */
            c[r][t++] = s->half_pair ? 0.5 * (double)pair_cost(inst, i, j, k, l)
                                     : (double)inst->quadcost[i * inst->n3 + j * inst->n2 + k * n + l];
        }
        r++;
    }
}

// Compares exactly, stops at the first mismatch, and skips pairs with k == i. A symmetric instance
// costs the full n^4 scan.
static int pair_costs_symmetric(const qap_instance *inst)
{
    int n = inst->n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++)
                    if (k != i && inst->quadcost[i * inst->n3 + j * inst->n2 + k * n + l] !=
                                      inst->quadcost[k * inst->n3 + l * inst->n2 + i * n + j])
                        return 0;
    return 1;
}

double glb_instance(const qap_instance *inst, int *perm, int *split)
{
    int n = inst->n;
    std::vector<double> arrow((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            arrow[i * n + j] = inst->lincost[i][j];
    instance_split s{inst, 0};
    double bound = classic_bound(n, arrow.data(), fill_instance, &s, perm, nullptr);
    *split = 0;
    // The second bound repeats all n*n inner LAPs, so it is computed only for asymmetric pair
    // costs.
    if (!pair_costs_symmetric(inst)) {
        std::vector<int> other(n);
        s.half_pair = 1;
        double b2 = classic_bound(n, arrow.data(), fill_instance, &s, other.data(), nullptr);
        // On a tie the first split stays, with its perm and *split = 0; other keeps the second
        // assignment apart until it has won.
        if (b2 > bound) {
            bound = b2;
            *split = 1;
            for (int i = 0; i < n; i++)
                perm[i] = other[i];
        }
    }
    return bound;
}
