/* dense.h -- the engine's dense linear algebra at node sizes: matrix
   products and the symmetric eigensolver, without BLAS or LAPACK.

   Why not BLAS / LAPACK here: the engine runs at every node of a search
   from many threads at once, on matrices of order 10 to 40.  OpenBLAS
   takes a process-wide lock to allocate its buffers in every dgemm call
   (and in every dsymv of LAPACK's tridiagonal reduction), so the threads
   queue on it; at these orders the calls' own overhead is also a large
   part of their time.  The code below holds no lock and allocates
   nothing.  Above the orders below, measured on this project's machine
   (AMD EPYC; bench/qpb_bench, table 2), the products go to dgemm and the
   eigenproblems to LAPACK's dsyevd, which are faster there (cache
   blocking, divide and conquer); at such orders a node costs enough that
   the lock matters little.

   Two forms of each hot loop: a plain one (the build's x86-64 baseline)
   and one compiled for AVX2, chosen at run time by cpu_wide().  Both give
   the same bits: the same IEEE operations in the same order, no fused
   multiply-add (vectors run over independent entries, never inside one
   sum).  The results therefore do not depend on the processor.

   Contents:
     qpb_product          C = alpha op(A) B (+ C), register-blocked
     qpb_product_form     the same in a chosen form (tests, benchmark)
     qpb_eigen            eigenvalues and eigenvectors of a symmetric
                          matrix: Householder reduction to tridiagonal
                          form, then implicit QL with shifts
     qpb_eigen_form       the same in a chosen form (tests, benchmark)
     qpb_use_library      BLAS / LAPACK instead, as the engine did before
                          (for the benchmark's side-by-side and tests) */
#ifndef QPB_DENSE_H
#define QPB_DENSE_H

/* The largest order of a side's eigenproblem solved by qpb_eigen; above
   it dsyevd.  The AVX2 form is faster than dsyevd up to order 99 (1.8-2.2
   times at 11-39, 1.3 at 63); the plain form up to about 30, and from
   there to 40 slower by up to 1.1 times, a price paid for having no lock
   at node sizes. */
const int QPB_EIGEN_OWN_MAX_WIDE = 96, QPB_EIGEN_OWN_MAX_PLAIN = 40;
/* The largest dimension (rows, columns, inner) of a product by
   qpb_product's own code; above it dgemm.  The AVX2 form is as fast as
   dgemm or faster up to 64 (2.1 times at 12, 1.1-1.5 at 18-40), 0.9 at
   80-100, 0.76 at 200-256; the plain form is slower than dgemm from about
   15 (2.1 times at 40), again the price of no lock at node sizes. */
const int QPB_PRODUCT_OWN_MAX_WIDE = 64, QPB_PRODUCT_OWN_MAX_PLAIN = 41;
/* The ones of them for this processor (cpu_wide()). */
int qpb_eigen_own_max(void);
int qpb_product_own_max(void);

/* Row-major C (rows x cols, c[i*ldc + j]) = alpha op(A) B, or + C when
   add; op(A) is A (rows x inner, a[i*lda + t]) when !ta, A' (A stored
   inner x rows, a[t*lda + i]) when ta; B is inner x cols, b[t*ldb + j].
   Every entry is s = 0, s = s + a_it b_tj for t = 0, 1, ... in this
   order, then alpha s (+ c_ij): the same bits in every form and blocking
   (dgemm's when a dimension exceeds qpb_product_own_max()).
   Pre: rows, cols, inner >= 0; C does not overlap A or B. */
void qpb_product(bool ta, int rows, int cols, int inner, double alpha, const double *a, int lda,
                 const double *b, int ldb, bool add, double *c, int ldc);
/* wide = 0: the plain form, 1: the AVX2 form (the plain one where the
   processor has no AVX2); never dgemm. */
void qpb_product_form(int wide, bool ta, int rows, int cols, int inner, double alpha, const double *a, int lda,
                      const double *b, int ldb, bool add, double *c, int ldc);

/* The eigen-decomposition of the symmetric k x k matrix a (row-major, both
   triangles; read as symmetric).  Scratch: 2k doubles.
   Post: 0, w ascending (k), a[b*k + i] entry i of the unit eigenvector
   of w[b] (LAPACK's column-major layout); or 1 when the QL iteration did
   not converge (never seen; a and w then hold no result).  O(k^3). */
int qpb_eigen(int k, double *a, double *w, double *scratch);
int qpb_eigen_form(int wide, int k, double *a, double *w, double *scratch);

/* on = 1: products by cblas_dgemm and every eigenproblem by dsyevd, as the
   engine did before; 0 (the default): the code above.  For benchmarks
   and tests; not while other threads run the engine. */
void qpb_use_library(int on);
int qpb_library_used(void);

#endif
