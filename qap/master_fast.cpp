/* master_fast.cpp -- the fast steps of the cut-multiplier loop. */
#include "master_fast.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

/* Whether some linear cost is -0 (see add_costs_of). */
static int has_negative_zero(int n, double **lincost)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (lincost[i][j] == 0 && std::signbit(lincost[i][j]))
                return 1;
    return 0;
}

void fast_begin(fast_loop *f, const qap_instance *inst, int T, const double *pool_u, const double *pool_v,
                const double *cutmult)
{
    int n = inst->n, n2 = inst->n2, n3 = inst->n3, np = n * (n - 1) / 2;
    size_t Q = (size_t)T * np;
    f->n = n;
    f->T = T;
    f->np = np;
    f->pair_i = (int *)calloc_or_exit((size_t)np, sizeof(int), "the subgradient loop");
    f->pair_k = (int *)calloc_or_exit((size_t)np, sizeof(int), "the subgradient loop");
    f->mult = (double *)calloc_or_exit(Q, sizeof(double), "the subgradient loop");
    f->grad = (double *)calloc_or_exit(Q, sizeof(double), "the subgradient loop");
    f->offset = (double *)calloc_or_exit((size_t)np, sizeof(double), "the subgradient loop");
    f->sum = (double *)calloc_or_exit((size_t)np, sizeof(double), "the subgradient loop");
    f->least = (double *)calloc_or_exit((size_t)np, sizeof(double), "the subgradient loop");
    f->rows = (double *)calloc_or_exit(Q * 2 * n, sizeof(double), "the subgradient loop");
    f->vt = (double *)calloc_or_exit((size_t)T * n3, sizeof(double), "the subgradient loop");
    f->ut = (double *)calloc_or_exit((size_t)T * n3, sizeof(double), "the subgradient loop");
    f->loc = (int *)calloc_or_exit((size_t)n, sizeof(int), "the subgradient loop");
    f->skip_zero = !has_negative_zero(n, inst->lincost);
    f->costs_ready = 0;

    int r = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++, r++) {
            f->pair_i[r] = i;
            f->pair_k[r] = k;
            f->least[r] = (double)least_pair_cost(inst, i, k);
        }

    /* rows: what the costs read for (t, r), together.  vt: for facility k
       on location l, the pool_v(t,i,k,l) of all t and i < k at
       vt[((k*n + l)*T + t)*n + i]; ut: for facility i on location j, the
       pool_u(t,i,k,j) of all t and k > i at ut[((i*n + j)*T + t)*n + k];
       that is what one assignment picks (other entries stay 0).  The sums
       over t of each pair's multipliers start at 0, as the penalty forms
       them. */
    for (int t = 0; t < T; t++)
        for (r = 0; r < np; r++) {
            int i = f->pair_i[r], k = f->pair_k[r];
            size_t q = (size_t)t * np + r;
            const double *v = pool_v + t * n3 + i * n2 + k * n; /* pool_v(t,i,k,l) at v[l] */
            const double *u = pool_u + t * n3 + i * n2 + k * n; /* pool_u(t,i,k,j) at u[j] */
            for (int l = 0; l < n; l++) {
                f->rows[q * 2 * n + l] = v[l];
                f->rows[q * 2 * n + n + l] = u[l];
                f->vt[((k * n + l) * T + t) * n + i] = v[l];
                f->ut[((i * n + l) * T + t) * n + k] = u[l];
            }
            f->mult[q] = cutmult[t * n2 + i * n + k];
            f->sum[r] += f->mult[q];
        }
}

void fast_end(fast_loop *f, double *cutmult)
{
    int n = f->n, n2 = n * n;
    for (int t = 0; t < f->T; t++)
        for (int r = 0; r < f->np; r++)
            cutmult[t * n2 + f->pair_i[r] * n + f->pair_k[r]] = f->mult[t * f->np + r];
    free(f->pair_i);
    free(f->pair_k);
    free(f->mult);
    free(f->grad);
    free(f->offset);
    free(f->sum);
    free(f->least);
    free(f->rows);
    free(f->vt);
    free(f->ut);
    free(f->loc);
}

/* Multiplier m of pair (i, k) with cut rows vu (pool_v, then pool_u) in
   the costs: + m * v to facility k's row of c, - m * u to facility i's
   (another row).  The straightforward build takes the multipliers in q
   order, and so do the callers.  A zero multiplier is left out when
   f->skip_zero: its products are zeros; subtracting m * u = +0 (u >= 0)
   never changes an entry, and adding m * v = +0 or -0 changes one only
   when it is -0, which needs a -0 in lincost (sums that cancel give +0).
   Two entries at a time where the machine has SSE2: a vector lane
   multiplies, adds and subtracts exactly as the scalar operation does. */
static inline void add_costs_of(const fast_loop *f, double m, const double *vu, double *ck, double *ci)
{
    if (m == 0 && f->skip_zero)
        return;
    int n = f->n, l = 0, j = 0;
    const double *v = vu, *u = vu + n;
#ifdef __SSE2__
    __m128d mm = _mm_set1_pd(m);
    for (; l + 2 <= n; l += 2)
        _mm_storeu_pd(ck + l, _mm_add_pd(_mm_loadu_pd(ck + l), _mm_mul_pd(mm, _mm_loadu_pd(v + l))));
    for (; j + 2 <= n; j += 2)
        _mm_storeu_pd(ci + j, _mm_sub_pd(_mm_loadu_pd(ci + j), _mm_mul_pd(mm, _mm_loadu_pd(u + j))));
#endif
    for (; l < n; l++)
        ck[l] += m * v[l];
    for (; j < n; j++)
        ci[j] -= m * u[j];
}

static void copy_costs(int n, double **lincost, double **c)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            c[i][j] = lincost[i][j];
}

void fast_costs(fast_loop *f, double **lincost, double **c)
{
    if (f->costs_ready) {
        f->costs_ready = 0;
        return;
    }
    copy_costs(f->n, lincost, c);
    int q = 0;
    for (int t = 0; t < f->T; t++)
        for (int r = 0; r < f->np; r++, q++)
            add_costs_of(f, f->mult[q], f->rows + (size_t)q * 2 * f->n, c[f->pair_k[r]], c[f->pair_i[r]]);
}

double fast_penalty(fast_loop *f, int *penalised)
{
    double penalty = 0;
    *penalised = 0;
    for (int r = 0; r < f->np; r++) {
        double s = f->sum[r];
        f->offset[r] = 0;
        if (1 - s > -1e-12)
            continue;
        penalty = penalty - 1e6;
        f->offset[r] = 1e6 / (1 - s);
        (*penalised)++;
    }
    return penalty;
}

double fast_negative_pairs(const fast_loop *f, double bound)
{
    for (int r = 0; r < f->np; r++)
        if (f->least[r] < 0)
            bound += f->least[r] * (1 - f->sum[r]);
    return bound;
}

/* The straightforward component sums v * x over a cut row, then subtracts
   u * x over another: with x 0/1, the terms off the assignment are zeros,
   which leave a sum that starts at +0 unchanged (pool_v entries are
   converted integers, never -0; pool_u entries are >= +0, so u * 0 is +0 and
   subtracting it is exact).  So a component is (0 + v at loc[k]) - u at
   loc[i] - offset, and without a penalised pair every offset is +0, whose
   subtraction changes nothing. */
double fast_subgradient(fast_loop *f, int penalised)
{
    int n = f->n, T = f->T, np = f->np;
    const int *loc = f->loc;
    const double *vt = f->vt, *ut = f->ut, *offset = f->offset;
    double *g = f->grad;
    /* The squares' sum is one chain of additions in q order; the loads of
       each component fit in its latency. */
    double squared = 0;
    int q = 0;
    for (int t = 0; t < T; t++)
        for (int i = 0; i < n; i++) {
            const double *u = ut + ((i * n + loc[i]) * T + t) * n; /* u[k] = pool_u(t,i,k,loc[i]) */
            for (int k = i + 1; k < n; k++, q++) {
                double v = vt[((k * n + loc[k]) * T + t) * n + i]; /* pool_v(t,i,k,loc[k]) */
                double gq = 0.0 + v;
                gq -= u[k];
                if (penalised)
                    gq -= offset[q - t * np];
                g[q] = gq;
                squared += gq * gq;
            }
        }
    return squared;
}

/* m + g * step, or +0 where that is below 0 (a NaN stays, as with the
   comparison): without a branch where the machine has SSE2, since the
   test goes either way at random. */
static inline double clipped_step(double m, double g, double step)
{
#ifdef __SSE2__
    __m128d x = _mm_set_sd(m + g * step);
    return _mm_cvtsd_f64(_mm_and_pd(x, _mm_cmpnlt_sd(x, _mm_setzero_pd())));
#else
    double x = m + g * step;
    return x < 0 ? 0 : x;
#endif
}

/* The sums over t are formed as the penalty forms them: from 0, cut by
   cut, which is the order of q. */
void fast_update(fast_loop *f, double step, double **lincost, double **c)
{
    int n = f->n, T = f->T, np = f->np;
    double *mult = f->mult, *sum = f->sum;
    const double *g = f->grad, *rows = f->rows;
    const int *pi = f->pair_i, *pk = f->pair_k;
    copy_costs(n, lincost, c);
    for (int r = 0; r < np; r++)
        sum[r] = 0;
    int q = 0;
    for (int t = 0; t < T; t++)
        for (int r = 0; r < np; r++, q++) {
            double m = clipped_step(mult[q], g[q], step);
            mult[q] = m;
            sum[r] += m;
            add_costs_of(f, m, rows + (size_t)q * 2 * n, c[pk[r]], c[pi[r]]);
        }
    f->costs_ready = 1;
}
