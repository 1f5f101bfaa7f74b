/* The library solver's paths for the families that need them: bidding on
   the whole matrix before the dense searches, and those searches a row at
   a time (the permuted products (p(i)+1)(q(j)+1), whose every column has
   its least entry in one row); integer costs bid for on the candidate
   pairs (rounded distances); the candidate pairs of a wide floating matrix
   taken in the survey's pass.  Every result certified by lapqap::check;
   the products against their known optimum. */
#include "lapdetail.h"
#include "lapqap/lapqap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct pairs_from {
    int before;
    explicit pairs_from(int columns) : before(lapqap::detail::pairs_from(columns)) {}
    ~pairs_from() { lapqap::detail::pairs_from(before); }
};

template <class T> T forbidden(bool maximize)
{
    if (std::numeric_limits<T>::has_infinity)
        return maximize ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return maximize ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
}

template <class T> std::vector<std::string> findings(const std::vector<T> &c, int nr, int nc, bool maximize,
                                                     const lapqap::result<T> &r)
{
    return lapqap::check(c.data(), nr, nc, nc, maximize, r, std::numeric_limits<T>::is_integer ? 0.0 : 1e-12);
}

/* (p(i)+1)(q(j)+1) for two random permutations of 1..n: the least total
   pairs the largest p with the smallest q, sum k (n+1-k) = n(n+1)(n+2)/6;
   the greatest pairs them alike, sum k^2 = n(n+1)(2n+1)/6. */
template <class T> std::vector<T> product(int n, uint64_t seed, bool negate)
{
    rng r(seed);
    std::vector<int> p(n), q(n);
    for (int k = 0; k < n; k++)
        p[k] = q[k] = k;
    for (int k = n - 1; k > 0; k--) {
        std::swap(p[k], p[r.below(k + 1)]);
        std::swap(q[k], q[r.below(k + 1)]);
    }
    std::vector<T> c((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            c[(size_t)i * n + j] = (T)((negate ? -1 : 1) * (long long)(p[i] + 1) * (q[j] + 1));
    return c;
}

/* Fault caught: bidding on the whole matrix (more than half the rows free
   after the cheap start, as here) whose prices do not serve as a start:
   integer costs worked in double left with fractional prices (the duals
   would not be integers, the sums not exact), a price left below the
   least entry less the range where value_bound does not reach, or the
   dense search's ties in column order losing a path.  Every type, both
   senses, the dense finish (below the pairs' sizes) and the pairs first;
   n = 300 with the pairs from 2 columns also bids on the pairs (integer
   costs too) before they fail. */
template <class T> void products_optimal()
{
    for (int n : {2, 3, 5, 17, 40, 130, 300})
        for (int columns : {0, 2})
            for (int maximize = 0; maximize < 2; maximize++) {
                pairs_from setting(columns);
                SCOPED_TRACE("n " + std::to_string(n) + (columns ? " pairs" : "") + (maximize ? " max" : " min"));
                /* maximising the negated matrix is minimising the matrix */
                std::vector<T> c = product<T>(n, 71ULL * n + columns, maximize);
                lapqap::result<T> r = lapqap::solve(c.data(), n, n, n, maximize);
                ASSERT_EQ(r.state, lapqap::status::ok);
                std::vector<std::string> f = findings(c, n, n, maximize, r);
                EXPECT_TRUE(f.empty()) << f[0];
                long long least = (long long)n * (n + 1) * (n + 2) / 6;
                EXPECT_EQ((long long)r.total, maximize ? -least : least);
            }
}

TEST(LapqapPaths, PermutedProductsOptimalInt32) { products_optimal<int32_t>(); }
TEST(LapqapPaths, PermutedProductsOptimalInt64) { products_optimal<int64_t>(); }
TEST(LapqapPaths, PermutedProductsOptimalFloat) { products_optimal<float>(); }
TEST(LapqapPaths, PermutedProductsOptimalDouble) { products_optimal<double>(); }

/* Fault caught: the permuted products left to the dense searches after a
   cheap start that places almost no row (every column's least entry lies
   in one row), so that every search passes every column placed before
   it: n^2 / 2 scanned columns in all, where bidding first leaves a
   fourteenth of that at n = 200; int distances too (bid for in double).
   Counted, not timed. */
TEST(LapqapPaths, PermutedProductsBidForBeforeTheSearches)
{
    const int n = 200; /* below the candidate pairs' sizes: the dense finish at once */
    for (int type = 0; type < 3; type++) {
        SCOPED_TRACE(type == 0 ? "int32 (worked in int)" : type == 1 ? "int64" : "double");
        std::vector<int64_t> cl = product<int64_t>(n, 7ULL * n, false);
        std::vector<int32_t> ci(cl.begin(), cl.end());
        std::vector<double> cd(cl.begin(), cl.end());
        lapqap::detail::scanned_columns();
        lapqap::status st = type == 0   ? lapqap::solve(ci.data(), n, n, n).state
                            : type == 1 ? lapqap::solve(cl.data(), n, n, n).state
                                        : lapqap::solve(cd.data(), n, n, n).state;
        long long scanned = lapqap::detail::scanned_columns();
        EXPECT_EQ(st, lapqap::status::ok);
        EXPECT_LT(scanned, (long long)n * n / 8);
    }
}

/* The same families with forbidden pairs scattered through them, and the
   greatest total (the products as they are, maximised), where bidding
   meets infinite reduced costs: certified, and every type agrees. */
TEST(LapqapPaths, PermutedProductsWithForbiddenPairsCertified)
{
    for (int n : {40, 130})
        for (int share : {5, 30})
            for (int maximize = 0; maximize < 2; maximize++) {
                SCOPED_TRACE("n " + std::to_string(n) + " share " + std::to_string(share) + (maximize ? " max" : ""));
                std::vector<int64_t> ml = product<int64_t>(n, 5ULL * n + share, false);
                std::vector<double> md(ml.size());
                rng r(9ULL * n + share + maximize);
                for (size_t k = 0; k < ml.size(); k++) {
                    bool off = (int)r.below(100) < share;
                    md[k] = off ? forbidden<double>(maximize) : (double)ml[k];
                    ml[k] = off ? forbidden<int64_t>(maximize) : ml[k];
                }
                lapqap::result<int64_t> rl = lapqap::solve(ml.data(), n, n, n, maximize);
                lapqap::result<double> rd = lapqap::solve(md.data(), n, n, n, maximize);
                ASSERT_EQ(rl.state, rd.state);
                if (rl.state != lapqap::status::ok) {
                    EXPECT_EQ(rl.state, lapqap::status::infeasible);
                    continue;
                }
                std::vector<std::string> fl = findings(ml, n, n, maximize, rl), fd = findings(md, n, n, maximize, rd);
                EXPECT_TRUE(fl.empty()) << fl[0];
                EXPECT_TRUE(fd.empty()) << fd[0];
                EXPECT_EQ((double)rl.total, rd.total);
            }
}

/* Fault caught: a vector form of the row-at-a-time search or of bidding's
   scan that compares or breaks ties otherwise than the scalar steps (the
   widths must give the same bits): products (most columns improved by
   every scan), costs of a small range (ties everywhere), int64 without
   forbidden pairs (read without the marker test), widths that leave a
   scalar tail. */
template <class T> void widths_agree(int n, int nc, int family)
{
    for (int maximize = 0; maximize < 2; maximize++) {
        SCOPED_TRACE("n " + std::to_string(n) + " x " + std::to_string(nc) + " family " + std::to_string(family) +
                     (maximize ? " max" : " min"));
        std::vector<T> c;
        if (family == 0) {
            c = product<T>(n, 3ULL * n, false);
        } else {
            rng r(17ULL * n + nc);
            c.resize((size_t)n * nc);
            for (T &x : c)
                x = (T)r.below(family == 1 ? 4 : 1000);
        }
        lapqap::detail::allow_wide_scan(false);
        lapqap::result<T> narrow = lapqap::solve(c.data(), n, nc, nc, maximize);
        bool wide = lapqap::detail::allow_wide_scan(true);
        lapqap::result<T> widest = lapqap::solve(c.data(), n, nc, nc, maximize);
        ASSERT_EQ(narrow.state, lapqap::status::ok);
        std::vector<std::string> f = findings(c, n, nc, maximize, narrow);
        EXPECT_TRUE(f.empty()) << f[0];
        if (!wide)
            continue;
        EXPECT_EQ(narrow.col, widest.col);
        EXPECT_EQ(0, memcmp(narrow.u.data(), widest.u.data(), narrow.u.size() * sizeof(narrow.u[0])));
        EXPECT_EQ(0, memcmp(narrow.v.data(), widest.v.data(), narrow.v.size() * sizeof(narrow.v[0])));
    }
}

TEST(LapqapPaths, BothWidthsAgreeOnTheRowAtATimeSearch)
{
    for (int family : {0, 1, 2}) {
        widths_agree<int32_t>(131, family == 0 ? 131 : 139, family);
        widths_agree<int64_t>(131, family == 0 ? 131 : 139, family);
        widths_agree<double>(131, family == 0 ? 131 : 139, family);
        widths_agree<float>(61, family == 0 ? 61 : 67, family);
    }
}

/* Fault caught: the candidate pairs of a wide floating matrix taken in the
   survey's pass hiding what the survey must find, or taken in the wrong
   sense: NaN or the unbounded infinity (errors), a row of forbidden
   entries only (infeasible), entries all equal (the identity pairs), huge
   entries (the solve of a scaled copy), and the plain case in both
   senses.  Each through the pairs from 2 columns on and at the default
   size; the tall transposes (no pairs in the survey) as a second opinion
   of the status and the total. */
TEST(LapqapPaths, WideFloatingSurveyedWithTheirPairs)
{
    enum { PLAIN, NAN_ENTRY, UNBOUNDED, ROW_FORBIDDEN, EQUAL, HUGE_ENTRIES };
    const struct {
        const char *name;
        int kind;
        lapqap::status expected;
    } cases[] = {{"plain", PLAIN, lapqap::status::ok},
                 {"nan", NAN_ENTRY, lapqap::status::invalid_cost},
                 {"unbounded", UNBOUNDED, lapqap::status::invalid_cost},
                 {"row_forbidden", ROW_FORBIDDEN, lapqap::status::infeasible},
                 {"equal", EQUAL, lapqap::status::ok},
                 {"huge", HUGE_ENTRIES, lapqap::status::ok}};
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto &cs : cases)
        for (int size : {0, 1})
            for (int maximize = 0; maximize < 2; maximize++) {
                const int nr = size ? 40 : 3, nc = size ? 300 : 8;
                pairs_from setting(size ? 0 : 2);
                SCOPED_TRACE(std::string(cs.name) + " " + std::to_string(nr) + " x " + std::to_string(nc) +
                             (maximize ? " max" : " min"));
                rng r(13ULL * nc + cs.kind + maximize);
                std::vector<double> c((size_t)nr * nc), t(c.size());
                for (double &x : c)
                    x = cs.kind == EQUAL ? 7.0 : cs.kind == HUGE_ENTRIES ? r.unit() * 1e306 : r.unit();
                if (cs.kind == NAN_ENTRY)
                    c[(size_t)(nr / 2) * nc + nc - 1] = std::nan("");
                if (cs.kind == UNBOUNDED)
                    c[(size_t)(nr - 1) * nc + 1] = maximize ? inf : -inf;
                if (cs.kind == ROW_FORBIDDEN)
                    for (int j = 0; j < nc; j++)
                        c[(size_t)1 * nc + j] = maximize ? -inf : inf;
                for (int i = 0; i < nr; i++)
                    for (int j = 0; j < nc; j++)
                        t[(size_t)j * nr + i] = c[(size_t)i * nc + j];
                lapqap::result<double> wide = lapqap::solve(c.data(), nr, nc, nc, maximize);
                lapqap::result<double> tall = lapqap::solve(t.data(), nc, nr, nr, maximize);
                ASSERT_EQ(wide.state, cs.expected) << lapqap::status_text(wide.state);
                ASSERT_EQ(tall.state, cs.expected);
                if (cs.expected != lapqap::status::ok)
                    continue;
                std::vector<std::string> f = findings(c, nr, nc, maximize, wide);
                EXPECT_TRUE(f.empty()) << f[0];
                EXPECT_NEAR(wide.total, tall.total, 1e-12 * std::fabs(tall.total));
                if (cs.kind == EQUAL) {
                    for (int k = 0; k < nr; k++)
                        EXPECT_EQ(wide.col[k], k);
                }
            }
}

} // namespace
