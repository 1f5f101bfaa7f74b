/* node.h -- what one node of the tree costs: its problem, its bound, its
   children (bnb.h). */
#ifndef BNB_NODE_H
#define BNB_NODE_H

#include "bnb.h"
#include "classic_fd.h"
#include "classic4.h"
#include "qpb.h"

#include <vector>

/* Per-thread scratch, reused from node to node. */
struct node_work {
    fd_instance prob;
    std::vector<int> I, J, perm, sigma, phi;
    std::vector<char> used;
    std::vector<int> rep, loc_rep, fac_rep;
    std::vector<long long> child_bound, class_bound;
    classic_work cw;
    classic4_work cw4;
    long long constant; /* the node's fixed part (four-index form) */
    classic_result cr;
    std::vector<bnb_node> children;
    std::shared_ptr<const dnn_warm> parent_dnn; /* this node's DNN multiplier for its children, or none */
    qpb_workspace qws;
    /* The eigen data of the last facility and location sets met, by the
       free set (siblings of a facility branching share their facilities,
       of a location branching their locations; a thread dives through
       siblings in turn, so one of each is kept). */
    std::vector<char> fac_key, loc_key;
    qpb_side fac_side, loc_side;
    bool fac_ok = false, loc_ok = false;
    uint64_t rng = 0x2545f4914f6cdd1dULL; /* the rule's exploration */
    bool dive = false; /* a dive of the estimate: the rule neither experiments nor is charged */
    qpb_result qr, qr_child;
    fd_instance child; /* a child's problem, for strong branching */
    std::vector<double> x0; /* the warm start of the QPB */
    std::vector<long long> red; /* the children's bounds less the node's: max of the kinds */
};

/* What became of a node. */
enum node_outcome { NODE_DROPPED, NODE_LEAF, NODE_CUT, NODE_BRANCHED };

/* Pre:  x is open.
   Post: the node's bound computed (stats counted when stats is given),
         incumbents offered; NODE_BRANCHED: w->children holds the children
         that may still hold a better assignment, least bound last. */
node_outcome expand_node(bnb_state *st, const bnb_node &x, node_work *w, bnb_stats *stats);

/* Pre:  x is open (its bound below the incumbent's value when taken).
   Post: x evaluated: cut off, enumerated (a leaf), or branched, its
         children that may still hold a better assignment pushed onto
         stack with the least bound on top; incumbents offered; stats
         counted. */
void evaluate_node(bnb_state *st, const bnb_node &x, node_work *w, bnb_stats *stats, std::vector<bnb_node> *stack);

/* The least even integer >= x where every objective is even, else x. */
static inline long long round_bound(const bnb_problem &p, long long x)
{
    return p.even && (x % 2 != 0) ? x + 1 : x;
}

#endif
