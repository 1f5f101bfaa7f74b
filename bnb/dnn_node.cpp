/* dnn_node.cpp -- the DNN bound at a node (dnn_node.h). */
#include "dnn_node.h"

#include "dnn.h"
#include "runlimits.h"

#include <cblas.h>
#include <climits>
#include <cmath>

// Runs the DNN engine on one node until a certified bound reaches the target, the target looks out
// of reach or the iterations run out. dnn_node_bound converts the node, optionally starts from the
// parent's multiplier, then alternates iterations with certificates and keeps the best rounded
// bound.
const dnn_node_settings dnn_node_defaults = {
    /* max_iter */ 300,
    /* every */ 10,
    /* min_evals */ 4,
    /* hope */ 1.5,
};

void dnn_node_single_blas_thread(void) { openblas_set_num_threads(1); }

int dnn_node_bound(const fd_instance &node, long long target, const dnn_node_settings &set, dnn_node_result *res,
                   const dnn_node_warm &warm)
{
    double t0 = seconds_now();
    res->bound = LLONG_MIN;
    res->iterations = 0;
    res->cut = res->gave_up = false;
    res->seconds = 0;
    qap_instance inst;
    char err[256];
    if (node.n < 2 || fd_to_four_index(node, &inst, "node", err, sizeof err) != 0)
        return -1;
    dnn_serial_loops_here();
    dnn_settings ds = dnn_default_settings;
    ds.max_iter = set.max_iter;
    ds.eval_every = set.every;
    dnn_state st;
    if (dnn_init(&st, &inst, &ds, err, sizeof err) != 0) {
        free_instance(&inst);
        return -1;
    }
    /* A parent's multiplier that does not fit (another size) is ignored. */
    if (warm.from)
        dnn_warm_start(&st, *warm.from, warm.a, warm.b);
    long long best = LLONG_MIN, history[4] = {LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN};
    int evals = 0;
    for (int it = 1; it <= set.max_iter; it++) {
        // A failed step ends the run but not the call: the best bound so far is still returned.
        if (dnn_iterate(&st, 1) != 0)
            break;
        res->iterations = it;
        if (it % set.every != 0)
            continue;
        dnn_certificate c;
        if (dnn_certify(&st, &c) != 0 || !std::isfinite(c.bound))
            continue;
        // Counts usable certificates only, so history has no gaps.
        evals++;
        /* The certificate bounds the node's problem without its constant,
           and every objective is an integer: f >= ceil(bound), exactly. */
        double up = std::ceil(c.bound);
        // Keeps the conversion to long long within range.
        if (!(std::fabs(up) < 4.0e18))
            continue;
        long long b = (long long)up + node.constant;
        // When all objectives are even, an odd bound can go up by one: 577 becomes 578.
        if (node.even && b % 2 != 0)
            b++;
        history[evals % 4] = b;
        if (b > best)
            best = b;
        if (best >= target) {
            res->cut = true;
            break;
        }
        int left = (set.max_iter - it) / set.every;
        if (evals >= set.min_evals) {
            /* The rise per certificate over the last three. */
            double rise = ((double)best - (double)history[(evals + 1) % 4]) / 3;
            if (rise * left * set.hope < (double)target - (double)best) {
                res->gave_up = true;
                break;
            }
        }
    }
    res->bound = best;
    if (warm.save && !res->cut && st.iter > 0)
        dnn_save_warm(&st, warm.save);
    dnn_free(&st);
    free_instance(&inst);
    res->seconds = seconds_now() - t0;
    return 0;
}
