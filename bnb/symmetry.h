/* symmetry.h -- equivalent children of a node, from the automorphisms of
   the instance.

   A location automorphism is a permutation t of the locations with
   B[t(j)][t(l)] = B[j][l] and C[i][t(j)] = C[i][j] for all i, j, l; then
   f(t o p) = f(p) for every permutation p.  If t moreover fixes every
   location a node uses, t o p extends the node whenever p does, and maps
   the child "facility i on j" onto the child "i on t(j)" at equal cost: the
   two children have the same optimum, one of them is enough, and the
   larger of their two bounds holds for both.  Facility automorphisms s
   (A[s(i)][s(k)] = A[i][k], C[s(i)][j] = C[i][j]) that fix every fixed
   facility do the same for the children "i on location j" of a location.

   The automorphisms are found once for the root by a backtracking search
   (images restricted to points of equal invariants: diagonal entry, sorted
   row and column, column of C), up to a cap on elements and steps; a
   subset of the group is enough (each element found maps children onto
   equivalent children).  Grid distances (nug, tho, sko) have 2 to 8 of
   them; twins such as facilities without any flow give many. */
#ifndef BNB_SYMMETRY_H
#define BNB_SYMMETRY_H

#include "fd.h"

#include <cstdint>
#include <vector>

struct symmetry {
    std::vector<std::vector<int>> loc; /* location automorphisms found (not the identity) */
    std::vector<std::vector<int>> fac; /* facility automorphisms found (not the identity) */
};

/* Post: *sym holds at most max_elements automorphisms of each kind, found
         within max_steps search steps each. */
void find_symmetry(const fd_instance &fd, symmetry *sym, size_t max_elements, long max_steps);

/* The classes of equivalent children of a node.
   Pre:  loc[i] = location of facility i or -1 (the node); line: a free
         facility (row) or a free location (column), original index.
   Post: rep[x] for every free location x (row) or free facility x
         (column): the least member of x's class; rep of the others is -1.
         Returns the number of classes with more than one member. */
int child_classes(const symmetry &sym, const std::vector<int16_t> &loc, bool row, std::vector<int> *rep);

#endif
