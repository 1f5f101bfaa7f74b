/* The library interface, lapqap::solve and lapqap::check: every cost type,
   both senses, square and rectangular in both orientations, strides,
   forbidden pairs, and each error.  Optimality is proved by the checker's
   dual certificate and, for small matrices, by enumeration of every
   assignment; the checker itself is shown to catch broken results. */
#include "lapdetail.h"
#include "lapqap/lapqap.h"
#include "lapsparse.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

/* The library's solver takes large matrices through candidate pairs first
   (lapsparse.h); tests that set pairs_from(2) take every matrix that way. */
struct pairs_from {
    int before;
    explicit pairs_from(int columns) : before(lapqap::detail::pairs_from(columns)) {}
    ~pairs_from() { lapqap::detail::pairs_from(before); }
};

template <class T> T forbid_value(bool maximize)
{
    if (std::numeric_limits<T>::has_infinity)
        return maximize ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return maximize ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
}

/* A matrix with a row stride above its width; the padding holds values
   that would break any result if they were read. */
template <class T> struct strided {
    int nr, nc, stride;
    std::vector<T> cells;
    strided(int r, int c, int pad) : nr(r), nc(c), stride(c + pad), cells((size_t)r * (c + pad) + 1)
    {
        T junk = std::numeric_limits<T>::has_quiet_NaN ? std::numeric_limits<T>::quiet_NaN()
                                                       : std::numeric_limits<T>::lowest() + 1;
        for (T &x : cells)
            x = junk;
    }
    T &at(int i, int j) { return cells[(size_t)i * stride + j]; }
    const T *data() const { return cells.data(); }
};

/* Least (greatest) total over every assignment of the smaller side that
   avoids forbidden pairs, by enumeration; false when there is none. */
template <class T> bool brute_force(strided<T> &m, bool maximize, long double *best)
{
    bool tall = m.nr > m.nc;
    int a = tall ? m.nc : m.nr, b = tall ? m.nr : m.nc;
    std::vector<int> used(b, 0);
    bool any = false;
    T bad = forbid_value<T>(maximize);
    auto entry = [&](int i, int j) { return tall ? m.at(j, i) : m.at(i, j); };
    auto go = [&](auto &self, int i, long double sum) -> void {
        if (i == a) {
            if (!any || (maximize ? sum > *best : sum < *best))
                *best = sum;
            any = true;
            return;
        }
        for (int j = 0; j < b; j++)
            if (!used[j] && entry(i, j) != bad) {
                used[j] = 1;
                self(self, i + 1, sum + (long double)entry(i, j));
                used[j] = 0;
            }
    };
    go(go, 0, 0.0L);
    return any;
}

template <class T> T draw(rng &r, int range)
{
    if (std::numeric_limits<T>::is_integer)
        return (T)(r.below(2 * range + 1) - range);
    return (T)((r.unit() * 2 - 1) * range);
}

template <class T> double tolerance() { return std::numeric_limits<T>::is_integer ? 0.0 : 1e-12; }

template <class T> void expect_certified(strided<T> &m, bool maximize, const lapqap::result<T> &r)
{
    std::vector<std::string> found = lapqap::check(m.data(), m.nr, m.nc, m.stride, maximize, r, tolerance<T>());
    EXPECT_TRUE(found.empty()) << found[0];
}

/* Random small matrices of every shape, some with forbidden pairs: the
   result is certified and its total is the enumerated optimum, or both say
   infeasible. */
template <class T> void small_matrices_optimal()
{
    int checked = 0, infeasible = 0;
    for (int rep = 0; rep < 600; rep++) {
        rng r(7777ULL * rep + sizeof(T));
        int nr = 1 + r.below(7), nc = 1 + r.below(7);
        bool maximize = rep % 2;
        int forbid_percent = rep % 3 == 0 ? 0 : rep % 3 == 1 ? 25 : 60;
        int range = rep % 4 == 0 ? 3 : 1000;
        strided<T> m(nr, nc, rep % 5);
        for (int i = 0; i < nr; i++)
            for (int j = 0; j < nc; j++)
                m.at(i, j) = r.below(100) < forbid_percent ? forbid_value<T>(maximize) : draw<T>(r, range);
        SCOPED_TRACE("rep " + std::to_string(rep) + ": " + std::to_string(nr) + " x " + std::to_string(nc));
        long double best = 0;
        bool feasible = brute_force(m, maximize, &best);
        lapqap::result<T> res = lapqap::solve(m.data(), nr, nc, m.stride, maximize);
        if (!feasible) {
            EXPECT_EQ(res.state, lapqap::status::infeasible);
            infeasible++;
            continue;
        }
        ASSERT_EQ(res.state, lapqap::status::ok) << lapqap::status_text(res.state);
        expect_certified(m, maximize, res);
        EXPECT_NEAR((double)res.total, (double)best, 1e-9 * (1 + std::fabs((double)best)));
        checked++;
    }
    EXPECT_GT(checked, 300);
    EXPECT_GT(infeasible, 20);
}

TEST(LapqapSolve, SmallMatricesOptimalDouble) { small_matrices_optimal<double>(); }
TEST(LapqapSolve, SmallMatricesOptimalFloat) { small_matrices_optimal<float>(); }
TEST(LapqapSolve, SmallMatricesOptimalInt32) { small_matrices_optimal<int32_t>(); }
TEST(LapqapSolve, SmallMatricesOptimalInt64) { small_matrices_optimal<int64_t>(); }
TEST(LapqapSolve, SmallMatricesOptimalOnPairs)
{
    pairs_from every(2);
    small_matrices_optimal<double>();
    small_matrices_optimal<float>();
    small_matrices_optimal<int32_t>();
    small_matrices_optimal<int64_t>();
}

/* Larger matrices of the benchmark's families, square and rectangular in
   both orientations, both senses: certified by the checker, and the same
   total for every cost type that holds the values exactly. */
struct shape {
    int nr, nc;
};

TEST(LapqapSolve, LargerMatricesCertifiedAndTypesAgree)
{
    for (int columns : {0, 2}) {
        pairs_from setting(columns);
        const shape shapes[] = {{150, 150}, {300, 300}, {60, 240}, {240, 60}, {200, 201}, {1, 130}, {130, 1}};
        const int ranges[] = {10, 1000, 1000000};
        for (const shape &sh : shapes)
            for (int range : ranges)
                for (int maximize = 0; maximize < 2; maximize++) {
                    SCOPED_TRACE(std::to_string(sh.nr) + " x " + std::to_string(sh.nc) + " range " +
                                 std::to_string(range) + (maximize ? " max" : " min"));
                    rng r(31ULL * sh.nr + 7ULL * sh.nc + range + maximize);
                    strided<int32_t> mi(sh.nr, sh.nc, 3);
                    strided<int64_t> ml(sh.nr, sh.nc, 0);
                    strided<double> md(sh.nr, sh.nc, 1);
                    for (int i = 0; i < sh.nr; i++)
                        for (int j = 0; j < sh.nc; j++) {
                            int x = r.below(range);
                            mi.at(i, j) = x;
                            ml.at(i, j) = x;
                            md.at(i, j) = x;
                        }
                    auto ri = lapqap::solve(mi.data(), sh.nr, sh.nc, mi.stride, maximize);
                    auto rl = lapqap::solve(ml.data(), sh.nr, sh.nc, ml.stride, maximize);
                    auto rd = lapqap::solve(md.data(), sh.nr, sh.nc, md.stride, maximize);
                    ASSERT_EQ(ri.state, lapqap::status::ok);
                    ASSERT_EQ(rl.state, lapqap::status::ok);
                    ASSERT_EQ(rd.state, lapqap::status::ok);
                    expect_certified(mi, maximize, ri);
                    expect_certified(ml, maximize, rl);
                    expect_certified(md, maximize, rd);
                    EXPECT_EQ(ri.total, rl.total);
                    EXPECT_EQ((double)ri.total, rd.total);
                }
    }
}

/* Large matrices go through the candidate pairs first: the families where
   the pairs fail or are undercut (geometric costs, permuted products,
   forbidden pairs, both senses, wide and tall) must still give a certified
   optimum, the same total in double and in int64. */
TEST(LapqapSolve, CandidatePairsCertifiedOnHardFamilies)
{
    pairs_from every(2);
    const shape shapes[] = {{300, 300}, {260, 700}, {700, 260}};
    for (const shape &sh : shapes)
        for (int fam = 0; fam < 5; fam++)
            for (int maximize = 0; maximize < 2; maximize++) {
                SCOPED_TRACE(std::to_string(sh.nr) + " x " + std::to_string(sh.nc) + " family " + std::to_string(fam) +
                             (maximize ? " max" : " min"));
                rng r(97ULL * sh.nr + 13ULL * fam + maximize);
                std::vector<double> px(sh.nr), py(sh.nr), qx(sh.nc), qy(sh.nc);
                std::vector<int> p(sh.nr), q(sh.nc);
                for (int i = 0; i < sh.nr; i++) {
                    px[i] = r.unit() * 1e6;
                    py[i] = r.unit() * 1e6;
                    p[i] = r.below(sh.nr) + 1;
                }
                for (int j = 0; j < sh.nc; j++) {
                    qx[j] = r.unit() * 1e6;
                    qy[j] = r.unit() * 1e6;
                    q[j] = r.below(sh.nc) + 1;
                }
                strided<double> md(sh.nr, sh.nc, 0);
                strided<int64_t> ml(sh.nr, sh.nc, 2);
                for (int i = 0; i < sh.nr; i++)
                    for (int j = 0; j < sh.nc; j++) {
                        int64_t x = fam == 0   ? (int64_t)std::llround(std::hypot(px[i] - qx[j], py[i] - qy[j]))
                                    : fam == 1 ? (int64_t)p[i] * q[j]
                                    : fam == 2 ? r.below(1000000)
                                               : r.below(1000) + 1000 * (i % 7);
                        bool forbid = fam == 4 && r.below(100) < 40;
                        md.at(i, j) = forbid ? forbid_value<double>(maximize) : (double)x;
                        ml.at(i, j) = forbid ? forbid_value<int64_t>(maximize) : x;
                    }
                auto rd = lapqap::solve(md.data(), sh.nr, sh.nc, md.stride, maximize);
                auto rl = lapqap::solve(ml.data(), sh.nr, sh.nc, ml.stride, maximize);
                ASSERT_EQ(rd.state, lapqap::status::ok);
                ASSERT_EQ(rl.state, lapqap::status::ok);
                expect_certified(md, maximize, rd);
                expect_certified(ml, maximize, rl);
                EXPECT_EQ(rd.total, (double)rl.total);
            }
}

/* Fault caught: bidding on the pairs (square floating costs that leave
   many rows free, as geometric ones do) that leaves a row assigned off its
   least reduced cost, lets a price rise, or keeps going on pairs that hold
   no complete assignment instead of starting again with more pairs.
   Family 0: rounded distances between two point sets (their column minima
   spread far above the least entry: all pairs at once), some pairs
   forbidden, on the pairs from 2 columns and from the default.  Family 1:
   sixty rows whose cheap entries all lie in the same twenty columns, so
   that the first pairs hold no complete assignment and the bidding on them
   runs out.  Both senses; double and float, against the same matrix in
   int64 (bid for in double, its prices rounded down after it). */
TEST(LapqapSolve, BiddingOnCrowdedCostsCertified)
{
    const struct {
        int n, family;
        bool forbid;
    } cases[] = {{300, 0, false}, {300, 0, true}, {700, 0, false}, {1100, 0, true}, {300, 1, false}, {600, 1, false}};
    for (const auto &c : cases)
        for (int maximize = 0; maximize < 2; maximize++) {
            const int n = c.n;
            pairs_from setting(n < 1000 ? 2 : 0);
            SCOPED_TRACE(std::to_string(n) + " family " + std::to_string(c.family) + (c.forbid ? " forbidden" : "") +
                         (maximize ? " max" : " min"));
            rng r(5ULL * n + c.family + 2 * maximize);
            std::vector<double> px(n), py(n), qx(n), qy(n);
            for (int i = 0; i < n; i++) {
                px[i] = r.unit() * 1e6;
                py[i] = r.unit() * 1e6;
                qx[i] = r.unit() * 1e4;
                qy[i] = r.unit() * 1e4;
            }
            strided<double> md(n, n, 0);
            strided<float> mf(n, n, 3);
            strided<int64_t> ml(n, n, 1);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    int64_t x = c.family == 0 ? std::llround(std::hypot(px[i] - 100 * qx[j], py[i] - 100 * qy[j]) / 64)
                                : i >= 60     ? r.below(1000)
                                : j < 20      ? r.below(100)
                                              : 2000 + r.below(1000);
                    bool off = c.forbid && r.below(100) < 20;
                    md.at(i, j) = off ? forbid_value<double>(maximize) : (double)(maximize ? -x : x);
                    mf.at(i, j) = off ? forbid_value<float>(maximize) : (float)(maximize ? -x : x);
                    ml.at(i, j) = off ? forbid_value<int64_t>(maximize) : (maximize ? -x : x);
                }
            auto rd = lapqap::solve(md.data(), n, n, md.stride, maximize);
            auto rf = lapqap::solve(mf.data(), n, n, mf.stride, maximize);
            auto rl = lapqap::solve(ml.data(), n, n, ml.stride, maximize);
            ASSERT_EQ(rd.state, lapqap::status::ok);
            ASSERT_EQ(rf.state, lapqap::status::ok);
            ASSERT_EQ(rl.state, lapqap::status::ok);
            expect_certified(md, maximize, rd);
            expect_certified(mf, maximize, rf);
            expect_certified(ml, maximize, rl);
            EXPECT_EQ(rd.total, (double)rl.total);
            EXPECT_EQ(rf.total, (double)rl.total);
        }
}

/* Fault caught: a tall matrix read in place on the candidate pairs (its
   columns are the problem's rows, entry (i, j) at c[j * stride + i]) with
   a row and a column mixed up, a stride taken for the width, or the
   transposed copy of the dense finish made wrongly when the pairs give
   up.  Every cost type, ties, forbidden entries, padded rows, both senses;
   in family 2 forty columns have their least entries in the same ten
   rows, so the first pairs cannot place every column and the solver
   starts again with more of them; in family 3 eighty columns in forty
   rows, so that no number of pairs does and the dense finish takes over.
   Certified, and the same total in every type. */
template <class T> void tall_case(int nr, int nc, int family, bool maximize, strided<T> *m, uint64_t seed)
{
    rng r(seed);
    for (int i = 0; i < nr; i++)
        for (int j = 0; j < nc; j++) {
            int cheap = family == 2 ? 10 : 40; /* rows holding every column's least entries */
            int x = family == 0 ? r.below(nr / 10 + 1) : family == 1 ? r.below(1000) : (i < cheap ? 0 : 500) + r.below(50);
            bool forbid = family == 1 && r.below(100) < 30;
            m->at(i, j) = forbid ? forbid_value<T>(maximize) : (T)(maximize && family >= 2 ? -x : x);
        }
}

TEST(LapqapSolve, TallMatricesReadInPlaceCertified)
{
    pairs_from every(2);
    const struct {
        int nr, nc, family;
    } cases[] = {{900, 300, 0}, {520, 130, 1}, {300, 40, 2}, {300, 80, 3}, {41, 40, 0}, {2, 1, 0}};
    for (const auto &c : cases)
        for (int maximize = 0; maximize < 2; maximize++) {
            SCOPED_TRACE(std::to_string(c.nr) + " x " + std::to_string(c.nc) + " family " + std::to_string(c.family) +
                         (maximize ? " max" : " min"));
            uint64_t seed = 11ULL * c.nr + c.family + maximize;
            strided<double> md(c.nr, c.nc, 0);
            strided<float> mf(c.nr, c.nc, 5);
            strided<int32_t> mi(c.nr, c.nc, 3);
            strided<int64_t> ml(c.nr, c.nc, 1);
            tall_case(c.nr, c.nc, c.family, maximize, &md, seed);
            tall_case(c.nr, c.nc, c.family, maximize, &mf, seed);
            tall_case(c.nr, c.nc, c.family, maximize, &mi, seed);
            tall_case(c.nr, c.nc, c.family, maximize, &ml, seed);
            auto rd = lapqap::solve(md.data(), c.nr, c.nc, md.stride, maximize);
            auto rf = lapqap::solve(mf.data(), c.nr, c.nc, mf.stride, maximize);
            auto ri = lapqap::solve(mi.data(), c.nr, c.nc, mi.stride, maximize);
            auto rl = lapqap::solve(ml.data(), c.nr, c.nc, ml.stride, maximize);
            ASSERT_EQ(rd.state, lapqap::status::ok);
            ASSERT_EQ(rf.state, lapqap::status::ok);
            ASSERT_EQ(ri.state, lapqap::status::ok);
            ASSERT_EQ(rl.state, lapqap::status::ok);
            expect_certified(md, maximize, rd);
            expect_certified(mf, maximize, rf);
            expect_certified(mi, maximize, ri);
            expect_certified(ml, maximize, rl);
            EXPECT_EQ(rd.total, (double)rl.total);
            EXPECT_EQ(rf.total, (double)rl.total);
            EXPECT_EQ(ri.total, rl.total);
        }
}

/* Fault caught: pairs added in place (lapsparse.h add_pairs) that
   overwrite a row not yet moved, lose a row's order, add a pair twice or
   read a cost from the wrong entry.  Random pairs on random rows, some
   rows empty, extras already present or repeated, on the first and the
   last row: the same pairs, costs and floors as the union built afresh. */
TEST(LapqapPairs, AddedInPlaceAsBuiltAfresh)
{
    typedef lapcore::kind<double, double, false, false, false> K;
    for (int rep = 0; rep < 200; rep++) {
        rng r(300ULL + rep);
        const int nr = 1 + r.below(9), nc = 1 + r.below(12);
        std::vector<double> cells((size_t)nr * nc);
        std::vector<const double *> rows(nr);
        for (size_t k = 0; k < cells.size(); k++)
            cells[k] = (double)r.below(1000);
        for (int i = 0; i < nr; i++)
            rows[i] = cells.data() + (size_t)i * nc;
        const lapcore::view<K> a = {rows.data(), nullptr, 0};
        std::vector<std::vector<int>> want(nr);
        lapcore::sparse<double> g;
        g.start.assign(1, 0);
        for (int i = 0; i < nr; i++) {
            for (int j = 0; j < nc; j++)
                if (r.below(3) == 0) {
                    want[i].push_back(j);
                    g.col.push_back(j);
                    g.val.push_back(a.at(i, j));
                }
            g.start.push_back((int)g.col.size());
            g.floor.push_back((double)i);
        }
        std::vector<std::pair<int, int>> extra;
        for (int k = r.below(3 * nr); k > 0; k--)
            extra.push_back(std::make_pair(rep % 3 == 0 ? nr - 1 : rep % 3 == 1 ? 0 : (int)r.below(nr),
                                           (int)r.below(nc)));
        std::sort(extra.begin(), extra.end());
        for (const std::pair<int, int> &e : extra)
            want[e.first].push_back(e.second);
        lapcore::add_pairs<K>(a, nr, extra, &g);
        SCOPED_TRACE("rep " + std::to_string(rep));
        ASSERT_EQ((int)g.start.size(), nr + 1);
        ASSERT_EQ((size_t)g.start[nr], g.col.size());
        ASSERT_EQ(g.col.size(), g.val.size());
        for (int i = 0; i < nr; i++) {
            std::sort(want[i].begin(), want[i].end());
            want[i].erase(std::unique(want[i].begin(), want[i].end()), want[i].end());
            std::vector<int> got(g.col.begin() + g.start[i], g.col.begin() + g.start[i + 1]);
            EXPECT_EQ(got, want[i]);
            for (int p = g.start[i]; p < g.start[i + 1]; p++)
                EXPECT_EQ(g.val[p], a.at(i, g.col[p]));
            EXPECT_EQ(g.floor[i], (double)i);
        }
    }
}

/* Fault caught: a vector scan of one of the library's kinds (float, int and
   int64 read as double with their forbidden marker, negated for
   maximising) that selects other columns than the plain arithmetic.  The
   result must be the same in both vector widths, bit for bit. */
template <class T> void widths_agree(double forbid_share)
{
    for (int columns : {0, 2})
        for (int maximize = 0; maximize < 2; maximize++)
            for (int n : {130, 400}) {
                pairs_from setting(columns);
                rng r(1234ULL * n + maximize + sizeof(T));
                strided<T> m(n, n + 7, 0);
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n + 7; j++)
                        m.at(i, j) = r.unit() < forbid_share ? forbid_value<T>(maximize) : (T)r.below(1000);
                lapqap::detail::allow_wide_scan(false);
                auto narrow = lapqap::solve(m.data(), n, n + 7, m.stride, maximize);
                bool wide = lapqap::detail::allow_wide_scan(true);
                auto widest = lapqap::solve(m.data(), n, n + 7, m.stride, maximize);
                ASSERT_EQ(narrow.state, lapqap::status::ok);
                expect_certified(m, maximize, narrow);
                if (!wide)
                    continue;
                EXPECT_EQ(narrow.col, widest.col);
                EXPECT_EQ(0, memcmp(narrow.u.data(), widest.u.data(), n * sizeof(narrow.u[0])));
                EXPECT_EQ(0, memcmp(narrow.v.data(), widest.v.data(), (n + 7) * sizeof(narrow.v[0])));
            }
}

TEST(LapqapSolve, BothVectorWidthsAgreeDouble) { widths_agree<double>(0.1); }
TEST(LapqapSolve, BothVectorWidthsAgreeFloat) { widths_agree<float>(0.1); }
TEST(LapqapSolve, BothVectorWidthsAgreeInt32) { widths_agree<int32_t>(0.0); }
TEST(LapqapSolve, BothVectorWidthsAgreeInt32Forbidden) { widths_agree<int32_t>(0.1); }
TEST(LapqapSolve, BothVectorWidthsAgreeInt64) { widths_agree<int64_t>(0.1); }

TEST(LapqapSolve, EmptyMatricesGiveEmptyResults)
{
    for (shape sh : {shape{0, 0}, shape{0, 5}, shape{5, 0}}) {
        auto r = lapqap::solve((const double *)nullptr, sh.nr, sh.nc, sh.nc);
        EXPECT_EQ(r.state, lapqap::status::ok);
        EXPECT_TRUE(r.row.empty() && r.col.empty() && r.u.empty() && r.v.empty());
        EXPECT_EQ(r.total, 0.0);
    }
}

struct error_case {
    const char *name;
    std::vector<double> cells;
    int nr, nc;
    bool maximize;
    lapqap::status expected;
};

TEST(LapqapSolve, ErrorsAreStatuses)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const error_case cases[] = {
        {"nan", {1, 2, nan, 4}, 2, 2, false, lapqap::status::invalid_cost},
        {"nan_maximize", {1, 2, nan, 4}, 2, 2, true, lapqap::status::invalid_cost},
        {"minus_inf_minimize", {1, -inf, 3, 4}, 2, 2, false, lapqap::status::invalid_cost},
        {"plus_inf_maximize", {1, inf, 3, 4}, 2, 2, true, lapqap::status::invalid_cost},
        {"row_all_forbidden", {inf, inf, 3, 4}, 2, 2, false, lapqap::status::infeasible},
        {"column_all_forbidden", {inf, 1, inf, 4}, 2, 2, false, lapqap::status::infeasible},
        {"two_rows_one_column", {1, inf, inf, 2, inf, inf, inf, 3, 4}, 3, 3, false, lapqap::status::infeasible},
        {"wide_rows_share_a_column", {1, inf, inf, 2, inf, inf}, 2, 3, false, lapqap::status::infeasible},
        {"tall_columns_share_a_row", {1, 2, inf, inf, inf, inf}, 3, 2, false, lapqap::status::infeasible},
        {"all_forbidden_1x1", {inf}, 1, 1, false, lapqap::status::infeasible},
        {"maximize_minus_inf_forbidden", {-inf, 1, 2, -inf}, 2, 2, true, lapqap::status::ok},
        {"total_beyond_double", {1.7e308, 1.7e308, 1.7e308, 1e308}, 2, 2, false, lapqap::status::overflow},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = lapqap::solve(c.cells.data(), c.nr, c.nc, c.nc, c.maximize);
        EXPECT_EQ(r.state, c.expected) << lapqap::status_text(r.state);
        if (c.expected != lapqap::status::ok) {
            EXPECT_TRUE(r.u.empty() && r.v.empty());
            /* The pairs of floating costs whose total is beyond double stay. */
            EXPECT_EQ(r.row.empty(), c.expected != lapqap::status::overflow);
        }
    }
    const double two[] = {1, 2, 3, 4};
    EXPECT_EQ(lapqap::solve(two, -1, 2, 2).state, lapqap::status::bad_argument);
    EXPECT_EQ(lapqap::solve(two, 2, 2, 1).state, lapqap::status::bad_argument);
    EXPECT_EQ(lapqap::solve((const double *)nullptr, 2, 2, 2).state, lapqap::status::bad_argument);
    EXPECT_EQ(lapqap::solve(two, (std::ptrdiff_t)1 << 31, 1, 1).state, lapqap::status::bad_argument);
}

/* Integer costs: int32 worked in int, then in double when its bounds or a
   forbidden entry ask for it; int64 in double, in long double, or refused.
   Each must be exact. */
TEST(LapqapSolve, IntegerRangesExactOrRefused)
{
    const int64_t big = (int64_t)1 << 40, huger = (int64_t)1 << 56;
    std::vector<int64_t> m = {big + 3, big + 1, big + 7, big, big + 5, big + 2, big + 9, big + 4, big};
    auto r = lapqap::solve(m.data(), 3, 3, 3);
    ASSERT_EQ(r.state, lapqap::status::ok);
    EXPECT_EQ(r.total, 3 * big + 1);
    std::vector<int64_t> h = {huger + 3, huger + 1, huger, huger + 5};
    auto rh = lapqap::solve(h.data(), 2, 2, 2);
    ASSERT_EQ(rh.state, lapqap::status::ok); /* long double: exact below 2^63 */
    EXPECT_EQ(rh.total, 2 * huger + 1);
    EXPECT_TRUE(lapqap::check(h.data(), 2, 2, 2, false, rh).empty());
    std::vector<int64_t> o = {INT64_MAX - 1, 0, INT64_MIN, 5};
    EXPECT_EQ(lapqap::solve(o.data(), 2, 2, 2).state, lapqap::status::overflow);
    std::vector<int32_t> w = {INT32_MAX - 1, INT32_MIN, 0, 7}; /* range 2^32: worked in double */
    auto rw = lapqap::solve(w.data(), 2, 2, 2);
    ASSERT_EQ(rw.state, lapqap::status::ok);
    EXPECT_EQ(rw.total, (int64_t)INT32_MIN + 0);
    EXPECT_TRUE(lapqap::check(w.data(), 2, 2, 2, false, rw).empty());
    std::vector<int32_t> sum = {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX - 1, INT32_MAX - 1};
    auto rs = lapqap::solve(sum.data(), 2, 2, 2); /* the total needs 64 bits */
    EXPECT_EQ(rs.total, 2 * (int64_t)(INT32_MAX - 1));
}

/* Fault caught: a checker that passes broken results. */
TEST(LapqapCheck, FindsEachFault)
{
    std::vector<double> c = {5, 9, 5, 7, 3, 8, 2, 5, 3, 9, 3, 4, 4, 3, 9, 1};
    auto good = lapqap::solve(c.data(), 4, 4, 4);
    ASSERT_EQ(good.state, lapqap::status::ok);
    EXPECT_EQ(good.total, 14.0);
    EXPECT_TRUE(lapqap::check(c.data(), 4, 4, 4, false, good).empty());
    struct fault {
        const char *name, *finds;
        void (*spoil)(lapqap::result<double> &);
    };
    const fault faults[] = {
        {"total", "the total is", [](lapqap::result<double> &r) { r.total += 1; }},
        {"column_twice", "assigned twice", [](lapqap::result<double> &r) { r.col[1] = r.col[0]; }},
        {"rows_order", "not ascending", [](lapqap::result<double> &r) { std::swap(r.row[0], r.row[1]); }},
        {"out_of_range", "outside", [](lapqap::result<double> &r) { r.col[2] = 4; }},
        {"row_dual", "negative reduced cost", [](lapqap::result<double> &r) { r.u[0] += 1; }},
        {"column_dual", "non-zero reduced cost", [](lapqap::result<double> &r) { r.v[1] -= 1; }},
        {"swapped", "reduced cost", [](lapqap::result<double> &r) { std::swap(r.col[0], r.col[1]); }},
        {"short", "for a 4 x 4 matrix", [](lapqap::result<double> &r) { r.u.pop_back(); }},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.name);
        lapqap::result<double> bad = good;
        f.spoil(bad);
        std::vector<std::string> found = lapqap::check(c.data(), 4, 4, 4, false, bad);
        ASSERT_FALSE(found.empty());
        bool named = false;
        for (const std::string &s : found)
            named = named || s.find(f.finds) != std::string::npos;
        EXPECT_TRUE(named) << found[0];
    }
    /* A wide matrix: an unused column must have dual 0. */
    std::vector<double> w = {1, 2, 3, 4, 0, 6};
    auto rw = lapqap::solve(w.data(), 2, 3, 3);
    ASSERT_EQ(rw.state, lapqap::status::ok);
    EXPECT_TRUE(lapqap::check(w.data(), 2, 3, 3, false, rw).empty());
    rw.v[2] = -1;
    rw.u[0] += 0; /* column 2 is unused: row 0 takes 0, row 1 takes 1 */
    EXPECT_FALSE(lapqap::check(w.data(), 2, 3, 3, false, rw).empty());
}

} // namespace
