/* lapsparse.h -- the library's solver on candidate pairs, proved on the
   whole matrix.

   In a large matrix the optimal assignment uses few of each row's pairs:
   those of small reduced cost.  So the library solves first on the pairs
   that each row finds cheapest (after column reduction), with the same
   shortest augmenting paths over a heap of columns instead of dense scans,
   and then proves the result on the whole matrix: with the prices found,
   every row's chosen column must be the least reduced cost of its whole
   row.  A row where it is not gets the pairs that undercut it, gives its
   column back and is placed again; once no row is undercut, the prices and
   the assignment are a dual certificate for the whole matrix, exactly as
   the dense solver's are.  When the candidates cannot complete an
   assignment, or proving takes too many rounds, the caller falls back to
   the dense solver.

   Internal to the library (solve.cpp). */
#ifndef LAPSPARSE_H
#define LAPSPARSE_H

#include "lapcore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lapcore {

/* The matrix as the pairs' phases read it: rows of stored entries (the
   solver's rows), or the caller's tall matrix as it lies, whose columns
   are the solver's rows (entry (i, j) at cols[j * stride + i]), so that a
   tall matrix needs no transposed copy on this path. */
template <class K> struct view {
    const typename K::S *const *rows; /* null: read through cols */
    const typename K::S *cols;
    std::ptrdiff_t stride;
    typename K::W at(int i, int j) const
    {
        return rows ? K::at(rows[i], j) : K::at(cols + (size_t)j * stride, i);
    }
};

/* Candidate pairs by row: the columns of row i are col[start[i] ..
   start[i+1]), ascending, with their costs in the working type. */
template <class W> struct sparse {
    std::vector<int> start, col;
    std::vector<W> val;
    /* floor[i]: every column of row i that is not among its pairs had a
       reduced cost at least floor[i] when the pairs were chosen; prices
       only fall, so it still has. */
    std::vector<W> floor;
};

/* The pairs of a row, as augmenting row reduction walks a row. */
template <class W> struct pair_row {
    const int *c;
    const W *x;
    int n;
    int size() const { return n; }
    int col(int p) const { return c[p]; }
    W cost(int p) const { return x[p]; }
};
template <class W> struct pair_rows {
    const sparse<W> *g;
    pair_row<W> row(int i) const
    {
        int b = g->start[i];
        return pair_row<W>{g->col.data() + b, g->val.data() + b, g->start[i + 1] - b};
    }
};

/* Scratch of the heap search, sized for the columns once.  The heap holds
   each reached assigned column once (four children a node, least d first,
   the lower column on ties); a column whose distance falls moves up. */
template <class W> struct heap_search {
    std::vector<W> d;
    std::vector<int> pred;
    std::vector<unsigned char> mark; /* 0 not reached, 1 reached, 2 settled */
    std::vector<int> touched, settled;
    int free_near = -1;         /* the nearest unassigned column reached */
    std::vector<int> heap, pos; /* pos[j] = index of j in heap, or -1 */
    explicit heap_search(int nc) : d(nc), pred(nc), mark(nc, 0), pos(nc, -1) {}
    bool before(int a, int b) const { return d[a] < d[b] || (d[a] == d[b] && a < b); }
    void place(int k, int j)
    {
        heap[k] = j;
        pos[j] = k;
    }
    /* j enters the heap, or has moved nearer. */
    void lowered(int j)
    {
        int k = pos[j];
        if (k < 0) {
            k = (int)heap.size();
            heap.push_back(j);
        }
        while (k > 0 && before(j, heap[(k - 1) / 4])) {
            place(k, heap[(k - 1) / 4]);
            k = (k - 1) / 4;
        }
        place(k, j);
    }
    int pop()
    {
        int top = heap[0], j = heap.back();
        pos[top] = -1;
        heap.pop_back();
        int n = (int)heap.size(), k = 0;
        if (n == 0)
            return top;
        for (;;) {
            int c = 4 * k + 1, best = -1;
            for (int q = c; q < c + 4 && q < n; q++)
                if (best < 0 || before(heap[q], heap[best]))
                    best = q;
            if (best < 0 || !before(heap[best], j))
                break;
            place(k, heap[best]);
            k = best;
        }
        place(k, j);
        return top;
    }
};

/* The least value above x (the threshold that lets x itself pass a `<`). */
template <class W> inline W just_above(W x)
{
    if constexpr (std::numeric_limits<W>::is_integer)
        return x < std::numeric_limits<W>::max() ? x + 1 : x;
    else
        return std::nextafter(x, std::numeric_limits<W>::infinity());
}

/* Keeps the `keep` least values seen, ascending, with their lines. */
template <class W> inline void keep_least(W r, int line, W *best, int *which, int *m, int keep)
{
    int p = *m < keep ? (*m)++ : keep - 1;
    while (p > 0 && r < best[p - 1]) {
        best[p] = best[p - 1];
        which[p] = which[p - 1];
        p--;
    }
    best[p] = r;
    which[p] = line;
}

/* Nothing to do before a row of candidates is taken. */
struct no_hook {
    void operator()(int) const {}
};

/* The candidate pairs: per row the `keep` columns of least
   at(ai, j) - v[j], per column the `keep_col` rows of least such value
   (any of equal ones), and the pairs in extra (row, column); forbidden
   pairs never.  One pass over the matrix; before_row(i) is called just
   before row i is read (another pass over the row then finds it in the
   cache).  Entries that are NaN or -infinity do no harm: NaN is never
   taken, -infinity is taken like any entry.
   Pre:  extra sorted by row.
   Post: g holds them, each row's columns ascending, no pair twice. */
template <class K, class Hook = no_hook>
void candidates(const typename K::S *const *a, int nr, int nc, const typename K::W *v, int keep, int keep_col,
                std::vector<std::pair<int, int>> extra, bool wide, sparse<typename K::W> *g,
                const Hook &before_row = Hook())
{
    typedef typename K::W W;
    const W none =
        std::numeric_limits<W>::has_infinity ? std::numeric_limits<W>::infinity() : std::numeric_limits<W>::max();
    enum { CHUNK = 256 };
    std::vector<int> found(CHUNK), cols;
    /* A row keeps up to four times `keep` columns while they tie with its
       keep-th least: in integer matrices of a small range a row often has
       many columns at its least reduced costs. */
    const int most = 4 * keep;
    std::vector<W> best(most), colbest((size_t)nc * keep_col), collim(nc, none);
    std::vector<int> bestcol(most), colrow((size_t)nc * keep_col), colcount(nc, 0);
    g->start.assign(1, 0);
    g->col.clear();
    g->val.clear();
    g->floor.assign(nr, none);
    std::vector<std::vector<int>> rowpicks(nr);
    for (int i = 0; i < nr; i++) {
        before_row(i);
        const typename K::S *ai = a[i];
        int m = 0;
        W tau = none;
        /* Each row starts its walk elsewhere, so that among equal reduced
           costs (common in integer matrices of a small range) the rows keep
           different columns. */
        const int shift = (int)((long long)i * nc / nr);
        auto walk = [&](int from, int to) {
            for (int j0 = from; j0 < to; j0 += CHUNK) {
                int nf = columns_below<K>(ai, v, tau, keep_col ? collim.data() : nullptr, j0,
                                          std::min(to, j0 + (int)CHUNK), found.data(), wide);
                for (int f = 0; f < nf; f++) {
                    int j = found[f];
                    W r = K::at(ai, j) - v[j];
                    if (r < tau) {
                        keep_least(r, j, best.data(), bestcol.data(), &m, most);
                        if (m >= keep) {
                            while (m > keep && best[m - 1] > best[keep - 1])
                                m--; /* only ties of the keep-th stay beyond it */
                            tau = m < most ? just_above(best[keep - 1]) : best[keep - 1];
                        }
                    }
                    if (keep_col && r < collim[j]) {
                        size_t o = (size_t)j * keep_col;
                        keep_least(r, i, colbest.data() + o, colrow.data() + o, &colcount[j], keep_col);
                        if (colcount[j] == keep_col)
                            collim[j] = colbest[o + keep_col - 1];
                    }
                }
            }
        };
        walk(shift, nc);
        walk(0, shift);
        rowpicks[i].assign(bestcol.begin(), bestcol.begin() + m);
        g->floor[i] = m < keep ? none : best[keep - 1];
    }
    for (int j = 0; j < nc; j++)
        for (int q = 0; q < colcount[j]; q++)
            extra.push_back(std::make_pair(colrow[(size_t)j * keep_col + q], j));
    std::sort(extra.begin(), extra.end());
    /* Room for every pair at once: grown by doubling, the two arrays could
       take twice what they hold. */
    size_t total = extra.size();
    for (int i = 0; i < nr; i++)
        total += rowpicks[i].size();
    g->col.reserve(total);
    g->val.reserve(total);
    size_t x = 0;
    for (int i = 0; i < nr; i++) {
        cols.swap(rowpicks[i]);
        for (; x < extra.size() && extra[x].first == i; x++)
            cols.push_back(extra[x].second);
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        for (int j : cols) {
            g->col.push_back(j);
            g->val.push_back(K::at(a[i], j));
        }
        g->start.push_back((int)g->col.size());
        std::vector<int>().swap(cols);
    }
}

/* The candidate pairs of a wide problem at prices 0 read from the
   caller's tall matrix (a.cols): per row of the problem (a column of the
   matrix) the `keep` columns of least cost, found in one pass along the
   matrix's rows, each entry tested against its problem row's keep-th
   least so far (the walk along columns would read a cache line per
   entry); forbidden pairs never.
   Post: g as candidates gives it, floor the keep-th least cost. */
template <class K> void candidates_down(const view<K> &a, int nr, int nc, int keep, bool wide, sparse<typename K::W> *g)
{
    typedef typename K::W W;
    const W none =
        std::numeric_limits<W>::has_infinity ? std::numeric_limits<W>::infinity() : std::numeric_limits<W>::max();
    enum { CHUNK = 256 };
    std::vector<int> found(CHUNK), count(nr, 0), which((size_t)nr * keep), cols;
    std::vector<W> best((size_t)nr * keep), lim(nr, none), zero(nr, W(0));
    for (int j = 0; j < nc; j++) {
        const typename K::S *line = a.cols + (size_t)j * a.stride;
        for (int i0 = 0; i0 < nr; i0 += CHUNK) {
            int nf = columns_below<K>(line, zero.data(), std::numeric_limits<W>::lowest(), lim.data(), i0,
                                      std::min(nr, i0 + (int)CHUNK), found.data(), wide);
            for (int f = 0; f < nf; f++) {
                int i = found[f];
                W r = K::at(line, i);
                if (r < lim[i]) {
                    size_t o = (size_t)i * keep;
                    keep_least(r, j, best.data() + o, which.data() + o, &count[i], keep);
                    if (count[i] == keep)
                        lim[i] = best[o + keep - 1];
                }
            }
        }
    }
    g->start.assign(1, 0);
    g->col.clear();
    g->val.clear();
    g->floor.assign(nr, none);
    size_t total = 0;
    for (int i = 0; i < nr; i++)
        total += count[i];
    g->col.reserve(total);
    g->val.reserve(total);
    for (int i = 0; i < nr; i++) {
        size_t o = (size_t)i * keep;
        cols.assign(which.begin() + o, which.begin() + o + count[i]);
        std::sort(cols.begin(), cols.end());
        for (int j : cols) {
            g->col.push_back(j);
            g->val.push_back(a.at(i, j));
        }
        g->start.push_back((int)g->col.size());
        if (count[i] == keep)
            g->floor[i] = best[o + keep - 1];
    }
}

/* The pairs in extra (sorted by row) join those of g, in place: the rows
   move up by the pairs added before them, from the last row down, so that
   no entry is overwritten before it has moved (a copy of g would double
   the pairs' memory for a few added pairs). */
template <class K> void add_pairs(const view<K> &a, int nr, const std::vector<std::pair<int, int>> &extra,
                                  sparse<typename K::W> *g)
{
    /* The new columns of each row, ascending, none already there. */
    std::vector<std::pair<int, int>> add;
    for (size_t x = 0; x < extra.size(); x++) {
        int i = extra[x].first, j = extra[x].second;
        const int *own = g->col.data() + g->start[i], have = g->start[i + 1] - g->start[i];
        if (!std::binary_search(own, own + have, j))
            add.push_back(std::make_pair(i, j));
    }
    std::sort(add.begin(), add.end());
    add.erase(std::unique(add.begin(), add.end()), add.end());
    if (add.empty())
        return;
    const size_t size = g->col.size() + add.size();
    if (size > g->col.capacity()) {
        g->col.reserve(size + size / 8);
        g->val.reserve(size + size / 8);
    }
    g->col.resize(size);
    g->val.resize(size);
    long long x = (long long)add.size() - 1;
    for (int i = nr - 1; i >= 0 && x >= 0; i--) {
        /* Row i's entries end x + 1 places further up. */
        int p = g->start[i + 1] - 1, q = p + (int)(x + 1);
        g->start[i + 1] = q + 1;
        while (x >= 0 && add[x].first == i) {
            int j = add[x].second;
            while (p >= g->start[i] && g->col[p] > j) {
                g->col[q] = g->col[p];
                g->val[q--] = g->val[p--];
            }
            g->col[q] = j;
            g->val[q--] = a.at(i, j);
            x--;
        }
        if (q > p)
            for (; p >= g->start[i]; p--, q--) {
                g->col[q] = g->col[p];
                g->val[q] = g->val[p];
            }
    }
}

/* Bidding on the pairs, to bring the prices near their final values
   before the searches: geometric costs leave many rows free after the
   cheap start, and each search from such a row has to lower the prices of
   a whole region.  Rounds with a margin eps that falls by `fall` a round:
   a free row takes the column of its least reduced cost over its pairs and
   lowers that column's price by the gap to its second least plus eps, so
   that the row it displaces bids next; every round starts with every row
   free and the prices of the last.  Prices only fall, as in every other
   phase, so the floors of the pairs keep holding.  The assignment is not
   kept: a bid leaves its row eps short of the least reduced cost, which
   the searches cannot start from; augmenting row reduction assigns from
   these prices instead.
   Returns false when `most` bids did not end the rounds (the pairs may
   hold no complete assignment); the prices are then only lower, as after
   any bid, and still serve as a start. */
template <class W>
bool price_bidding(const sparse<W> &g, int nr, int nc, W *v, W eps, W fall, int rounds, long long most)
{
    std::vector<int> owner(nc), queue;
    long long bids = 0;
    for (int round = 0; round < rounds; round++, eps = eps / fall) {
        for (int j = 0; j < nc; j++)
            owner[j] = -1;
        queue.resize(nr);
        for (int i = 0; i < nr; i++)
            queue[i] = i;
        while (!queue.empty()) {
            int i = queue.back();
            queue.pop_back();
            W w1 = std::numeric_limits<W>::infinity(), w2 = w1;
            int j1 = -1;
            for (int p = g.start[i]; p < g.start[i + 1]; p++) {
                W r = g.val[p] - v[g.col[p]];
                if (r < w2) {
                    if (r < w1) {
                        w2 = w1;
                        w1 = r;
                        j1 = g.col[p];
                    } else {
                        w2 = r;
                    }
                }
            }
            v[j1] = v[j1] - ((w2 < std::numeric_limits<W>::infinity() ? w2 - w1 : W(0)) + eps);
            int displaced = owner[j1];
            owner[j1] = i;
            if (displaced >= 0)
                queue.push_back(displaced);
            if (++bids > most)
                return false;
        }
    }
    return true;
}

/* One shortest augmenting path from freerow over the pairs of g, columns
   settled in order of distance from a heap; it ends at the first
   unassigned column reached at the least distance.
   Pre:  freerow holds no column; every assigned row's column has the least
         reduced cost of the row's pairs and its own column.
   Post: true: the path is exchanged and the columns settled before its end
         lowered their prices so that the precondition holds again; false:
         no unassigned column can be reached through the pairs at a finite
         distance (nothing changed). */
template <class K> bool heap_augment(const view<K> &a, const sparse<typename K::W> &g, int freerow,
                                     int *rowsol, int *colsol, typename K::W *v, heap_search<typename K::W> *s)
{
    typedef typename K::W W;
    auto reach = [&](int i, int j, W v2) {
        if (s->mark[j] == 2 || !(s->mark[j] == 0 || v2 < s->d[j]))
            return;
        if (s->mark[j] == 0) {
            s->mark[j] = 1;
            s->touched.push_back(j);
        }
        s->d[j] = v2;
        s->pred[j] = i;
        if (colsol[j] >= 0)
            s->lowered(j);
        else if (s->free_near < 0 || v2 < s->d[s->free_near])
            s->free_near = j;
    };
    auto reach_from = [&](int i, W h) {
        for (int p = g.start[i]; p < g.start[i + 1]; p++)
            reach(i, g.col[p], g.val[p] - v[g.col[p]] - h);
    };
    reach_from(freerow, W(0));
    int end = -1;
    W min = 0;
    bool placed = false;
    for (;;) {
        if (s->free_near >= 0 && (s->heap.empty() || !(s->d[s->heap[0]] < s->d[s->free_near]))) {
            /* An unassigned column already reached at this distance ends
               the path: nothing can be nearer. */
            end = s->free_near;
            min = s->d[end];
            break;
        }
        if (s->heap.empty())
            break;
        int j = s->pop();
        s->mark[j] = 2;
        s->settled.push_back(j);
        int i = colsol[j];
        reach_from(i, a.at(i, j) - v[j] - s->d[j]);
    }
    if (end >= 0) {
        for (int j : s->settled)
            if (s->d[j] < min)
                v[j] = v[j] + s->d[j] - min;
        int i;
        do {
            i = s->pred[end];
            colsol[end] = i;
            int j = end;
            end = rowsol[i];
            rowsol[i] = j;
        } while (i != freerow);
        placed = true;
    }
    s->free_near = -1;
    for (int j : s->touched)
        s->mark[j] = 0;
    s->touched.clear();
    s->settled.clear();
    for (int j : s->heap)
        s->pos[j] = -1;
    s->heap.clear();
    return placed;
}

/* The assigned rows whose column is undercut somewhere in the whole row:
   at(ai, j) - v[j] below u[i] = at(ai, rowsol[i]) - v[rowsol[i]], by more
   than the rounding of floating costs (nothing for integers, which are
   exact).  The pairs are checked one by one, and the rest of a row only
   when its floor lies below that bound: the proof reads few rows of the
   matrix.  Appends (row, column) pairs to out, at most `most` a row.
   Returns the number of rows undercut. */
template <class K> int undercut_rows(const view<K> &a, const sparse<typename K::W> &g, int nr, int nc,
                                     const int *rowsol, const int *colsol, const typename K::W *v, typename K::W scale,
                                     int most, bool wide, std::vector<std::pair<int, int>> *out)
{
    typedef typename K::W W;
    std::vector<int> found(nc);
    int rows = 0;
    for (int i = 0; i < nr; i++) {
        if (colsol[rowsol[i]] != i)
            continue; /* a free row (its rowsol entry is stale) */
        W u = a.at(i, rowsol[i]) - v[rowsol[i]];
        W t = u;
        if constexpr (std::is_floating_point<typename K::S>::value)
            t = u - std::ldexp(std::fabs(u) + scale, -40);
        int nf = 0;
        if (g.floor[i] < t && a.rows) {
            nf = columns_below<K>(a.rows[i], v, t, nullptr, 0, nc, found.data(), wide);
        } else if (g.floor[i] < t) {
            for (int j = 0; j < nc; j++)
                if (a.at(i, j) - v[j] < t)
                    found[nf++] = j;
        } else {
            for (int p = g.start[i]; p < g.start[i + 1]; p++)
                if (g.val[p] - v[g.col[p]] < t)
                    found[nf++] = g.col[p];
        }
        if (nf == 0)
            continue;
        rows++;
        for (int f = 0; f < nf && f < most; f++)
            out->push_back(std::make_pair(i, found[f]));
    }
    return rows;
}

} // namespace lapcore

#endif
