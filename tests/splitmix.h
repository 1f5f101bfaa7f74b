/* splitmix.h -- a small seeded generator (splitmix64) for test data, so
   that no test depends on the C library's rand. */
#ifndef SPLITMIX_H
#define SPLITMIX_H

#include <cstdint>

struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed) {}
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return (int)(next() % (uint64_t)n); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    double unit() { return (double)(next() >> 11) / 9007199254740992.0; } /* [0, 1) */
};

#endif
