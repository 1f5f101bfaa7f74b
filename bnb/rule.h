/* rule.h -- when the convex quadratic bound pays at a node: measured while
   the run goes on, level by level.

   At a node of level m (m free facilities) that the classic bound did not
   cut off there are two ways on: A, try the QPB (it costs time; it may cut
   the node off, and it gives the children better bounds, so that fewer are
   made and more of them are cut off early); B, branch at once.  Which one
   pays is the question of the whole subtree's time, and that is what the
   rule measures: at a sample of the nodes of each level (an experiment)
   the way is drawn at random, and the wall time of every node evaluated in
   the node's subtree, by any thread, is added up until the subtree is
   done.  A level then takes the way whose subtrees took less time on
   average, and keeps drawing experiments at a small rate so that the
   estimates follow the tree as the incumbent and the depth change.

   Experiments start at the lowest level and climb one level at a time
   (the frontier): a level above the frontier takes way A, the QPB, without
   experiments, since its subtrees are large and an experiment there could
   cost much of the run; at the frontier every node is an experiment while
   fewer than `warmup` are under way (the others take way A), until both
   ways have `warmup` finished ones; then the frontier moves up
   a level (also when a level above it has asked 16 warmup times: the
   frontier's level is then too rare to matter).  Below the frontier a
   level takes way B only where its experiments show B faster beyond doubt
   (the difference of the mean subtree times over twice its standard
   error: subtree times are heavy-tailed, and B can gain no more than the
   QPB's own time where A can gain a whole subtree), else way A; and keeps
   one node in `explore` as an experiment.  The counters are shared by all threads (relaxed
   atomics), and an experiment is shared by the nodes of its subtree
   (std::shared_ptr): when the last of them is done it adds its time to
   its level's counters. */
#ifndef BNB_RULE_H
#define BNB_RULE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct level_stats {
    std::atomic<long long> started{0}; /* experiments begun */
    std::atomic<long long> asks{0};    /* nodes that asked for the way */
    std::atomic<long long> done[2];    /* finished experiments of way A, way B */
    std::atomic<long long> nodes{0}, ns{0}, children{0}; /* every node of the level: count, time, children made */
    std::atomic<long long> dnn_calls{0}, dnn_ns{0}, dnn_cuts{0}; /* the DNN bound at this level */
    std::mutex lock;                   /* guards the sums (taken once per finished experiment) */
    double sum[2] = {0, 0}, sumsq[2] = {0, 0}; /* their subtrees' times (seconds) and squares */
    level_stats()
    {
        done[0] = done[1] = 0;
    }
};

struct bound_rule {
    int n = 0;
    std::atomic<int> frontier{1 << 30}; /* the highest level that experiments (rule.h) */
    int mode = 1;        /* 0: never the QPB, 1: measured, 2: always (m >= qpb_min) */
    int qpb_min = 0;     /* the QPB never below this level */
    int warmup = 16;     /* finished experiments of each way before the rule decides */
    int explore = 32;    /* afterwards one node in this many is an experiment */
    std::unique_ptr<level_stats[]> level; /* n + 1 levels, index m */
};

/* One experiment: the time of the subtree of one node, and the way it took. */
struct experiment {
    std::shared_ptr<experiment> up; /* the experiment of an ancestor, whose subtree holds this one */
    std::atomic<long long> ns{0};
    bound_rule *rule = nullptr;
    int m = 0, way = 0; /* 0: A, 1: B */
    ~experiment();
};

typedef std::shared_ptr<experiment> experiment_ref;

void rule_init(bound_rule *r, int n, int mode, int qpb_min, int warmup, int explore);

/* The way at a node of level m that the classic bound did not cut off:
   true for the QPB.  *exp is the node's experiment (from its parent); when
   the node becomes an experiment itself, *exp is replaced by the new one,
   which its children then share.  rng: the thread's generator.
   may_experiment false: the way the measurements favour, no experiment
   (for the dives of the tree-size estimate, which are not the search's
   work). */
bool rule_choose(bound_rule *r, int m, experiment_ref *exp, uint64_t *rng, bool may_experiment = true);

/* A node's time, added to every experiment whose subtree holds it. */
void rule_charge(const experiment_ref &exp, long long ns);

/* Every node of level m: its time and the children it made. */
void rule_count(bound_rule *r, int m, long long ns, int children);

/* The expected time of the subtree below a node of level m, from the
   counts of the levels under it (T_k = t_k + (C_k / N_k) T_{k-1}: t_k the
   time per node of level k, C_k the children made, N_k the nodes).  Its
   selection is biased (a level's nodes are those the levels above did not
   cut off), which is fine for what it serves: the order of magnitude. */
double rule_subtree_seconds(const bound_rule *r, int m);

/* The DNN bound at a node of level m: worth it when the subtree it may cut
   off is expected to take `ratio` times its cost (the mean of its calls at
   this level; before the first, the nearest level's, scaled by the
   fifth power of the size; before any, one call is allowed where the
   subtree is expected to take a second or more). */
bool rule_try_dnn(const bound_rule *r, int m, double ratio);
void rule_dnn_done(bound_rule *r, int m, long long ns, bool cut);

#endif
