/* run.cpp -- search_run: the checks of its input, the threads and their
   meetings, the result (search.h). */
#include "engine.h"

#include "runlimits.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

const search_settings search_default_settings = {
    /* max_iter */ 0,
    /* time_limit */ 0,
    /* seed */ 1,
    /* threads */ 1,
    /* has_target */ false,
    /* target */ 0,
    /* beat_shared */ false,
    /* start */ nullptr,
    /* fixed */ nullptr,
    /* shared */ nullptr,
    /* The constants below were chosen with bench/search_tune on tai-a,
       tai-b, sko, wil and tho instances of n = 50..150 (10 s runs): short
       walks and strong restarts did best, the tai-b instances most of all. */
    /* tenure_lo, tenure_hi */ 0.5,
    0.9,
    /* longterm */ 5.0,
    /* phase */ 10.0,
    /* strength_lo, strength_hi, strength_step */ 0.25,
    0.75,
    0.0625,
    /* exchange */ 2e7,
    /* refresh */ 10,
    /* on_improve, ctx */ nullptr,
    nullptr,
};

namespace {

uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/* What a thread posts at the end of an epoch: its elite, and whether it
   has reached the target or its move limit. */
template <class T> struct post {
    T value = 0;
    std::vector<int> perm;
    bool hit = false, done = false;
};

template <class T> struct run_ctx {
    const search_problem *pr;
    const search_settings *set;
    sdata<T> d;
    walk_plan plan;
    int threads;
    std::vector<walker<T>> w;
    std::vector<char> hit;     /* the thread reached the target */
    std::vector<double> found; /* seconds when its elite was found */
    long long epoch = 1;       /* moves of a thread between posts */
    /* The meetings.  At the end of epoch e every thread posts into slot
       e % 3, then reads the posts of epoch e - 1 of all threads (waiting
       for a thread that has not posted them yet): so a thread may run up to
       one epoch ahead of the slowest, and what it reads depends on the seed
       alone.  Three slots: while one thread reads epoch e - 1, another may
       already post e + 1, never e + 2 (that needs this thread's post of
       e + 1). */
    std::vector<post<T>> posts[3];
    std::vector<long long> posted; /* the last epoch each thread has posted, -1 before any */
    std::mutex meet_mu;
    std::condition_variable meet_cv;
    std::atomic<bool> halt{false};
    std::atomic<int> halted_by_stop{0};
    std::atomic<long long> moves{0};
    double start = 0;
    T target = 0;
    std::mutex best_mu;
    T reported = 0;
    bool any_reported = false;
};

/* The target in the problem's numbers: whole problems stop at the
   greatest whole number at most the target. */
long long whole_target(double target)
{
    if (!(target < 9.2e18))
        return LLONG_MAX;
    if (!(target > -9.2e18))
        return LLONG_MIN;
    return (long long)std::floor(target);
}
template <class T> T target_in(double target, bool exact) { return exact ? (T)whole_target(target) : (T)target; }

template <class T> double as_double(T v) { return (double)v; }

/* The elite of thread t improved. */
template <class T> void improved(run_ctx<T> &c, int t)
{
    walker<T> &w = c.w[(size_t)t];
    T v = w.elite_value;
    double now = seconds_now() - c.start;
    c.found[(size_t)t] = now;
    const search_settings *set = c.set;
    bool exact = c.d.exact;
    if (set->has_target && v <= c.target)
        c.hit[(size_t)t] = 1;
    if (set->shared && exact) {
        long long x = (long long)v, seen = set->shared->best.load();
        if (set->beat_shared && x < seen)
            c.hit[(size_t)t] = 1;
        while (x < seen && !set->shared->best.compare_exchange_weak(seen, x)) {
        }
    }
    if (!set->on_improve)
        return;
    std::lock_guard<std::mutex> lk(c.best_mu);
    if (c.any_reported && !(v < c.reported))
        return;
    c.any_reported = true;
    c.reported = v;
    set->on_improve(set->ctx, w.elite.data(), as_double(v), exact ? (long long)v : 0, c.moves.load() + w.iter % 64,
                    now);
}

/* Between meetings: moves until the end of the epoch, the thread's limit or
   target, or a halt. */
template <class T> void segment(run_ctx<T> &c, int t, long long until)
{
    walker<T> &w = c.w[(size_t)t];
    const search_settings *set = c.set;
    if (set->max_iter > 0)
        until = std::min(until, set->max_iter);
    while (w.iter < until && !c.hit[(size_t)t]) {
        if (walker_step(&w))
            improved(c, t);
        if ((w.iter & 63) == 0) {
            c.moves.fetch_add(64, std::memory_order_relaxed);
            if (set->shared)
                set->shared->moves.fetch_add(64, std::memory_order_relaxed);
            if (c.halt.load(std::memory_order_relaxed))
                break;
            if (set->shared && set->shared->stop.load(std::memory_order_relaxed)) {
                c.halted_by_stop = 1;
                c.halt.store(true);
                break;
            }
            if (set->shared && set->beat_shared && w.elite_value < set->shared->best.load(std::memory_order_relaxed))
                c.hit[(size_t)t] = 1;
            if (set->time_limit > 0 && seconds_now() - c.start >= set->time_limit) {
                c.halt.store(true);
                break;
            }
        }
    }
}

template <class T> void thread_main(run_ctx<T> *c, int t)
{
    walker<T> &w = c->w[(size_t)t];
    const search_settings *set = c->set;
    post<T> seen;
    for (long long e = 0;; e++) {
        long long end = (e + 1) * c->epoch;
        segment(*c, t, end);
        {
            std::lock_guard<std::mutex> lk(c->meet_mu);
            post<T> &mine = c->posts[e % 3][(size_t)t];
            mine.value = w.elite_value;
            mine.perm = w.elite;
            mine.hit = c->hit[(size_t)t];
            mine.done = set->max_iter > 0 && w.iter >= set->max_iter;
            c->posted[(size_t)t] = e;
        }
        c->meet_cv.notify_all();
        if (c->halt.load())
            return;
        if (e == 0)
            continue;
        /* The posts of epoch e - 1: go on, and whose elite to adopt. */
        int best = -1;
        bool stop = true;
        {
            std::unique_lock<std::mutex> lk(c->meet_mu);
            c->meet_cv.wait(
                lk, [&] { return c->halt.load() || *std::min_element(c->posted.begin(), c->posted.end()) >= e - 1; });
            if (c->halt.load())
                return;
            const std::vector<post<T>> &last = c->posts[(e - 1) % 3];
            bool hit = false;
            for (int u = 0; u < c->threads; u++) {
                hit = hit || last[(size_t)u].hit;
                stop = stop && last[(size_t)u].done;
                if (best < 0 || last[(size_t)u].value < last[(size_t)best].value)
                    best = u;
            }
            stop = stop || hit;
            if (!stop && best != t && last[(size_t)best].value < w.elite_value && w.improved_since <= e * c->epoch) {
                seen.value = last[(size_t)best].value;
                seen.perm = last[(size_t)best].perm;
            } else
                best = -1;
        }
        if (stop)
            return;
        if (best >= 0) /* the best of all at the last meeting, and this walk stalled since */
            walker_restart_from(&w, seen.perm, seen.value);
    }
}

/* A random permutation of the free facilities onto the free locations. */
void random_start(int n, const int *fixed, const std::vector<int> &fac, uint64_t seed, std::vector<int> *p)
{
    std::vector<char> used((size_t)n, 0);
    p->assign((size_t)n, -1);
    for (int i = 0; i < n; i++)
        if (fixed && fixed[i] >= 0) {
            (*p)[(size_t)i] = fixed[i];
            used[(size_t)fixed[i]] = 1;
        }
    std::vector<int> locs;
    for (int j = 0; j < n; j++)
        if (!used[(size_t)j])
            locs.push_back(j);
    xrng r(seed);
    for (int k = (int)locs.size() - 1; k > 0; k--)
        std::swap(locs[(size_t)k], locs[(size_t)r.below(k + 1)]);
    for (size_t a = 0; a < fac.size(); a++)
        (*p)[(size_t)fac[a]] = locs[a];
}

template <class T> void run_typed(const search_problem *pr, const search_settings *set, const std::vector<int> &fac,
                                  double start, search_result *res)
{
    run_ctx<T> c;
    c.pr = pr;
    c.set = set;
    c.start = start;
    sdata_of(pr, &c.d);
    int n = pr->n, m = (int)fac.size();
    c.plan = plan_of(set, m, c.d.exact);
    c.threads = set->threads;
    c.w.resize((size_t)c.threads);
    c.hit.assign((size_t)c.threads, 0);
    for (std::vector<post<T>> &slot : c.posts)
        slot.resize((size_t)c.threads);
    c.posted.assign((size_t)c.threads, -1);
    c.found.assign((size_t)c.threads, 0.0);
    c.target = target_in<T>(set->target, c.d.exact);
    c.epoch = std::max(1LL, (long long)std::ceil(set->exchange / ((double)m * m)));
    std::vector<int> p;
    for (int t = 0; t < c.threads; t++) {
        uint64_t seed = mix64(set->seed ^ mix64((uint64_t)t + 0x5851f42d4c957f2dULL));
        if (set->start)
            p.assign(set->start, set->start + n);
        else
            random_start(n, set->fixed, fac, mix64(seed + 1), &p);
        walker_init(&c.w[(size_t)t], &c.d, c.plan, fac, p.data(), seed);
        c.found[(size_t)t] = seconds_now() - start;
        improved(c, t); /* the start is the first best */
    }
    if (c.threads == 1)
        thread_main(&c, 0);
    else {
        std::vector<std::thread> pool;
        for (int t = 1; t < c.threads; t++)
            pool.emplace_back(thread_main<T>, &c, t);
        thread_main(&c, 0);
        for (std::thread &th : pool)
            th.join();
    }
    int best = 0;
    long long moves = 0;
    bool hit = false;
    for (int t = 0; t < c.threads; t++) {
        if (c.w[(size_t)t].elite_value < c.w[(size_t)best].elite_value)
            best = t;
        moves += c.w[(size_t)t].iter;
        hit = hit || c.hit[(size_t)t];
    }
    const walker<T> &bw = c.w[(size_t)best];
    res->perm = bw.elite;
    res->value = search_objective(pr, res->perm.data(), &res->objective);
    res->iterations = moves;
    res->best_seconds = c.found[(size_t)best];
    res->best_iteration = bw.elite_iter;
    res->status = hit ? SEARCH_TARGET : c.halted_by_stop ? SEARCH_STOPPED : SEARCH_LIMIT;
}

} // namespace

void search_run(const search_problem *pr, const search_settings *set, search_result *res)
{
    double start = seconds_now();
    *res = search_result{};
    res->status = SEARCH_BAD_INPUT;
    int n = pr->n;
    if (n < 1 || set->threads < 1)
        return;
    std::vector<char> used((size_t)n, 0);
    std::vector<int> fac;
    for (int i = 0; i < n; i++) {
        int f = set->fixed ? set->fixed[i] : -1;
        if (f >= n || (f >= 0 && used[(size_t)f]++))
            return;
        if (f < 0)
            fac.push_back(i);
    }
    if (set->start) {
        std::vector<char> seen((size_t)n, 0);
        for (int i = 0; i < n; i++) {
            int j = set->start[i];
            if (j < 0 || j >= n || seen[(size_t)j]++ || (set->fixed && set->fixed[i] >= 0 && set->fixed[i] != j))
                return;
        }
    }
    if (fac.size() <= 1) {
        /* One assignment extends the fixed ones: nothing to search. */
        if (set->start)
            res->perm.assign(set->start, set->start + n);
        else
            random_start(n, set->fixed, fac, 0, &res->perm);
        res->value = search_objective(pr, res->perm.data(), &res->objective);
        res->status = SEARCH_COMPLETE;
        res->seconds = seconds_now() - start;
        if (set->on_improve)
            set->on_improve(set->ctx, res->perm.data(), res->value, res->objective, 0, res->seconds);
        return;
    }
    if (pr->form == SEARCH_FD && fd_in_doubles(pr->fd))
        run_typed<double>(pr, set, fac, start, res); /* exact, in the vector kernels */
    else if (search_exact(pr))
        run_typed<long long>(pr, set, fac, start, res);
    else
        run_typed<double>(pr, set, fac, start, res);
    res->seconds = seconds_now() - start;
}
