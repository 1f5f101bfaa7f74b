/* master_fast.cpp -- the fast steps of the cut-multiplier loop. */
#include "master_fast.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

static void *fast_alloc(size_t count, size_t size)
{
    void *p = calloc(count ? count : 1, size);
    if (!p) {
        fputs("solve_master: out of memory for the subgradient loop\n", stderr);
        exit(2);
    }
    return p;
}

/* Whether some linear cost is -0 (see fast_costs). */
static int has_negative_zero(int n, double **lincost)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (lincost[i][j] == 0 && std::signbit(lincost[i][j]))
                return 1;
    return 0;
}

/* Appends (q, r) to the list. */
static inline void list_add(fast_loop *f, int q, int r)
{
    int *e = f->list + 3 * f->listed++;
    e[0] = q;
    e[1] = f->pair_i[r];
    e[2] = f->pair_k[r];
}

void fast_begin(fast_loop *f, const qap_instance *inst, int T, const double *pool_u, const double *pool_v,
                const double *cutmult)
{
    int n = inst->n, n2 = inst->n2, n3 = inst->n3, np = n * (n - 1) / 2;
    size_t Q = (size_t)T * np;
    f->n = n;
    f->T = T;
    f->np = np;
    f->pair_i = (int *)fast_alloc((size_t)np, sizeof(int));
    f->pair_k = (int *)fast_alloc((size_t)np, sizeof(int));
    f->mult = (double *)fast_alloc(Q, sizeof(double));
    f->grad = (double *)fast_alloc(Q, sizeof(double));
    f->offset = (double *)fast_alloc((size_t)np, sizeof(double));
    f->sum = (double *)fast_alloc((size_t)np, sizeof(double));
    f->least = (double *)fast_alloc((size_t)np, sizeof(double));
    f->rows = (double *)fast_alloc(Q * 2 * n, sizeof(double));
    f->vt = (double *)fast_alloc((size_t)T * n3, sizeof(double));
    f->ut = (double *)fast_alloc((size_t)T * n3, sizeof(double));
    f->loc = (int *)fast_alloc((size_t)n, sizeof(int));
    f->list = (int *)fast_alloc(Q * 3, sizeof(int));
    f->listed = 0;
    f->rcap = T * (n - 1); /* the pairs of one facility, over all cuts */
    f->rcoef = (double *)fast_alloc((size_t)n * f->rcap, sizeof(double));
    f->roff = (int *)fast_alloc((size_t)n * f->rcap, sizeof(int));
    f->rcount = (int *)fast_alloc((size_t)n, sizeof(int));

    int r = 0;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++, r++) {
            f->pair_i[r] = i;
            f->pair_k[r] = k;
            f->least[r] = (double)least_pair_cost(inst, i, k);
        }

    /* rows: what fast_costs reads for (t, r), together.  vt: for facility
       k on location l, the pool_v(t,i,k,l) of all t and i < k at
       vt[((k*n + l)*T + t)*n + i]; ut: for facility i on location j, the
       pool_u(t,i,k,j) of all t and k > i at ut[((i*n + j)*T + t)*n + k];
       that is what one assignment picks (other entries stay 0). */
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
            if (f->mult[q] != 0)
                list_add(f, (int)q, r);
        }
    f->listing = !has_negative_zero(n, inst->lincost);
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
    free(f->list);
    free(f->rcoef);
    free(f->roff);
    free(f->rcount);
}

/* Row a of c: lin, then + coef[e] * rows[off[e] + b] for e = 0 ... count-1
   in turn, for every column b.  Eight columns at a time stay in registers
   through all the terms (where the machine has SSE2: a vector lane
   multiplies and adds exactly as the scalar operation does). */
static void accumulate_row(int n, const double *lin, const double *coef, const int *off, int count,
                           const double *rows, double *c)
{
    int b = 0;
#ifdef __SSE2__
    for (; b + 8 <= n; b += 8) {
        __m128d x0 = _mm_loadu_pd(lin + b), x1 = _mm_loadu_pd(lin + b + 2);
        __m128d x2 = _mm_loadu_pd(lin + b + 4), x3 = _mm_loadu_pd(lin + b + 6);
        for (int e = 0; e < count; e++) {
            __m128d s = _mm_set1_pd(coef[e]);
            const double *r = rows + off[e] + b;
            x0 = _mm_add_pd(x0, _mm_mul_pd(s, _mm_loadu_pd(r)));
            x1 = _mm_add_pd(x1, _mm_mul_pd(s, _mm_loadu_pd(r + 2)));
            x2 = _mm_add_pd(x2, _mm_mul_pd(s, _mm_loadu_pd(r + 4)));
            x3 = _mm_add_pd(x3, _mm_mul_pd(s, _mm_loadu_pd(r + 6)));
        }
        _mm_storeu_pd(c + b, x0);
        _mm_storeu_pd(c + b + 2, x1);
        _mm_storeu_pd(c + b + 4, x2);
        _mm_storeu_pd(c + b + 6, x3);
    }
    for (; b + 2 <= n; b += 2) {
        __m128d x = _mm_loadu_pd(lin + b);
        for (int e = 0; e < count; e++)
            x = _mm_add_pd(x, _mm_mul_pd(_mm_set1_pd(coef[e]), _mm_loadu_pd(rows + off[e] + b)));
        _mm_storeu_pd(c + b, x);
    }
#endif
    for (; b < n; b++) {
        double x = lin[b];
        for (int e = 0; e < count; e++)
            x += coef[e] * rows[off[e] + b];
        c[b] = x;
    }
}

/* The straightforward build adds m * (pool_v row) to row k of c and
   subtracts m * (pool_u row) from row i, multiplier by multiplier in q
   order.  Here each row of c takes its own terms in that order, the
   subtraction as the addition of (-m) * u (the same value: negation is
   exact, and x - y is x + (-y)).  Only the listed (non-zero) multipliers
   are taken: a zero multiplier's products are zeros; subtracting
   m * u = +0 (u >= 0) never changes an entry, and adding m * v = +0 or -0
   changes one only when it is -0, which needs a -0 in lincost (sums that
   cancel give +0); with such a linear cost every multiplier is taken. */
void fast_costs(fast_loop *f, double **lincost, double **c)
{
    int n = f->n, cap = f->rcap;
    for (int a = 0; a < n; a++)
        f->rcount[a] = 0;
    int count = f->listing ? f->listed : f->T * f->np;
    for (int a = 0; a < count; a++) {
        int q, i, k;
        if (f->listing) {
            const int *e = f->list + 3 * a;
            q = e[0], i = e[1], k = e[2];
        } else {
            q = a;
            i = f->pair_i[q % f->np], k = f->pair_k[q % f->np];
        }
        int ek = k * cap + f->rcount[k]++, ei = i * cap + f->rcount[i]++;
        f->rcoef[ek] = f->mult[q];
        f->roff[ek] = q * 2 * n; /* the pool_v row of q */
        f->rcoef[ei] = -f->mult[q];
        f->roff[ei] = q * 2 * n + n; /* its pool_u row */
    }
    for (int a = 0; a < n; a++)
        accumulate_row(n, lincost[a], f->rcoef + a * cap, f->roff + a * cap, f->rcount[a], f->rows, c[a]);
}

double fast_penalty(fast_loop *f, int *penalised)
{
    double penalty = 0;
    *penalised = 0;
    for (int r = 0; r < f->np; r++) {
        double s = 0;
        for (int t = 0; t < f->T; t++)
            s += f->mult[t * f->np + r];
        f->sum[r] = s;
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
   comparison), and whether the result is not 0: without branches where
   the machine has SSE2, since both tests go either way at random. */
static inline double clipped_step(double m, double g, double step, int *nonzero)
{
#ifdef __SSE2__
    __m128d x = _mm_set_sd(m + g * step), zero = _mm_setzero_pd();
    x = _mm_and_pd(x, _mm_cmpnlt_sd(x, zero));
    *nonzero = _mm_movemask_pd(_mm_cmpneq_sd(x, zero)) & 1;
    return _mm_cvtsd_f64(x);
#else
    double x = m + g * step;
    if (x < 0)
        x = 0;
    *nonzero = x != 0;
    return x;
#endif
}

void fast_update(fast_loop *f, double step)
{
    int T = f->T, np = f->np;
    double *mult = f->mult;
    const double *g = f->grad;
    const int *pi = f->pair_i, *pk = f->pair_k;
    /* Every entry is written and kept only when its multiplier is not 0,
       with a local end that the stores into the list cannot alias. */
    int *e = f->list;
    int q = 0;
    for (int t = 0; t < T; t++)
        for (int r = 0; r < np; r++, q++) {
            int keep;
            mult[q] = clipped_step(mult[q], g[q], step, &keep);
            e[0] = q;
            e[1] = pi[r];
            e[2] = pk[r];
            e += 3 * keep;
        }
    f->listed = (int)(e - f->list) / 3;
}
