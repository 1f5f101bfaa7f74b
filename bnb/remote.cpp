/* remote.cpp -- nodes and counters as integers, values from elsewhere, a
   piece of work (remote.h).  split_largest is in split.cpp. */
#include "remote.h"

#include "runlimits.h"

#include <climits>
#include <mutex>

void pack_nodes(const std::vector<bnb_node> &nodes, int n, std::vector<long long> *out)
{
    // Room is added to what out already holds, because nodes are appended: three nodes with n = 4
    // take 1 + 3 * 5 = 16 words.
    out->reserve(out->size() + 1 + nodes.size() * ((size_t)n + 1));
    out->push_back((long long)nodes.size());
    for (const bnb_node &x : nodes) {
        out->push_back(x.bound);
        for (int i = 0; i < n; i++)
            out->push_back(x.loc[(size_t)i]);
    }
}

int unpack_nodes(const long long *p, size_t len, size_t *at, int n, std::vector<bnb_node> *out)
{
    if (*at >= len || p[*at] < 0)
        return -1;
    size_t count = (size_t)p[(*at)++];
    // Dividing the words left, rather than multiplying count, cannot overflow on a huge count.
    // With n = 3 and 10 words left, at most 10 / 4 = 2 nodes pass. This one test also covers the
    // unchecked reads in the loop below.
    if (count > (len - *at) / ((size_t)n + 1))
        return -1;
    std::vector<char> seen((size_t)n);
    for (size_t k = 0; k < count; k++) {
        bnb_node x;
        x.bound = p[(*at)++];
        x.loc.resize((size_t)n);
        std::fill(seen.begin(), seen.end(), 0);
        for (int i = 0; i < n; i++) {
            long long l = p[(*at)++];
            // -1 marks a facility without a location. The post-increment lets a location through
            // once and rejects its second use. On this return, the nodes read before stay in out
            // and *at has moved on.
            if (l < -1 || l >= n || (l >= 0 && seen[(size_t)l]++))
                return -1;
            x.loc[(size_t)i] = (int16_t)l;
        }
        out->push_back(std::move(x));
    }
    return 0;
}

void pack_stats(const bnb_stats &s, int n, std::vector<long long> *out)
{
    long long head[9] = {s.nodes,     s.cut, s.leaves,  s.screened,      s.classic,
                         s.symmetric, s.qpb, s.qpb_cut, s.qpb_iterations};
    out->insert(out->end(), head, head + 9);
    // Depths that per_depth does not reach are sent as 0, so the length is always stats_words(n),
    // as unpack_stats expects.
    for (int d = 0; d <= n; d++)
        out->push_back((size_t)d < s.per_depth.size() ? s.per_depth[(size_t)d] : 0);
}

int unpack_stats(const long long *p, size_t len, size_t *at, int n, bnb_stats *s)
{
    // Testing *at > len first keeps the unsigned subtraction from wrapping round.
    if (*at > len || len - *at < stats_words(n))
        return -1;
    const long long *q = p + *at;
    s->nodes = q[0];
    s->cut = q[1];
    s->leaves = q[2];
    s->screened = q[3];
    s->classic = q[4];
    s->symmetric = q[5];
    s->qpb = q[6];
    s->qpb_cut = q[7];
    s->qpb_iterations = q[8];
    s->per_depth.assign(q + 9, q + 9 + n + 1);
    *at += stats_words(n);
    return 0;
}

bnb_stats zero_stats(int n)
{
    bnb_stats s;
    s.per_depth.assign((size_t)n + 1, 0);
    return s;
}

void abandon_experiments(std::vector<bnb_node> *nodes)
{
    for (bnb_node &x : *nodes) {
        // The walk covers the ancestors' experiments too, since their subtrees also lose this
        // node. Clearing rule makes the destructor record nothing, and keeps a second node sharing
        // the experiment from lowering started again.
        for (experiment *e = x.exp.get(); e; e = e->up.get())
            if (e->rule) {
                /* No longer under way: the frontier's count of running
                   experiments must not keep it. */
                e->rule->level[(size_t)e->m].started.fetch_sub(1, std::memory_order_relaxed);
                e->rule = nullptr;
            }
        x.exp = nullptr;
    }
}

int offer_value(bnb_state *st, long long value)
{
    if (value >= st->inc.value.load())
        return 0;
    std::lock_guard<std::mutex> g(st->inc.lock);
    // Tested again under the lock, as another thread may have lowered the value since the unlocked
    // test.
    if (value >= st->inc.value.load())
        return 0;
    st->inc.value = value;
    st->inc.perm.clear();
    return 1;
}

void task_run(bnb_state *st, std::vector<bnb_node> &&nodes, double budget, long long node_limit, task_result *r)
{
    int n = st->prob.n;
    st->set.time_limit = budget;
    st->set.node_limit = node_limit;
    st->nodes_total = 0;
    st->before = zero_stats(n);
    st->seconds_before = 0;
    bnb_set_open(st, std::move(nodes));
    st->start = seconds_now();
    bnb_run(st, nullptr, nullptr);
    r->left = std::move(st->pool);
    // A moved-from vector has no guaranteed contents; clear makes the pool empty for certain.
    st->pool.clear();
    abandon_experiments(&r->left);
    // These totals were zeroed before the run, so a reused st carries nothing over from an earlier
    // piece.
    r->stats = st->before;
    r->seconds = st->seconds_before;
    r->done = st->done;
}
