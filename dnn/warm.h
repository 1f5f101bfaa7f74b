/* warm.h -- a node problem's DNN iteration started from its parent's.

   A search tree's child fixes one facility a of its parent's problem to
   one location b; its pairs are the parent's pairs (i, j) with i != a,
   j != b, renumbered in order (child index i' = i - (i > a), likewise j).
   The child starts from the parent's last multiplier Z restricted to those
   pairs, rescaled from the parent's cost scale to the child's (both powers
   of two, so exactly); its arrow is the child's own -L and its primal Y
   the barycentre, as dnn_init sets them.  Any multiplier gives a valid
   certificate (dnn.h), so a warm start changes how fast the bound rises,
   never whether it holds.

   Measured (bench/dnn_warm_bench, tai20a and nug20 at depths 1 and 2):
   the children's bound after 50 iterations from the parent's multiplier
   is what 100 to 200 cold iterations reach; starting the primal from the
   parent's too (conditioned on the fixed pair) was no better.

   The saved multiplier is in single precision: it waits in the tree beside
   every child of the parent, and a start needs no more. */
#ifndef DNN_WARM_H
#define DNN_WARM_H

#include "dnn.h"

#include <vector>

struct dnn_warm {
    int n = 0;             /* the parent's size */
    double scale = 1;      /* its cost scale */
    std::vector<float> Z;  /* N x N, N = n^2 + 1 */
};

/* Post: *w holds st's current multiplier. */
void dnn_save_warm(const dnn_state *st, dnn_warm *w);

/* Pre:  child from dnn_init (restricted method) on the node problem of
         size parent.n - 1 that fixes parent facility a to location b; no
         iteration run yet.
   Post: 0 and child's Z off the arrow the parent's restricted; -1 (child
         untouched) when the sizes or indices do not match. */
int dnn_warm_start(dnn_state *child, const dnn_warm &parent, int a, int b);

#endif
