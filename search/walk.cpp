/* walk.cpp -- one thread's search: the tabu walk and its restarts from the
   elite (engine.h; the method in search.h). */
#include "engine.h"

#include <algorithm>
#include <cmath>

static int at_least(double x, int lo) { return std::max(lo, (int)std::lround(x)); }

walk_plan plan_of(const search_settings *set, int m, bool exact)
{
    walk_plan w;
    w.tenure_lo = at_least(set->tenure_lo * m, 1);
    w.tenure_hi = std::max(w.tenure_lo, at_least(set->tenure_hi * m, 1));
    w.longterm = std::max(1LL, (long long)std::llround(set->longterm * m * m));
    w.phase = std::max(1LL, (long long)std::llround(set->phase * m));
    /* A restart moves at least two facilities (one swap would only undo
       what the walk can), at most m of them. */
    int most = std::max(2, m);
    w.strength_lo = std::min(most, at_least(set->strength_lo * m, 2));
    w.strength_hi = std::min(most, std::max(w.strength_lo, at_least(set->strength_hi * m, 2)));
    w.strength_step = at_least(set->strength_step * m, 1);
    w.refresh = exact ? 0 : std::max(1LL, (long long)set->refresh * m);
    return w;
}

/* The walk starts afresh at p: gains from scratch, no move tabu. */
template <class T> static void begin_walk(walker<T> *w)
{
    gains_init(*w->d, w->p.data(), &w->g);
    w->cur = objective_of(*w->d, w->p.data());
    std::fill(w->until.begin(), w->until.end(), w->iter);
    std::fill(w->until_t.begin(), w->until_t.end(), w->iter);
    w->walk_start = w->iter;
    w->walk_best = w->cur;
    w->walk_best_iter = w->iter;
    w->last_refresh = w->iter;
}

template <class T> void walker_init(walker<T> *w, const sdata<T> *d, const walk_plan &plan, const std::vector<int> &fac,
                                    const int *p, uint64_t seed)
{
    w->d = d;
    w->plan = plan;
    w->n = d->n;
    w->m = (int)fac.size();
    w->g.fac = fac;
    w->p.assign(p, p + w->n);
    w->until.assign((size_t)w->m * w->n, 0);
    w->until_t.assign((size_t)w->m * w->n, 0);
    w->iter = 0;
    w->rng.reseed(seed);
    w->strength = plan.strength_lo;
    begin_walk(w);
    w->elite = w->p;
    w->elite_value = w->cur;
    w->elite_iter = 0;
    w->improved_since = 0;
}

/* The next walk: the elite after `strength` random swaps of free
   facilities; the strength adapts to how the last walk went. */
template <class T> static void restart(walker<T> *w)
{
    const walk_plan &pl = w->plan;
    if (w->elite_iter >= w->walk_start && w->elite_iter > 0)
        w->strength = pl.strength_lo;
    else {
        w->strength += pl.strength_step;
        if (w->strength > pl.strength_hi)
            w->strength = pl.strength_lo;
    }
    w->p = w->elite;
    int m = w->m;
    for (int t = 0; t < w->strength; t++) {
        int a = w->rng.below(m), b = w->rng.below(m - 1);
        if (b >= a)
            b++;
        std::swap(w->p[w->g.fac[a]], w->p[w->g.fac[b]]);
    }
    begin_walk(w);
}

template <class T> void walker_restart_from(walker<T> *w, const std::vector<int> &p, T value)
{
    w->elite = p;
    w->elite_value = value;
    w->elite_iter = w->iter;
    w->strength = w->plan.strength_lo - w->plan.strength_step; /* restart() adds the step back */
    w->walk_start = w->iter + 1; /* so that restart() does not take it for an improving walk */
    restart(w);
}

template <class T> int walker_step(walker<T> *w)
{
    const walk_plan &pl = w->plan;
    if (w->iter - w->walk_best_iter >= pl.phase)
        restart(w);
    if (pl.refresh && w->iter - w->last_refresh >= pl.refresh) {
        gains_init(*w->d, w->p.data(), &w->g);
        w->cur = objective_of(*w->d, w->p.data());
        w->last_refresh = w->iter;
    }
    int m = w->m, n = w->n;
    const T *D = w->g.D.data();
    const int *fac = w->g.fac.data();
    const int *p = w->p.data();
    const long long *until = w->until.data(), *until_t = w->until_t.data();
    long long it = w->iter, old = it - pl.longterm;
    /* The long-term rule is looked at on every m-th move only: it fires
       after a multiple of m^2 moves, so a few moves late make no
       difference, and the scan of the other moves reads the tabu memory
       only for the pairs that could be chosen. */
    bool longterm = it % m == 0 && it - w->walk_start >= pl.longterm;
    T aspire = w->walk_best - w->cur; /* a gain below this gives a new walk best */
    int ba = -1, bb = -1, fa = -1, fb = -1, xa = -1, xb = -1, ties = 0;
    T bg = 0, fg = 0, xg = 0;
    for (int a = 0; a < m; a++) {
        const T *row = D + (size_t)a * m;
        const long long *ua = until + (size_t)a * n;
        int pa = p[fac[a]];
        const long long *ub = until_t + (size_t)pa * m; /* ub[b]: facility b back on pa */
        if (a + 1 < m && ba >= 0 && !longterm && row_least(*w->d, row + a + 1, m - a - 1) > bg)
            continue; /* nothing in this row can be chosen */
        for (int b = a + 1; b < m; b++) {
            T g = row[b];
            if (longterm && ua[p[fac[b]]] < old && ub[b] < old) {
                /* Neither facility has held the other's location for long:
                   taken before any other move (the best of such). */
                if (fa < 0 || g < fg) {
                    fa = a;
                    fb = b;
                    fg = g;
                }
                continue;
            }
            if (ba >= 0 && g > bg)
                continue;
            if (xa < 0 || g < xg) {
                xa = a;
                xb = b;
                xg = g;
            }
            if (ua[p[fac[b]]] > it && ub[b] > it && !(g < aspire))
                continue; /* tabu */
            if (ba < 0 || g < bg) {
                ba = a;
                bb = b;
                bg = g;
                ties = 1;
            } else if (w->rng.below(++ties) == 0) { /* equal gains: one of them at random */
                ba = a;
                bb = b;
            }
        }
    }
    int a, b;
    T g;
    if (fa >= 0) {
        a = fa;
        b = fb;
        g = fg;
    } else if (ba >= 0) {
        a = ba;
        b = bb;
        g = bg;
    } else { /* every move tabu: the best of them */
        a = xa;
        b = xb;
        g = xg;
    }
    int ra = fac[a], rb = fac[b];
    int span = pl.tenure_hi - pl.tenure_lo + 1;
    long long ta = it + pl.tenure_lo + w->rng.below(span), tb = it + pl.tenure_lo + w->rng.below(span);
    w->until[(size_t)a * n + p[ra]] = w->until_t[(size_t)p[ra] * m + a] = ta;
    w->until[(size_t)b * n + p[rb]] = w->until_t[(size_t)p[rb] * m + b] = tb;
    gains_swap(*w->d, w->p.data(), &w->g, a, b);
    w->cur += g;
    w->iter++;
    if (w->cur < w->walk_best) {
        w->walk_best = w->cur;
        w->walk_best_iter = w->iter;
        if (w->cur < w->elite_value) {
            if (pl.refresh) /* real data: the value summed afresh */
                w->cur = w->walk_best = objective_of(*w->d, w->p.data());
            if (w->cur < w->elite_value) {
                w->elite = w->p;
                w->elite_value = w->cur;
                w->elite_iter = w->iter;
                w->improved_since = w->iter;
                return 1;
            }
        }
    }
    return 0;
}

template void walker_init(walker<long long> *, const sdata<long long> *, const walk_plan &, const std::vector<int> &,
                          const int *, uint64_t);
template void walker_init(walker<double> *, const sdata<double> *, const walk_plan &, const std::vector<int> &,
                          const int *, uint64_t);
template int walker_step(walker<long long> *);
template int walker_step(walker<double> *);
template void walker_restart_from(walker<long long> *, const std::vector<int> &, long long);
template void walker_restart_from(walker<double> *, const std::vector<int> &, double);
