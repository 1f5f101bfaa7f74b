/* rule.cpp -- the measured rule for the convex quadratic bound (rule.h). */
#include "rule.h"

#include <algorithm>
#include <cmath>

void rule_init(bound_rule *r, int n, int mode, int qpb_min, int warmup, int explore)
{
    r->n = n;
    r->mode = mode;
    r->qpb_min = qpb_min;
    r->warmup = warmup;
    // Kept at 1 or more because rule_choose takes a remainder by it.
    r->explore = explore > 0 ? explore : 1;
    r->level.reset(new level_stats[(size_t)n + 1]);
    r->frontier = qpb_min > 1 ? qpb_min : 1;
}

// Runs when the last node sharing the experiment lets go of it. The time is recorded before the
// member up is released, which may in turn finish the ancestor's experiment. An abandoned one has
// no rule and adds nothing. The count rises under the same lock as the sums, so b_faster reads
// them in step.
experiment::~experiment()
{
    if (!rule)
        return;
    level_stats &L = rule->level[(size_t)m];
    double t = (double)ns.load(std::memory_order_relaxed) * 1e-9;
    std::lock_guard<std::mutex> g(L.lock);
    L.sum[way] += t;
    L.sumsq[way] += t * t;
    L.done[way].fetch_add(1, std::memory_order_relaxed);
}

// A splitmix64 step: the state moves by a fixed odd constant and the shifts and multiplications
// mix a copy of it, so each thread needs just one word of state.
static uint64_t next_random(uint64_t *s)
{
    uint64_t z = (*s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/* Way B's subtrees faster than A's beyond twice the standard error. */
static bool b_faster(level_stats &L)
{
    std::lock_guard<std::mutex> g(L.lock);
    double n[2], mean[2], var[2];
    for (int w = 0; w < 2; w++) {
        n[w] = (double)L.done[w].load(std::memory_order_relaxed);
        mean[w] = L.sum[w] / n[w];
        // The sample variance from the running sums; rounding can push the difference slightly
        // below zero, which would spoil the square root.
        var[w] = n[w] > 1 ? std::max(0.0, (L.sumsq[w] - n[w] * mean[w] * mean[w]) / (n[w] - 1)) : 0;
    }
    double se = std::sqrt(var[0] / n[0] + var[1] / n[1]);
    // With 16 subtrees each, means of 5 s and 3 s and variances of 4, se is about 0.71, and 2 >
    // 1.41 favours B.
    return mean[0] - mean[1] > 2 * se;
}

bool rule_choose(bound_rule *r, int m, experiment_ref *exp, uint64_t *rng, bool may_experiment)
{
    if (r->mode == 0 || m < r->qpb_min || m > r->n)
        return false;
    if (r->mode == 2)
        return true;
    level_stats &L = r->level[(size_t)m];
    long long asks = L.asks.fetch_add(1, std::memory_order_relaxed) + 1;
    int f = r->frontier.load(std::memory_order_relaxed);
    auto resolved = [r](const level_stats &K) {
        return K.done[0].load(std::memory_order_relaxed) >= r->warmup &&
               K.done[1].load(std::memory_order_relaxed) >= r->warmup;
    };
    // The exchange lets one thread at most move the frontier on from f, so several threads seeing
    // the same counts cannot skip a level. After a success f keeps the old value and this call
    // still goes by it; after a failure f holds the current one. With warmup 16, a level above
    // needs 256 asks to force the move.
    if (f < r->n && (resolved(r->level[(size_t)f]) || (m > f && asks >= 16 * (long long)r->warmup)))
        r->frontier.compare_exchange_strong(f, f + 1, std::memory_order_relaxed);
    if (m > f)
        return true;
    long long da = L.done[0].load(std::memory_order_relaxed), db = L.done[1].load(std::memory_order_relaxed);
    uint64_t coin = next_random(rng);
    /* At the frontier every node is an experiment while fewer than
       `warmup` are under way; the others take way A. */
    long long running = L.started.load(std::memory_order_relaxed) - da - db;
    bool first = m == f && running < r->warmup;
    if (m == f && !first)
        return true;
    bool best_a = true;
    if (da >= r->warmup && db >= r->warmup)
        best_a = !b_faster(L);
    // The lowest bit of coin is left for drawing the way, so being sampled and the way drawn use
    // different bits. With explore 32, about one node in 32 goes on; nodes taken as first skip
    // this draw.
    if (!may_experiment || (!first && (coin >> 1) % (uint64_t)r->explore != 0))
        return best_a;
    L.started.fetch_add(1, std::memory_order_relaxed);
    /* An experiment: the way drawn at random. */
    experiment_ref e = std::make_shared<experiment>();
    // Linking to the enclosing experiment before replacing it keeps the ancestors charged for this
    // subtree as well.
    e->up = *exp;
    e->rule = r;
    e->m = m;
    e->way = (int)(coin & 1);
    *exp = e;
    return e->way == 0;
}

void rule_charge(const experiment_ref &exp, long long ns)
{
    for (experiment *e = exp.get(); e; e = e->up.get())
        e->ns.fetch_add(ns, std::memory_order_relaxed);
}

void rule_count(bound_rule *r, int m, long long ns, int children)
{
    if (m < 0 || m > r->n)
        return;
    level_stats &L = r->level[(size_t)m];
    L.nodes.fetch_add(1, std::memory_order_relaxed);
    L.ns.fetch_add(ns, std::memory_order_relaxed);
    L.children.fetch_add(children, std::memory_order_relaxed);
}

double rule_subtree_seconds(const bound_rule *r, int m)
{
    double T = 0;
    // Works upwards, so T holds the level below's estimate. If level 1 takes 1 ms a node, and
    // level 2 takes 10 ms and makes 3 children a node, T becomes 10 + 3 * 1 = 13 ms. A level
    // without nodes leaves T as it was.
    for (int k = 1; k <= m && k <= r->n; k++) {
        const level_stats &K = r->level[(size_t)k];
        long long nk = K.nodes.load(std::memory_order_relaxed);
        if (nk == 0)
            continue;
        T = (double)K.ns.load(std::memory_order_relaxed) * 1e-9 / (double)nk +
            (double)K.children.load(std::memory_order_relaxed) / (double)nk * T;
    }
    return T;
}

bool rule_try_dnn(const bound_rule *r, int m, double ratio)
{
    if (m < 0 || m > r->n)
        return false;
    if (ratio <= 0)
        return true;
    double T = rule_subtree_seconds(r, m);
    double cost = -1;
    int best = -1;
    for (int k = 0; k <= r->n; k++) {
        long long c = r->level[(size_t)k].dnn_calls.load(std::memory_order_relaxed);
        // Level m itself wins at distance 0 if it has calls; on a tie the strict comparison keeps
        // the lower level.
        if (c > 0 && (best < 0 || std::abs(k - m) < std::abs(best - m)))
            best = k;
    }
    if (best >= 0) {
        const level_stats &B = r->level[(size_t)best];
        // From best = 4 to m = 9 the mean cost is scaled by (10 / 5)^5 = 32; at best = m the
        // factor is 1.
        cost = (double)B.dnn_ns.load(std::memory_order_relaxed) * 1e-9 /
               (double)B.dnn_calls.load(std::memory_order_relaxed) * std::pow((m + 1.0) / (best + 1.0), 5);
        return T >= ratio * cost;
    }
    return T >= 1.0;
}

void rule_dnn_done(bound_rule *r, int m, long long ns, bool cut)
{
    if (m < 0 || m > r->n)
        return;
    level_stats &L = r->level[(size_t)m];
    L.dnn_calls.fetch_add(1, std::memory_order_relaxed);
    L.dnn_ns.fetch_add(ns, std::memory_order_relaxed);
    if (cut)
        L.dnn_cuts.fetch_add(1, std::memory_order_relaxed);
}
