/* split.cpp -- more open nodes by expanding the largest (remote.h). */
#include "remote.h"

#include "node.h"

#include <algorithm>

static int depth_of(const bnb_node &x)
{
    int d = 0;
    for (int16_t l : x.loc)
        d += l >= 0;
    return d;
}

/* The heap order of bnb.cpp's pool: the least bound at the front. */
static bool pool_order(const bnb_node &x, const bnb_node &y) { return x.bound > y.bound; }

long long split_largest(bnb_state *st, size_t target, long long max_nodes, bnb_stats *stats)
{
    std::vector<bnb_node> &pool = st->pool;
    node_work w;
    long long evaluated = 0;
    while (pool.size() < target && !pool.empty() && evaluated < max_nodes) {
        /* The shallowest node holds the largest subtree (as far as can be
           told without exploring it); among those, the least bound. */
        size_t best = 0;
        int best_depth = depth_of(pool[0]);
        for (size_t k = 1; k < pool.size(); k++) {
            int d = depth_of(pool[k]);
            if (d < best_depth || (d == best_depth && pool[k].bound < pool[best].bound)) {
                best = k;
                best_depth = d;
            }
        }
        bnb_node x = std::move(pool[best]);
        pool[best] = std::move(pool.back());
        pool.pop_back();
        std::make_heap(pool.begin(), pool.end(), pool_order);
        long long before = stats->nodes;
        if (expand_node(st, x, &w, stats) == NODE_BRANCHED)
            for (bnb_node &c : w.children) {
                pool.push_back(std::move(c));
                std::push_heap(pool.begin(), pool.end(), pool_order);
            }
        evaluated += stats->nodes - before;
        if (stats->nodes == before)
            evaluated++; /* a node dropped (its bound reached the incumbent) still counts against the budget */
    }
    return evaluated;
}
