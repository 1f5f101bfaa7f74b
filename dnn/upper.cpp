/* upper.cpp -- permutations from the primal iterate. */
#include "dnn.h"
#include "lap.h"
#include "lift.h"
#include "runlimits.h"

#include <cmath>
#include <vector>

/* Uniform in [0, 1) from a 64-bit counter-based generator. */
static double next_unit(uint64_t *state)
{
    uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return (double)(z >> 11) * 0x1p-53;
}

int dnn_offer(dnn_state *st, int *perm)
{
    pairwise_descent(st->inst, &st->kind, perm);
    double v = objective_upper(st->inst, &st->kind, perm);
    if (!(v < st->best_upper))
        return 0;
    st->best_upper = v;
    for (int i = 0; i < st->n; i++)
        st->best_perm[i] = perm[i];
    return 1;
}

/* The permutation that maximises the sum of x over its entries (x: n*n
   weights, row-major), then improved and offered. */
static int round_weights(dnn_state *st, const double *x)
{
    int n = st->n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            st->lap_rows[i][j] = std::isfinite(x[i * n + j]) ? -x[i * n + j] : 0;
    std::vector<int> colsol(n);
    std::vector<double> u(n), v(n);
    lap(n, st->lap_rows, st->lap_rowsol, colsol.data(), u.data(), v.data());
    return dnn_offer(st, st->lap_rowsol);
}

int dnn_upper(dnn_state *st, double seconds, double deadline)
{
    int n = st->n, improved = 0;
    size_t N = st->N, n2 = (size_t)n * n;
    std::vector<double> x(n2);

    for (size_t p = 1; p < N; p++)
        x[p - 1] = st->Y[p];
    improved |= round_weights(st, x.data());

    int r = st->rank;
    if (r <= 0 || dnn_kept_vectors(st) != 0)
        return improved;
    /* Columns of Vhat U: eigenvectors of Vhat R Vhat^T.  Each is signed by
       its first (homogenising) entry, so that d g_0 g is the column of
       that eigenvector's share of Y_{.0}. */
    lift_up_columns(n, st->evec, r, st->G);
    const double *top = st->G + (size_t)(r - 1) * N;
    for (size_t p = 1; p < N; p++)
        x[p - 1] = st->d[r - 1] * top[0] * top[p];
    improved |= round_weights(st, x.data());

    /* Random positive combinations of the eigenvectors with eigenvalue
       above 0.1, and random normally distributed samples y = sum_k sqrt(d_k) xi_k g_k
       of the primal matrix (signed by y_0). */
    int rounds = st->set.random_rounds > 0 ? st->set.random_rounds : (int)std::ceil(3 * std::log((double)n));
    int first = r - 1;
    while (first > 0 && st->d[first - 1] > 0.1)
        first--;
    std::vector<double> y(N);
    for (int t = 0; t < 2 * rounds && seconds_now() < deadline; t++) {
        int normal = t >= rounds;
        for (size_t p = 0; p < N; p++)
            y[p] = 0;
        for (int k = normal ? 0 : first; k < r; k++) {
            const double *g = st->G + (size_t)k * N;
            double f;
            if (normal)
                f = std::sqrt(st->d[k]) * std::sqrt(-2 * std::log(1 - next_unit(&st->rng))) *
                    std::cos(6.283185307179586 * next_unit(&st->rng));
            else
                f = next_unit(&st->rng) * st->d[k] * g[0];
            for (size_t p = 0; p < N; p++)
                y[p] += f * g[p];
        }
        double sign = normal && y[0] < 0 ? -1 : 1;
        for (size_t p = 1; p < N; p++)
            x[p - 1] = sign * y[p];
        improved |= round_weights(st, x.data());
    }

    /* Kicks: a few random exchanges of the best permutation, then the
       descent again; kept when better. */
    std::vector<int> perm(n);
    double start = seconds_now();
    for (long t = 0; (t < (long)st->set.kicks_per_n * n || (t % 16 != 0 || seconds_now() - start < seconds)) &&
                     seconds_now() < deadline;
         t++) {
        for (int i = 0; i < n; i++)
            perm[i] = st->best_perm[i];
        int swaps = 2 + (int)(next_unit(&st->rng) * (n / 4 + 1));
        for (int s = 0; s < swaps; s++) {
            int a = (int)(next_unit(&st->rng) * n), b = (int)(next_unit(&st->rng) * n);
            int tmp = perm[a];
            perm[a] = perm[b];
            perm[b] = tmp;
        }
        improved |= dnn_offer(st, perm.data());
    }
    return improved;
}
