/* solve.cpp -- the library's assignment solver: lapqap::solve.

   The phases are those of lapcore.h (the programs' solver), uncapped and
   read through a kind chosen per call from a survey of the matrix:

     survey   one pass (lapsurvey.h): NaN and the wrong infinity
              (errors), forbidden entries, the least and largest allowed
              value;
     edges    a matrix of equal entries gets the identity pairs at once;
              double costs whose sums could leave the range of double are
              solved scaled by a power of two (lapscale.h);
     kind     the working type in which every sum the solver forms is
              exact or, for floating costs, finite (bounds below);
     solve    from 1024 columns on, first on candidate pairs (lapsparse.h):
              square, column reduction, then reduction transfer and two
              passes of augmenting row reduction over the pairs; wide, the
              passes from prices 0 (a tall matrix is the wide problem of
              its transpose, read in place); then searches over the pairs,
              proved on the whole matrix; else, or when the pairs fail, the
              same phases dense (a tall matrix copied transposed for
              them): when they leave most rows of a square matrix free,
              bidding on the whole matrix (lapbidding.h) and the reduction
              again from its prices; then one search per row left, a whole
              row at a time (lapcolumns.h);
     result   pairs in row order, duals (negated back when maximising,
              swapped back when the matrix was transposed), the total. */
#include "lapqap/lapqap.h"

#include "lapcore.h"
#include "lapdetail.h"
#include "lapbidding.h"
#include "lapbuffer.h"
#include "lapcolumns.h"
#include "lapscale.h"
#include "lapsparse.h"
#include "lapsum.h"
#include "lapsurvey.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace lapqap {

const char *status_text(status s)
{
    switch (s) {
    case status::ok: return "ok";
    case status::infeasible: return "the cost matrix is infeasible (no complete assignment avoids the forbidden pairs)";
    case status::invalid_cost: return "the cost matrix holds NaN or an infinity of the wrong sign";
    case status::overflow:
        return "the costs are too large: the total or the duals (for integer costs, the solver's exact sums) would "
               "overflow";
    case status::bad_argument: return "bad matrix shape or stride";
    case status::out_of_memory: return "out of memory";
    }
    return "unknown status";
}

namespace detail {

static bool wide_allowed = true;

bool wide_scan()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    return wide_allowed && has_avx2;
#else
    return false;
#endif
}

bool allow_wide_scan(bool allow)
{
    wide_allowed = allow;
    return wide_scan();
}

static int pairs_from_columns = 0; /* 0: sparse_min */

static thread_local long long scanned = 0;

long long scanned_columns()
{
    long long n = scanned;
    scanned = 0;
    return n;
}

} // namespace detail

namespace {

/* Settings of the solver.
   vector_scan_min       smallest number of columns the dense search may
                         scan with vector instructions, as in lap()
   row_reduction_passes  passes of augmenting row reduction, as in lap()
   sparse_min            smallest number of columns solved on candidate
                         pairs first (smaller matrices are quick dense)
   sparse_min_wide_range the same for costs that do not tie everywhere
                         (reals, or integers of a range of at least twice
                         the number of columns)
   pairs_per_row         candidate pairs of each row (its least reduced
                         costs after column reduction)
   pairs_per_column      candidate pairs of each column (its least
                         reduced costs), so that every column, unassigned
                         ones above all, is reached from several rows;
                         none beside pairs_most per row (every column
                         keeps the pair of its least entry)
   proof_rounds          rounds of proving on the whole matrix and placing
                         the undercut rows again before the dense solver
                         takes over
   undercut_most         pairs added per undercut row and round
   pairs_most            the most pairs per row tried: from pairs_per_row
                         on, times pairs_growth while the pairs cannot
                         place every row (geometric costs need more than
                         random ones)
   bidding_free          square costs worked in a floating type are bid
                         for on the pairs when more than a bidding_free-th
                         of the rows is left free by the cheap start
   dense_bidding_free    the same for the whole matrix before the dense
                         searches, which are cheaper than the bids while
                         fewer rows are free (geometric costs leave a
                         fifth; the permuted products nearly all), from
                         dense_bidding_min columns on
   column_search_min     smallest number of columns searched a row at a
                         time (lapcolumns.h); smaller matrices walk the
                         column list, in a few hundred nanoseconds
   column_search_int_max int distances are searched a row at a time below
                         this many columns only: from there on the column
                         list's vector scan, eight columns a step, is as
                         quick, and quicker where small integer costs tie
                         with the least distance in many columns (measured:
                         0.7-0.9 of its time at 100 columns, 1.0 at 300,
                         1.1-1.3 at 1000)
   bidding_margin        the first round's margin: the largest magnitude
                         of an entry over bidding_margin; then a fall by
                         bidding_fall a round, bidding_rounds rounds
   bidding_most          bids per row at most, else the pairs are taken
                         for too few (more of them are tried); on the
                         first of several tries bidding_most_first
   geometric_spread      column minima that lie on average this many
                         n-ths of the range above the least entry take
                         pairs_most pairs at once (spread_minima) */
const int vector_scan_min = 128;
const int row_reduction_passes = 2;
const int sparse_min = 1024;
const int sparse_min_wide_range = 256;
const int pairs_per_row = 8;
const int pairs_per_column = 4;
const int proof_rounds = 12;
const int undercut_most = 16;
const int pairs_most = 32;
const int pairs_growth = 4;
const int bidding_free = 10;
const int dense_bidding_free = 2;
const int dense_bidding_min = 32;
const int column_search_min = 24;
const int column_search_int_max = 256;
const double bidding_margin = 16;
const double bidding_fall = 4;
const int bidding_rounds = 4;
const int bidding_most = 30;
const int bidding_most_first = 10;
const double geometric_spread = 4;

} // namespace

int detail::pairs_from(int columns)
{
    int before = pairs_from_columns > 0 ? pairs_from_columns : sparse_min;
    if (columns >= 0)
        pairs_from_columns = columns;
    return before;
}

namespace {

using detail::survey;
using detail::take_survey;

/* A bound on the magnitude of every value the solver forms: prices only
   fall, from at most the largest entry M; a take-up of augmenting row
   reduction lowers a price to at least another price less the range R of
   the entries (at most 2 nr steps a pass), and a search to at least the
   least entry less (n + 2) R; reduced costs, distances and their
   differences add at most three such terms. */
long double value_bound(const survey &s, int nr, int nc)
{
    long double m = std::fmax(std::fabs(s.lo), std::fabs(s.hi)), range = s.hi - s.lo;
    long double n = (long double)(nr > nc ? nr : nc) + 2;
    return 4 * (3 * m + (2 * row_reduction_passes + 2) * n * range);
}

/* The cheap start of the dense finish: square, column reduction and
   reduction transfer; wide, every price 0 and every row free; then
   augmenting row reduction.
   Pre:  freelist has room for nr rows.
   Post: ok and the *numfree rows left free in freelist; or infeasible (a
         column of forbidden entries only). */
template <class K> status start(const typename K::S *const *a, int nr, int nc, int *rowsol, int *colsol,
                                typename K::W *v, int *freelist, int *left)
{
    int numfree = 0;
    if (nr == nc) {
        detail::small_array<int, detail::small_lines> matches(nr);
        lapcore::column_reduction<K>(nc, a, rowsol, colsol, v, matches.data());
        for (int j = 0; j < nc; j++)
            if (!(v[j] < K::cap())) /* a column of forbidden entries only */
                return status::infeasible;
        numfree = lapcore::reduction_transfer<K>(nc, a, rowsol, v, matches.data(), freelist);
    } else {
        /* Prices start at 0 and only fall, and a column once assigned stays
           assigned: the columns left over keep the dual 0. */
        for (int j = 0; j < nc; j++) {
            v[j] = 0;
            colsol[j] = -1;
        }
        for (int i = 0; i < nr; i++)
            freelist[numfree++] = i;
    }
    for (int pass = 0; pass < row_reduction_passes; pass++)
        numfree = lapcore::augmenting_row_reduction<K>(nr, lapcore::dense_rows<K>{a, nc}, rowsol, colsol, v,
                                                       freelist, numfree);
    *left = numfree;
    return status::ok;
}

/* The prices after bidding on the whole matrix, as a start for augmenting
   row reduction: integer costs (worked in a floating type) take them
   rounded down, since the bids' margins are fractions, and no price stays
   below `lowest` (the least entry less the range, the least price
   reduction transfer leaves), so that value_bound holds from this start as
   from the cheap one.  Any prices serve as a start there. */
template <class K> void settle_prices(typename K::W *v, int nc, typename K::W lowest)
{
    for (int j = 0; j < nc; j++) {
        if (!std::is_floating_point<typename K::S>::value)
            v[j] = std::floor(v[j]);
        v[j] = v[j] < lowest ? lowest : v[j];
    }
}

/* The solve on candidate pairs, proved on the whole matrix (lapsparse.h):
   the same start as the dense finish, its reduction transfer and
   augmenting row reduction over the pairs, searches over the pairs, and
   rounds that place the undercut rows again.
   Pre:  as run; keep the pairs per row; scale the largest magnitude of an
         allowed entry.
   Post: ok with the optimal assignment and its prices (the same
         certificate as the dense finish gives); infeasible (a column of
         forbidden entries only); or, when the pairs cannot place every row
         or the rounds run out, unreached / not_proved with everything
         holding anything. */
enum sparse_outcome { SPARSE_OK, SPARSE_INFEASIBLE, SPARSE_UNREACHED, SPARSE_NOT_PROVED };

/* Column reduction's outcome, kept for the next try with more pairs. */
template <class W> struct reduced {
    std::vector<W> v;
    std::vector<int> rowsol, colsol, matches, least;
};

template <class K> void reduce_columns(const typename K::S *const *a, int n, reduced<typename K::W> *cr)
{
    cr->v.resize(n);
    cr->rowsol.resize(n);
    cr->colsol.resize(n);
    cr->matches.resize(n);
    cr->least.resize(n);
    lapcore::column_reduction<K>(n, a, cr->rowsol.data(), cr->colsol.data(), cr->v.data(), cr->matches.data(),
                                 cr->least.data());
}

/* Whether the column minima lie far above the least entry: on average
   more than geometric_spread / n of the range (random costs: about 1 / n;
   distances between points in the plane: about 1 / sqrt(n)).  Such costs
   need more pairs than pairs_per_row, and trying those first costs a whole
   failed try. */
template <class W> bool spread_minima(const std::vector<W> &v, long double range)
{
    long double lo = 0, sum = 0;
    bool any = false;
    for (W x : v)
        if (std::isfinite((long double)x) && (!any || x < lo)) {
            lo = x;
            any = true;
        }
    for (W x : v)
        if (std::isfinite((long double)x))
            sum += x - lo;
    return any && sum > geometric_spread * range;
}

template <class K> sparse_outcome sparse_solve(const lapcore::view<K> &a, int nr, int nc, int *rowsol, int *colsol,
                                               typename K::W *v, int keep, typename K::W scale, typename K::W lowest,
                                               bool wide, bool last, reduced<typename K::W> *cr,
                                               lapcore::sparse<typename K::W> *taken)
{
    typedef typename K::W W;
    std::vector<int> placing;
    std::vector<std::pair<int, int>> extra;
    if (nr == nc) {
        std::copy(cr->v.begin(), cr->v.end(), v);
        std::copy(cr->rowsol.begin(), cr->rowsol.end(), rowsol);
        std::copy(cr->colsol.begin(), cr->colsol.end(), colsol);
    }
    const std::vector<int> &matches = cr->matches, &least = cr->least;
    if (nr == nc) {
        for (int j = 0; j < nc; j++) {
            if (!(v[j] < K::cap())) /* a column of forbidden entries only */
                return SPARSE_INFEASIBLE;
            extra.push_back(std::make_pair(least[j], j));
        }
    } else {
        for (int j = 0; j < nc; j++) {
            v[j] = 0;
            colsol[j] = -1;
        }
    }
    lapcore::sparse<W> g;
    if (taken)
        g = std::move(*taken);
    else if (a.rows)
        lapcore::candidates<K>(a.rows, nr, nc, v, keep, nr == nc && keep < pairs_most ? pairs_per_column : 0, extra,
                               wide, &g);
    else
        lapcore::candidates_down<K>(a, nr, nc, keep, wide, &g);
    for (int i = 0; i < nr; i++) {
        if (g.start[i] == g.start[i + 1]) /* a row of forbidden entries only */
            return SPARSE_INFEASIBLE;
        if (nr != nc || matches[i] == 0) {
            placing.push_back(i);
        } else if (matches[i] == 1) {
            /* Reduction transfer over the row's pairs, which hold its least
               reduced costs. */
            int j1 = rowsol[i];
            W min = K::cap();
            for (int p = g.start[i]; p < g.start[i + 1]; p++)
                if (g.col[p] != j1 && g.val[p] - v[g.col[p]] < min)
                    min = g.val[p] - v[g.col[p]];
            if (min < K::cap())
                v[j1] = v[j1] - min;
        }
    }
    int numfree = (int)placing.size();
    for (int pass = 0; pass < row_reduction_passes; pass++)
        numfree = lapcore::augmenting_row_reduction<K>(nr, lapcore::pair_rows<W>{&g}, rowsol, colsol, v, placing.data(),
                                                       numfree);
    placing.resize(numfree);
    if constexpr (std::is_floating_point<W>::value) {
        /* Many rows still free (a tenth and more: geometric costs; random
           ones leave a few hundredths): bidding first, then the same
           reduction from its prices, the assignment afresh. */
        if (nr == nc && numfree > nr / bidding_free) {
            std::vector<W> before;
            if (!std::is_floating_point<typename K::S>::value)
                before.assign(v, v + nc);
            if (!lapcore::price_bidding<W>(g, nr, nc, v, scale / bidding_margin, bidding_fall, bidding_rounds,
                                           (long long)(last ? bidding_most : bidding_most_first) * nr) &&
                !last)
                return SPARSE_UNREACHED;
            /* Integer costs: prices rounded down (they only fall, so the
               floors of the pairs hold), or those from before bidding again
               where one fell below `lowest` (see settle_prices: no price may
               rise here). */
            if (!std::is_floating_point<typename K::S>::value) {
                bool within = true;
                for (int j = 0; j < nc; j++) {
                    v[j] = std::floor(v[j]);
                    within = within && !(v[j] < lowest);
                }
                if (!within)
                    std::copy(before.begin(), before.end(), v);
            }
            placing.resize(nr);
            for (int i = 0; i < nr; i++)
                placing[i] = i;
            for (int j = 0; j < nc; j++)
                colsol[j] = -1;
            numfree = nr;
            for (int pass = 0; pass < row_reduction_passes; pass++)
                numfree = lapcore::augmenting_row_reduction<K>(nr, lapcore::pair_rows<W>{&g}, rowsol, colsol, v,
                                                               placing.data(), numfree);
            placing.resize(numfree);
        }
    }

    lapcore::heap_search<W> hs(nc);
    for (int round = 0; round <= proof_rounds; round++) {
        for (int i : placing)
            if (!lapcore::heap_augment<K>(a, g, i, rowsol, colsol, v, &hs))
                return SPARSE_UNREACHED;
        W vmax = 0;
        for (int j = 0; j < nc; j++)
            vmax = std::max(vmax, (W)std::fabs((double)v[j]));
        extra.clear();
        if (lapcore::undercut_rows<K>(a, g, nr, nc, rowsol, colsol, v, scale + vmax, undercut_most, wide, &extra) ==
            0) {
            /* A wide matrix's unassigned columns must keep the price 0. */
            for (int j = 0; j < nc; j++)
                if (colsol[j] < 0 && v[j] != 0)
                    return SPARSE_NOT_PROVED;
            return SPARSE_OK;
        }
        lapcore::add_pairs<K>(a, nr, extra, &g);
        placing.clear();
        for (const std::pair<int, int> &e : extra)
            if (placing.empty() || placing.back() != e.first) {
                int i = e.first, j = rowsol[i];
                placing.push_back(i);
                colsol[j] = -1;
                if (nr != nc)
                    v[j] = 0; /* an unassigned column of a wide matrix is free at price 0 */
            }
    }
    return SPARSE_NOT_PROVED;
}

/* The transpose of the nc x nr matrix at c (row stride `stride`), nr rows
   of nc entries, in blocks of 32 x 32, so that both sides are read and
   written by whole cache lines while the block stays in the first cache;
   the copy is not cleared first, every entry is written. */
template <class S> std::unique_ptr<S[]> transposed_copy(const S *c, std::ptrdiff_t stride, int nr, int nc)
{
    std::unique_ptr<S[]> copy(new S[(size_t)nr * nc]);
    S *t = copy.get();
    for (int i0 = 0; i0 < nc; i0 += 32)
        for (int j0 = 0; j0 < nr; j0 += 32) {
            int i1 = std::min(nc, i0 + 32), j1 = std::min(nr, j0 + 32);
            for (int j = j0; j < j1; j++)
                for (int i = i0; i < i1; i++)
                    t[(size_t)j * nc + i] = c[(size_t)i * stride + j];
        }
    return copy;
}

/* The phases for one kind: on candidate pairs first in a large matrix
   (with more pairs when they could not place every row), else or then
   dense.
   Pre:  a has nr <= nc rows of nc entries; rowsol, u: nr; colsol, v: nc.
   Post: ok, with the optimal assignment in rowsol/colsol and its duals in
         the working type; infeasible; or out_of_memory. */
template <class K> status run(const lapcore::view<K> &a, int nr, int nc, int *rowsol, int *colsol, typename K::W *u,
                              typename K::W *v, typename K::W scale, long double range, typename K::W lowest, bool pairs,
                              lapcore::sparse<typename K::W> *taken)
{
    typedef typename K::S S;
    typedef typename K::W W;
    const bool wide = detail::wide_scan();
    status st = status::ok;
    bool finished = false;
    reduced<W> cr;
    int keep = pairs_per_row;
    if (pairs && nr == nc) {
        reduce_columns<K>(a.rows, nr, &cr);
        if (spread_minima(cr.v, range))
            keep = pairs_most;
    }
    for (; pairs && keep <= pairs_most && !finished; keep *= pairs_growth) {
        sparse_outcome out = sparse_solve<K>(a, nr, nc, rowsol, colsol, v, keep, scale, lowest, wide,
                                             keep * pairs_growth > pairs_most, &cr, taken);
        taken = nullptr; /* only the first try's pairs were taken in the survey */
        if (out == SPARSE_INFEASIBLE)
            return status::infeasible;
        finished = out == SPARSE_OK;
        if (out == SPARSE_NOT_PROVED)
            break;
    }
    /* The dense phases walk rows: a tall matrix read in place is copied
       transposed for them, only now. */
    std::unique_ptr<S[]> copy;
    std::vector<const S *> rows;
    if (!finished && !a.rows) {
        copy = transposed_copy(a.cols, a.stride, nr, nc);
        rows.resize(nr);
        for (int i = 0; i < nr; i++)
            rows[i] = copy.get() + (size_t)i * nc;
    }
    const S *const *dense = a.rows ? a.rows : rows.data();
    detail::small_array<int, detail::small_lines> freelist(finished ? 0 : nr);
    int numfree = 0;
    if (!finished)
        st = start<K>(dense, nr, nc, rowsol, colsol, v, freelist.data(), &numfree);
    if (st != status::ok)
        return st;
    /* Many rows still free after the cheap start: bidding on the whole
       matrix first (lapbidding.h), then the same reduction from its
       prices.  Int distances are bid for in a copy of the prices in
       double, whose bids may take them beyond int on the way. */
    if (!finished && nr == nc && nc >= dense_bidding_min && numfree > nr / dense_bidding_free) {
        if constexpr (std::is_floating_point<W>::value) {
            lapcore::dense_bidding<K>(dense, nr, v, scale / bidding_margin, bidding_fall, bidding_rounds,
                                      (long long)bidding_most * nr, wide);
            settle_prices<K>(v, nc, lowest);
        } else {
            typedef lapcore::kind<S, double, K::neg, K::forbid, false> D;
            std::vector<double> vd(v, v + nc);
            lapcore::dense_bidding<D>(dense, nr, vd.data(), (double)scale / bidding_margin, bidding_fall,
                                      bidding_rounds, (long long)bidding_most * nr, wide);
            settle_prices<D>(vd.data(), nc, (double)lowest);
            for (int j = 0; j < nc; j++)
                v[j] = (W)vd[j];
        }
        for (int j = 0; j < nc; j++)
            colsol[j] = -1;
        numfree = nr;
        for (int i = 0; i < nr; i++)
            freelist[i] = i;
        for (int pass = 0; pass < row_reduction_passes; pass++)
            numfree = lapcore::augmenting_row_reduction<K>(nr, lapcore::dense_rows<K>{dense, nc}, rowsol, colsol, v,
                                                           freelist.data(), numfree);
    }
    if (numfree > 0 && lapcore::column_lanes<K>::has && nc >= column_search_min &&
        (std::is_floating_point<W>::value || nc < column_search_int_max)) {
        /* The dense finish: one search per row left free, a whole row at a
           time (lapcolumns.h). */
        char *block = (char *)malloc(lapcore::column_bytes<W>(nc));
        if (!block)
            return status::out_of_memory;
        lapcore::column_search<W> s;
        lapcore::carve_columns(block, nc, &s);
        s.wide = wide;
        s.scans = 0;
        for (int f = 0; f < numfree && st == status::ok; f++)
            if (!lapcore::column_augment<K>(&s, freelist[f], dense, rowsol, colsol, v))
                st = status::infeasible;
        detail::scanned += s.scans;
        free(block);
    } else if (numfree > 0) {
        /* The same along the column list: small matrices, large ones of
           int distances, and kinds without vector forms (long double). */
        char *block = (char *)calloc(lapcore::scratch_bytes<W>(nr, nc), 1);
        if (!block)
            return status::out_of_memory;
        lapcore::search<W> s;
        int *matches, *unused;
        lapcore::carve(block, nr, nc, &s, &matches, &unused);
        s.mode = nc >= vector_scan_min ? lapcore::SCAN_CHOOSE : lapcore::SCAN_PLAIN;
        s.wide = wide;
        for (int f = 0; f < numfree && st == status::ok; f++)
            if (!lapcore::augment<K>(&s, freelist[f], dense, rowsol, colsol, v))
                st = status::infeasible;
        free(block);
    }
    if (st == status::ok)
        for (int i = 0; i < nr; i++)
            u[i] = a.at(i, rowsol[i]) - v[rowsol[i]];
    return st;
}

/* The kind's solve, then the result in the caller's orientation and sense.
   Pre: a has nr <= nc rows (the transpose of the caller's matrix when
   transposed). */
template <class K, class T> void solve_as(const T *const *a, int nr, int nc, bool maximize, bool transposed, const T *c,
                                          std::ptrdiff_t stride, const survey &sv, result<T> *r,
                                          lapcore::sparse<typename K::W> *taken = nullptr)
{
    const lapcore::view<K> m = {transposed ? nullptr : a, c, stride};
    typedef typename K::W W;
    typedef typename value_of<T>::type V;
    const W scale = (W)std::fmax(std::fabs(sv.lo), std::fabs(sv.hi));
    detail::small_array<int, detail::small_lines> rowsol(nr), colsol(nc);
    detail::small_array<W, detail::small_lines> u(nr), v(nc);
    /* Below 1024 columns integer costs of a range under twice the size, which
       tie everywhere, are quicker dense; other costs already gain from the
       pairs from 256 columns on. */
    const bool ties = !std::is_floating_point<T>::value && sv.hi - sv.lo < 2.0L * nc;
    const int from = detail::pairs_from(-1);
    const bool pairs = nc >= from || (!ties && nc >= std::min(from, sparse_min_wide_range));
    const W lowest = (W)(sv.lo - (sv.hi - sv.lo));
    r->state = run<K>(m, nr, nc, rowsol.data(), colsol.data(), u.data(), v.data(), scale, sv.hi - sv.lo, lowest, pairs,
                      pairs ? taken : nullptr);
    if (r->state != status::ok)
        return;
    const V sign = maximize ? -1 : 1;
    r->row.resize(nr);
    r->col.resize(nr);
    if (!transposed) {
        for (int i = 0; i < nr; i++) {
            r->row[i] = i;
            r->col[i] = rowsol[i];
        }
        r->u.resize(nr);
        r->v.resize(nc);
        for (int i = 0; i < nr; i++)
            r->u[i] = sign * (V)u[i];
        for (int j = 0; j < nc; j++)
            r->v[j] = sign * (V)v[j];
    } else {
        /* The caller's rows are the columns here: list them ascending. */
        int k = 0;
        for (int j = 0; j < nc; j++)
            if (colsol[j] >= 0) {
                r->row[k] = j;
                r->col[k] = colsol[j];
                k++;
            }
        r->u.resize(nc);
        r->v.resize(nr);
        for (int j = 0; j < nc; j++)
            r->u[j] = sign * (V)v[j];
        for (int i = 0; i < nr; i++)
            r->v[i] = sign * (V)u[i];
    }
    if (!detail::pair_total(c, stride, r->row.data(), r->col.data(), nr, &r->total))
        r->state = status::overflow;
}

/* The working kind of a stored type, by the bounds above, and its solve;
   floating costs may bring the first try's candidate pairs (taken). */
template <class T, bool Neg> status pick(const T *const *a, int nr, int nc, const survey &s, bool tr, const T *c,
                                         std::ptrdiff_t stride, result<T> *r, lapcore::sparse<double> *taken)
{
    using lapcore::kind;
    const long double b = value_bound(s, nr, nc), exact_double = 9007199254740992.0L; /* 2^53 */
    if constexpr (std::is_same<T, double>::value) {
        if (!(b < std::numeric_limits<double>::max() / 16))
            return status::overflow;
        solve_as<kind<double, double, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, s, r, taken);
    } else if constexpr (std::is_same<T, float>::value) {
        solve_as<kind<float, double, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, s, r, taken);
    } else if constexpr (std::is_same<T, int32_t>::value) {
        if (!s.forbidden && b < (long double)INT32_MAX)
            solve_as<kind<int32_t, int32_t, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, s, r);
        else if (b < exact_double)
            solve_as<kind<int32_t, double, Neg, true, false>>(a, nr, nc, Neg, tr, c, stride, s, r);
        else
            return status::overflow;
    } else {
        /* Without forbidden entries the marker need not be looked for. */
        if (b < exact_double && !s.forbidden)
            solve_as<kind<int64_t, double, Neg, false, false>>(a, nr, nc, Neg, tr, c, stride, s, r);
        else if (b < exact_double)
            solve_as<kind<int64_t, double, Neg, true, false>>(a, nr, nc, Neg, tr, c, stride, s, r);
        else if (b < 9223372036854775807.0L)
            solve_as<kind<int64_t, long double, Neg, true, false>>(a, nr, nc, Neg, tr, c, stride, s, r);
        else
            return status::overflow;
    }
    return r->state;
}

template <class T>
result<T> solve_any(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride, bool maximize);

/* The power of two by which double costs are scaled for the solve: 0
   while the bound on the solver's values (value_bound) stays well inside
   the range of double, as pick asks. */
template <class T> int double_shift(const T *, const survey &s, int nr, int nc)
{
    if (!std::is_same<T, double>::value)
        return 0;
    return detail::shift_for(value_bound(s, nr, nc), (long double)std::numeric_limits<double>::max() / 16);
}

/* Double costs whose sums could leave the range of double: the solve of
   a copy scaled by a power of two (lapscale.h), back in the caller's
   scale. */
result<double> solve_scaled(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                            bool maximize, int shift)
{
    std::vector<double> s = detail::scaled_copy(c, nrows, ncols, row_stride, shift);
    result<double> r = solve_any(s.data(), nrows, ncols, ncols, maximize);
    if (r.state == status::ok)
        detail::unscale(c, row_stride, shift, &r);
    return r;
}

/* The survey of the matrix.  A wide matrix of floating costs that the
   candidate pairs will take (whose kind is known before the survey: costs
   worked in double) gets the first try's pairs in the same pass, each row
   read from memory once for both: prices 0, pairs_per_row a row, as
   run's first try takes them.  They go unused where the survey then
   sends the matrix elsewhere (an error, equal entries, scaling). */
template <class T> survey wide_survey(const T *const *rows, int nr, int nc, bool transposed, bool maximize,
                                      std::unique_ptr<lapcore::sparse<double>> *taken)
{
    survey s;
    if constexpr (std::is_floating_point<T>::value) {
        if (!transposed && nr < nc && nc >= std::min(detail::pairs_from(-1), sparse_min_wide_range)) {
            taken->reset(new lapcore::sparse<double>);
            const std::vector<double> zero(nc, 0.0);
            auto row = [&](int i) { detail::survey_row(rows[i], nc, maximize, &s); };
            const bool wide = detail::wide_scan();
            if (maximize)
                lapcore::candidates<lapcore::kind<T, double, true, false, false>>(rows, nr, nc, zero.data(),
                                                                                  pairs_per_row, 0, {}, wide,
                                                                                  taken->get(), row);
            else
                lapcore::candidates<lapcore::kind<T, double, false, false, false>>(rows, nr, nc, zero.data(),
                                                                                   pairs_per_row, 0, {}, wide,
                                                                                   taken->get(), row);
            return s;
        }
    }
    return take_survey(rows, transposed ? nc : nr, transposed ? nr : nc, maximize);
}

template <class T>
result<T> solve_any(const T *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride, bool maximize)
{
    result<T> r;
    const std::ptrdiff_t most = INT32_MAX - 1;
    if (nrows < 0 || ncols < 0 || nrows > most || ncols > most || (nrows > 1 && row_stride < ncols) ||
        (!c && nrows && ncols)) {
        r.state = status::bad_argument;
        return r;
    }
    if (nrows == 0 || ncols == 0)
        return r;
    try {
        /* A tall matrix is solved as its transpose, read in place on the
           candidate pairs (the survey reads it as it lies). */
        bool transposed = nrows > ncols;
        int nr = (int)(transposed ? ncols : nrows), nc = (int)(transposed ? nrows : ncols);
        detail::small_array<const T *, detail::small_lines> rows(nrows);
        for (std::ptrdiff_t i = 0; i < nrows; i++)
            rows[i] = c + (size_t)i * row_stride;
        std::unique_ptr<lapcore::sparse<double>> taken;
        survey s = wide_survey(rows.data(), nr, nc, transposed, maximize, &taken);
        status st = status::ok;
        if (s.invalid)
            st = status::invalid_cost;
        else if (!s.any)
            st = status::infeasible;
        else if (!s.forbidden && s.lo == s.hi)
            st = detail::constant_result(c, nrows, ncols, row_stride, &r);
        else if (int shift = double_shift(c, s, nr, nc)) {
            if constexpr (std::is_same<T, double>::value)
                return solve_scaled(c, nrows, ncols, row_stride, maximize, shift);
        } else
            st = maximize ? pick<T, true>(rows.data(), nr, nc, s, transposed, c, row_stride, &r, taken.get())
                          : pick<T, false>(rows.data(), nr, nc, s, transposed, c, row_stride, &r, taken.get());
        if (st == status::overflow && std::is_floating_point<T>::value && !r.row.empty()) {
            detail::pairs_only(&r); /* the total or the duals beyond double, the pairs optimal */
        } else if (st != status::ok) {
            r = result<T>();
            r.state = st;
        }
    } catch (const std::bad_alloc &) {
        r = result<T>();
        r.state = status::out_of_memory;
    }
    return r;
}

} // namespace

result<double> solve(const double *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                     bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}
result<float> solve(const float *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                    bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}
result<int32_t> solve(const int32_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                      bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}
result<int64_t> solve(const int64_t *c, std::ptrdiff_t nrows, std::ptrdiff_t ncols, std::ptrdiff_t row_stride,
                      bool maximize)
{
    return solve_any(c, nrows, ncols, row_stride, maximize);
}

} // namespace lapqap
