/* classic_fd.cpp -- the classic bound of a flow-distance node by sorting
   (classic_fd.h). */
#include "classic_fd.h"

#include "lapqap/lapqap.h"

#include <algorithm>
#include <cstdlib>

// Sorts each root row, and each column when A or B is asymmetric, once, so that bounding a node
// needs only a filtering pass over those lists, a cost matrix and one LAP per grouping. The orders
// must come from the same root that classic_bound_fd later receives; it only reads them. For each
// grouping, gather fills sa and sb in the work area and grouping_bound turns them into costs, a
// bound and reduced costs. Both sides share the index map pos, so it is rebuilt before each
// gather.
void classic_prepare(const fd_instance &root, classic_order *ord)
{
    int n = root.n;
    ord->n = n;
    ord->by_columns = !(root.sym_a && root.sym_b);
    auto fill = [n](const std::vector<long long> &m, bool rows, bool ascending, std::vector<int> *out) {
        out->assign((size_t)n * (n > 0 ? n - 1 : 0), 0);
        std::vector<int> others;
        for (int i = 0; i < n; i++) {
            others.clear();
            for (int k = 0; k < n; k++)
                if (k != i)
                    others.push_back(k);
            auto at = [&](int k) { return rows ? m[(size_t)i * n + k] : m[(size_t)k * n + i]; };
            // Stable, so equal entries stay in index order: for i = 0 with entries 5, 2, 5 at k =
            // 1, 2, 3, the ascending list is 2, 1, 3.
            std::stable_sort(others.begin(), others.end(),
                             [&](int x, int y) { return ascending ? at(x) < at(y) : at(x) > at(y); });
            std::copy(others.begin(), others.end(), out->begin() + (size_t)i * (n - 1));
        }
    };
    fill(root.a, true, true, &ord->arow);
    fill(root.b, true, false, &ord->brow);
    if (ord->by_columns) {
        fill(root.a, false, true, &ord->acol);
        fill(root.b, false, false, &ord->bcol);
    }
}

/* The sorted free entries of one grouping: sa[a*(m-1) + t] the t-th flow
   of free facility a to the other free facilities, ascending; sb likewise
   for locations, descending.  pos maps an original index to its local one
   (-1 when fixed). */
static void gather(const fd_instance &root, const std::vector<int> &order, bool rows, const std::vector<int> &free,
                   const std::vector<int> &pos, const std::vector<long long> &m, std::vector<long long> *out)
{
    int n = root.n, k = (int)free.size();
    out->resize((size_t)k * (k > 0 ? k - 1 : 0));
    for (int a = 0; a < k; a++) {
        int i = free[a], t = 0;
        const int *o = &order[(size_t)i * (n - 1)];
        long long *dst = out->data() + (size_t)a * (k - 1);
        // Dropping fixed indices from a sorted list leaves it sorted. Since i is not in its own
        // list, exactly k - 1 entries are written: the list 2, 1, 3 with 1 fixed gives the values
        // at 2 and 3.
        for (int s = 0; s < n - 1; s++) {
            int other = o[s];
            if (pos[other] >= 0)
                dst[t++] = rows ? m[(size_t)i * n + other] : m[(size_t)other * n + i];
        }
    }
}

/* cost_ab = C_ab + A_aa B_bb + sum_t sa[a][t] sb[b][t]; the LAP of it. */
static long long grouping_bound(const fd_instance &node, const std::vector<long long> &sa,
                                const std::vector<long long> &sb, classic_work *w, std::vector<long long> *red,
                                std::vector<int> *perm, std::vector<long long> *cost)
{
    int m = node.n, r = m - 1;
    w->cost.resize((size_t)m * m);
    for (int a = 0; a < m; a++) {
        const long long *x = sa.data() + (size_t)a * r;
        long long aa = node.a[(size_t)a * m + a];
        for (int b = 0; b < m; b++) {
            const long long *y = sb.data() + (size_t)b * r;
            long long s = node.c[(size_t)a * m + b] + aa * node.b[(size_t)b * m + b];
            // Opposite orders give the smallest pairing: flows 2, 5 with distances 7, 1 cost 14 +
            // 5 = 19, the other pairing 2 + 35 = 37.
            for (int t = 0; t < r; t++)
                s += x[t] * y[t];
            w->cost[(size_t)a * m + b] = s;
        }
    }
    lapqap::result<int64_t> lr = lapqap::solve((const int64_t *)w->cost.data(), m, m, m);
    if (lr.state != lapqap::status::ok)
        abort(); /* finite integer costs within fd_fits: the solver cannot refuse them */
    red->resize((size_t)m * m);
    perm->assign((size_t)m, 0);
    // Entries are zero on the assigned pairs and nonnegative elsewhere, because the duals are
    // optimal.
    for (int a = 0; a < m; a++)
        for (int b = 0; b < m; b++)
            (*red)[(size_t)a * m + b] = w->cost[(size_t)a * m + b] - lr.u[a] - lr.v[b];
    for (size_t k = 0; k < lr.row.size(); k++)
        (*perm)[(size_t)lr.row[k]] = (int)lr.col[k];
    *cost = w->cost;
    return lr.total;
}

void classic_bound_fd(const fd_instance &root, const classic_order &ord, const fd_instance &node,
                      const std::vector<int> &I, const std::vector<int> &J, classic_work *w, classic_result *res)
{
    int n = root.n;
    w->pos.assign((size_t)n, -1);
    for (size_t a = 0; a < I.size(); a++)
        w->pos[(size_t)I[a]] = (int)a;
    gather(root, ord.arow, true, I, w->pos, root.a, &w->sa);
    // Facility positions must be cleared first, or a fixed location could pass as free.
    w->pos.assign((size_t)n, -1);
    for (size_t b = 0; b < J.size(); b++)
        w->pos[(size_t)J[b]] = (int)b;
    gather(root, ord.brow, true, J, w->pos, root.b, &w->sb);
    // The row grouping fills all of *res, so the symmetric case can return right after it.
    res->bound = node.constant + grouping_bound(node, w->sa, w->sb, w, &res->red, &res->perm, &res->cost);
    if (!ord.by_columns)
        return;
    std::vector<long long> red2, cost2;
    std::vector<int> perm2;
    w->pos.assign((size_t)n, -1);
    for (size_t a = 0; a < I.size(); a++)
        w->pos[(size_t)I[a]] = (int)a;
    gather(root, ord.acol, false, I, w->pos, root.a, &w->sa);
    w->pos.assign((size_t)n, -1);
    for (size_t b = 0; b < J.size(); b++)
        w->pos[(size_t)J[b]] = (int)b;
    gather(root, ord.bcol, false, J, w->pos, root.b, &w->sb);
    long long second = node.constant + grouping_bound(node, w->sa, w->sb, w, &red2, &perm2, &cost2);
    // On a tie the row grouping's result stays. The four fields change together, since bound +
    // U_ab holds only within one LAP.
    if (second > res->bound) {
        res->bound = second;
        res->red.swap(red2);
        res->perm.swap(perm2);
        res->cost.swap(cost2);
    }
}
