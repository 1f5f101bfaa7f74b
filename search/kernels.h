/* kernels.h -- the inner loop of a row of gains:
       dot_diff(a1, a2, b1, b2, n) = sum_k (a1[k] - a2[k]) (b1[k] - b2[k]).
   The double form sums in four lanes (lane j holds k = j mod 4 of the
   first 4 floor(n/4) terms, then ((l0 + l1) + (l2 + l3)) and the rest in
   order), in SSE2 or, where the processor has it, AVX2: the same
   operations in the same order, so the same bits either way.  For whole
   numbers whose sums stay below 2^53 (search_exact problems run in
   doubles) every order gives the exact value. */
#ifndef SEARCH_KERNELS_H
#define SEARCH_KERNELS_H

typedef double (*dot_diff_fn)(const double *a1, const double *a2, const double *b1, const double *b2, int n);

/* The form for this processor (cpu_wide()). */
dot_diff_fn dot_diff_double(void);

/* The other loops of a move, in doubles, element by element (the same bits
   in any form):
     row_min        the least of x[0..n-1] (+inf for n = 0)
     update_sym     row[b] += 2 ((da - dv[b]) (ev[b] - ea))
     update_asym    row[b] += (da - dv[b]) (ev[b] - ea) + (da2 - dv2[b]) (ev2[b] - ea2)
   for b = 0..n-1. */
struct move_kernels {
    double (*row_min)(const double *x, int n);
    void (*update_sym)(double *row, const double *dv, const double *ev, double da, double ea, int n);
    void (*update_asym)(double *row, const double *dv, const double *ev, const double *dv2, const double *ev2,
                        double da, double ea, double da2, double ea2, int n);
};

/* The forms for this processor (cpu_wide()). */
move_kernels move_kernels_double(void);

double dot_diff_sse2(const double *a1, const double *a2, const double *b1, const double *b2, int n);
double dot_diff_avx2(const double *a1, const double *a2, const double *b1, const double *b2, int n);

inline long long dot_diff(const long long *a1, const long long *a2, const long long *b1, const long long *b2, int n)
{
    long long t = 0;
    for (int k = 0; k < n; k++)
        t += (a1[k] - a2[k]) * (b1[k] - b2[k]);
    return t;
}

#endif
