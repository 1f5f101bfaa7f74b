/* workspace.h -- the engine's internals: the per-thread scratch, the
   rounding constants of the certificate, the dual (the dense linear
   algebra is in dense.h). */
#ifndef QPB_WORKSPACE_H
#define QPB_WORKSPACE_H

#include "qpb.h"

#include <cstddef>
#include <vector>

/* Unit roundoff of double, and gamma_k = k u / (1 - k u) (rounded up). */
const double QPB_EPS = 0x1p-53;
inline double qpb_gamma(double k) { return k * QPB_EPS / (1 - k * QPB_EPS) * (1 + 0x1p-40); }
/* Relative error of a long double sum of n terms (unit roundoff 2^-64),
   with room. */
inline long double qpb_ld_sum_error(double n) { return (long double)(n + 8) * 0x1p-63L; }

/* Every array sized for the largest order met (m rows, k = m - 1). */
struct qpb_scratch {
    int cap = -1; /* the order the arrays hold */
    /* side building */
    std::vector<double> sym;   /* m x m: the side's matrix S (double) */
    std::vector<double> proj;  /* k x k: V'SV, then its eigenvectors (column-major) */
    std::vector<double> tmp;   /* m x m */
    std::vector<double> tmp2;  /* m x m */
    std::vector<double> work;  /* dsyevd; qpb_eigen takes 2k of it */
    std::vector<int> iwork;
    std::vector<long double> rowld; /* m */
    /* the iteration */
    std::vector<double> L, G, Gbest;   /* m x m */
    std::vector<double> Y, M, R, Pt;   /* k x k; Y = W~'XU~, M = R.Y, Pt = W~'PU~ */
    std::vector<double> Z, PU;         /* k x m (Z = M U~'), m x k (rows of U~ permuted) */
    std::vector<double> s, t, theta;   /* k */
    std::vector<double> prefix;        /* (k+1) x (k+1) */
    std::vector<double> u, v, ubest, vbest; /* m */
    std::vector<int> rowsol, colsol, vertex; /* m */
    std::vector<double> lapscratch;
    std::vector<double *> rows;        /* m row pointers (the cold solver) */
    std::vector<double> cost;          /* m x m */
    std::vector<long long> sorted_a, sorted_b; /* m x (m-1): the classic bound's sorted rows */
    qpb_result pb; /* what qpb_pb runs into */
};

/* Sizes every array of ws for order m (no-op when it already can). */
void qpb_reserve(qpb_workspace *ws, int m);


/* The dual of §4.1 for theta: s, t (k entries), R (k x k, clipped at 0).
   Post: returns the margin rho_R (§5.3) for the stored R. */
double qpb_dual(int k, const double *lam, const double *mu, const double *theta, double *s, double *t,
                double *R);

/* The sign rule (§4.5): theta_k = 1 where the supergradient g_k > 0 at
   Y, else 0; returns sum_k |g_k| / 2 (how much q(X) can rise over theta =
   1/2 at this Y, by the choice of the dual).  prefix: (k+1)^2 scratch.
   With set = false only the sum is computed (theta untouched). */
double qpb_sign_rule(int k, const double *lam, const double *mu, const double *Y, double *prefix,
                     double *theta, bool set);

#endif
