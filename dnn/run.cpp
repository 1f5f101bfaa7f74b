/* run.cpp -- the run of the DNN bound: iterations, certificates, upper
   bounds and the stopping rules. */
#include "dnn.h"
#include "runlimits.h"

#include <cmath>
#include <vector>

// Runs one iteration per pass and does the costly work only at evaluations: certify the iterate,
// perhaps search for permutations, report, then test the stops. The lower bound is the best
// certificate so far, so a weaker later one cannot reduce it; it stays -INFINITY if none succeeds.
dnn_result dnn_run(dnn_state *st, double start, dnn_report report, void *ctx)
{
    const dnn_settings *set = &st->set;
    dnn_result res;
    res.stop = DNN_STOP_ITERATIONS;
    res.lower = -INFINITY;
    res.lower_seconds = 0;

    /* A first upper bound before any iteration: the identity, improved. */
    std::vector<int> perm(st->n);
    for (int i = 0; i < st->n; i++)
        perm[i] = i;
    dnn_offer(st, perm.data());

    // Absolute clock time, as dnn_upper compares it with seconds_now(), whereas now below counts
    // from start.
    double deadline = set->time_limit > 0 ? start + set->time_limit : INFINITY;
    double last_lower = -INFINITY, last_upper = INFINITY;
    int stall = 0;
    double last_search = 0;
    for (;;) {
        int failed = dnn_iterate(st, 1) != 0;
        double now = seconds_now() - start;
        int converged = !failed && st->primal_res < set->tol && st->dual_res < set->tol;
        int hit_iter = set->max_iter > 0 && st->iter >= set->max_iter;
        int hit_time = set->time_limit > 0 && now >= set->time_limit;
        int final = failed || converged || hit_iter || hit_time;
        // With eval_every 50 and max_iter 120, evaluations fall at 50, 100 and 120.
        if (st->iter % set->eval_every != 0 && !final)
            continue;

        if (!failed) {
            dnn_certificate c;
            if (dnn_certify(st, &c) == 0) {
                double l = round_lower_bound(c.bound, &st->kind);
                if (l > res.lower) {
                    res.lower = l;
                    res.lower_seconds = seconds_now() - start;
                }
            }
            // Tested only at evaluations: eval_every 50 and upper_every 75 search at 50, 150 and
            // 300.
            if (st->iter % set->upper_every == 0 || st->iter == set->eval_every || final) {
                /* The search for upper bounds gets its share of the time
                   since the last search. */
                double t = seconds_now() - start;
                // With a share of 0.2, 10 seconds since the last search allow 2 seconds of kicks;
                // their minimum number may take longer, but not start past the deadline.
                dnn_upper(st, set->upper_share * (t - last_search), deadline);
                last_search = seconds_now() - start;
            }
        }
        now = seconds_now() - start;
        report(ctx, st->iter, now, res.lower, st->best_upper);

        if (failed) {
            res.stop = DNN_STOP_DIVERGED;
            break;
        }
        // Tested before convergence and the limits, so a closed gap is reported as optimal even on
        // the last permitted iteration.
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
        else if (++stall >= set->stall_evals) {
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
