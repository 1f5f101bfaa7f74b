/* qapsupport.h -- QAP instances for tests: seeded random instances, their
   instance files, and the exact optimum by enumeration (small n). */
#ifndef QAPSUPPORT_H
#define QAPSUPPORT_H

#include "qap.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

/* The seeded generator of the QAP tests. */
typedef rng qrng;

/* An instance held by value for tests; inst points into it. */
struct test_instance {
    int n;
    std::vector<std::vector<double>> lin;
    std::vector<int> quad;
    std::vector<double *> rows;
    qap_instance inst;

    explicit test_instance(int dim) : n(dim), lin(dim, std::vector<double>(dim, 0.0)), quad(dim * dim * dim * dim, 0)
    {
        bind();
    }
    test_instance(const test_instance &o) : n(o.n), lin(o.lin), quad(o.quad) { bind(); }
    test_instance &operator=(const test_instance &) = delete;
    void bind()
    {
        rows.resize(n);
        for (int i = 0; i < n; i++)
            rows[i] = lin[i].data();
        inst.n = n;
        inst.n2 = n * n;
        inst.n3 = n * n * n;
        inst.n4 = n * n * n * n;
        inst.lincost = rows.data();
        inst.quadcost = quad.data();
    }
    int &q(int i, int j, int k, int l) { return quad[((i * n + j) * n + k) * n + l]; }

    /* Writes the instance file; returns its path. */
    std::string write(const std::string &path) const
    {
        FILE *f = fopen(path.c_str(), "w");
        if (!f)
            abort();
        fprintf(f, "%d\n", n);
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++)
                fprintf(f, "%s%.17g", j ? " " : "", lin[i][j]);
            fprintf(f, "\n");
        }
        for (size_t t = 0; t < quad.size(); t++)
            fprintf(f, "%d%s", quad[t], (t + 1) % n ? " " : "\n");
        fclose(f);
        return path;
    }
};

/* Families of random instances: pair costs symmetric or not, of either
   sign, small or large, linear costs integral or real. */
enum qfamily { Q_SYMMETRIC, Q_ASYMMETRIC, Q_NEGATIVE, Q_LARGE, Q_REAL_LINEAR };

inline test_instance random_instance(int n, qfamily fam, uint64_t seed)
{
    qrng r(seed);
    test_instance t(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            t.lin[i][j] = fam == Q_REAL_LINEAR ? r.unit() * 100 - 20
                          : fam == Q_LARGE     ? r.between(0, 200000)
                                               : r.between(0, 50);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++)
                for (int l = 0; l < n; l++) {
                    if (i == k)
                        continue; /* one facility twice: never used */
                    int v;
                    switch (fam) {
                    case Q_NEGATIVE: v = r.between(-60, 40); break;
                    case Q_LARGE: v = r.between(0, 5000000); break;
                    default: v = r.between(0, 30); break;
                    }
                    t.q(i, j, k, l) = v;
                }
    if (fam == Q_SYMMETRIC)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                for (int k = 0; k < i; k++)
                    for (int l = 0; l < n; l++)
                        t.q(i, j, k, l) = t.q(k, l, i, j);
    return t;
}

/* Objective of the permutation p (facility i on location p[i]), in long
   double, independent of the code under test. */
inline long double permutation_cost(const test_instance &t, const std::vector<int> &p)
{
    long double c = 0;
    int n = t.n;
    for (int i = 0; i < n; i++)
        c += t.lin[i][p[i]];
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++)
            c += (long double)t.quad[((i * n + p[i]) * n + k) * n + p[k]] + t.quad[((k * n + p[k]) * n + i) * n + p[i]];
    return c;
}

/* The optimum over all n! assignments. */
inline long double brute_force_optimum(const test_instance &t)
{
    std::vector<int> p(t.n);
    for (int i = 0; i < t.n; i++)
        p[i] = i;
    long double best = permutation_cost(t, p);
    while (std::next_permutation(p.begin(), p.end()))
        best = std::min(best, permutation_cost(t, p));
    return best;
}

#endif
