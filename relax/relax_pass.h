/* relax_pass.h -- the vector procedures of the fused pass, each in an SSE2
   form and an AVX2 form.

   The build itself targets plain x86-64 (SSE2); the AVX2 forms are
   compiled for AVX2 alone and chosen at run time through cpu_wide()
   (base/cpu.h), so the same binary runs everywhere.  Both forms of a
   procedure give the same bits: packed additions and subtractions are the
   same IEEE operations as the scalar expression, in the same order, and
   no fused multiply-add is formed.  Where the compiler cannot build an
   AVX2 form, it runs the SSE2 one. */
#ifndef RELAX_PASS_H
#define RELAX_PASS_H

#include "relax.h"

/* relax_select.cpp: the selected pair variables of one pair (i,k), row by
   row.
   Pre:  block, m3i, m3k are n x n tables at j*n + l: p(i,j,k,l) (+infinity
         at j = l), mult3(i,j,l), mult3(k,l,j); m1[l] = mult1(i,k,l),
         m2[j] = mult2(i,k,j); pos and cost have room for n*(n + 4)
         entries, count and rows for n.
   Post: count[j] = the number of l != j whose adjusted cost
         p + m1[l] + m2[j] + m3i + m3k (added in that order) is not above
         select_limit (NaN included); they are at pos[j*(n + 4) ..] in
         ascending l with their costs at cost[j*(n + 4) ..].  Returns the
         number of rows with a selection; they are rows[0 ..] ascending. */
typedef int select_block_fn(const double *block, const double *m1, const double *m2, const double *m3i,
                            const double *m3k, int n, int *pos, double *cost, int *count, int *rows);
select_block_fn select_block_sse2, select_block_avx2;

/* relax_adjusted.cpp: the adjusted linear costs as the plain form builds
   them.
   Pre:  m3t = mult3t (mult3(i,j,l) at i*n2 + l*n + j, +0 at l = j);
         mult1, mult2 as in relax_state; a has n rows of n.
   Post: a[i][j] = lincost[i][j], minus mult3(i,j,l) for l != j in
         ascending l, minus mult1(h,i,j) for h < i in ascending h, minus
         mult2(i,k,j) for k > i in ascending k (the order in which
         subtract_pair_families reaches an entry). */
typedef void adjusted_costs_fn(const qap_instance *inst, const double *m3t, const double *mult1, const double *mult2,
                               double **a);
adjusted_costs_fn adjusted_costs_sse2, adjusted_costs_avx2;

/* relax_dense.cpp: the packed subgradient step over entries from .. to - 1
   of a family, for a pass that has selected many pair variables.
   dense_squares returns the sum of g[t]^2: exact, since the squares and
   their sums are integers below 2^53 (fewer than n^3 terms, |g| < n).
   dense_move does m[t] += g[t] * step and g[t] = 0 at every entry, and
   returns 0 when some result is not finite.  Entries with g = 0 move by +0
   or -0, which leaves them as they are (a multiplier is never -0: it
   starts at +0, and a sum is -0 only when both terms are). */
typedef double dense_squares_fn(const int *g, int from, int to);
typedef int dense_move_fn(double *m, int *g, int from, int to, double step);
dense_squares_fn dense_squares_sse2, dense_squares_avx2;
dense_move_fn dense_move_sse2, dense_move_avx2;

#endif
