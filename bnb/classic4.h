/* classic4.h -- the classic bound of a node of a four-index instance
   (qap.h), whose pair costs have no product form to sort.

   With F fixed (facility k on phi(k)) and free facilities I, locations J,
   a completion costs
       const + sum_a arrow(a, s(a)) + sum_{a != c} q(I_a, J_s(a), I_c, J_s(c)),
       arrow(a, b) = lincost[I_a][J_b] + sum_{k in F} p(I_a, J_b, k, phi(k)),
       const = sum_{k in F} lincost[k][phi(k)] + sum_{k < k' in F} p(k, phi(k), k', phi(k')),
   (p(i,j,k,l) = q(i,j,k,l) + q(k,l,i,j); the pairs of free facilities split
   as q each way).  For a on b the terms starting at a cost at least
   arrow(a, b) + the LAP over c != a, d != b of q(I_a, J_b, I_c, J_d); the
   LAP of these m x m values bounds every completion.  Integer data only
   (linear costs integers of magnitude <= 2^50): all exact in 64 bits.
   O(m^2) LAPs of size m - 1 per node: for small n. */
#ifndef BNB_CLASSIC4_H
#define BNB_CLASSIC4_H

#include "classic_fd.h"
#include "qap.h"

#include <vector>

struct classic4_work {
    std::vector<long long> cost, inner;
};

/* Pre:  phi[i] = location of facility i or -1; I, J the free facilities and
         locations (ascending), m = |I| >= 1.
   Post: *res as classic_bound_fd gives it; *constant the fixed part. */
void classic_bound_four(const qap_instance &inst, const int *phi, const std::vector<int> &I,
                        const std::vector<int> &J, classic4_work *w, classic_result *res, long long *constant);

#endif
