/* lift.h -- the lifted space of the relaxation and its facial reduction.

   A permutation of n facilities is the 0/1 vector x of n^2 entries
   (x[i*n+j] = 1: facility i on location j), lifted to y = (1, x) of
   N = n^2 + 1 entries; index 0 is the homogenising coordinate and
   p(i,j) = 1 + i*n + j.  The row and column sums of x are 1, so y lies in
   a subspace of dimension K = (n-1)^2 + 1, spanned by the orthonormal
   columns of

       Vhat = [ 1/sqrt2      0    ]      (N x K)
              [ e/(n sqrt2)  V (x) V ]

   with V the n x (n-1) basis of {v : sum v = 0} whose column k (k = 1..n-1)
   holds h_k = 1/sqrt(k(k+1)) in rows 0..k-1 and -k h_k in row k.  Every
   lifted permutation is y = Vhat r with |r|^2 = n + 1.

   V is applied by running sums (column k of V^T x is h_k (x_0 + ... +
   x_{k-1} - k x_k)), so Vhat^T A Vhat and Vhat R Vhat^T cost O(n^4) for an
   N x N matrix, the order of reading it, instead of the O(n^6) of a dense
   product.  Each entry of a result is still a sum of products of entries
   of V and of the matrix: an entry of lift_down is rounded at most
   max(2N - 1, n^2 + 2n + 5, 4n + 5) times (four passes of n-term running
   sums, the n^2-term row sums of the first row, the symmetrising mean),
   so its error is at most that many units of roundoff times the entry of
   |Vhat|^T |A| |Vhat| (certify.cpp uses this bound).

   Matrices are dense, row-major, full (both triangles): N x N with leading
   dimension N, K x K with leading dimension K.  Scratch: a caller-owned
   array of lift_scratch_size(n) doubles. */
#ifndef LIFT_H
#define LIFT_H

#include <cstddef>

/* N = n^2 + 1 and K = (n-1)^2 + 1 as size_t. */
size_t lift_dim(int n);
size_t reduced_dim(int n);

/* Doubles of scratch that lift_down and lift_up need. */
size_t lift_scratch_size(int n);

/* Pre:  n >= 2; A is N x N symmetric.
   Post: W (K x K) = Vhat^T A Vhat, symmetrised (each pair of mirrored
         entries replaced by their mean). */
void lift_down(int n, const double *A, double *W, double *scratch);

/* Pre:  n >= 2; R is K x K symmetric.
   Post: Q (N x N) = Vhat R Vhat^T, symmetrised. */
void lift_up(int n, const double *R, double *Q, double *scratch);

/* Pre:  n >= 2; U is K x r, column-major with leading dimension K (as the
         eigensolver returns eigenvectors).
   Post: G (N x r, column-major, leading dimension N) = Vhat U. */
void lift_up_columns(int n, const double *U, int r, double *G);

/* The explicit Vhat (N x K, row-major), for the dense products that the
   benchmark and the tests hold the running sums against. */
void lift_basis(int n, double *Vhat);

/* The same products as lift_down and lift_up through two dense matrix
   products each (BLAS); scratch of N*K doubles. */
void lift_down_dense(int n, const double *Vhat, const double *A, double *W, double *scratch);
void lift_up_dense(int n, const double *Vhat, const double *R, double *Q, double *scratch);

#endif
