/* fd.h -- the flow-distance instance (flows A, distances B, a linear
   cost C and a constant), its exact objective and its node problems.

   This is the form the eigenvalue bounds, the local search and the branch
   and bound work on: O(n^2) memory at any n, where the four-index instance
   of qap.h holds n^4 pair costs and stops at n = QAP_MAX_N.

   A permutation p (p[i] = the location of facility i, 0-based) costs
       f(p) = constant + sum_{i,k} A[i][k] B[p(i)][p(k)] + sum_i C[i][p(i)]
   (QAPLIB's objective when C = 0 and constant = 0).  Every entry is an
   integer and every objective is computed exactly in 64 bits: the reader
   refuses data whose objectives could leave 2^62 in magnitude (fd_fits).

   Contents:
     fd_instance          the data, row-major n x n arrays
     read_problem         a file of either form: QAPLIB into fd_instance at
                          any n, four-index into qap_instance
     fd_objective         f(p) exactly
     fd_node / fd_fix     node problems: k facilities fixed, the rest a
                          flow-distance instance of size m = n - k with
                          C' and constant as below; a child in O(m^2)
     fd_to_four_index     the same data as a four-index qap_instance (for
                          the bounds that take that form)

   Node problem.  Facilities F fixed, phi(i) the location of i in F; the
   free facilities I = {i_0 < ... < i_{m-1}} and locations J = {j_0 < ...}
   are renumbered 0..m-1 in that order.  For every p extending phi,
       f(p) = const' + sum_{a,b} A'_ab B'_{s(a)s(b)} + sum_a C'_{a s(a)}
   with A' = A[I][I], B' = B[J][J],
       C'_ab = C[i_a][j_b] + sum_{k in F} (A[i_a][k] B[j_b][phi(k)] + A[k][i_a] B[phi(k)][j_b]),
       const' = const + sum_{i,k in F} A[i][k] B[phi(i)][phi(k)] + sum_{i in F} C[i][phi(i)].
   Fixing local facility a0 to local location b0 of a node:
       const'' = const' + A'_{a0 a0} B'_{b0 b0} + C'_{a0 b0},
       C''_ab  = C'_ab + A'_{a a0} B'_{b b0} + A'_{a0 a} B'_{b0 b}   (a != a0, b != b0). */
#ifndef FD_H
#define FD_H

#include "qap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

/* Largest n read into a fd_instance: QAPLIB's largest is 256. */
enum { FD_MAX_N = 2048 };

struct fd_instance {
    int n = 0;
    std::vector<long long> a, b, c; /* a[i*n + k], b[j*n + l], c[i*n + j] (facility i, location j) */
    long long constant = 0;
    /* What every objective of the instance (and of its node problems: the
       flags are those of the root, carried to every child) is known to be. */
    bool sym_a = false, sym_b = false;
    bool even = false; /* A, B symmetric, diag(A) = 0 or diag(B) = 0, C and constant even:
                          every objective is even */
};

/* The flags of fd_instance from its data (sym_a, sym_b, even). */
void fd_classify(fd_instance *fd);

/* True when |f(p)| < 2^62 for every permutation and every node problem:
   n^2 max|A| max|B| + n max|C| + |constant| < 2^62.  Then every sum the
   objective, C' and const' form fits in 64 bits. */
bool fd_fits(const fd_instance *fd);

/* The instance file in either form, as the bound programs read it (the same
   messages; qap.h).  A QAPLIB file (n, then exactly 2 n^2 integers, n > 1)
   is read into *fd, n up to FD_MAX_N, and classified; it is refused when
   fd_fits fails.  A four-index file is read into *four (n <= QAP_MAX_N).
   Post: 0 and *form = QAP_FORM_QAPLIB or QAP_FORM_FOUR_INDEX, the other
         output untouched (*four zeroed when unused); or -1 and a one-line
         message in err. */
int read_problem(const char *path, fd_instance *fd, qap_instance *four, int *form, char *err, size_t errlen);
int read_problem_stream(FILE *in, const char *name, fd_instance *fd, qap_instance *four, int *form, char *err,
                        size_t errlen);

/* f(p), exactly (fd_fits holds for instances from the reader). */
long long fd_objective(const fd_instance *fd, const int *p);

/* The node problem of root with facility i on location phi[i] wherever
   phi[i] >= 0.  Pre: phi is a partial injection.  Post: *node of size
   m = n - (fixed count), free_fac[a] / free_loc[b] the original index of
   local facility a / location b (ascending).  O(n^2 k). */
void fd_node(const fd_instance &root, const int *phi, fd_instance *node, std::vector<int> *free_fac,
             std::vector<int> *free_loc);

/* The child of node that fixes local facility a0 to local location b0:
   size m - 1, locals renumbered in order with a0 and b0 left out.  O(m^2).
   Pre: 0 <= a0, b0 < node.n.  child may not be node. */
void fd_fix(const fd_instance &node, int a0, int b0, fd_instance *child);

/* The four-index instance of the same objective (constant left out: a
   four-index instance has none; add fd.constant to its objectives).
   Post: 0, or -1 with err naming what does not fit (n beyond QAP_MAX_N, a
         pair cost beyond int, a linear cost beyond 2^53). */
int fd_to_four_index(const fd_instance &fd, qap_instance *inst, const char *name, char *err, size_t errlen);

#endif
