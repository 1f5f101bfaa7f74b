/* classic_fd.h -- the classic facility-by-location bound of a flow-distance
   node problem, by sorting: O(m^3) in all.

   For facility a on location b, the terms of the objective that start at a
   (grouped by the first index of A) cost
       C_ab + A_aa B_bb + sum_{c != a} A_ac B_{b s(c)},
   and the last sum, with s(c) running over the locations other than b, is
   at least the minimal scalar product of row a of A and row b of B, both
   without their diagonal entries: one sorted ascending, the other
   descending.  The LAP of these m x m values bounds every permutation.  For
   A or B not symmetric, the terms grouped by the second index (columns of A
   and B) give a second bound; the larger is taken.  All in exact 64-bit
   integers (the instance's fd_fits bounds every sum).

   The LAP's duals (u, v) and reduced costs U_ab = cost_ab - u_a - v_b >= 0
   give, for every permutation with a on b, f >= bound + U_ab: a free bound
   for each child of the node, used to screen children and to branch.

   Sorting is done once for the root: each facility's other facilities
   sorted by flow, each location's other locations by distance; a node
   keeps the free ones of each list in O(n) per row. */
#ifndef GLB_CLASSIC_FD_H
#define GLB_CLASSIC_FD_H

#include "fd.h"

#include <vector>

/* The root's sorted rows and columns (built once, shared by all threads). */
struct classic_order {
    int n = 0;
    bool by_columns = false;                /* A or B asymmetric: also the column grouping */
    std::vector<int> arow, brow, acol, bcol; /* n x (n-1): others of i in order, ascending A / descending B */
};

void classic_prepare(const fd_instance &root, classic_order *ord);

/* Per-thread scratch, reused across nodes. */
struct classic_work {
    std::vector<long long> cost, sa, sb, u, v;
    std::vector<int> pos;
};

struct classic_result {
    long long bound;            /* node constant + LAP value: every completion costs at least this */
    std::vector<long long> red; /* m x m reduced costs U_ab of the LAP that gave the bound */
    std::vector<int> perm;      /* that LAP's assignment (local indices) */
    std::vector<long long> cost; /* m x m: that LAP's costs (without the node's constant) */
};

/* Pre:  node is the node problem of root with free facilities I and free
         locations J (original indices, ascending; fd_node gives them);
         node.n >= 1.
   Post: *res filled as above. */
void classic_bound_fd(const fd_instance &root, const classic_order &ord, const fd_instance &node,
                      const std::vector<int> &I, const std::vector<int> &J, classic_work *w, classic_result *res);

/* The classic bound of a whole instance with A and B symmetric, by sorting
   (classic_sorted.cpp): O(n^3) and one LAP, at any n.  Its costs are
   exactly those of the four-index path (glb.h, whose inner LAPs of the
   products a_ik b_jl are the sorted rows' scalar products), and the final
   LAP is solved as there (lap_lower_bound), so the bound and the
   assignment are those of the four-index form, bit for bit.
   Pre:  fd classified, fd.sym_a and fd.sym_b, n >= 1; perm has n entries.
   Post: the certified bound (not rounded); perm the LAP's assignment. */
double classic_bound_sorted(const fd_instance &fd, int *perm);

#endif
