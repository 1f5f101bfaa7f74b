/* run.cpp -- the run of the DNN bound: iterations, certificates, upper
   bounds and the stopping rules. */
#include "dnn.h"
#include "runlimits.h"

#include <cmath>
#include <vector>

/* How far the raw certified bound b must still rise before the printed
   bound moves: to the value it is printed as (integer data: the next
   integer or even integer up, which it must pass) or to the next step of
   six decimals (real data). */
static double printed_step_gap(double b, const objective_kind *kind)
{
    if (!std::isfinite(b))
        return INFINITY;
    if (kind->integer)
        return round_lower_bound(b, kind) - b;
    if (std::fabs(b) >= 1e9)
        return 0;
    return (std::floor(b * 1e6) + 1) * 1e-6 - b;
}

/* The stall rule: a report moves when the printed lower bound or the
   upper bound changes.  The run ends after stall_evals reports without a
   move, or sooner, after stall_window of them, when the raw certified
   bound has stopped moving: its rise over the last stall_window reports,
   taken at that rate over stall_evals reports, stays short of the
   printed bound's next step (or it did not rise at all).  raw holds the
   best raw bound of every report. */
static int stalled(const dnn_settings *set, int still, const std::vector<double> &raw, const objective_kind *kind)
{
    if (still >= set->stall_evals)
        return 1;
    int w = set->stall_window;
    if (w <= 0 || still < w || (int)raw.size() <= w)
        return 0;
    double now = raw.back(), then = raw[raw.size() - 1 - w];
    if (!std::isfinite(then))
        return 0;
    double rise = now - then;
    return rise == 0 || rise * set->stall_evals / w < printed_step_gap(now, kind);
}

dnn_result dnn_run(dnn_state *st, double start, dnn_report report, void *ctx)
{
    const dnn_settings *set = &st->set;
    dnn_result res;
    res.stop = DNN_STOP_ITERATIONS;
    res.lower = -INFINITY;
    res.lower_seconds = 0;

    /* A first upper bound before any iteration: the identity, improved. */
    st->raw_lower = -INFINITY;
    std::vector<int> perm(st->n);
    for (int i = 0; i < st->n; i++)
        perm[i] = i;
    dnn_offer(st, perm.data());

    double deadline = set->time_limit > 0 ? start + set->time_limit : INFINITY;
    double last_lower = -INFINITY, last_upper = INFINITY;
    int stall = 0;
    double last_search = 0;
    std::vector<double> raw;
    double step = 0; /* seconds of the last iteration */
    for (;;) {
        /* The certificate's multiplier costs a pass over N x N entries:
           only at a report, and at the last iterations of the limits
           (a stop on the residuals in between keeps the last report's
           bound). */
        double before = seconds_now() - start;
        int want = (st->iter + 1) % set->eval_every == 0 || (set->max_iter > 0 && st->iter + 1 >= set->max_iter) ||
                   (set->time_limit > 0 && before + 2 * step >= set->time_limit);
        int failed = dnn_iterate(st, want) != 0;
        double now = seconds_now() - start;
        step = now - before;
        int converged = !failed && st->primal_res < set->tol && st->dual_res < set->tol;
        int hit_iter = set->max_iter > 0 && st->iter >= set->max_iter;
        int hit_time = set->time_limit > 0 && now >= set->time_limit;
        int final = failed || converged || hit_iter || hit_time;
        if (st->iter % set->eval_every != 0 && !final)
            continue;

        if (!failed) {
            dnn_certificate c;
            if (dnn_certify(st, &c) == 0) {
                if (c.bound > st->raw_lower)
                    st->raw_lower = c.bound;
                double l = round_lower_bound(c.bound, &st->kind);
                if (l > res.lower) {
                    res.lower = l;
                    res.lower_seconds = seconds_now() - start;
                }
            }
            if (st->iter % set->upper_every == 0 || st->iter == set->eval_every || final) {
                /* The search for upper bounds gets its share of the time
                   since the last search. */
                double t = seconds_now() - start;
                dnn_upper(st, set->upper_share * (t - last_search), deadline);
                last_search = seconds_now() - start;
            }
        }
        now = seconds_now() - start;
        report(ctx, st->iter, now, res.lower, st->best_upper);
        raw.push_back(st->raw_lower);

        if (failed) {
            res.stop = DNN_STOP_DIVERGED;
            break;
        }
        if (res.lower >= st->best_upper) {
            res.stop = DNN_STOP_OPTIMAL;
            break;
        }
        if (converged) {
            res.stop = DNN_STOP_RESIDUAL;
            break;
        }
        if (hit_iter || hit_time) {
            res.stop = hit_iter ? DNN_STOP_ITERATIONS : DNN_STOP_TIME;
            break;
        }
        if (res.lower > last_lower || st->best_upper < last_upper)
            stall = 0;
        else if (stalled(set, ++stall, raw, &st->kind)) {
            res.stop = DNN_STOP_STALLED;
            break;
        }
        last_lower = res.lower;
        last_upper = st->best_upper;
    }
    res.iterations = st->iter;
    res.seconds = seconds_now() - start;
    res.upper = st->best_upper;
    return res;
}
