/* kbsupport.h -- Koopmans-Beckmann instances for tests: seeded random ones
   of several families, and the optimum by enumeration (small n), computed
   here independently of qap/kb.cpp. */
#ifndef KBSUPPORT_H
#define KBSUPPORT_H

#include "kb.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

/* Families: both matrices symmetric (with zero diagonals: objectives even
   when C is even), A asymmetric, both asymmetric, with a linear cost, with
   negative entries, with nonzero diagonals. */
enum kbfamily { KB_SYMMETRIC, KB_ASYM_A, KB_ASYM_BOTH, KB_LINEAR, KB_NEGATIVE, KB_DIAGONAL };

inline const char *kbfamily_name(kbfamily f)
{
    static const char *names[] = {"symmetric", "asym_a", "asym_both", "linear", "negative", "diagonal"};
    return names[f];
}

inline kb_instance random_kb(int n, kbfamily fam, uint64_t seed)
{
    rng r(seed);
    kb_instance kb;
    kb.n = n;
    size_t n2 = (size_t)n * n;
    kb.a.assign(n2, 0);
    kb.b.assign(n2, 0);
    kb.c.assign(n2, 0);
    int lo = fam == KB_NEGATIVE ? -20 : 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            if (i == k && fam != KB_DIAGONAL)
                continue;
            kb.a[(size_t)i * n + k] = r.between(lo, 20);
            kb.b[(size_t)i * n + k] = r.between(lo, 20);
        }
    bool sym_a = fam == KB_SYMMETRIC || fam == KB_LINEAR || fam == KB_NEGATIVE || fam == KB_DIAGONAL;
    bool sym_b = fam != KB_ASYM_BOTH;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < i; k++) {
            if (sym_a)
                kb.a[(size_t)i * n + k] = kb.a[(size_t)k * n + i];
            if (sym_b)
                kb.b[(size_t)i * n + k] = kb.b[(size_t)k * n + i];
        }
    if (fam == KB_LINEAR || fam == KB_NEGATIVE)
        for (size_t t = 0; t < n2; t++)
            kb.c[t] = r.between(fam == KB_NEGATIVE ? -50 : 0, 50);
    kb_classify(&kb);
    return kb;
}

/* f(p) summed here, not by kb_objective. */
inline long long kb_cost(const kb_instance &kb, const std::vector<int> &p)
{
    int n = kb.n;
    long long s = kb.constant;
    for (int i = 0; i < n; i++) {
        s += kb.c[(size_t)i * n + p[i]];
        for (int k = 0; k < n; k++)
            s += kb.a[(size_t)i * n + k] * kb.b[(size_t)p[i] * n + p[k]];
    }
    return s;
}

/* The least f(p) over all n! permutations, and one permutation reaching it. */
inline long long kb_brute_force(const kb_instance &kb, std::vector<int> *best_p = nullptr)
{
    std::vector<int> p((size_t)kb.n);
    std::iota(p.begin(), p.end(), 0);
    long long best = kb_cost(kb, p);
    if (best_p)
        *best_p = p;
    while (std::next_permutation(p.begin(), p.end())) {
        long long c = kb_cost(kb, p);
        if (c < best) {
            best = c;
            if (best_p)
                *best_p = p;
        }
    }
    return best;
}

/* Writes kb (C must be 0, constant 0) as a QAPLIB file; returns its path. */
inline std::string write_qaplib(const kb_instance &kb, const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        abort();
    int n = kb.n;
    fprintf(f, "%d\n\n", n);
    for (int m = 0; m < 2; m++) {
        const std::vector<long long> &x = m ? kb.b : kb.a;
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
