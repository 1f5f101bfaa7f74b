/* bnb.cpp -- the threads of a branch-and-bound run: taking work, pauses,
   sharing, the end of the tree (bnb.h).  What one node costs is in
   node.cpp. */
#include "bnb.h"

#include "dnn_node.h"
#include "estimate.h"
#include "exact.h"
#include "node.h"
#include "runlimits.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <thread>

const bnb_settings bnb_default_settings = {
    /* threads */ 1,
    /* leaf_size */ 3,
    /* report_every */ 5.0,
    /* time_limit */ 0,
    /* node_limit */ 0,
    /* share_below */ 4,
    /* qpb_rule */ 1,
    /* qpb_min */ 6,
    /* qpb_iter */ 100,
    /* qpb_warm */ 0,
    /* qpb_warmup */ 16,
    /* qpb_explore */ 32,
    /* dnn_depth */ 3,
    /* dnn_min */ 12,
    /* dnn_gap */ 1,
    /* dnn_iter */ 300,
    /* dnn_ratio */ 1,
    /* dnn_all_depth */ 2,
    /* dnn_all_min */ 18,
    /* dnn_warm */ 1,
    /* dnn_warm_mb */ 512,
    /* strong_depth */ -1,
    /* strong_lines */ 4,
    /* strong_iter */ 20,
    /* symmetry */ 1,
    /* symmetry_elements */ 1000,
    /* symmetry_steps */ 2000000,
    /* estimate_sample */ 16,
    /* estimate_share */ 0.02,
};

void bnb_stats::add(const bnb_stats &o)
{
    nodes += o.nodes;
    cut += o.cut;
    leaves += o.leaves;
    screened += o.screened;
    classic += o.classic;
    symmetric += o.symmetric;
    qpb += o.qpb;
    qpb_cut += o.qpb_cut;
    qpb_iterations += o.qpb_iterations;
    dnn += o.dnn;
    dnn_cut += o.dnn_cut;
    dnn_iterations += o.dnn_iterations;
    if (per_depth.size() < o.per_depth.size())
        per_depth.resize(o.per_depth.size(), 0);
    for (size_t d = 0; d < o.per_depth.size(); d++)
        per_depth[d] += o.per_depth[d];
}

bnb_problem bnb_problem_fd(const fd_instance *fd)
{
    bnb_problem p;
    p.fd = fd;
    p.n = fd->n;
    p.even = fd->even;
    return p;
}

bnb_problem bnb_problem_four(const qap_instance *four)
{
    bnb_problem p;
    p.four = four;
    p.n = four->n;
    p.even = classify_objective(four).even;
    return p;
}

long long bnb_objective(const bnb_problem &p, const int *perm)
{
    return p.fd ? fd_objective(p.fd, perm) : objective_exact(p.four, perm);
}

void bnb_init(bnb_state *st, const bnb_problem &prob, const bnb_settings *set)
{
    st->prob = prob;
    st->set = *set;
    dnn_node_single_blas_thread();
    if (prob.fd)
        classic_prepare(*prob.fd, &st->order);
    rule_init(&st->rule, prob.n, set->qpb_rule, set->qpb_min, set->qpb_warmup, set->qpb_explore);
    st->sym = symmetry();
    if (prob.fd && set->symmetry)
        find_symmetry(*prob.fd, &st->sym, (size_t)set->symmetry_elements, set->symmetry_steps);
    st->inc.value = LLONG_MAX;
    st->pool.clear();
    bnb_node r;
    r.bound = LLONG_MIN;
    r.loc.assign((size_t)prob.n, -1);
    st->pool.push_back(r);
    st->start = seconds_now();
}

int bnb_offer(bnb_state *st, const int *perm, long long value)
{
    if (value >= st->inc.value.load())
        return 0;
    std::lock_guard<std::mutex> g(st->inc.lock);
    if (value >= st->inc.value.load())
        return 0;
    st->inc.perm.assign(perm, perm + st->prob.n);
    st->inc.value = value;
    st->improved = 1;
    return 1;
}

/* The pool is a heap on the bound: an idle thread takes the least bound,
   the node most likely to hold a better assignment. */
static bool pool_order(const bnb_node &x, const bnb_node &y) { return x.bound > y.bound; }

static void pool_push(bnb_state *st, bnb_node &&x)
{
    st->pool.push_back(std::move(x));
    std::push_heap(st->pool.begin(), st->pool.end(), pool_order);
}

void bnb_set_open(bnb_state *st, std::vector<bnb_node> &&open)
{
    st->pool = std::move(open);
    std::make_heap(st->pool.begin(), st->pool.end(), pool_order);
}

static bnb_node pool_pop(bnb_state *st)
{
    std::pop_heap(st->pool.begin(), st->pool.end(), pool_order);
    bnb_node x = std::move(st->pool.back());
    st->pool.pop_back();
    return x;
}

/* Waits out a pause.  Pre: lk holds st->mu. */
static void wait_pause(bnb_state *st, std::unique_lock<std::mutex> &lk)
{
    st->paused++;
    st->cv.notify_all();
    st->cv.wait(lk, [st] { return !st->pause_requested.load() || st->stop.load(); });
    st->paused--;
}

/* The next node for thread t: the top of its own stack, else the pool.
   Returns false when the thread is to end (tree exhausted or stop). */
static bool next_node(bnb_state *st, std::vector<bnb_node> &mine, bnb_node *out)
{
    if (st->pause_requested.load()) {
        std::unique_lock<std::mutex> lk(st->mu);
        if (st->pause_requested.load())
            wait_pause(st, lk);
    }
    if (st->stop.load())
        return false;
    if (!mine.empty()) {
        *out = std::move(mine.back());
        mine.pop_back();
        return true;
    }
    std::unique_lock<std::mutex> lk(st->mu);
    for (;;) {
        if (st->stop.load() || st->done)
            return false;
        if (st->pause_requested.load()) {
            wait_pause(st, lk);
            continue;
        }
        if (!st->pool.empty()) {
            *out = pool_pop(st);
            return true;
        }
        st->idle++;
        if (st->idle == st->set.threads) {
            st->done = true; /* every stack and the pool are empty */
            st->cv.notify_all();
            st->idle--;
            return false;
        }
        st->cv.notify_all(); /* a pause may be waiting for this thread */
        st->cv.wait(lk);
        st->idle--;
    }
}

/* Moves the bottom of a stack (the shallowest nodes: the largest subtrees)
   to the pool while some thread waits for work. */
static void share(bnb_state *st, std::vector<bnb_node> &mine)
{
    std::lock_guard<std::mutex> g(st->mu);
    int want = st->idle * st->set.share_below;
    size_t moved = 0;
    while ((int)st->pool.size() < want && mine.size() - moved > 1)
        pool_push(st, std::move(mine[moved++]));
    if (moved) {
        mine.erase(mine.begin(), mine.begin() + (long)moved);
        st->cv.notify_all();
    }
}

static void worker(bnb_state *st, int t)
{
    std::vector<bnb_node> &mine = *st->stacks[(size_t)t];
    bnb_stats &stats = *st->thread_stats[(size_t)t];
    node_work w;
    bnb_node x;
    while (next_node(st, mine, &x)) {
        evaluate_node(st, x, &w, &stats, &mine);
        long long total = ++st->nodes_total;
        if (st->set.node_limit > 0 && total >= st->set.node_limit) {
            st->stop = 1;
            st->cv.notify_all();
        }
        if (st->idle > 0 && mine.size() > 1)
            share(st, mine);
    }
}

/* A uniform sample of the open nodes (reservoir), at a pause. */
static size_t draw_sample(bnb_state *st)
{
    st->sample.clear();
    size_t seen = 0, k = (size_t)st->set.estimate_sample;
    auto visit = [&](const bnb_node &x) {
        seen++;
        if (st->sample.size() < k)
            st->sample.push_back(x);
        else {
            st->sample_rng = st->sample_rng * 6364136223846793005ULL + 1442695040888963407ULL;
            size_t r = (size_t)((st->sample_rng >> 11) % seen);
            if (r < k)
                st->sample[r] = x;
        }
    };
    for (const bnb_node &x : st->pool)
        visit(x);
    for (auto *s : st->stacks)
        for (const bnb_node &x : *s)
            visit(x);
    return seen;
}

/* Pauses every thread at a node boundary (or idle), runs hook, resumes. */
static void pause_and_run(bnb_state *st, bnb_hook hook, void *ctx)
{
    std::unique_lock<std::mutex> lk(st->mu);
    st->pause_requested = 1;
    st->cv.notify_all();
    st->cv.wait(lk, [st] { return st->paused + st->idle == st->set.threads || st->done || st->stop.load(); });
    bool ran = false;
    size_t open_count = 0;
    if (!st->done && !st->stop.load()) {
        lk.unlock();
        hook(st, ctx);
        open_count = draw_sample(st);
        lk.lock();
        ran = true;
    }
    st->pause_requested = 0;
    st->cv.notify_all();
    lk.unlock();
    /* The dives run beside the threads, on this thread's core. */
    if (ran && st->set.estimate_sample > 0)
        st->estimate = estimate_left(st, st->sample, open_count, st->set.estimate_share * st->set.report_every,
                                     &st->sample_rng);
}

void bnb_run(bnb_state *st, bnb_hook hook, void *ctx)
{
    int T = st->set.threads;
    std::vector<std::vector<bnb_node>> stacks((size_t)T);
    std::vector<bnb_stats> stats((size_t)T);
    st->stacks.clear();
    st->thread_stats.clear();
    for (int t = 0; t < T; t++) {
        st->stacks.push_back(&stacks[(size_t)t]);
        stats[(size_t)t].per_depth.assign((size_t)st->prob.n + 1, 0);
        st->thread_stats.push_back(&stats[(size_t)t]);
    }
    st->done = false;
    st->idle = st->paused = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < T; t++)
        threads.emplace_back(worker, st, t);
    double next_report = seconds_now() + st->set.report_every;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(st->mu);
            double now = seconds_now();
            double until = next_report;
            if (st->set.time_limit > 0)
                until = std::min(until, st->start + st->set.time_limit);
            if (!st->done && !st->stop.load() && now < until)
                st->cv.wait_for(lk, std::chrono::duration<double>(std::min(until - now, 0.05)));
            if (st->done || st->stop.load())
                break;
        }
        double now = seconds_now();
        if (st->set.time_limit > 0 && now >= st->start + st->set.time_limit) {
            st->stop = 1;
            st->cv.notify_all();
            break;
        }
        if (now >= next_report) {
            if (hook)
                pause_and_run(st, hook, ctx);
            next_report = seconds_now() + st->set.report_every;
        }
    }
    st->cv.notify_all();
    for (std::thread &th : threads)
        th.join();
    /* The threads' stacks hold what is still open: into the pool, so that
       the state outlives this call. */
    for (auto &s : stacks)
        for (bnb_node &x : s)
            pool_push(st, std::move(x));
    bnb_stats sum = st->before;
    for (auto &s : stats)
        sum.add(s);
    st->before = sum;
    st->seconds_before += seconds_now() - st->start;
    st->start = seconds_now();
    st->stacks.clear();
    st->thread_stats.clear();
    if (hook)
        hook(st, ctx);
}

void bnb_snapshot_take(bnb_state *st, bnb_snapshot *snap, bool copy_nodes)
{
    snap->open.clear();
    long long least = st->inc.value.load();
    auto visit = [&](const bnb_node &x) {
        least = std::min(least, x.bound);
        if (copy_nodes)
            snap->open.push_back(x);
    };
    size_t count = st->pool.size();
    for (const bnb_node &x : st->pool)
        visit(x);
    for (auto *s : st->stacks) {
        count += s->size();
        for (const bnb_node &x : *s)
            visit(x);
    }
    snap->global_lower = least;
    snap->stats = st->before;
    for (auto *s : st->thread_stats)
        snap->stats.add(*s);
    snap->seconds = st->seconds_before + (seconds_now() - st->start);
    snap->open_count = count;
}
