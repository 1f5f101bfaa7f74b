/* dnn_node.h -- the certified doubly-nonnegative bound (dnn.h) at a node
   of the tree, used to cut it off.

   The node problem (fd_node) goes to the DNN engine in the four-index form
   (fd_to_four_index; its constant added to every bound).  The iteration
   runs under a budget and is certified every `every` iterations; it stops
   as soon as a certified bound, rounded as the data allow, reaches the
   target (the node is cut off), and gives up early when the bound cannot
   reach it: once the rise per certificate, extrapolated over what is left
   of the budget with a factor of safety, falls short of the gap.  A call
   starts from the barycentre, or from its parent's last multiplier where
   the caller kept it (dnn/warm.h), and can keep its own for its children. */
#ifndef BNB_DNN_NODE_H
#define BNB_DNN_NODE_H

#include "fd.h"
#include "warm.h"

struct dnn_node_settings {
    int max_iter;   /* iterations at most */
    int every;      /* iterations between certificates */
    int min_evals;  /* certificates before giving up is considered */
    double hope;    /* give up when rise per certificate * certificates left * hope < the gap */
};

extern const dnn_node_settings dnn_node_defaults;

struct dnn_node_result {
    long long bound;  /* the best certified bound of the node's completions, rounded; LLONG_MIN when none */
    int iterations;
    bool cut;         /* bound >= target */
    bool gave_up;     /* stopped because the target looked out of reach */
    double seconds;
};

/* One BLAS thread from now on: the branch and bound runs its threads
   across nodes, and BLAS threads on these small matrices only spin. */
void dnn_node_single_blas_thread(void);

/* The warm start: the parent's multiplier and the local facility a and
   location b the node fixed in the parent's problem (from: null for none);
   save: where to keep the node's last multiplier when it is not cut off
   (null: nowhere). */
struct dnn_node_warm {
    const dnn_warm *from = nullptr;
    int a = -1, b = -1;
    dnn_warm *save = nullptr;
};

/* Pre:  node.n >= 2, node from fd_node / fd_fix (flags of the root);
         one BLAS thread when several threads call this.
   Post: *res; *warm.save filled when given and the node not cut off (else
         left empty); returns 0, or -1 when the engine could not start
         (memory, a node beyond the four-index limit) and res->bound =
         LLONG_MIN. */
int dnn_node_bound(const fd_instance &node, long long target, const dnn_node_settings &set, dnn_node_result *res,
                   const dnn_node_warm &warm = dnn_node_warm());

#endif
