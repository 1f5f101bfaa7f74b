/* relax_wide.h -- the selection of one pair's variables four columns at a
   time, for processors with AVX2 (relax_wide.cpp).  The build itself
   targets plain x86-64; this one function is compiled for AVX2 and chosen
   at run time, so the same binary runs everywhere. */
#ifndef RELAX_WIDE_H
#define RELAX_WIDE_H

/* Whether select_block_wide may be called on this processor (always 0 where
   the compiler cannot build it). */
int relax_wide_available(void);

/* The selected pair variables of one pair (i,k), row by row.
   Pre:  block, m3i, m3k are n x n tables at j*n + l: p(i,j,k,l) (+infinity
         at j = l), mult3(i,j,l), mult3(k,l,j); m1[l] = mult1(i,k,l),
         m2[j] = mult2(i,k,j); pos and cost have room for n*(n + 4)
         entries, count and rows for n.
   Post: count[j] = the number of l != j whose adjusted cost
         p + m1[l] + m2[j] + m3i + m3k (added in that order) is not above
         select_limit (NaN included); they are at pos[j*(n + 4) ..] in
         ascending l with their costs at cost[j*(n + 4) ..].  Returns the
         number of rows with a selection; they are rows[0 ..] ascending.
   Packed additions are the same IEEE operations as the scalar expression
   (no fused multiply-add), so every cost has the scalar bits. */
int select_block_wide(const double *block, const double *m1, const double *m2, const double *m3i,
                      const double *m3k, int n, int *pos, double *cost, int *count, int *rows);

/* Row i of the adjusted linear costs, four entries j at a time.
   Pre:  lin = lincost[i]; m3t = mult3(i,j,l) at l*n + j; mult1, mult2 as in
         relax_state.
   Post: a[j] for every j below the returned one (the largest multiple of 4
         up to n) is lin[j] - mult3(i,j,l) for l != j in ascending l
         - mult1(h,i,j) for h < i in ascending h - mult2(i,k,j) for k > i in
         ascending k, with the scalar bits; the other entries are the
         caller's. */
int adjusted_row_wide(int n, int i, const double *lin, const double *m3t, const double *mult1, const double *mult2,
                      double *a);

#endif
