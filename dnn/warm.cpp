/* warm.cpp -- the DNN iteration of a child from its parent's (warm.h). */
#include "warm.h"

#include "lift.h"

#include <cmath>
#include <cstddef>

void dnn_save_warm(const dnn_state *st, dnn_warm *w)
{
    w->n = st->n;
    w->scale = st->scale;
    w->Z.assign(st->Z, st->Z + st->N * st->N);
}

int dnn_warm_start(dnn_state *child, const dnn_warm &parent, int a, int b)
{
    int m = child->n, n = parent.n;
    size_t Np = lift_dim(n);
    if (m != n - 1 || a < 0 || a >= n || b < 0 || b >= n || parent.Z.size() != Np * Np)
        return -1;
    size_t N = child->N;
    /* up[p(i', j')] = p(i, j) of the parent. */
    std::vector<size_t> up(N);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++)
            up[1 + (size_t)i * m + j] = 1 + (size_t)(i + (i >= a)) * n + (size_t)(j + (j >= b));
    /* Z is in units of the cost scale: Z_child = Z_parent * s_parent / s_child. */
    double rescale = parent.scale / child->scale;
    for (size_t p = 1; p < N; p++)
        for (size_t q = 1; q < N; q++) {
            double z = (double)parent.Z[up[p] * Np + up[q]] * rescale;
            if (p != q && std::isfinite(z))
                child->Z[p * N + q] = z;
        }
    return 0;
}
