/* remote.h -- the pieces of a run that leave the process: open nodes and
   counters as flat integers (the MPI messages), a better value from
   elsewhere, and the work of one rank or one work unit: a threaded run on
   given open nodes with a budget, handing back what is left open.

     pack_nodes, unpack_nodes    nodes <-> [count, (bound, loc_0..loc_{n-1})...]
     pack_stats, unpack_stats    counters <-> STATS_WORDS(n) integers
     abandon_experiments         nodes leaving the process: no rule measures them
     offer_value                 a value without an assignment, from elsewhere
     task_run                    one piece of work on a bnb_state
     split_largest               the pool refilled by expanding its largest node */
#ifndef BNB_REMOTE_H
#define BNB_REMOTE_H

#include "bnb.h"

#include <cstddef>
#include <vector>

/* Appends [count, then per node: bound (LLONG_MIN: none), loc[0..n-1]]. */
void pack_nodes(const std::vector<bnb_node> &nodes, int n, std::vector<long long> *out);

/* Reads what pack_nodes wrote at p[*at...], advancing *at.  Returns -1 when
   the words are too few or a node is not a partial assignment (a message
   that is not ours), else 0. */
int unpack_nodes(const long long *p, size_t len, size_t *at, int n, std::vector<bnb_node> *out);

/* The counters: 9 words, then per_depth[0..n]. */
inline size_t stats_words(int n) { return 9 + (size_t)n + 1; }
void pack_stats(const bnb_stats &s, int n, std::vector<long long> *out);
int unpack_stats(const long long *p, size_t len, size_t *at, int n, bnb_stats *s);

/* Zero counters of a run of size n. */
bnb_stats zero_stats(int n);

/* The rule's experiments (rule.h) whose subtrees hold these nodes are
   dropped unmeasured: their subtrees go on elsewhere, and a time summed
   here would be a part of theirs.  Clears every node's experiment. */
void abandon_experiments(std::vector<bnb_node> *nodes);

/* A value known elsewhere (another rank's incumbent): st's incumbent value
   is lowered to it, its assignment forgotten (this process does not hold
   it).  Thread-safe.  Returns 1 when it lowered the value. */
int offer_value(bnb_state *st, long long value);

/* What a piece of work left. */
struct task_result {
    std::vector<bnb_node> left; /* open nodes, experiments abandoned */
    bnb_stats stats;            /* nodes evaluated in it */
    double seconds = 0;         /* its wall time */
    bool done = false;          /* nothing left open */
};

/* Pre:  st initialised (bnb_init) and not running; st->stop cleared by the
         caller before it can be set from outside (a signal, a preemption).
   Post: bnb_run's threads explored nodes for at most budget seconds (0:
         no limit) and node_limit nodes (0: none), or until st->stop was
         set; r holds what is left open and the counters of this piece
         alone; st->pool is empty. */
void task_run(bnb_state *st, std::vector<bnb_node> &&nodes, double budget, long long node_limit, task_result *r);

/* Expands the largest node of st->pool (fewest facilities fixed, then the
   least bound) until the pool holds at least `target` nodes or is empty,
   evaluating at most max_nodes nodes; children and incumbents as the
   search makes them, the nodes counted in *stats.  st->pool is a heap on
   the bound (as bnb_set_open leaves it) before and after.  Returns the
   nodes evaluated. */
long long split_largest(bnb_state *st, size_t target, long long max_nodes, bnb_stats *stats);

#endif
