/* symmetry.cpp -- automorphisms of the flow or distance matrix and the
   classes of equivalent children (symmetry.h). */
#include "symmetry.h"

#include <algorithm>
#include <climits>
#include <map>
#include <numeric>

/* Automorphisms of the n x n matrix M (row-major) that also keep the
   columns (side 1) or rows (side 0) of C: for locations, M = B and C's
   column j must equal column t(j); for facilities, M = A and C's rows. */
struct auto_search {
    int n;
    const std::vector<long long> *M, *C;
    bool c_columns;
    // order lists the points in the sequence they are assigned, cls holds their invariant classes,
    // and image and used_by are inverse to each other on the points assigned so far, with -1
    // elsewhere.
    std::vector<int> order, cls, image, used_by;
    std::vector<std::vector<int>> *out;
    size_t max_elements;
    // steps counts calls of extend over the whole search, not its depth.
    long steps, max_steps;
};

static long long m_at(const auto_search &s, int x, int y) { return (*s.M)[(size_t)x * s.n + y]; }

// Tells whether points x and y have the same column of C (locations) or the same row (facilities),
// which an automorphism taking x to y requires.
static bool c_equal(const auto_search &s, int x, int y)
{
    int n = s.n;
    for (int i = 0; i < n; i++) {
        long long cx = s.c_columns ? (*s.C)[(size_t)i * n + x] : (*s.C)[(size_t)x * n + i];
        long long cy = s.c_columns ? (*s.C)[(size_t)i * n + y] : (*s.C)[(size_t)y * n + i];
        if (cx != cy)
            return false;
    }
    return true;
}

// Backtracking: the first t points of order have images, and this call tries each possible image
// for the next one. Complete maps go to out; on hitting a cap the search ends, and what was found
// stays usable because every map stored was checked in full.
static void extend(auto_search &s, int t)
{
    if (s.out->size() >= s.max_elements || ++s.steps > s.max_steps)
        return;
    if (t == s.n) {
        // The identity passes every test but relates no two children, so it is dropped.
        bool identity = true;
        for (int x = 0; x < s.n; x++)
            identity = identity && s.image[(size_t)x] == x;
        if (!identity)
            s.out->push_back(s.image);
        return;
    }
    int p = s.order[(size_t)t];
    for (int y = 0; y < s.n; y++) {
        // An image must be unused, which keeps the map one to one, and of the same class, which an
        // automorphism cannot change.
        if (s.used_by[(size_t)y] >= 0 || s.cls[(size_t)y] != s.cls[(size_t)p])
            continue;
        bool ok = m_at(s, y, y) == m_at(s, p, p);
        for (int u = 0; u < t && ok; u++) {
            int q = s.order[(size_t)u], iq = s.image[(size_t)q];
            // Both directions are compared, because M need not be symmetric. Checking p against
            // each earlier point as it is placed means that a full map preserves all of M.
            ok = m_at(s, y, iq) == m_at(s, p, q) && m_at(s, iq, y) == m_at(s, q, p);
        }
        if (!ok || !c_equal(s, p, y))
            continue;
        s.image[(size_t)p] = y;
        s.used_by[(size_t)y] = p;
        extend(s, t + 1);
        // Undone before the cap test below, so image and used_by are consistent on every way out.
        s.used_by[(size_t)y] = -1;
        s.image[(size_t)p] = -1;
        if (s.out->size() >= s.max_elements || s.steps > s.max_steps)
            return;
    }
}

// Example: distances |x - y| on 3 points with C all zero. Points 0 and 2 share the sorted row (1,
// 2) and point 1 has (1, 1), so the order is 1, 0, 2. Point 1 maps to itself, then 0 to 0 gives
// the identity and 0 to 2 gives the flip (2, 1, 0), the one map stored.
static void automorphisms(int n, const std::vector<long long> &M, const std::vector<long long> &C, bool c_columns,
                          size_t max_elements, long max_steps, std::vector<std::vector<int>> *out)
{
    out->clear();
    if (n < 2)
        return;
    /* Invariants: the diagonal entry, the sorted row and the sorted column. */
    std::map<std::vector<long long>, int> ids;
    std::vector<int> cls((size_t)n);
    for (int x = 0; x < n; x++) {
        std::vector<long long> row, col;
        for (int y = 0; y < n; y++)
            if (y != x) {
                row.push_back(M[(size_t)x * n + y]);
                col.push_back(M[(size_t)y * n + x]);
            }
        std::sort(row.begin(), row.end());
        std::sort(col.begin(), col.end());
        std::vector<long long> key{M[(size_t)x * n + x]};
        key.insert(key.end(), row.begin(), row.end());
        key.push_back(LLONG_MIN); /* separator */
        key.insert(key.end(), col.begin(), col.end());
        // A known key keeps its number and a new one gets the next, so keys P, Q, P give classes
        // 0, 1, 0.
        auto it = ids.emplace(key, (int)ids.size()).first;
        cls[(size_t)x] = it->second;
    }
    std::vector<int> size(ids.size(), 0);
    for (int c : cls)
        size[(size_t)c]++;
    /* Every point its own class: only the identity. */
    if ((int)ids.size() == n)
        return;
    auto_search s;
    s.n = n;
    s.M = &M;
    s.C = &C;
    s.c_columns = c_columns;
    s.order.resize((size_t)n);
    std::iota(s.order.begin(), s.order.end(), 0);
    /* The most constrained points first. */
    std::stable_sort(s.order.begin(), s.order.end(),
                     [&](int x, int y) { return size[(size_t)cls[(size_t)x]] < size[(size_t)cls[(size_t)y]]; });
    s.cls = cls;
    s.image.assign((size_t)n, -1);
    s.used_by.assign((size_t)n, -1);
    s.out = out;
    s.max_elements = max_elements;
    s.steps = 0;
    s.max_steps = max_steps;
    extend(s, 0);
}

void find_symmetry(const fd_instance &fd, symmetry *sym, size_t max_elements, long max_steps)
{
    automorphisms(fd.n, fd.b, fd.c, true, max_elements, max_steps, &sym->loc);
    automorphisms(fd.n, fd.a, fd.c, false, max_elements, max_steps, &sym->fac);
}

static int find_root(std::vector<int> &uf, int x)
{
    // Halves the path on the way up, so later lookups are shorter.
    while (uf[(size_t)x] != x)
        x = uf[(size_t)x] = uf[(size_t)uf[(size_t)x]];
    return x;
}

int child_classes(const symmetry &sym, const std::vector<int16_t> &loc, bool row, std::vector<int> *rep)
{
    int n = (int)loc.size();
    /* The points the automorphisms must fix, and those whose classes are
       asked for. */
    std::vector<char> fixed((size_t)n, 0), free_pt((size_t)n, 0);
    // For a row the points are locations and the used ones are fixed; for a column they are
    // facilities and the placed ones are. With loc = (2, -1, -1) that is location 2 or facility 0.
    for (int i = 0; i < n; i++)
        if (loc[(size_t)i] >= 0)
            fixed[(size_t)(row ? loc[(size_t)i] : i)] = 1;
    for (int x = 0; x < n; x++)
        free_pt[(size_t)x] = !fixed[(size_t)x];
    std::vector<int> uf((size_t)n);
    std::iota(uf.begin(), uf.end(), 0);
    const std::vector<std::vector<int>> &group = row ? sym.loc : sym.fac;
    for (const std::vector<int> &t : group) {
        bool keeps = true;
        // An automorphism that moves a fixed point would change the node itself, so it says
        // nothing about this node's children.
        for (int x = 0; x < n && keeps; x++)
            keeps = !fixed[(size_t)x] || t[(size_t)x] == x;
        if (!keeps)
            continue;
        for (int x = 0; x < n; x++)
            if (free_pt[(size_t)x]) {
                // t is one to one and keeps the fixed points, so the image of a free point is free
                // too.
                int a = find_root(uf, x), b = find_root(uf, t[(size_t)x]);
                // The smaller root wins, which makes each root the least member of its class. With
                // the flip (2, 1, 0) and location 1 used, rep becomes (0, -1, 0) and one class is
                // returned; with location 0 used, the flip is skipped and none is.
                if (a != b)
                    uf[(size_t)std::max(a, b)] = std::min(a, b);
            }
    }
    rep->assign((size_t)n, -1);
    std::vector<int> count((size_t)n, 0);
    for (int x = 0; x < n; x++)
        if (free_pt[(size_t)x]) {
            (*rep)[(size_t)x] = find_root(uf, x);
            count[(size_t)(*rep)[(size_t)x]]++;
        }
    int classes = 0;
    for (int c : count)
        classes += c > 1;
    return classes;
}
