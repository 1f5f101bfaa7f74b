/* estimate.h -- how many nodes are left: random dives from open nodes.

   A dive starts at an open node and goes down to a node that is cut off
   or enumerated, taking one of the surviving children uniformly at random
   at every level; with c_k children at its k-th level it estimates the
   size of the subtree as 1 + c_1 + c_1 c_2 + ... (an unbiased estimate for
   a fixed incumbent).  The mean over dives from a uniform sample of the
   open nodes, times their number, estimates the nodes still to evaluate.
   Dives evaluate bounds as the search does and offer the assignments they
   meet, but count nothing. */
#ifndef BNB_ESTIMATE_H
#define BNB_ESTIMATE_H

#include "bnb.h"

#include <cstdint>
#include <vector>

/* Pre:  sample drawn uniformly from the open_count open nodes.
   Post: the estimate, or -1 when the sample is empty; at most `budget`
         seconds are spent (at least one dive per sampled node). */
double estimate_left(bnb_state *st, const std::vector<bnb_node> &sample, size_t open_count, double budget,
                     uint64_t *rng);

#endif
