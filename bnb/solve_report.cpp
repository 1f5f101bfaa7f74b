/* solve_report.cpp -- qapsolve's lines, trace and results (solve_report.h). */
#include "solve_report.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>

#include <lapqap/version.h>

// Formats the state of a run three ways: live lines for people, CSV trace rows, and a closing
// summary or JSON object. Each printer takes a bnb_snapshot and the incumbent from its caller and
// keeps nothing between calls; the only shared state is the pointer to optional extra columns,
// used by both the live head and the live line. LLONG_MIN as lower bound and LLONG_MAX as
// incumbent mean "none yet", and each output has its own spelling for that: "-" on screen, "-inf"
// or "inf" in the trace, null in the JSON.
const char *solve_status_name(solve_status s)
{
    switch (s) {
    case SOLVE_OPTIMAL: return "optimal";
    case SOLVE_NO_BETTER: return "no_better";
    case SOLVE_LIMIT: return "limit";
    // Shares the return after the switch, which also gives a defined result for a value outside
    // the enum.
    case SOLVE_INTERRUPTED: break;
    }
    return "interrupted";
}

double solve_gap(long long lower, long long upper)
{
    // Returning early also avoids 0/0 when both are zero. Below, each side is converted before
    // subtracting, so far-apart bounds cannot overflow a long long. With lower 550 and upper 578
    // the result is 2800 / 578, about 4.84.
    if (lower == upper)
        return 0;
    return ((double)upper - (double)lower) * 100 / std::fabs((double)upper);
}

static std::string value_text(long long v, long long none)
{
    return v == none ? "-" : std::to_string(v);
}

// Only the pointer is kept, so the object must live as long as lines are printed. Set it before
// print_live_head, or the head will lack the columns that the rows carry.
static const live_extra *extra;

void set_live_extra(const live_extra *x) { extra = x; }

void print_live_head(FILE *out)
{
    fprintf(out, "%10s %12s %10s %10s %13s %13s %9s %11s%s\n", "time", "nodes", "nodes/s", "open", "lower bound",
            "incumbent", "gap %", "left (est.)", extra ? extra->head : "");
}

void print_live_line(FILE *out, const bnb_snapshot &snap, long long incumbent, double estimate, FILE *trace)
{
    // A negative estimate means there is none: "-" stays on the screen, and the trace field is
    // left empty.
    char left[32] = "-";
    if (estimate >= 0)
        snprintf(left, sizeof left, "%.2g", estimate);
    double rate = snap.seconds > 0 ? snap.stats.nodes / snap.seconds : 0;
    long long lower = snap.global_lower;
    char gap[32] = "-";
    // Both ends must be known; otherwise a sentinel would enter the formula and print a
    // meaningless percentage.
    if (lower != LLONG_MIN && incumbent != LLONG_MAX)
        snprintf(gap, sizeof gap, "%.3f", solve_gap(lower, incumbent));
    char t[32];
    snprintf(t, sizeof t, "%.1f s", snap.seconds);
    char more[128] = "";
    if (extra)
        extra->row(extra->ctx, more, sizeof more);
    fprintf(out, "%10s %12lld %10.0f %10zu %13s %13s %9s %11s%s\n", t, snap.stats.nodes, rate, snap.open_count,
            value_text(lower, LLONG_MIN).c_str(), value_text(incumbent, LLONG_MAX).c_str(), gap, left, more);
    // Output to a pipe or file is normally block-buffered, so without the flush live lines would
    // arrive late and in batches.
    fflush(out);
    if (trace) {
        // The fields must stay in the order of the head written by open_trace. The extra columns
        // are not written here, so the trace has the same seven columns with or without them.
        fprintf(trace, "%lld,%.6f,%s,%s,%zu,%.1f,%s\n", snap.stats.nodes, snap.seconds,
                lower == LLONG_MIN ? "-inf" : std::to_string(lower).c_str(),
                incumbent == LLONG_MAX ? "inf" : std::to_string(incumbent).c_str(), snap.open_count, rate,
                estimate >= 0 ? left : "");
        fflush(trace);
    }
}

FILE *open_trace(const char *path)
{
    FILE *f = fopen(path, "w");
    if (f) {
        fprintf(f, "iteration,seconds,lower_bound,upper_bound,open,nodes_per_second,nodes_left_estimate\n");
        fflush(f);
    }
    return f;
}

static void print_perm(FILE *out, const std::vector<int> &perm)
{
    fprintf(out, "permutation (location of each facility, 1-based):");
    // Locations are 0-based in memory and 1-based in print: {2, 0, 1} prints as 3 1 2.
    for (int p : perm)
        fprintf(out, " %d", p + 1);
    fprintf(out, "\n");
}

void print_summary(FILE *out, const bnb_problem &pb, solve_status status, const bnb_snapshot &snap,
                   long long incumbent, const std::vector<int> &perm, int threads, const char *why)
{
    (void)pb;
    switch (status) {
    case SOLVE_OPTIMAL: fprintf(out, "optimal: %lld\n", incumbent); break;
    case SOLVE_NO_BETTER:
        fprintf(out, "no assignment costs less than %lld (the tree is exhausted without finding one)\n", incumbent);
        break;
    // Covers SOLVE_LIMIT and SOLVE_INTERRUPTED, where bound and incumbent may still differ or be
    // unknown.
    default:
        fprintf(out, "%s: lower bound %s, incumbent %s", why ? why : "stopped",
                value_text(snap.global_lower, LLONG_MIN).c_str(), value_text(incumbent, LLONG_MAX).c_str());
        if (snap.global_lower != LLONG_MIN && incumbent != LLONG_MAX)
            fprintf(out, ", gap %.3f %%", solve_gap(snap.global_lower, incumbent));
        fprintf(out, "\n");
    }
    if (!perm.empty())
        print_perm(out, perm);
    const bnb_stats &s = snap.stats;
    fprintf(out, "nodes: %lld evaluated in %.2f s (%.0f per second, %d thread%s): %lld cut off by their bound, "
                 "%lld enumerated, %lld children screened out by their parent's bound, %lld left out as equivalent to "
                 "a sibling\n",
            s.nodes, snap.seconds, snap.seconds > 0 ? s.nodes / snap.seconds : 0.0, threads, threads != 1 ? "s" : "", s.cut, s.leaves,
            s.screened, s.symmetric);
    size_t last = s.per_depth.size();
    // Drops only the zeros at the end: counts 1 5 0 12 0 0 print as 1 5 0 12, so a value's
    // position still gives its depth.
    while (last > 0 && s.per_depth[last - 1] == 0)
        last--;
    fprintf(out, "nodes per depth (facilities fixed: 0, 1, ...):");
    for (size_t d = 0; d < last; d++)
        fprintf(out, " %lld", s.per_depth[d]);
    fprintf(out,
            "\nbounds computed: classic %lld, convex quadratic %lld (%lld iterations; %lld nodes cut off by it), "
            "doubly-nonnegative %lld (%lld iterations; %lld nodes cut off by it)\n",
            s.classic, s.qpb, s.qpb_iterations, s.qpb_cut, s.dnn, s.dnn_iterations, s.dnn_cut);
    if (status == SOLVE_LIMIT || status == SOLVE_INTERRUPTED)
        fprintf(out, "open nodes left: %zu\n", snap.open_count);
}

std::string results_json(const solve_args &a, const bnb_problem &pb, solve_status status, const char *why,
                         const bnb_snapshot &snap, long long incumbent, const std::vector<int> &perm, int threads)
{
    using nlohmann::json;
    // The limits use 0 for "not given", which becomes null so that a script cannot read it as a
    // limit of zero. node_limit is handled apart, since passing it through this double would write
    // it as a floating-point number.
    auto opt_num = [](double v) { return v > 0 ? json(v) : json(nullptr); };
    json o;
    o["threads"] = threads;
    o["time_limit"] = opt_num(a.time_limit);
    o["node_limit"] = a.node_limit > 0 ? json(a.node_limit) : json(nullptr);
    o["upper"] = a.have_upper ? json(a.upper) : json(nullptr);
    o["start"] = a.start ? json(a.start) : json(nullptr);
    o["resume"] = a.resume ? json(a.resume) : json(nullptr);
    o["checkpoint"] = a.checkpoint ? json(a.checkpoint) : json(nullptr);
    json j;
    j["program"] = "qapsolve";
    // Needs a non-null instance, which parse_solve_args ensures before it returns.
    j["instance"] = a.instance;
    j["n"] = pb.n;
    j["options"] = o;
    j["status"] = solve_status_name(status);
    j["stop_reason"] = why ? json(why) : json(status == SOLVE_OPTIMAL ? "the tree is exhausted" : "");
    // The same count under two keys; the trace's first column also calls it iteration.
    j["iterations"] = snap.stats.nodes;
    j["nodes"] = snap.stats.nodes;
    j["seconds"] = snap.seconds;
    long long lower = snap.global_lower;
    j["lower_bound"] = lower == LLONG_MIN ? json(nullptr) : json(lower);
    j["global_lower_bound"] = j["lower_bound"];
    j["upper_bound"] = incumbent == LLONG_MAX ? json(nullptr) : json(incumbent);
    j["gap_percent"] =
        lower == LLONG_MIN || incumbent == LLONG_MAX ? json(nullptr) : json(solve_gap(lower, incumbent));
    if (perm.empty()) {
        j["permutation"] = nullptr;
        j["permutation_objective"] = nullptr;
    } else {
        json p = json::array();
        for (int x : perm)
            p.push_back(x + 1);
        j["permutation"] = p;
        // Computed from pb and the 0-based perm rather than copied from incumbent, so a reader can
        // compare it with upper_bound.
        j["permutation_objective"] = bnb_objective(pb, perm.data());
    }
    j["open_nodes"] = snap.open_count;
    j["threads"] = threads;
    if (a.ranks > 0)
        j["ranks"] = a.ranks; /* under MPI: threads is per rank */
    j["version"] = LAPQAP_VERSION;
    const bnb_stats &s = snap.stats;
    j["nodes_per_depth"] = s.per_depth;
    // The library turns a list of pairs that each begin with a string into an object, so this
    // gives three named counts, not nested arrays.
    j["bounds"] = {{"classic", s.classic}, {"qpb", s.qpb}, {"dnn", s.dnn}};
    j["dnn_iterations"] = s.dnn_iterations;
    j["dnn_cut"] = s.dnn_cut;
    j["qpb_iterations"] = s.qpb_iterations;
    j["qpb_cut"] = s.qpb_cut;
    j["cut"] = s.cut;
    j["leaves"] = s.leaves;
    j["screened"] = s.screened;
    j["symmetric"] = s.symmetric;
    return j.dump(1) + "\n";
}
