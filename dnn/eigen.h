/* eigen.h -- symmetric eigenproblems through LAPACK, and a proof that a
   number is above the largest eigenvalue of a floating-point matrix.

   Matrices are K x K, symmetric, stored full; LAPACK reads the lower
   triangle of the column-major view, which for a symmetric matrix is the
   same array.  Every routine returns LAPACK's info (0 on success). */
#ifndef EIGEN_H
#define EIGEN_H

/* All eigenpairs (divide and conquer, dsyevd).
   Post: w ascending; W overwritten by the eigenvectors, column k (stride
         K) for w[k]. */
int eig_all(int K, double *W, double *w);

/* All eigenpairs by relatively robust representations (dsyevr, RANGE =
   'A'): the same result as eig_all into w and U (K x K); W destroyed. */
int eig_all_rrr(int K, double *W, double *w, double *U, int *isuppz);

/* The eigenpairs with eigenvalue in (vl, vu] (dsyevr).
   Pre:  vu is at least the largest eigenvalue (|W|_F will do).
   Post: *m pairs, w ascending, U column-major K x *m; W destroyed.
         U holds K*K doubles, isuppz 2*K ints. */
int eig_range(int K, double *W, double vl, double vu, double *w, double *U, int *m, int *isuppz);

/* All eigenvalues with the eigenvectors of only some of them, in three
   steps, so that the eigenvalues can be looked at before choosing which
   vectors to form:
   1. eig_reduce: W = Q T Q^T with T tridiagonal (dsytrd); T's diagonal
      into diag (K), its subdiagonal into off (K, K - 1 used); Q kept as
      reflectors in W's lower triangle and refl (K).
   2. eig_tridiagonal: all eigenpairs of T by divide and conquer (dstedc):
      w ascending, the eigenvectors of T into Z (K x K, column-major);
      diag and off are destroyed.
   3. eig_back: columns of Z times Q (dormtr), in place: Z (K x m,
      leading dimension K) becomes m eigenvectors of W; W, refl unchanged.
      On several threads the columns go in blocks of at least 256, one per thread, each
      block past the first with its own copy of the reflectors in one of
      the ncopies arrays of K*K doubles (scratch); so at most ncopies + 1
      threads.
   Step 3 costs 2 K^2 m flops for m vectors; eig_all does the same three
   steps with m = K. */
int eig_reduce(int K, double *W, double *diag, double *off, double *refl);
int eig_tridiagonal(int K, double *diag, double *off, double *w, double *Z);
int eig_back(int K, const double *W, const double *refl, int m, double *Z, double *const *copies, int ncopies);

/* The largest eigenvalue alone (dsyevr, RANGE = 'I'); W destroyed. */
int eig_largest(int K, double *W, double *lambda);

/* A rigorous upper bound on the largest eigenvalue of the floating-point
   matrix S, from a candidate c above it.  Forms H = fl(c I - S) and its
   triangular factor R^T R = H (dpotrf).  If that succeeds, the factor's backward
   error, |R^T R - H| <= g |R^T| |R| with g = gamma_{2(K+1)}, gives
       lambda_min(H) >= -g tr(H) / (1 - g),
   and the diagonal of H is within u |H_ii| / (1 - u) of c - S_ii, so
       lambda_max(S) <= c + g tr(H) / (1 - g) + u max |H_ii| / (1 - u).
   (No underflow is assumed: the caller's data are scaled to order 1.)
   Pre:  S K x K symmetric (lower triangle read); H scratch of K*K.
   Post: 0 and *bound set; or the factorisation failed (c is not safely
         above the spectrum) and the info of dpotrf is returned. */
int lambda_max_bound(int K, const double *S, double c, double *bound, double *H);

/* The nearest point of {d >= 0, sum d = t} to w (m entries, ascending):
   d_k = max(w_k - tau, 0).
   Pre:  t > 0, m >= 1.
   Post: d set; returns tau.  All of w above tau are used, so with a
         partial spectrum the result is exact when tau >= the eigenvalues
         left out. */
double simplex_projection(const double *w, int m, double t, double *d);

#endif
