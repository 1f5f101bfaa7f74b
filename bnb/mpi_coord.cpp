/* mpi_coord.cpp -- rank 0's loop (mpi_run.h, mpi_coord.h).

   The loop, every pass: take every waiting message (hand-backs, better
   incumbents); pass a better incumbent to every rank; stop at a limit or a
   signal (ask every busy rank to hand back, wait for them); refill the pool
   by splitting its largest node while fewer nodes than waiting ranks are in
   it; give every waiting rank a piece (the least bounds, a share of the
   pool); when a rank waits and the pool is empty, ask the rank that has
   worked longest to hand back early; a live line and a checkpoint when due.
   Rank 0's own share (when it has threads) is a slot like the others,
   run on a thread of this process instead of a message. */
#include "mpi_coord.h"

#include "checkpoint.h"
#include "estimate.h"
#include "mpi_wire.h"
#include "remote.h"
#include "runlimits.h"
#include "solve_report.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

/* Settings of the coordinator: one table. */
static const struct {
    double preempt_after; /* of the budget: a piece runs at least so long before it is asked back early */
    double preempt_least; /* seconds, at least */
    int split_per_pass;   /* nodes split at most per pass of the loop (messages are not kept waiting) */
    useconds_t nap;       /* microseconds of sleep in a pass with nothing to do */
} CS = {0.05, 0.01, 64, 500};

/* A rank that works (rank 0's own share included). */
struct slot {
    int rank = 0;
    bool local = false; /* rank 0's own threads */
    bool busy = false;
    bool preempted = false;
    long long task = -1;
    double since = 0; /* when it became busy, or idle */
    double busy_seconds = 0, idle_seconds = 0;
    std::vector<bnb_node> nodes; /* handed out and not yet back (in checkpoints: st->stacks) */
    int depth_min = 0;
};

struct coord {
    const mpi_coord_config *cfg;
    bnb_state *st;
    int n;
    std::vector<slot> slots;
    std::vector<int> slot_of_rank; /* -1: none */
    /* rank 0's own share */
    std::unique_ptr<bnb_state> local;
    std::thread local_thread;
    std::atomic<int> local_finished{0};
    task_result local_result;
    long long known = LLONG_MAX; /* the incumbent value every rank has been sent */
    long long next_task = 1;
    long long tasks_done = 0;
    double t0 = 0;
};

static bool quit_sent;

void mpi_quit_all(void)
{
    if (quit_sent)
        return;
    quit_sent = true;
    wire_drain();
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::vector<long long> none;
    for (int r = 1; r < size; r++)
        wire_send(r, TAG_QUIT, none);
}

static int depth_of(const bnb_node &x)
{
    int d = 0;
    for (int16_t l : x.loc)
        d += l >= 0;
    return d;
}

static bool pool_order(const bnb_node &x, const bnb_node &y) { return x.bound > y.bound; }

/* Every rank's HELLO: the instance read, and the same one. */
static void wait_hellos(coord *c, const char *prog)
{
    std::string mine = instance_hash(c->st->prob);
    long long want = (long long)strtoull(mine.c_str(), nullptr, 16);
    int left = c->cfg->ranks - 1;
    std::vector<long long> w;
    while (left > 0) {
        int from = 0, tag = 0;
        if (!wire_poll(MPI_ANY_SOURCE, &from, &tag, &w)) {
            usleep(1000);
            continue;
        }
        if (tag != TAG_HELLO || w.empty())
            continue;
        if (w[0] != 0) {
            fprintf(stderr, "%s: rank %d: %s\n", prog, from, wire_get_text(w, 1).c_str());
            exit(2);
        }
        if (w.size() < 2 || w[1] != want) {
            fprintf(stderr, "%s: rank %d read another instance from '%s' (every rank must see the same file)\n", prog,
                    from, c->cfg->a->instance);
            exit(2);
        }
        left--;
    }
}

/* The incumbent of rank 0 (its own share's, when better) to every rank
   that does not have it; source: the rank it came from (not sent back). */
static void sync_incumbent(coord *c, int source)
{
    bnb_state *st = c->st;
    if (c->local && c->local->inc.value.load() < st->inc.value.load()) {
        std::vector<int> perm;
        long long v;
        {
            std::lock_guard<std::mutex> g(c->local->inc.lock);
            v = c->local->inc.value.load();
            perm = c->local->inc.perm;
        }
        if (!perm.empty())
            bnb_offer(st, perm.data(), v);
    }
    long long v = st->inc.value.load();
    if (v >= c->known)
        return;
    c->known = v;
    std::vector<long long> w = {v};
    {
        std::lock_guard<std::mutex> g(st->inc.lock);
        w.insert(w.end(), st->inc.perm.begin(), st->inc.perm.end());
    }
    for (const slot &s : c->slots)
        if (!s.local && s.rank != source)
            wire_send(s.rank, TAG_INCUMBENT, w);
    if (c->local)
        offer_value(c->local.get(), v);
}

/* A rank's piece is back. */
static void hand_back(coord *c, slot &s, long long task, task_result &r, double now)
{
    if (!s.busy || task != s.task)
        return; /* not the piece it holds: cannot happen with this program's ranks */
    bnb_state *st = c->st;
    st->before.add(r.stats);
    if (c->cfg->task_log)
        fprintf(c->cfg->task_log, "%lld,%d,%.6f,%.6f,%.6f,%zu,%d,%lld,%zu,%d,%d\n", task, s.rank, s.since - c->t0,
                now - c->t0, r.seconds, s.nodes.size(), s.depth_min, r.stats.nodes, r.left.size(), r.done ? 1 : 0,
                s.preempted ? 1 : 0);
    for (bnb_node &x : r.left) {
        st->pool.push_back(std::move(x));
        std::push_heap(st->pool.begin(), st->pool.end(), pool_order);
    }
    s.nodes.clear();
    s.busy = false;
    s.preempted = false;
    s.busy_seconds += now - s.since;
    s.since = now;
    c->tasks_done++;
}

static void handle_message(coord *c, int from, int tag, std::vector<long long> &w, double now)
{
    bnb_state *st = c->st;
    int n = c->n;
    if (from <= 0 || from >= (int)c->slot_of_rank.size() || c->slot_of_rank[(size_t)from] < 0)
        return;
    slot &s = c->slots[(size_t)c->slot_of_rank[(size_t)from]];
    if (tag == TAG_INCUMBENT) {
        if ((int)w.size() != n + 1)
            return;
        std::vector<int> perm(w.begin() + 1, w.end());
        std::vector<char> used((size_t)n, 0);
        for (int p : perm)
            if (p < 0 || p >= n || used[(size_t)p]++)
                return;
        if (bnb_objective(st->prob, perm.data()) != w[0])
            return; /* every incumbent is checked where it is kept */
        if (bnb_offer(st, perm.data(), w[0]))
            sync_incumbent(c, from);
    } else if (tag == TAG_RESULT) {
        task_result r;
        size_t at = 3;
        if (w.size() < 3 || unpack_stats(w.data(), w.size(), &at, n, &r.stats) != 0 ||
            unpack_nodes(w.data(), w.size(), &at, n, &r.left) != 0) {
            fprintf(stderr, "qapsolve: a message from rank %d is damaged\n", from);
            MPI_Abort(MPI_COMM_WORLD, 2);
        }
        r.seconds = (double)w[1] * 1e-6;
        r.done = w[2] != 0;
        hand_back(c, s, w[0], r, now);
    }
}

/* The least-bound nodes of the pool, a share of it, to a waiting rank. */
static void dispatch(coord *c, slot &s, double now)
{
    bnb_state *st = c->st;
    size_t share = (st->pool.size() + c->slots.size() - 1) / c->slots.size();
    long long z = st->inc.value.load();
    std::vector<bnb_node> nodes;
    while (nodes.size() < std::max<size_t>(share, 1) && !st->pool.empty()) {
        std::pop_heap(st->pool.begin(), st->pool.end(), pool_order);
        bnb_node x = std::move(st->pool.back());
        st->pool.pop_back();
        if (x.bound < z)
            nodes.push_back(std::move(x)); /* else: cut off by the incumbent since it was made */
    }
    if (nodes.empty())
        return;
    abandon_experiments(&nodes);
    const solve_args &a = *c->cfg->a;
    double budget = c->cfg->budget;
    if (a.time_limit > 0)
        budget = std::max(0.001, std::min(budget, st->start + a.time_limit - now));
    long long node_limit = 0;
    if (a.node_limit > 0)
        node_limit = std::max(1LL, (a.node_limit - st->before.nodes) / (long long)c->slots.size());
    s.task = c->next_task++;
    s.busy = true;
    s.preempted = false;
    s.idle_seconds += now - s.since;
    s.since = now;
    s.depth_min = c->n;
    for (const bnb_node &x : nodes)
        s.depth_min = std::min(s.depth_min, depth_of(x));
    s.nodes = nodes;
    if (s.local) {
        bnb_state *L = c->local.get();
        offer_value(L, z);
        L->stop = 0;
        c->local_finished = 0;
        c->local_result = task_result();
        c->local_thread = std::thread(
            [c, L, budget, node_limit](std::vector<bnb_node> &&x) {
                task_run(L, std::move(x), budget, node_limit, &c->local_result);
                c->local_finished = 1;
            },
            std::move(nodes));
        return;
    }
    std::vector<long long> w = {s.task, (long long)(budget * 1e6), node_limit, z};
    pack_nodes(nodes, c->n, &w);
    wire_post(s.rank, TAG_TASK, std::move(w));
}

static void preempt(coord *c, slot &s)
{
    s.preempted = true;
    if (s.local)
        c->local->stop = 1;
    else
        wire_send(s.rank, TAG_PREEMPT, std::vector<long long>{s.task});
}

/* The live line's columns: ranks at work and waiting. */
static coord *current;

static void live_row(void *, char *buf, size_t len)
{
    if (!current) {
        snprintf(buf, len, " %12s", "-");
        return;
    }
    int busy = 0;
    for (const slot &s : current->slots)
        busy += s.busy;
    snprintf(buf, len, " %7d/%-4d", busy, (int)current->slots.size() - busy);
}

const live_extra mpi_live_columns = {"    busy/idle", live_row, nullptr};

/* The estimate of the nodes left: dives from a sample of the open nodes. */
static void estimate(coord *c)
{
    bnb_state *st = c->st;
    size_t k = (size_t)st->set.estimate_sample, seen = 0;
    if (k == 0)
        return;
    std::vector<bnb_node> sample;
    auto visit = [&](const bnb_node &x) {
        seen++;
        if (sample.size() < k)
            sample.push_back(x);
        else {
            st->sample_rng = st->sample_rng * 6364136223846793005ULL + 1442695040888963407ULL;
            size_t r = (size_t)((st->sample_rng >> 11) % seen);
            if (r < k)
                sample[r] = x;
        }
    };
    for (const bnb_node &x : st->pool)
        visit(x);
    for (const slot &s : c->slots)
        for (const bnb_node &x : s.nodes)
            visit(x);
    for (bnb_node &x : sample)
        x.exp = nullptr;
    st->estimate = estimate_left(st, sample, seen, st->set.estimate_share * st->set.report_every, &st->sample_rng);
}

void mpi_coordinate(bnb_state *st, bnb_hook hook, void *hook_ctx, void *self)
{
    const mpi_coord_config *cfg = (const mpi_coord_config *)self;
    const solve_args &a = *cfg->a;
    coord c;
    c.cfg = cfg;
    c.st = st;
    c.n = st->prob.n;
    c.t0 = seconds_now();
    wait_hellos(&c, "qapsolve");
    c.slot_of_rank.assign((size_t)cfg->ranks, -1);
    for (int r = 1; r < cfg->ranks; r++) {
        c.slot_of_rank[(size_t)r] = (int)c.slots.size();
        slot s;
        s.rank = r;
        c.slots.push_back(s);
    }
    if (cfg->local_threads > 0) {
        slot s;
        s.local = true;
        c.slots.push_back(s);
        bnb_settings set = st->set;
        set.threads = cfg->local_threads;
        set.estimate_sample = 0;
        c.local.reset(new bnb_state);
        bnb_init(c.local.get(), st->prob, &set);
        offer_value(c.local.get(), st->inc.value.load());
    }
    for (slot &s : c.slots)
        s.since = c.t0;
    /* The nodes handed out are open nodes of the run: the snapshots and
       checkpoints see them where they see the threads' stacks. */
    st->stacks.clear();
    st->thread_stats.clear();
    for (slot &s : c.slots)
        st->stacks.push_back(&s.nodes);
    current = &c;
    if (st->before.per_depth.size() != (size_t)c.n + 1)
        st->before.per_depth.resize((size_t)c.n + 1, 0);
    st->done = false;
    c.known = LLONG_MAX;
    sync_incumbent(&c, -1);

    bool stopping = false;
    double next_report = seconds_now() + st->set.report_every;
    double loop_seconds = 0, report_seconds = 0; /* rank 0's time in the loop's work, and in reports */
    std::vector<long long> w;
    for (;;) {
        bool acted = false;
        int from = 0, tag = 0;
        double now = seconds_now();
        wire_progress();
        while (wire_poll(MPI_ANY_SOURCE, &from, &tag, &w)) {
            handle_message(&c, from, tag, w, now);
            acted = true;
        }
        if (c.local && c.local_finished.load()) {
            c.local_thread.join();
            c.local_finished = 0;
            slot &s = c.slots.back();
            sync_incumbent(&c, -1);
            hand_back(&c, s, s.task, c.local_result, now);
            acted = true;
        }
        sync_incumbent(&c, -1);
        int busy = 0, idle = 0;
        for (const slot &s : c.slots)
            (s.busy ? busy : idle)++;
        if (!stopping && (st->stop.load() || (a.time_limit > 0 && now >= st->start + a.time_limit) ||
                          (a.node_limit > 0 && st->before.nodes >= a.node_limit))) {
            stopping = true;
            for (slot &s : c.slots)
                if (s.busy && !s.preempted)
                    preempt(&c, s);
        }
        if (stopping && busy == 0)
            break;
        if (!stopping && busy == 0 && st->pool.empty()) {
            st->done = true;
            break;
        }
        if (!stopping && idle > 0) {
            if (st->pool.size() < (size_t)idle)
                split_largest(st, (size_t)idle, CS.split_per_pass, &st->before);
            for (slot &s : c.slots)
                if (!s.busy && !st->pool.empty()) {
                    dispatch(&c, s, now);
                    acted = true;
                }
            /* A rank still waits and the pool is empty: the piece that
               has run longest is asked back (one at a time). */
            bool pending = false, waiting = false;
            slot *oldest = nullptr;
            for (slot &s : c.slots) {
                waiting |= !s.busy;
                pending |= s.busy && s.preempted;
                if (s.busy && (!oldest || s.since < oldest->since))
                    oldest = &s;
            }
            if (waiting && !pending && st->pool.empty() && oldest &&
                now - oldest->since >= std::max(CS.preempt_least, CS.preempt_after * cfg->budget))
                preempt(&c, *oldest);
        }
        double mid = seconds_now();
        loop_seconds += mid - now;
        if (mid >= next_report) {
            if (hook)
                hook(st, hook_ctx);
            estimate(&c);
            next_report = seconds_now() + st->set.report_every;
            if (cfg->task_log)
                fflush(cfg->task_log);
            report_seconds += seconds_now() - mid;
        }
        if (!acted)
            usleep(CS.nap);
    }
    mpi_quit_all();
    double end = seconds_now();
    double busy_s = 0, idle_s = 0;
    for (slot &s : c.slots) {
        (s.busy ? s.busy_seconds : s.idle_seconds) += end - s.since;
        busy_s += s.busy_seconds;
        idle_s += s.idle_seconds;
    }
    st->stacks.clear();
    st->seconds_before += end - st->start;
    st->start = end;
    if (hook)
        hook(st, hook_ctx);
    current = nullptr;
    double span = end - c.t0;
    long long msgs = wire_messages();
    printf("mpi: %d ranks, %zu at work (rank 0 %s); %lld pieces of work; rank-seconds idle %.1f %% (%.1f of %.1f); "
           "rank 0 sent and received %lld messages (%.0f per second), busy %.3f s in its loop (%.1f us per "
           "message) and %.3f s in live lines, checkpoints and estimates\n",
           cfg->ranks, c.slots.size(), c.local ? "too" : "only coordinating", c.tasks_done,
           busy_s + idle_s > 0 ? 100 * idle_s / (busy_s + idle_s) : 0.0, idle_s, busy_s + idle_s, msgs,
           span > 0 ? (double)msgs / span : 0.0, loop_seconds, msgs > 0 ? 1e6 * loop_seconds / (double)msgs : 0.0,
           report_seconds);
}
