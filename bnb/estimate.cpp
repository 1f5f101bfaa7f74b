/* estimate.cpp -- random dives (estimate.h). */
#include "estimate.h"

#include "node.h"
#include "runlimits.h"

// Estimates the size of the remaining search tree by random descents. estimate_left runs dive from
// every sampled node in rounds and scales the mean; dive picks children with next_random, whose
// state the caller keeps.
static uint64_t next_random(uint64_t *s)
{
    uint64_t z = (*s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

static double dive(bnb_state *st, bnb_node x, node_work *w, uint64_t *rng)
{
    x.exp = nullptr; /* the rule's experiments are the search's, not the dives' */
    double size = 1, weight = 1;
    for (;;) {
        if (expand_node(st, x, w, nullptr) != NODE_BRANCHED || w->children.empty())
            return size;
        size_t c = w->children.size();
        weight *= (double)c;
        // With 3 children and then 2, weight goes 1, 3, 6 and size 1, 4, 10.
        size += weight;
        x = w->children[(size_t)(next_random(rng) % c)];
    }
}

double estimate_left(bnb_state *st, const std::vector<bnb_node> &sample, size_t open_count, double budget,
                     uint64_t *rng)
{
    if (sample.empty())
        return -1;
    node_work w;
    w.dive = true;
    double until = seconds_now() + budget, sum = 0;
    long dives = 0;
    for (size_t round = 0;; round++) {
        for (const bnb_node &x : sample) {
            sum += dive(st, x, &w, rng);
            dives++;
        }
        // Tested between rounds, so each sampled node gets equally many dives, from one to eight.
        if (seconds_now() >= until || round >= 7)
            break;
    }
    return sum / (double)dives * (double)open_count;
}
