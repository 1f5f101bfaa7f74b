/* engine.h -- the parts of the search inside search_run (search.h), for
   the engine's own files and its tests.

   T is the number type of a problem: long long for exact problems, double
   for real ones (search_exact).

     sdata<T>        the data as the engine reads them
     sdata_of        ... from a search_problem
     full_gain       the gain of one swap from scratch, O(n)
     gain_table<T>   the gains of all swaps of the free facilities
     gains_init      ... all from scratch, O(m^2 n)
     gains_swap      a move and the table brought up to date, O(m^2 + m n)
     objective_of    f(p) in T
     walker<T>       one thread's tabu walk and iterated search
     xrng            the generator of a thread

   Local numbering: the m free facilities fac[0] < ... < fac[m-1]; the
   table holds D[a*m + b] for local a < b, the gain of swapping facilities
   fac[a] and fac[b]. */
#ifndef SEARCH_ENGINE_H
#define SEARCH_ENGINE_H

#include "kernels.h"
#include "search.h"

#include <cstdint>
#include <vector>

template <class T> struct sdata {
    int n = 0;
    bool four = false;
    bool exact = false;        /* every value a whole number held exactly (always for long long;
                           for double: a flow-distance instance small enough, fd_in_doubles) */
    dot_diff_fn dot = nullptr; /* double: the row kernels for this processor */
    move_kernels mk = {};
    /* flow-distance (and real): A, B, C row-major, a[i*n + k], b[j*n + l], c[i*n + j] */
    const T *a = nullptr, *b = nullptr, *c = nullptr;
    bool sym_a = false, sym_b = false;
    /* four-index: q(i,j,k,l) at q[i*n3 + j*n2 + k*n + l]; lin[i*n + j] */
    const int *q = nullptr;
    int n2 = 0, n3 = 0;
    const T *lin = nullptr;
    T constant = 0;
    std::vector<T> own;    /* storage: zero C, linear costs as T */
    const T *at = nullptr; /* flow-distance: A transposed (A itself when symmetric) */
    std::vector<T> own_at;
};

/* Pre: pr valid; T = long long only for exact problems, and T = double for
   an exact one only when fd_in_doubles. */
template <class T> void sdata_of(const search_problem *pr, sdata<T> *d);

/* Whether the flow-distance instance runs exactly in doubles: every value
   the search forms (objectives, gains, their updates and row sums) stays
   below 2^52 when n^2 max|A| max|B| + n max|C| + |constant| < 2^48. */
bool fd_in_doubles(const fd_instance *fd);

/* The least of x[0..k-1] (k >= 1). */
inline long long row_least(const sdata<long long> &, const long long *x, int k)
{
    long long r = x[0];
    for (int b = 1; b < k; b++)
        r = x[b] < r ? x[b] : r;
    return r;
}
inline double row_least(const sdata<double> &d, const double *x, int k) { return d.mk.row_min(x, k); }

/* P(i,j,k,l) = q(i,j,k,l) + q(k,l,i,j) of the four-index form. */
template <class T> inline T pair_w(const sdata<T> &d, int i, int j, int k, int l)
{
    return (T)d.q[i * d.n3 + j * d.n2 + k * d.n + l] + (T)d.q[k * d.n3 + l * d.n2 + i * d.n + j];
}

template <class T> T objective_of(const sdata<T> &d, const int *p);

/* f(p with r and s swapped) - f(p), r != s, from scratch. */
template <class T> T full_gain(const sdata<T> &d, const int *p, int r, int s);

template <class T> struct gain_table {
    int m = 0;
    std::vector<int> fac;          /* local -> facility */
    std::vector<T> D;              /* m x m, D[a*m + b] for a < b */
    std::vector<T> s1, s2, s3, s4; /* scratch of the update: m each (four-index: H, m x n) */
    /* Flow-distance form: the distances as the facilities see them,
       bp[i*n + k] = B[p(i)][p(k)], and its transpose (when B is not
       symmetric), so that a row of gains reads memory in order. */
    std::vector<T> bp, bpt;
};

/* Pre: fac set (m = fac.size()), p a permutation. */
template <class T> void gains_init(const sdata<T> &d, const int *p, gain_table<T> *g);

/* Swaps the locations of local facilities u < v in p and brings the table
   up to date.  Pre: the table holds the gains of p. */
template <class T> void gains_swap(const sdata<T> &d, int *p, gain_table<T> *g, int u, int v);

/* xoshiro256** seeded through splitmix64: fast, and the same sequence
   everywhere for a seed. */
struct xrng {
    uint64_t s[4];
    explicit xrng(uint64_t seed = 0) { reseed(seed); }
    void reseed(uint64_t seed)
    {
        for (int k = 0; k < 4; k++) {
            uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            s[k] = z ^ (z >> 31);
        }
    }
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next()
    {
        uint64_t r = rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return r;
    }
    /* Uniform in 0..k-1, k >= 1 (multiply-shift; its bias is below 2^-32 for any k here). */
    int below(int k) { return (int)(((next() >> 32) * (uint64_t)k) >> 32); }
};

/* The settings of a walk, in moves, for m free facilities. */
struct walk_plan {
    int tenure_lo, tenure_hi;
    long long longterm, phase;
    int strength_lo, strength_hi, strength_step;
    long long refresh; /* 0: never (exact data) */
};

walk_plan plan_of(const search_settings *set, int m, bool exact);

/* One thread's search.  State between calls: the current assignment and
   its gains, the tabu memory, the walk's best, the elite (the thread's
   best) and the restart strength. */
template <class T> struct walker {
    const sdata<T> *d = nullptr;
    walk_plan plan;
    int n = 0, m = 0;
    std::vector<int> p; /* current assignment, n */
    T cur = 0;          /* its objective */
    gain_table<T> g;
    std::vector<long long> until;   /* m x n: until[a*n + j] = the move up to which putting
                                     local facility a back on location j is tabu */
    std::vector<long long> until_t; /* the same n x m, until_t[j*m + a], for the scan */
    long long iter = 0;             /* moves made */
    long long walk_start = 0;       /* the move the walk started at */
    T walk_best = 0;
    long long walk_best_iter = 0;
    std::vector<int> elite; /* the thread's best, n */
    T elite_value = 0;
    long long elite_iter = 0;     /* move at which it was found */
    long long improved_since = 0; /* moves when the elite last improved */
    int strength = 0;
    xrng rng;
    long long last_refresh = 0;
};

/* Pre: p a permutation agreeing with the fixed facilities, fac the free
   ones (ascending).  Post: the walk starts at p, elite = p. */
template <class T> void walker_init(walker<T> *w, const sdata<T> *d, const walk_plan &plan, const std::vector<int> &fac,
                                    const int *p, uint64_t seed);

/* One tabu move (and a restart when the walk's phase has ended).  Returns
   1 when the elite improved. */
template <class T> int walker_step(walker<T> *w);

/* The next walk starts from p (a restart, the tabu memory cleared). */
template <class T> void walker_restart_from(walker<T> *w, const std::vector<int> &p, T value);

#endif
