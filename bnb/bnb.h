/* bnb.h -- branch and bound for the flow-distance QAP: proven optima on
   every core, with checkpoints from which a stopped run resumes.

   The tree.  A node fixes some facilities to locations (loc[i] >= 0); its
   problem is the flow-distance instance of the free part (fd_node).  Each
   node carries a lower bound valid for all its completions (integer: the
   data are integers).  A node whose bound reaches the incumbent's value is
   cut off; an open node is branched on one free facility (children: it on
   each free location) or one free location (children: each free facility
   on it), whichever has the most children cut off by the parent's bound
   plus its reduced costs, and then the largest sum of them.

   The instance is in the flow-distance form (fd.h) or, for small n, the
   four-index form with integer linear costs (qap.h).

   Bounds, cheapest first (bnb_settings holds the rule):
     classic  the classic bound: by sorting in the flow-distance form
              (classic_fd.h), O(m^3); by m^2 small LAPs in the four-index form
              (classic4.h); at every node;
     qpb      the convex quadratic bound (qpb.h) by conditional gradient with
              the incumbent as its target (it stops once the node is cut off
              or cannot be), where the classic bound did not cut the node off,
              m >= qpb_min and one of A, B is symmetric;
     leaf     at m <= leaf_size every completion is enumerated exactly.
     dnn      the certified DNN bound (dnn_node.h) at nodes near the root
              (depth <= dnn_depth, m >= dnn_min) whose bound so far lies
              within dnn_gap of the incumbent: at every such node of depth
              <= dnn_all_depth and m >= dnn_all_min, elsewhere where the
              subtree is expected to take dnn_ratio times the bound's cost
              (rule.h); with the
              incumbent as its target and a give-up rule, started from the
              parent's last multiplier where the parent took it too (dnn_warm;
              the kept multipliers capped at dnn_warm_mb);
   A child's bound is the largest of its parent's, the parent's classic
   bound plus the child's reduced cost, and the parent's QPB plus its
   reduced cost (qpb_child_bound).

   Near the root (depth <= strong_depth) the line is chosen among the
   strong_lines best of that rule by the children's own QPBs, a few
   iterations each: the most children cut off, then the highest bounds.

   Order.  Every thread dives depth first, the child of least bound first;
   the rest wait on its own stack.  A thread out of work takes nodes from a
   shared pool, which the others fill from the bottom of their stacks (the
   largest subtrees) while some thread is idle.  One incumbent for all.

   Checkpoints.  The run can be paused at node boundaries: every open node
   is then on some stack or in the pool, and none is being worked on, so
   the open nodes, the incumbent and the counters are a consistent state.
   The caller's report and checkpoint hooks run in such pauses.

   Contents:
     bnb_settings, bnb_default_settings   every setting, one table
     bnb_node                             an open node
     bnb_stats                            the counters
     bnb_state, bnb_init, bnb_run         a run
     bnb_snapshot                         the open nodes at a pause */
#ifndef BNB_H
#define BNB_H

#include "classic_fd.h"
#include "fd.h"
#include "qap.h"
#include "rule.h"
#include "symmetry.h"
#include "warm.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct bnb_settings {
    int threads;          /* worker threads (>= 1) */
    int leaf_size;        /* m at or below which completions are enumerated */
    double report_every;  /* seconds between report hooks */
    double time_limit;    /* seconds of wall time for the run, 0: none */
    long long node_limit; /* nodes evaluated, 0: none */
    int share_below;      /* the pool is refilled while it holds fewer nodes than this per idle thread */
    int qpb_rule;         /* 0: never the QPB, 1: where it is measured to pay (rule.h), 2: always */
    int qpb_min;          /* m below which the QPB is never tried */
    int qpb_iter;         /* its iteration budget */
    int qpb_warm;         /* 1: the QPB starts from the parent's final iterate */
    int qpb_warmup;       /* rule: finished experiments of each way per level before it decides */
    int qpb_explore;      /* rule: then one node in this many is an experiment */
    int dnn_depth;        /* the DNN bound at nodes of at most this depth (-1: never) */
    int dnn_min;          /* ... and of at least so many free facilities */
    double dnn_gap;       /* ... whose bound lies within this share of the incumbent */
    int dnn_iter;         /* its iteration budget at a node */
    double dnn_ratio;     /* ... and only where the subtree is expected to take this many times its cost */
    int dnn_all_depth;    /* ... except at depths up to this one: there at every node */
    int dnn_all_min;      /* ... of at least so many free facilities */
    int dnn_warm;         /* 1: a node's DNN bound starts from its parent's multiplier (dnn/warm.h) */
    int dnn_warm_mb;      /* ... the parents' multipliers kept for that take at most so many MB */
    int strong_depth;     /* strong branching at nodes of at most this depth (-1: never) */
    int strong_lines;     /* ... over so many candidate lines */
    int strong_iter;      /* ... each child's QPB with so many iterations */
    int symmetry;          /* 1: children equivalent by an automorphism are merged (flow-distance form) */
    int symmetry_elements; /* at most so many automorphisms of each kind are used */
    long symmetry_steps;   /* steps of their search, at most */
    int estimate_sample;  /* open nodes dived from after each report (0: no estimate) */
    double estimate_share; /* of the report interval, the most the dives may take */
};

extern const bnb_settings bnb_default_settings;

/* The instance: exactly one of fd and four is set. */
struct bnb_problem {
    const fd_instance *fd = nullptr;
    const qap_instance *four = nullptr;
    int n = 0;
    bool even = false; /* every objective is even */
};

/* Pre: four-index data are integers (classify_objective). */
bnb_problem bnb_problem_fd(const fd_instance *fd);
bnb_problem bnb_problem_four(const qap_instance *four);

/* The objective of a full permutation, exactly. */
long long bnb_objective(const bnb_problem &p, const int *perm);

/* An open node: its bound and the location of each facility (-1: free). */
struct bnb_node {
    long long bound;
    std::vector<int16_t> loc;
    experiment_ref exp; /* the experiment of the rule whose subtree holds the node (rule.h), or none */
    /* The parent's final iterate of the QPB (m+1 x m+1, shared by the
       siblings) and the local facility and location the node fixed in it:
       the warm start of the node's QPB.  Not saved in checkpoints. */
    std::shared_ptr<const std::vector<double>> parent_x;
    /* The parent's last DNN multiplier (dnn/warm.h), shared likewise: the
       warm start of the node's DNN bound.  Not saved in checkpoints. */
    std::shared_ptr<const dnn_warm> parent_dnn;
    int16_t parent_a = -1, parent_b = -1;
};

enum { BNB_MAX_DEPTH = FD_MAX_N + 1 };

/* What a run has done.  Counted per thread and summed at pauses. */
struct bnb_stats {
    long long nodes = 0;      /* nodes evaluated (bound computed or enumerated) */
    long long cut = 0;        /* of them, cut off by their bound */
    long long leaves = 0;     /* nodes enumerated */
    long long screened = 0;   /* children never created: parent bound + reduced cost reached the incumbent */
    long long classic = 0;    /* classic bounds computed */
    long long symmetric = 0;  /* children left out as equivalent to a sibling */
    long long qpb = 0;        /* QPBs computed */
    long long qpb_cut = 0;    /* nodes cut off by the QPB */
    long long qpb_iterations = 0;
    long long dnn = 0;        /* DNN bounds computed */
    long long dnn_cut = 0;    /* nodes cut off by them */
    long long dnn_iterations = 0;
    std::vector<long long> per_depth; /* nodes evaluated at each depth (facilities fixed) */
    void add(const bnb_stats &o);
};

/* The incumbent: the best assignment known, or only a value (--upper). */
struct bnb_incumbent {
    std::atomic<long long> value; /* every assignment cheaper than this is still to be found */
    std::mutex lock;              /* guards perm */
    std::vector<int> perm;        /* empty: the value came without an assignment */
};

struct bnb_state;

/* A hook run at a pause (the run's threads wait meanwhile). */
typedef void (*bnb_hook)(bnb_state *st, void *ctx);

struct bnb_state {
    bnb_problem prob;
    bnb_settings set{};
    classic_order order;
    symmetry sym;
    bound_rule rule;
    bnb_incumbent inc;
    double start = 0; /* steady clock at the run's start, seconds (seconds_now) */
    double seconds_before = 0; /* wall seconds of the runs this one resumes */
    bnb_stats before;          /* counters of the runs this one resumes */

    /* Shared pool and the threads' stacks; guarded by mu. */
    std::mutex mu;
    std::condition_variable cv;
    std::vector<bnb_node> pool;
    std::vector<std::vector<bnb_node> *> stacks;
    std::vector<bnb_stats *> thread_stats;
    int idle = 0;                       /* threads waiting for work */
    int paused = 0;                     /* threads waiting at a pause */
    std::atomic<int> pause_requested{0};
    std::atomic<int> stop{0};           /* 1: end at the next node boundary (limit, signal) */
    bool done = false;                  /* the tree is exhausted */
    std::atomic<long long> nodes_total{0};
    /* Bytes held by the nodes' parent_dnn (a node may outlive the state in a
       snapshot, so the count is shared with their deleters). */
    std::shared_ptr<std::atomic<long long>> warm_bytes = std::make_shared<std::atomic<long long>>(0);
    std::atomic<int> improved{0};       /* a better incumbent since the last report */
    double estimate = -1;               /* nodes left, by random dives after the last report; -1: none */
    std::vector<bnb_node> sample;       /* open nodes drawn at the last pause, for the dives */
    uint64_t sample_rng = 12345;
};

/* Pre:  prob's instance read (fd: classified, fd_fits), n >= 1.
   Post: st ready: the pool holds the root node (or, when resume is given,
         the nodes of *resume: their bounds, and the incumbent and counters
         set by the caller). */
void bnb_init(bnb_state *st, const bnb_problem &prob, const bnb_settings *set);

/* Replaces the open nodes (a checkpoint's) before bnb_run. */
void bnb_set_open(bnb_state *st, std::vector<bnb_node> &&open);

/* Offers an assignment: becomes the incumbent when cheaper.  Thread-safe.
   Returns 1 when it did. */
int bnb_offer(bnb_state *st, const int *perm, long long value);

/* Runs until the tree is exhausted or st->stop is set (a limit, a signal).
   hook runs every set.report_every seconds in a pause, and once more at the
   end (the threads have ended then).  Post: st->done when exhausted. */
void bnb_run(bnb_state *st, bnb_hook hook, void *ctx);

/* At a pause or after the run: the open nodes (copied), their least bound
   (or the incumbent value when none is open, capped at it), and the
   counters summed. */
struct bnb_snapshot {
    std::vector<bnb_node> open; /* copy_nodes: every open node */
    size_t open_count;          /* how many are open */
    long long global_lower; /* min(least open bound, incumbent value) */
    bnb_stats stats;
    double seconds; /* wall seconds of this run and those it resumes */
};
void bnb_snapshot_take(bnb_state *st, bnb_snapshot *snap, bool copy_nodes);

#endif
