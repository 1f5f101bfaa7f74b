/* node.cpp -- one node: the problem, the bound, the branching (node.h). */
#include "node.h"

#include "dnn_node.h"
#include "lift.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <numeric>

/* The full permutation of a completion: sigma over the free part. */
static void complete(const bnb_node &x, const std::vector<int> &I, const std::vector<int> &J,
                     const std::vector<int> &sigma, std::vector<int> *perm)
{
    perm->resize(x.loc.size());
    for (size_t i = 0; i < x.loc.size(); i++)
        (*perm)[i] = x.loc[i];
    for (size_t a = 0; a < I.size(); a++)
        (*perm)[(size_t)I[a]] = J[(size_t)sigma[a]];
}

/* Every completion of a small node, exactly. */
static void enumerate(bnb_state *st, const bnb_node &x, node_work *w)
{
    int m = (int)w->I.size();
    w->sigma.resize((size_t)m);
    std::iota(w->sigma.begin(), w->sigma.end(), 0);
    do {
        long long v;
        if (st->prob.fd)
            v = fd_objective(&w->prob, w->sigma.data());
        else {
            complete(x, w->I, w->J, w->sigma, &w->perm);
            v = bnb_objective(st->prob, w->perm.data());
        }
        if (v < st->inc.value.load()) {
            complete(x, w->I, w->J, w->sigma, &w->perm);
            bnb_offer(st, w->perm.data(), v);
        }
    } while (std::next_permutation(w->sigma.begin(), w->sigma.end()));
}

static long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* x + y, held at the ends of the range instead of overflowing. */
static long long add_sat(long long x, long long y)
{
    long long r;
    if (__builtin_add_overflow(x, y, &r))
        return y > 0 ? LLONG_MAX : LLONG_MIN;
    return r;
}

/* The line to branch on: a row (facility a) or a column (location b) of
   the reduced costs, the one with the most children cut off by bound +
   U, then the largest sum of U (capped at what cuts a child off: beyond
   that a larger U tells nothing more). */
struct branch_choice {
    bool row;
    int line;
};

/* loc_rep / fac_rep (original indices; null: no symmetry at the node):
   the class of each free location / facility under the automorphisms
   that fix the node (symmetry.h); a child equivalent to a sibling is left
   out, so it counts as cut off. */
static branch_choice choose_line(int m, const std::vector<long long> &red, long long bound, long long z,
                                 const std::vector<int> &I, const std::vector<int> &J, const std::vector<int> *loc_rep,
                                 const std::vector<int> *fac_rep)
{
    long long room = add_sat(z, bound == LLONG_MIN ? LLONG_MAX : -bound); /* a child is cut off when U >= room */
    branch_choice best{true, 0};
    long long best_cut = -1, best_sum = -1;
    for (int pass = 0; pass < 2; pass++)
        for (int l = 0; l < m; l++) {
            long long cut = 0, sum = 0;
            const std::vector<int> *rep = pass == 0 ? loc_rep : fac_rep;
            const std::vector<int> &other = pass == 0 ? J : I;
            for (int k = 0; k < m; k++) {
                long long u = pass == 0 ? red[(size_t)l * m + k] : red[(size_t)k * m + l];
                if (u >= room || (rep && (*rep)[(size_t)other[(size_t)k]] != other[(size_t)k]))
                    cut++;
                sum += std::min(u, room);
            }
            if (cut > best_cut || (cut == best_cut && sum > best_sum)) {
                best_cut = cut;
                best_sum = sum;
                best = {pass == 0, l};
            }
        }
    return best;
}

/* The lines ranked as choose_line ranks them: the best `k` of them. */
static std::vector<branch_choice> best_lines(int m, const std::vector<long long> &red, long long bound, long long z,
                                             int k)
{
    long long room = add_sat(z, bound == LLONG_MIN ? LLONG_MAX : -bound);
    struct scored {
        long long cut, sum;
        branch_choice line;
    };
    std::vector<scored> all;
    for (int pass = 0; pass < 2; pass++)
        for (int l = 0; l < m; l++) {
            long long cut = 0, sum = 0;
            for (int t = 0; t < m; t++) {
                long long u = pass == 0 ? red[(size_t)l * m + t] : red[(size_t)t * m + l];
                cut += u >= room;
                sum += std::min(u, room);
            }
            all.push_back({cut, sum, {pass == 0, l}});
        }
    std::stable_sort(all.begin(), all.end(), [](const scored &x, const scored &y) {
        return x.cut > y.cut || (x.cut == y.cut && x.sum > y.sum);
    });
    std::vector<branch_choice> out;
    for (int t = 0; t < k && t < (int)all.size(); t++)
        out.push_back(all[(size_t)t].line);
    return out;
}

/* Near the root, the line whose children's own QPBs (a few iterations
   each) cut off the most, then sum highest (each capped at z); their
   bounds go into red, so the children keep them.  The children of the
   cheap rule's first choice are among those tried. */
static branch_choice strong_line(bnb_state *st, node_work *w, int m, long long bound, long long z)
{
    std::vector<branch_choice> cand = best_lines(m, w->red, bound, z, st->set.strong_lines);
    branch_choice best = cand[0];
    long long best_cut = -1, best_sum = LLONG_MIN;
    std::vector<long long> got((size_t)m);
    std::vector<long long> best_got;
    qpb_settings qs;
    qs.max_iter = st->set.strong_iter;
    qs.target = (double)z;
    for (const branch_choice &c : cand) {
        long long cut = 0, sum = 0;
        for (int t = 0; t < m; t++) {
            int a = c.row ? c.line : t, b = c.row ? t : c.line;
            long long cb = add_sat(bound, w->red[(size_t)a * m + b]);
            if (cb < z) {
                fd_fix(w->prob, a, b, &w->child);
                qpb_qpb(w->child, qs, &w->qws, &w->qr_child);
                if (w->qr_child.status == QPB_OK)
                    cb = std::max(cb, (long long)std::floor(w->qr_child.bound));
            }
            got[(size_t)t] = cb;
            cut += cb >= z;
            sum += std::min(cb, z) - bound;
        }
        if (cut > best_cut || (cut == best_cut && sum > best_sum)) {
            best_cut = cut;
            best_sum = sum;
            best = c;
            best_got = got;
        }
    }
    for (int t = 0; t < m; t++) {
        int a = best.row ? best.line : t, b = best.row ? t : best.line;
        w->red[(size_t)a * m + b] = best_got[(size_t)t] - bound;
    }
    return best;
}

/* The facility (or location) side of a node's QPB: kept from the last
   node whose free facilities (locations) were the same, else built. */
static void side_for(node_work *w, const fd_instance &node, qpb_role role, const std::vector<int16_t> &loc,
                     bool facilities)
{
    size_t n = loc.size();
    std::vector<char> key(n, 0);
    for (size_t i = 0; i < n; i++)
        if (loc[i] >= 0)
            key[facilities ? i : (size_t)loc[i]] = 1;
    std::vector<char> &have = facilities ? w->fac_key : w->loc_key;
    bool &ok = facilities ? w->fac_ok : w->loc_ok;
    qpb_side &side = facilities ? w->fac_side : w->loc_side;
    if (ok && have == key && side.m == node.n && side.form == qpb_form_of(node))
        return;
    qpb_side_build(node, role, &w->qws, &side);
    have.swap(key);
    ok = side.info == 0;
}

node_outcome expand_node(bnb_state *st, const bnb_node &x, node_work *w, bnb_stats *stats)
{
    const bnb_problem &pb = st->prob;
    int n = pb.n;
    w->parent_dnn.reset();
    bnb_stats scratch;
    if (!stats) {
        scratch.per_depth.assign((size_t)n + 1, 0);
        stats = &scratch;
    }
    if (x.bound >= st->inc.value.load())
        return NODE_DROPPED; /* the incumbent improved since the node was made */
    w->phi.resize((size_t)n);
    int depth = 0;
    w->I.clear();
    w->J.clear();
    std::vector<char> &used = w->used;
    used.assign((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        w->phi[(size_t)i] = x.loc[(size_t)i];
        if (x.loc[(size_t)i] >= 0) {
            depth++;
            used[(size_t)x.loc[(size_t)i]] = 1;
        } else
            w->I.push_back(i);
    }
    for (int j = 0; j < n; j++)
        if (!used[(size_t)j])
            w->J.push_back(j);
    int m = n - depth;
    stats->nodes++;
    stats->per_depth[(size_t)depth]++;
    if (pb.fd)
        fd_node(*pb.fd, w->phi.data(), &w->prob, nullptr, nullptr);
    long long t0 = now_ns();
    if (m <= st->set.leaf_size) {
        stats->leaves++;
        enumerate(st, x, w);
        if (!w->dive) {
            rule_charge(x.exp, now_ns() - t0);
            rule_count(&st->rule, m, now_ns() - t0, 0);
        }
        return NODE_LEAF;
    }

    if (pb.fd)
        classic_bound_fd(*pb.fd, st->order, w->prob, w->I, w->J, &w->cw, &w->cr);
    else
        classic_bound_four(*pb.four, w->phi.data(), w->I, w->J, &w->cw4, &w->cr, &w->constant);
    stats->classic++;
    long long bound = std::max(x.bound, round_bound(pb, w->cr.bound));
    /* The LAP's assignment completes the node: an assignment to offer. */
    complete(x, w->I, w->J, w->cr.perm, &w->perm);
    long long v = pb.fd ? fd_objective(&w->prob, w->cr.perm.data()) : bnb_objective(pb, w->perm.data());
    if (v < st->inc.value.load())
        bnb_offer(st, w->perm.data(), v);
    long long z = st->inc.value.load();
    long long t1 = now_ns();
    if (bound >= z) {
        stats->cut++;
        if (!w->dive) {
            rule_charge(x.exp, t1 - t0);
            rule_count(&st->rule, m, t1 - t0, 0);
        }
        return NODE_CUT;
    }
    /* red[a*m+b]: what child a -> b's bound lies above this node's bound,
       the larger of the classic and the QPB view. */
    w->red.resize((size_t)m * m);
    for (size_t t = 0; t < w->red.size(); t++)
        w->red[t] = add_sat(w->cr.bound, w->cr.red[t]);
    experiment_ref exp = x.exp;
    bool exp_qpb = false;
    if (pb.fd && qpb_form_of(w->prob) != QPB_NOT_APPLICABLE && rule_choose(&st->rule, m, &exp, &w->rng, !w->dive)) {
        qpb_settings qs;
        qs.max_iter = st->set.qpb_iter;
        qs.target = (double)z;
        if (st->set.qpb_warm && x.parent_x && x.parent_x->size() == (size_t)(m + 1) * (m + 1)) {
            qpb_child_start(x.parent_x->data(), m + 1, x.parent_a, x.parent_b, &w->x0);
            qs.x0 = w->x0.data();
        }
        side_for(w, w->prob, QPB_FACILITIES, x.loc, true);
        side_for(w, w->prob, QPB_LOCATIONS, x.loc, false);
        if (w->fac_side.info == 0 && w->loc_side.info == 0)
            qpb_qpb(w->prob, w->fac_side, w->loc_side, qs, &w->qws, &w->qr);
        else
            qpb_qpb(w->prob, qs, &w->qws, &w->qr);
        if (w->qr.status == QPB_OK) {
            exp_qpb = true;
            stats->qpb++;
            stats->qpb_iterations += w->qr.iterations;
            if (w->qr.perm_value < st->inc.value.load()) {
                complete(x, w->I, w->J, w->qr.perm, &w->perm);
                bnb_offer(st, w->perm.data(), w->qr.perm_value);
            }
            z = st->inc.value.load();
            long long q = (long long)std::floor(w->qr.bound);
            bound = std::max(bound, q);
            if (bound >= z) {
                stats->qpb_cut++;
                stats->cut++;
                if (!w->dive) {
                    rule_charge(exp, now_ns() - t0);
                    rule_count(&st->rule, m, now_ns() - t0, 0);
                }
                return NODE_CUT;
            }
            if (m >= 2)
                for (int a = 0; a < m; a++)
                    for (int b = 0; b < m; b++) {
                        long long c = (long long)std::floor(qpb_child_bound(w->prob, w->qr, a, b));
                        long long &r = w->red[(size_t)a * m + b];
                        r = std::max(r, c);
                    }
        }
    }
    /* Near the root, where the gap is small: the DNN bound. */
    if (pb.fd && st->set.dnn_depth >= 0 && depth <= st->set.dnn_depth && m >= st->set.dnn_min && !w->dive &&
        (double)z - (double)bound <= st->set.dnn_gap * std::fabs((double)z) &&
        ((depth <= st->set.dnn_all_depth && m >= st->set.dnn_all_min) || rule_try_dnn(&st->rule, m, st->set.dnn_ratio))) {
        long long td = now_ns();
        dnn_node_settings ds = dnn_node_defaults;
        ds.max_iter = st->set.dnn_iter;
        dnn_node_result dr;
        /* From the parent's multiplier where it was kept; and the node's own
           kept for its children where they may take the DNN bound too, while
           the kept ones fit in dnn_warm_mb. */
        dnn_node_warm dw;
        if (st->set.dnn_warm && x.parent_dnn) {
            dw.from = x.parent_dnn.get();
            dw.a = x.parent_a;
            dw.b = x.parent_b;
        }
        std::unique_ptr<dnn_warm> keep;
        long long keep_bytes = (long long)(lift_dim(m) * lift_dim(m) * sizeof(float));
        if (st->set.dnn_warm && depth + 1 <= st->set.dnn_depth && m - 1 >= st->set.dnn_min &&
            st->warm_bytes->load() + keep_bytes <= (long long)st->set.dnn_warm_mb << 20) {
            keep.reset(new dnn_warm);
            dw.save = keep.get();
        }
        if (dnn_node_bound(w->prob, z, ds, &dr, dw) == 0 && dr.bound != LLONG_MIN) {
            stats->dnn++;
            stats->dnn_iterations += dr.iterations;
            bound = std::max(bound, round_bound(pb, dr.bound));
            z = st->inc.value.load();
            rule_dnn_done(&st->rule, m, now_ns() - td, bound >= z);
            if (keep && !keep->Z.empty() && bound < z) {
                std::shared_ptr<std::atomic<long long>> count = st->warm_bytes;
                *count += keep_bytes;
                w->parent_dnn.reset(keep.release(), [count, keep_bytes](const dnn_warm *p) {
                    *count -= keep_bytes;
                    delete p;
                });
            }
            if (bound >= z) {
                rule_count(&st->rule, m, now_ns() - t0, 0);
                stats->dnn_cut++;
                stats->cut++;
                if (!w->dive)
                    rule_charge(exp, now_ns() - t0);
                return NODE_CUT;
            }
        }
    }
    for (size_t t = 0; t < w->red.size(); t++)
        w->red[t] = std::max(w->red[t], bound) - (bound == LLONG_MIN ? 0 : bound);

    branch_choice ch = pb.fd && depth <= st->set.strong_depth && m > st->set.leaf_size + 1 && !w->dive &&
                               qpb_form_of(w->prob) != QPB_NOT_APPLICABLE
                           ? strong_line(st, w, m, bound, z)
                           : choose_line(m, w->red, bound, z, w->I, w->J,
                                         !st->sym.loc.empty() && child_classes(st->sym, x.loc, true, &w->loc_rep) > 0
                                             ? &w->loc_rep
                                             : nullptr,
                                         !st->sym.fac.empty() && child_classes(st->sym, x.loc, false, &w->fac_rep) > 0
                                             ? &w->fac_rep
                                             : nullptr);
    /* Each child's bound; children equivalent under an automorphism share
       the largest of their bounds, and only the least of them is made. */
    w->child_bound.resize((size_t)m);
    for (int k = 0; k < m; k++) {
        int a = ch.row ? ch.line : k, b = ch.row ? k : ch.line;
        w->child_bound[(size_t)k] = round_bound(pb, add_sat(bound, w->red[(size_t)a * m + b]));
    }
    const std::vector<int> &other = ch.row ? w->J : w->I; /* the children's varying side, original indices */
    bool merged = !(ch.row ? st->sym.loc : st->sym.fac).empty() &&
                  child_classes(st->sym, x.loc, ch.row, &w->rep) > 0;
    if (merged) {
        w->class_bound.assign((size_t)n, LLONG_MIN);
        for (int k = 0; k < m; k++) {
            long long &cbk = w->class_bound[(size_t)w->rep[(size_t)other[(size_t)k]]];
            cbk = std::max(cbk, w->child_bound[(size_t)k]);
        }
    }
    std::shared_ptr<const std::vector<double>> px;
    if (exp_qpb && st->set.qpb_warm && w->qr.x.size() == (size_t)m * m)
        px = std::make_shared<const std::vector<double>>(w->qr.x);
    w->children.clear();
    for (int k = 0; k < m; k++) {
        int a = ch.row ? ch.line : k, b = ch.row ? k : ch.line;
        long long cb = w->child_bound[(size_t)k];
        if (merged) {
            int r = w->rep[(size_t)other[(size_t)k]];
            if (r != other[(size_t)k]) {
                stats->symmetric++;
                continue;
            }
            cb = w->class_bound[(size_t)r];
        }
        if (cb >= z) {
            stats->screened++;
            continue;
        }
        bnb_node c;
        c.bound = cb;
        c.loc = x.loc;
        c.loc[(size_t)w->I[(size_t)a]] = (int16_t)w->J[(size_t)b];
        c.exp = exp;
        if (px || w->parent_dnn) {
            c.parent_x = px;
            c.parent_dnn = w->parent_dnn;
            c.parent_a = (int16_t)a;
            c.parent_b = (int16_t)b;
        }
        w->children.push_back(std::move(c));
    }
    w->parent_dnn.reset();
    if (!w->dive) {
        rule_charge(exp, now_ns() - t0);
        rule_count(&st->rule, m, now_ns() - t0, (int)w->children.size());
    }
    /* Least bound last: on top of the stack, it is taken next. */
    std::stable_sort(w->children.begin(), w->children.end(),
                     [](const bnb_node &p, const bnb_node &q) { return p.bound > q.bound; });
    return NODE_BRANCHED;
}

void evaluate_node(bnb_state *st, const bnb_node &x, node_work *w, bnb_stats *stats, std::vector<bnb_node> *stack)
{
    if (expand_node(st, x, w, stats) == NODE_BRANCHED)
        for (bnb_node &c : w->children)
            stack->push_back(std::move(c));
}
