/* dnn.h -- the doubly-nonnegative (DNN) lower bound of a QAP instance, by
   a splitting method on the facially reduced relaxation, with a
   certificate that makes the bound of any iterate valid.

   The relaxation (lift.h for the lifted space):
       min <L, Y>  s.t.  Y = Vhat R Vhat^T,  R psd,  tr R = n + 1,
                         Y_00 = 1,  Y = 0 on the gangster set J,  0 <= Y <= 1,
   where L is the N x N cost (L_0p = lincost/2 on the first row and column,
   L_pq = p(i,j,k,l)/2 for p = p(i,j), q = p(k,l), i != k, j != l; so
   <L, y y^T> is the objective of the permutation y lifts) and J holds the
   pairs of one facility on two locations or two facilities on one location.

   Two iterations on the augmented Lagrangian
       <L,Y> + <Z, Y - Vhat R Vhat^T> + beta/2 |Y - Vhat R Vhat^T|^2:
   - restricted splitting (the default): R-step with the trace (eigenvalues
     projected onto the simplex), a half multiplier step, the Y-step, a
     second half step; the multiplier entries on the arrow (first row, first
     column, diagonal) are held at -L, so L + Z vanishes there, and the
     Y-step puts the arrow into the doubly stochastic matrices;
   - alternating directions: R-step onto the psd cone, Y-step onto the box,
     one multiplier step.

   Certificate (certify.cpp): for any symmetric Z,
       OPT >= min over lifted permutations <L + Z, y y^T> - (n+1) lambda_max(Vhat^T Z Vhat),
   the first term bounded below by the entrywise box minimum or, stronger,
   by the classic bound of the matrix L + Z (glb.h), both with explicit
   rounding-error margins; the eigenvalue by LAPACK plus a margin, proved
   by a triangular factorisation of the shifted matrix (eigen.h).

   Work is done on L scaled by a power of two, s, so every number of the
   certificate is exactly s times its scaled value. */
#ifndef DNN_H
#define DNN_H

#include "exact.h"
#include "qap.h"

#include <cstddef>
#include <cstdint>

enum dnn_method { DNN_RESTRICTED, DNN_ADMM };

/* Every setting of a run; dnn_default_settings is the table of defaults. */
struct dnn_settings {
    dnn_method method;
    double beta_per_n;       /* penalty beta = beta_per_n * n, on the scaled data */
    double gamma;            /* multiplier step factor (0: 0.9 restricted, 1.618 ADMM) */
    int eval_every;          /* iterations between certificates and report lines */
    int upper_every;         /* iterations between upper-bound recoveries */
    int stall_evals;         /* evaluations without a better bound that end the run */
    int stall_window;        /* or as many as this, when the raw bound's rise over them is too
                                slow to move the printed bound within stall_evals (run.cpp; 0: off) */
    double tol;              /* both residuals below tol end the run */
    long max_iter;           /* 0: no limit */
    double time_limit;       /* wall-clock seconds, 0: no limit */
    int ds_iters;            /* doubly stochastic projection: iterations at most */
    double ds_tol;           /*   and the change that stops it */
    int classic_certificate; /* bound the polyhedral part by the classic bound too */
    int random_rounds;       /* random eigenvector combinations per recovery (0: ~3 ln n),
                                and as many normal samples */
    int kicks_per_n;         /* random restarts of the descent from the best, times n, at least */
    double upper_share;      /* and more of them, up to this share of the run's time */
    int partial_eigen;       /* R-step: eigenvectors of the smaller side of the spectrum only
                                (0: all, by LAPACK's dsyevd) */
    uint64_t seed;
};

extern const dnn_settings dnn_default_settings;

/* The parts of one certificate, in the instance's units. */
struct dnn_certificate {
    double box;         /* min over the box of <M, Y>, M = L + Z */
    double classic;     /* the classic bound of M (when computed, else -inf) */
    double margin_poly; /* 2 N^2 u sum |M_pq| */
    double lambda_hat;  /* LAPACK's largest eigenvalue of Vhat^T Z Vhat */
    double lambda_used; /* the proved bound on it, all margins included */
    double bound;       /* max(box, classic) - margin_poly - (n+1) lambda_used, rounded down */
};

struct dnn_state {
    const qap_instance *inst;
    dnn_settings set;
    objective_kind kind;
    int n;
    size_t N, K;
    double scale; /* s: a power of two */
    double beta, gamma;
    double *L;                 /* N x N, L / s */
    double *Y, *Z, *Q, *A;     /* N x N: primal, multiplier, Vhat R Vhat^T, scratch */
    double *W, *W0;            /* K x K: the reduced matrix (eigenvectors after the R-step), a
                                  copy of it */
    double *S, *H;             /* K x K: scratch of the R-step and the certificate */
    double *w, *d;             /* K: eigenvalues, projected eigenvalues */
    double *G;                 /* N x K: eigenvectors lifted, for upper bounds */
    double *diag, *off, *refl; /* K: the tridiagonal reduction of W (eigen.h) */
    double *lift_scratch;
    int *isuppz;
    const double *evec; /* the kept eigenvectors: the last rank columns of W; null when the
                           R-step formed only the dropped ones (dnn_kept_vectors) */
    int rank;           /* how many: d[0..rank-1] > 0, ascending */
    double tau;         /* the simplex threshold of the last R-step */
    long iter;
    long vectors_formed; /* eigenvectors formed by the R-steps and dnn_kept_vectors, in all */
    long whole_steps;    /* R-steps that took the whole decomposition */
    double primal_res, dual_res;
    int zc_ready;      /* ADMM: A holds the multiplier of this iteration's certificate */
    double raw_lower;  /* dnn_run: the best certified bound before rounding, -inf before any */
    int *best_perm;    /* best permutation met */
    double best_upper; /* its objective (objective_upper), +inf before any */
    uint64_t rng;
    int *lap_rowsol; /* scratch for upper bounds */
    double **lap_rows;
    double *lap_data;
};

/* Memory.
   dnn_working_set: the bytes a run of size n holds at its peak: five
     N x N matrices, six K x K (with LAPACK's work), one N x K and the
     running sums' two n^4 arrays, about 112 n^4 (90 MB at n = 30, 700 MB
     at n = 50).
   dnn_available_memory: what the process may still take, the least of
     the system's available memory (MemAvailable), every memory cgroup
     limit above the process less its use (cgroup v1 and v2), and the
     address-space and data limits (ulimit -v, -d) less what is in use;
     read from the files named (dnn_system_memory_files: the system's).
   dnn_memory_check: 0 when the working set fits; else -1 with a message
     giving both figures and the limit that binds. */
struct dnn_memory_files {
    const char *meminfo, *cgroup, *cgroup_root, *status; /* /proc/meminfo, /proc/self/cgroup, /sys/fs/cgroup,
                                                            /proc/self/status */
};
struct dnn_available {
    double bytes;    /* +inf when nothing limits */
    char source[96]; /* which limit */
};
extern const dnn_memory_files dnn_system_memory_files;
double dnn_working_set(int n);
dnn_available dnn_available_memory(const dnn_memory_files *files);
int dnn_memory_check(int n, const dnn_memory_files *files, char *err, size_t errlen);

/* Pre:  inst->n >= 2; set filled (start from dnn_default_settings).
   Post: 0 and st ready for the first iteration (Y the barycentre of the
         lifted permutations, Z = 0 off the arrow, best_upper = +inf); or
         -1 with a message in err: the working set does not fit
         (dnn_memory_check, before anything is allocated) or out of
         memory.  st borrows inst. */
int dnn_init(dnn_state *st, const qap_instance *inst, const dnn_settings *set, char *err, size_t errlen);

void dnn_free(dnn_state *st);

/* One iteration.  want_certificate (ADMM): keep this iteration's
   certificate multiplier.
   Post: 0; or -1 when an iterate is no longer finite or LAPACK fails. */
int dnn_iterate(dnn_state *st, int want_certificate);

/* Pre:  a dnn_iterate has run.
   Post: 0 and st->evec the kept eigenvectors of the last R-step (formed
         from the copy W0 when that step formed only the dropped ones);
         -1 when LAPACK fails. */
int dnn_kept_vectors(dnn_state *st);

/* The certificate of the current multiplier (ADMM: the one kept by the
   last dnn_iterate with want_certificate, if any).
   Post: 0 and *c filled, c->bound a valid lower bound on the optimum;
         -1 when no bound could be proved (non-finite data, LAPACK
         failure): c->bound = -inf. */
int dnn_certify(dnn_state *st, dnn_certificate *c);

/* The same from an explicit multiplier Zw (N x N, in scaled units): the
   entry point the tests recompute independently. */
int dnn_certify_multiplier(dnn_state *st, const double *Zw, dnn_certificate *c);

/* Upper bounds from the primal iterate: the marginals, the leading
   eigenvector, random positive combinations of eigenvectors and normally
   distributed samples of the primal matrix, each into a LAP and a pairwise-exchange
   descent; then descents from random exchanges of the best permutation,
   kicks_per_n * n of them and more while `seconds` last.  Every objective
   is exact.  Once the clock (seconds_now) reaches `deadline`, the run's
   time limit, only the marginals and the leading eigenvector are still
   tried: at large n each descent takes tens of milliseconds, and the
   hundreds of them would carry a run far past its limit.
   Post: best_perm and best_upper updated; returns 1 when improved. */
int dnn_upper(dnn_state *st, double seconds, double deadline);

/* Offers a permutation (after a descent) as an upper bound. */
int dnn_offer(dnn_state *st, int *perm);

/* Threads: OpenBLAS's (the eigen step and the products) and the
   iteration's own loops (OpenMP, when built with it) use one count.
   dnn_default_threads: the count for size n (measured by
   bench/dnn_bench threads).  dnn_use_threads: sets both.
   dnn_choose_threads: the default, or OpenBLAS's count when the
   environment sets one (OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS,
   OMP_NUM_THREADS); sets both and returns it. */
int dnn_default_threads(int n);
void dnn_use_threads(int threads);
int dnn_choose_threads(int n);
/* The iteration's own loops on the calling thread only: for callers that
   run many small DNN bounds on threads of their own (a search tree's
   nodes), where each loop spreading over every core would put cores x
   threads to work.  Sets nothing for other threads, nor OpenBLAS's count. */
void dnn_serial_loops_here(void);

/* How a run ended. */
enum dnn_stop {
    DNN_STOP_RESIDUAL,
    DNN_STOP_OPTIMAL,
    DNN_STOP_STALLED,
    DNN_STOP_ITERATIONS,
    DNN_STOP_TIME,
    DNN_STOP_DIVERGED,
    DNN_STOP_ERROR
};

/* One report: iteration, seconds since the start, best lower bound (as
   the data allow it to be rounded), best upper bound. */
typedef void (*dnn_report)(void *ctx, long iteration, double seconds, double lower, double upper);

struct dnn_result {
    dnn_stop stop;
    long iterations;
    double seconds;
    double lower;         /* best certified bound, rounded as round_lower_bound allows */
    double upper;         /* best_upper */
    double lower_seconds; /* when the lower bound last rose */
};

/* The whole run: iterations, a certificate every eval_every iterations
   (and at the end), upper bounds every upper_every, until a stopping rule.
   report is called after every certificate.  start: seconds_now() at the
   start of the run (the clock of the limits). */
dnn_result dnn_run(dnn_state *st, double start, dnn_report report, void *ctx);

#endif
