/* search.h -- good assignments fast: a robust tabu search on the swap
   neighbourhood, inside an iterated search whose perturbations adapt their
   strength, on several threads that share the best assignment found.

   A permutation p (p[i] = the location of facility i, 0-based) costs
     flow-distance  f(p) = constant + sum_{i,k} A[i][k] B[p(i)][p(k)] + sum_i C[i][p(i)]
                    (fd.h; also with real entries, search_problem_real)
     four-index     f(p) = constant + sum_i lincost[i][p(i)] + sum_{i<k} P(i,p(i),k,p(k)),
                    P(i,j,k,l) = q(i,j,k,l) + q(k,l,i,j)   (qap.h)
   Every objective and every swap gain is exact in 64-bit integers when the
   data are integers: always for fd_instance, for a four-index instance when
   its linear costs are integers (classify_objective); otherwise (real
   linear costs, real A and B) in doubles, the gain table recomputed from
   scratch every few n moves and each best objective summed afresh in long
   double.

   Contents:
     search_problem        a view of the data (borrowed, read only, shared
                           by any number of runs at once)
     search_problem_fd     ... of a flow-distance instance
     search_problem_four   ... of a four-index instance (plus a constant)
     search_problem_real   ... of real n x n matrices A, B (and C)
     search_objective      f(p) as the engine values it
     search_settings       every setting of a run; search_default_settings
                           is the table of defaults
     search_shared         a stop flag and a best value shared with other
                           runs (other threads)
     search_result         what a run found
     search_run            one run: its own threads inside, no global state

   The method.  The swap of facilities r and s (their locations exchanged)
   has gain D(r,s) = f(p with the swap) - f(p); the table of all gains is
   kept up to date after each move in O(1) per entry (gains.cpp derives
   the formulas), so a move costs O(n^2).  The tabu walk takes the best
   swap that is allowed: a swap is tabu when it puts both facilities back
   on locations they left within their tenures (random in a range, drawn
   per move), unless it gives a value below the best of the walk
   (aspiration); a swap that puts both facilities on locations neither has
   held for a long time (a multiple of n^2 moves) is taken at once
   (long-term diversification).  A walk that has not improved its best for
   a phase (a multiple of n moves) ends; the next one starts from the elite
   (the best assignment of the thread) after `strength` random swaps: the
   strength goes back to its least value when a phase improves the elite
   and grows by a step when it does not, from n/4 up to 3n/4; after the
   largest it starts over from the least.

   Threads.  Each thread runs the search from its own seed (seed + thread
   number mixed).  Every exchange / m^2 moves (per thread; about the same
   time at any size, m the free facilities) each thread posts its best
   assignment and reads the posts of the epoch before from all threads: the
   best of them (ties: the lowest thread) becomes its elite when it is
   better than its own and its walk has not improved during the epoch just
   ended.  A thread waits only for one that is more than an epoch behind.
   Once a post says a thread reached the target, or all reached their move
   limit, every thread stops at the end of the next epoch (a thread that
   reached its target or limit makes no more moves).  So the same seed and
   thread count give the same run, move for move, unless a time limit, a
   stop flag or a shared value ends it. */
#ifndef SEARCH_H
#define SEARCH_H

#include "fd.h"
#include "qap.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

enum search_form { SEARCH_FD, SEARCH_REAL, SEARCH_FOUR };

struct search_problem {
    search_form form;
    int n;
    const fd_instance *fd;    /* SEARCH_FD */
    const qap_instance *four; /* SEARCH_FOUR */
    long long four_constant;  /* SEARCH_FOUR: added to every objective */
    const double *ra, *rb;    /* SEARCH_REAL: A, B row-major n x n */
    const double *rc;         /*   C (facility rows), or null for none */
    double rconstant;         /*   added to every objective */
};

/* Pre: the data outlive every run on the view. */
search_problem search_problem_fd(const fd_instance *fd);
search_problem search_problem_four(const qap_instance *inst, long long constant);
search_problem search_problem_real(int n, const double *a, const double *b, const double *c, double constant);

/* True when the engine values the problem exactly in 64-bit integers
   (SEARCH_FD; SEARCH_FOUR with integer linear costs, |lincost| <= 2^50). */
bool search_exact(const search_problem *pr);

/* f(p).  Pre: p a permutation of 0..n-1.  Post: *exact_value the exact
   objective when search_exact (else 0); returns the objective as a double
   (for real data summed in long double, then rounded). */
double search_objective(const search_problem *pr, const int *p, long long *exact_value);

/* Shared with other runs (the threads of a branch and bound, say); all
   members are read and written atomically. */
struct search_shared {
    std::atomic<bool> stop{false};          /* set by anyone: every run on it ends soon */
    std::atomic<long long> best{LLONG_MAX}; /* least exact objective published by any run */
    std::atomic<long long> moves{0};        /* moves made by the runs, counted in steps of 64 */
};

/* Every setting of a run.  Counts are of moves (tabu iterations). */
struct search_settings {
    long long max_iter; /* moves per thread; 0: no limit */
    double time_limit;  /* wall-clock seconds from the call; 0: no limit */
    uint64_t seed;
    int threads; /* independent searches sharing their best (>= 1) */
    bool has_target;
    double target;         /* with has_target: stop once the best is <= target */
    bool beat_shared;      /* stop once the best is below shared->best (an assignment
                           better than any other run's; exact problems) */
    const int *start;      /* n entries or null: the first assignment (a
                           permutation agreeing with fixed); else random */
    const int *fixed;      /* n entries or null: fixed[i] >= 0 holds facility i on
                           location fixed[i] (a partial injection) */
    search_shared *shared; /* null, or the stop flag read and the best value
                              published (exact problems) */
    /* The method's constants (see above). */
    double tenure_lo, tenure_hi;                    /* tenure per move, uniform in [lo m, hi m] (m free facilities) */
    double longterm;                                /* a swap unused for longterm m^2 moves is taken at once */
    double phase;                                   /* a walk ends after phase m moves without a better walk best */
    double strength_lo, strength_hi, strength_step; /* random swaps of a restart: from lo m
                                                       to hi m, by step m (each at least 2) */
    double exchange;                                /* work between the threads' meetings: exchange / m^2 moves */
    int refresh;                                    /* real data: the gain table recomputed every refresh m moves */
    /* Called whenever the best of the run improves (under a lock, from the
       thread that found it; possibly a little out of order across threads):
       p the assignment (n entries), value and exact as search_objective
       gives them, iterations the moves of all threads so far (about),
       seconds since the call. */
    void (*on_improve)(void *ctx, const int *p, double value, long long exact, long long iterations, double seconds);
    void *ctx;
};

extern const search_settings search_default_settings;

enum search_status {
    SEARCH_TARGET,   /* the best reached the target (or beat the shared best) */
    SEARCH_LIMIT,    /* the move or time limit */
    SEARCH_STOPPED,  /* the shared stop flag */
    SEARCH_COMPLETE, /* nothing to search: at most one free facility */
    SEARCH_BAD_INPUT /* fixed or start is not as required, or n < 1, threads < 1 */
};

struct search_result {
    search_status status;
    std::vector<int> perm;    /* n: the best assignment (fixed facilities where fixed) */
    long long objective;      /* its exact objective (search_exact), else 0 */
    double value;             /* its objective as a double */
    long long iterations;     /* moves of all threads */
    double seconds;           /* from the call to the end */
    double best_seconds;      /* when the best was found */
    long long best_iteration; /* moves of its thread when it was found */
};

/* A node of a branch and bound can be searched either as the root instance
   with `fixed` set, or as its node instance (fd_node: the constant carries
   the fixed part); objectives are the root's either way, so values
   published in `shared` compare across nodes.

   Pre:  pr from one of the constructors; set from search_default_settings
         with the fields wanted changed, and at least one way to end: a
         move or time limit, a target, or a stop flag that someone sets
         (without any the run does not end).
   Post: the run as above, ended by the first of: the target (or the shared
         best beaten, with beat_shared), max_iter (every thread), time_limit,
         shared->stop; res filled (status SEARCH_BAD_INPUT and nothing else
         when fixed or start is wrong).  Safe to call from several threads
         at once on the same problem.  No output. */
void search_run(const search_problem *pr, const search_settings *set, search_result *res);

#endif
