/* classic_sorted.cpp -- the classic bound of a whole symmetric instance by
   sorting, with the four-index path's final LAP (classic_fd.h). */
#include "classic_fd.h"
#include "glb.h"

#include <vector>

double classic_bound_sorted(const fd_instance &fd, int *perm)
{
    classic_order ord;
    classic_prepare(fd, &ord);
    std::vector<int> all((size_t)fd.n);
    for (int i = 0; i < fd.n; i++)
        all[(size_t)i] = i;
    classic_work w;
    classic_result res;
    classic_bound_fd(fd, ord, fd, all, all, &w, &res);
    int n = fd.n;
    std::vector<double> cells((size_t)n * n);
    std::vector<double *> rows((size_t)n);
    for (int i = 0; i < n; i++) {
        rows[(size_t)i] = &cells[(size_t)i * n];
        for (int j = 0; j < n; j++)
            cells[(size_t)i * n + j] = (double)res.cost[(size_t)i * n + j];
    }
    return lap_lower_bound(n, rows.data(), perm);
}
