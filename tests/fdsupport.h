/* fdsupport.h -- flow-distance instances for tests: seeded random ones
   of several families, and the optimum by enumeration (small n), computed
   here independently of qap/fd.cpp. */
#ifndef FDSUPPORT_H
#define FDSUPPORT_H

#include "fd.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

/* Families: both matrices symmetric (with zero diagonals: objectives even
   when C is even), A asymmetric, both asymmetric, with a linear cost, with
   negative entries, with nonzero diagonals. */
enum fdfamily { FD_SYMMETRIC, FD_ASYM_A, FD_ASYM_BOTH, FD_LINEAR, FD_NEGATIVE, FD_DIAGONAL };

inline const char *fdfamily_name(fdfamily f)
{
    static const char *names[] = {"symmetric", "asym_a", "asym_both", "linear", "negative", "diagonal"};
    return names[f];
}

inline fd_instance random_fd(int n, fdfamily fam, uint64_t seed)
{
    rng r(seed);
    fd_instance fd;
    fd.n = n;
    size_t n2 = (size_t)n * n;
    fd.a.assign(n2, 0);
    fd.b.assign(n2, 0);
    fd.c.assign(n2, 0);
    int lo = fam == FD_NEGATIVE ? -20 : 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            if (i == k && fam != FD_DIAGONAL)
                continue;
            fd.a[(size_t)i * n + k] = r.between(lo, 20);
            fd.b[(size_t)i * n + k] = r.between(lo, 20);
        }
    bool sym_a = fam == FD_SYMMETRIC || fam == FD_LINEAR || fam == FD_NEGATIVE || fam == FD_DIAGONAL;
    bool sym_b = fam != FD_ASYM_BOTH;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < i; k++) {
            if (sym_a)
                fd.a[(size_t)i * n + k] = fd.a[(size_t)k * n + i];
            if (sym_b)
                fd.b[(size_t)i * n + k] = fd.b[(size_t)k * n + i];
        }
    if (fam == FD_LINEAR || fam == FD_NEGATIVE)
        for (size_t t = 0; t < n2; t++)
            fd.c[t] = r.between(fam == FD_NEGATIVE ? -50 : 0, 50);
    fd_classify(&fd);
    return fd;
}

/* f(p) summed here, not by fd_objective. */
inline long long fd_cost(const fd_instance &fd, const std::vector<int> &p)
{
    int n = fd.n;
    long long s = fd.constant;
    for (int i = 0; i < n; i++) {
        s += fd.c[(size_t)i * n + p[i]];
        for (int k = 0; k < n; k++)
            s += fd.a[(size_t)i * n + k] * fd.b[(size_t)p[i] * n + p[k]];
    }
    return s;
}

/* The least f(p) over all n! permutations, and one permutation reaching it. */
inline long long fd_brute_force(const fd_instance &fd, std::vector<int> *best_p = nullptr)
{
    std::vector<int> p((size_t)fd.n);
    std::iota(p.begin(), p.end(), 0);
    long long best = fd_cost(fd, p);
    if (best_p)
        *best_p = p;
    while (std::next_permutation(p.begin(), p.end())) {
        long long c = fd_cost(fd, p);
        if (c < best) {
            best = c;
            if (best_p)
                *best_p = p;
        }
    }
    return best;
}

/* Writes fd (C must be 0, constant 0) as a QAPLIB file; returns its path. */
inline std::string write_qaplib(const fd_instance &fd, const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        abort();
    int n = fd.n;
    fprintf(f, "%d\n\n", n);
    for (int m = 0; m < 2; m++) {
        const std::vector<long long> &x = m ? fd.b : fd.a;
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < n; k++)
                fprintf(f, "%s%lld", k ? " " : "", x[(size_t)i * n + k]);
            fprintf(f, "\n");
        }
        fprintf(f, "\n");
    }
    fclose(f);
    return path;
}

#endif
