/* qpb.h -- the projected-eigenvalue bound (PB) and the convex quadratic
   programming bound (QPB) of a flow-distance instance or of a node
   problem of one (fd.h), certified, for use at every node of a search.

   The mathematics (formulas, the certificate and its rounding margins,
   the choice of the dual) is in the project's method note on these bounds
   (qpb-bound.md, with the other method notes; § below are its sections); in short,
   for symmetric A, B of order m, V an orthonormal basis of e-perp:
     A^ = V'AV = W diag(lam) W', B^ = V'BV = U diag(mu) U' (lam ascending,
     mu descending), W~ = VW, U~ = VU;  K = -(e'Ae)(e'Be)/m^2,
     L = C + (2/m)(Ae)(Be)';  R_ab = lam_a mu_b - s_a - t_b >= 0 for a dual
     (s, t) of the LAP with costs lam_a mu_b chosen by theta (§4.1);
     q(X) = K + sum(s) + sum(t) + <L, X> + sum_ab R_ab (W~'XU~)_ab^2.
   PB = K + MSP + LAP(L); QPB = min of q over doubly stochastic X, bounded
   from below at every conditional gradient iterate Y~ = W~'XU~ by
     l = K + sum(s) + sum(t) - sum R.Y~^2 + LAP(G),  G = L + 2 W~(R.Y~)U~',
   a bound for every permutation whether or not the iteration converged.
   Every bound returned is that value minus the §5 margins for the
   floating-point errors (eigen residuals, orthogonality, the dual, the
   product G, the LAP's potentials, the sums), then rounded up to an
   integer (every objective is one), to an even one where the instance's
   flags say every objective is even.

   Which data qualify (qpb_form_of): A and B symmetric as they are; one of
   them asymmetric: it is replaced by M + M', C by 2C, the bound halved at
   the end (the halved bound is not raised to even); both asymmetric: not
   applicable (QPB_NOT_APPLICABLE: use the classic bound below, or the DNN
   bound).  The form is decided by the root's flags that every node
   carries (fd_instance::sym_a, sym_b).

   Threads: nothing here has global mutable state (but the switch of
   dense.h for benchmarks).  Each thread keeps its own qpb_workspace (and
   result objects); sides are read only once built and may be shared
   between threads.  At nodes of order up to 64 (41 on a processor without
   AVX2; dense.h) nothing here calls BLAS or LAPACK or takes a lock: the
   products and the eigen-decompositions are the engine's own (dense.h
   says why).  Larger nodes call dgemm, and dsyevd from order 98, with
   the caller's arrays; run OpenBLAS with one thread
   (openblas_set_num_threads(1)) when several threads bound such nodes.  Nothing is allocated per iteration;
   a workspace grows once to the largest order met and is then reused.

   Contents:
     qpb_form_of          which of the forms above applies to a node
     qpb_side             eigen data of A' (facility side) or B' (location
       qpb_side_build     side) of a node: built once per free facility set
                          (location set) and shared by every node that has
                          it, e.g. all children of one facility branching
     qpb_workspace        per-thread scratch
     qpb_settings         iteration budget, target, warm start, hooks
     qpb_result           bound, stop reason, iterate, reduced costs, best
                          vertex
     qpb_pb               the certified PB
     qpb_qpb              the certified QPB by conditional gradient (and
                          max(classic, QPB) when asked)
     qpb_child_bound      parent's bound + U_ij: a bound of child i -> j
     qpb_child_start      the parent's final X as the child's warm start
     qpb_classic          the classic bound of a node in O(m^3) (any data)
     qpb_round            the rounding of a certified value to what every
                          objective of the node is */
#ifndef QPB_H
#define QPB_H

#include "fd.h"

#include <cmath>
#include <vector>

enum qpb_form {
    QPB_SYMMETRIC,     /* A and B symmetric: used as they are */
    QPB_A_DOUBLED,     /* A asymmetric, B symmetric: A + A', 2C, bound halved */
    QPB_B_DOUBLED,     /* B asymmetric, A symmetric: B + B', 2C, bound halved */
    QPB_NOT_APPLICABLE /* both asymmetric */
};

/* From node.sym_a and node.sym_b (the root's flags). */
qpb_form qpb_form_of(const fd_instance &node);

enum qpb_status {
    QPB_OK = 0,
    QPB_NA,     /* the form is QPB_NOT_APPLICABLE: no bound computed */
    QPB_FAILED  /* an eigenproblem failed (never seen): no bound */
};

enum qpb_role { QPB_FACILITIES, QPB_LOCATIONS };

/* The eigen data of one side of a node of order m (k = m - 1): the
   symmetric matrix S = A' (facility side) or B' (location side), made
   symmetric by the node's form.  Built from the node; depends only on the
   free facility set (facility side) or the free location set (location
   side), so it can be kept by the caller under that set. */
struct qpb_side {
    int m = 0, k = 0;
    qpb_role role = QPB_FACILITIES;
    qpb_form form = QPB_SYMMETRIC;
    std::vector<double> eig;        /* k eigenvalues of V'SV: ascending (facility side), descending (location side) */
    std::vector<double> vec;        /* m x k, vec[i*k + a]: entry i of eigenvector a, in R^m (W~ = VW) */
    std::vector<double> vect;       /* k x m, vect[a*m + i] = vec[i*k + a] (W~') */
    std::vector<long long> rowsum;  /* m: (Se)_i, exact */
    long long total = 0;            /* e'Se, exact */
    /* The §5 margins for this side. */
    double rho = 0;     /* >= |S_centred - W~ diag(eig) W~'|_F */
    double omega = 0;   /* >= |W~'W~ - I|_F (rounding of the product included) */
    double pi = 0;      /* >= |W~W~' - (I - E/m)|_F */
    double fro2 = 0;    /* >= |W~|_F^2 */
    double esq = 0;     /* >= |W~'e|^2 */
    double rowmax = 0;  /* >= the largest row norm of W~ */
    double eig_norm = 0, eig_max = 0; /* |eig|_2, max |eig| (rounded up) */
    int info = 0;       /* 0; LAPACK's info when the eigensolver failed */
};

/* Per-thread scratch of the engine (opaque; defined in workspace.h). */
struct qpb_scratch;
struct qpb_workspace {
    qpb_scratch *s = nullptr;
    qpb_side fac, loc; /* the sides of the convenience calls below */
    qpb_workspace();
    ~qpb_workspace();
    qpb_workspace(const qpb_workspace &) = delete;
    qpb_workspace &operator=(const qpb_workspace &) = delete;
};

/* Pre:  node of order m >= 0, its form not QPB_NOT_APPLICABLE (else
         side->info = -1 and nothing else is set).
   Post: *side holds the side's eigen data and margins; side->info = 0, or
         LAPACK's info when dsyevd failed.  O(m^3): one symmetric
         eigenproblem of order m - 1 (qpb_eigen, or dsyevd above
         qpb_eigen_own_max()) and three products for the margins. */
void qpb_side_build(const fd_instance &node, qpb_role role, qpb_workspace *ws, qpb_side *side);

/* What the run reports after each iteration, for a program's report line. */
struct qpb_progress {
    int iteration;          /* 1, 2, ...: LAPs solved */
    double bound;           /* best certified bound so far, rounded */
    long long vertex_value; /* exact objective of this iteration's LAP assignment */
    const int *vertex;      /* that assignment (node-local locations) */
    long long best_value;   /* least vertex objective so far */
};

struct qpb_settings {
    int max_iter = 100;  /* conditional gradient iterations (one LAP each); 1: the PB */
    double target = -HUGE_VAL; /* stop once the rounded bound reaches it (the node is cut off) or
                                  once it is seen that it cannot within the budget */
    int switch_iter = 50; /* theta = 1/2 up to this iteration, then the sign rule once (0: never) */
    int classic = 0;      /* also compute the classic bound: bound = max(classic, QPB) */
    const double *x0 = nullptr; /* m x m warm start, nearly doubly stochastic (qpb_child_start), or null */
    int vertices = 1;     /* exact objective of every LAP assignment, the least kept */
    /* Called after each iteration when set; a non-zero return ends the run
       (QPB_STOP_CALLER): a program's report line and its time limit. */
    int (*on_iter)(void *ctx, const qpb_progress *p) = nullptr;
    void *ctx = nullptr;
};

enum qpb_stop {
    QPB_STOP_TARGET,     /* the bound reached the target: cut the node off */
    QPB_STOP_HOPELESS,   /* the QP value itself is below what reaches the target */
    QPB_STOP_CONVERGED,  /* the rounded bound can no longer rise */
    QPB_STOP_ITERATIONS, /* max_iter */
    QPB_STOP_CALLER,     /* on_iter asked */
    QPB_STOP_NONE        /* no iteration ran (status not QPB_OK, or m <= 1) */
};

struct qpb_result {
    qpb_status status = QPB_OK;
    qpb_stop stop = QPB_STOP_NONE;
    double bound = 0;    /* certified lower bound of every completion of the node, rounded
                            (the larger of classic and QPB when asked) */
    double qpb = 0;      /* the QPB part alone, rounded */
    double classic = -HUGE_VAL; /* the classic bound, rounded (when asked) */
    long double raw = 0; /* the certified QPB before rounding (node units) */
    int iterations = 0, best_iteration = 0;
    double qp_value = 0; /* q(X) of the final iterate, node units (floating point, not
                            certified): no QPB of this dual exceeds it */
    /* When the classic bound alone reached the target (iterations = 0),
       x, reduced, theta and y are empty and perm is the classic bound's
       LAP assignment. */
    std::vector<double> x;       /* m x m final iterate X (entries >= 0), for children */
    std::vector<double> reduced; /* m x m: raw + reduced[i*m + j] bounds child i -> j (>= 0, already
                                    lowered for rounding) */
    std::vector<double> theta, y; /* the dual choice (k - 1) and Y~ (k x k) of the best iterate: with
                                     the sides, all the certificate is made of (tests recompute it) */
    std::vector<int> perm;       /* the LAP assignment of least objective met (node-local) */
    long long perm_value = 0;    /* its exact objective (an upper bound); with vertices = 0 only the
                                    last LAP's assignment */
};

/* The certified PB, rounded.  Pre: fac and loc built from this node (or
   from one with the same free sets, form and order).
   Post: QPB_OK and *bound; or the status and *bound untouched. */
qpb_status qpb_pb(const fd_instance &node, const qpb_side &fac, const qpb_side &loc, qpb_workspace *ws,
                  double *bound);
/* The same, building both sides in ws. */
qpb_status qpb_pb(const fd_instance &node, qpb_workspace *ws, double *bound);

/* The QPB by conditional gradient (§4.3-4.5), stopping at the target
   (§4.4).  Pre: as qpb_pb; set.x0, when given, has m*m entries.
   Post: *res filled (res's arrays are reused across calls); res->status. */
void qpb_qpb(const fd_instance &node, const qpb_side &fac, const qpb_side &loc, const qpb_settings &set,
             qpb_workspace *ws, qpb_result *res);
void qpb_qpb(const fd_instance &node, const qpb_settings &set, qpb_workspace *ws, qpb_result *res);

/* A certified bound of the child that puts local facility i on local
   location j: round(res.raw + res.reduced[i*m + j]).  Pre: res from
   qpb_qpb on node, QPB_OK, m >= 2. */
double qpb_child_bound(const fd_instance &node, const qpb_result &res, int i, int j);

/* The child's warm start: X without row a0 and column b0, mixed with a
   little of the uniform matrix and scaled back to doubly stochastic by
   alternating row and column scaling (at most 30 sweeps, then the rest of
   the row and column excess taken off additively, blended with the
   uniform matrix where that leaves an entry below 0).  Pre: x is m x m,
   m >= 2.  Post: child has (m-1)^2 entries >= 0, every row and column
   sum 1 up to rounding.  O(m^2) per sweep. */
void qpb_child_start(const double *x, int m, int a0, int b0, std::vector<double> *child);

/* The classic bound of the node, for any A, B (symmetric or not): facility
   i on location j costs at least C_ij + A_ii B_jj + the least scalar
   product of row i of A and row j of B without their diagonal entries
   (rows sorted), and one LAP of those costs bounds every completion.
   Post: the certified value (exact for integer data below 2^53), not
   rounded; perm (m entries, may be null) the LAP's assignment.  O(m^3). */
double qpb_classic(const fd_instance &node, qpb_workspace *ws, int *perm);

/* A certified value of the node raised to what every objective of the
   node is: the next integer, or the next even integer when node.even. */
double qpb_round(const fd_instance &node, long double value);

#endif
