/* The library interface on matrices of any layout (lapqap::strides) and on
   long long matrices: rows contiguous with padding, columns contiguous
   (Fortran order, read as the transpose), strided, negative and zero
   strides (read through a copy); each result certified by the checker on
   the caller's layout and on a C-order copy, its total the enumerated
   optimum, and the padding never read. */
#include "lapqap/lapqap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

/* A layout of an nr x nc matrix in a buffer: entry (i, j) at
   base + i * row + j * col; every other cell of the buffer holds junk that
   would break a result if it were read. */
struct layout_case {
    const char *name;
    /* strides and the offset of entry (0, 0) from the buffer's start, for
       nr x nc; pad: extra entries per line */
    void (*make)(int nr, int nc, int pad, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size);
};

const layout_case layouts[] = {
    {"rows padded",
     [](int nr, int nc, int pad, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size) {
         *s = {nc + pad, 1};
         *base = 0;
         *size = (std::ptrdiff_t)nr * (nc + pad);
     }},
    {"columns (Fortran order)",
     [](int nr, int nc, int, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size) {
         *s = {1, nr};
         *base = 0;
         *size = (std::ptrdiff_t)nr * nc;
     }},
    {"columns padded",
     [](int nr, int nc, int pad, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size) {
         *s = {1, nr + pad};
         *base = 0;
         *size = (std::ptrdiff_t)nc * (nr + pad);
     }},
    {"every other entry",
     [](int nr, int nc, int pad, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size) {
         *s = {2 * nc + pad, 2};
         *base = 0;
         *size = (std::ptrdiff_t)nr * (2 * nc + pad);
     }},
    {"both strides negative",
     [](int nr, int nc, int, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size) {
         *s = {-nc, -1};
         *base = (std::ptrdiff_t)nr * nc - 1;
         *size = (std::ptrdiff_t)nr * nc;
     }},
    {"column stride negative, rows of a Fortran array",
     [](int nr, int nc, int, lapqap::strides *s, std::ptrdiff_t *base, std::ptrdiff_t *size) {
         *s = {1, -nr};
         *base = (std::ptrdiff_t)(nc - 1) * nr;
         *size = (std::ptrdiff_t)nr * nc;
     }},
};

template <class T> T junk()
{
    return std::numeric_limits<T>::has_quiet_NaN ? std::numeric_limits<T>::quiet_NaN()
                                                 : std::numeric_limits<T>::lowest() + 1;
}

/* The least (greatest) total over the assignments of the smaller side, by
   enumeration of the C-order matrix m. */
template <class T> long double enumerated(const std::vector<T> &m, int nr, int nc, bool maximize)
{
    bool tall = nr > nc;
    int a = tall ? nc : nr, b = tall ? nr : nc;
    std::vector<int> used((size_t)b, 0);
    long double best = 0;
    bool any = false;
    auto at = [&](int i, int j) { return (long double)(tall ? m[(size_t)j * nc + i] : m[(size_t)i * nc + j]); };
    auto go = [&](auto &self, int i, long double sum) -> void {
        if (i == a) {
            if (!any || (maximize ? sum > best : sum < best))
                best = sum;
            any = true;
            return;
        }
        for (int j = 0; j < b; j++)
            if (!used[(size_t)j]) {
                used[(size_t)j] = 1;
                self(self, i + 1, sum + at(i, j));
                used[(size_t)j] = 0;
            }
    };
    go(go, 0, 0.0L);
    return best;
}

template <class T> void every_layout_solved()
{
    const double tol = std::numeric_limits<T>::is_integer ? 0 : 1e-12;
    int solved = 0;
    for (const layout_case &lc : layouts)
        for (int rep = 0; rep < 120; rep++) {
            rng r(991ULL * rep + sizeof(T) + (std::is_same<T, long long>::value ? 7 : 0));
            int nr = 1 + r.below(6), nc = 1 + r.below(6), pad = rep % 3;
            bool maximize = rep % 2;
            lapqap::strides s;
            std::ptrdiff_t base, size;
            lc.make(nr, nc, pad, &s, &base, &size);
            std::vector<T> buffer((size_t)size, junk<T>()), plain((size_t)nr * nc);
            for (int i = 0; i < nr; i++)
                for (int j = 0; j < nc; j++) {
                    T x = std::numeric_limits<T>::is_integer ? (T)(r.below(2001) - 1000)
                                                             : (T)((r.unit() * 2 - 1) * 1000);
                    buffer[(size_t)(base + i * s.row + j * s.col)] = x;
                    plain[(size_t)i * nc + j] = x;
                }
            SCOPED_TRACE(std::string(lc.name) + ", rep " + std::to_string(rep) + ": " + std::to_string(nr) + " x " +
                         std::to_string(nc));
            const T *c = buffer.data() + base;
            lapqap::result<T> res = lapqap::solve(c, nr, nc, s, maximize);
            ASSERT_EQ(res.state, lapqap::status::ok) << lapqap::status_text(res.state);
            std::vector<std::string> found = lapqap::check(c, nr, nc, s, maximize, res, tol);
            EXPECT_TRUE(found.empty()) << found[0];
            found = lapqap::check(plain.data(), nr, nc, nc, maximize, res, tol);
            EXPECT_TRUE(found.empty()) << found[0];
            long double best = enumerated(plain, nr, nc, maximize);
            if (std::numeric_limits<T>::is_integer)
                EXPECT_EQ((long double)res.total, best);
            else
                EXPECT_NEAR((double)res.total, (double)best, 1e-9 * (1 + std::fabs((double)best)));
            solved++;
        }
    EXPECT_EQ(solved, 120 * (int)(sizeof layouts / sizeof layouts[0]));
}

TEST(Layouts, DoubleMatricesOfEveryLayoutAreSolvedOptimally) { every_layout_solved<double>(); }
TEST(Layouts, FloatMatricesOfEveryLayoutAreSolvedOptimally) { every_layout_solved<float>(); }
TEST(Layouts, Int32MatricesOfEveryLayoutAreSolvedOptimally) { every_layout_solved<int32_t>(); }
TEST(Layouts, Int64MatricesOfEveryLayoutAreSolvedOptimally) { every_layout_solved<int64_t>(); }
TEST(Layouts, LongLongMatricesOfEveryLayoutAreSolvedOptimally) { every_layout_solved<long long>(); }

/* A row repeated by a zero row stride: a broadcast matrix, every
   assignment of the same rows; any stride is a layout. */
TEST(Layouts, ZeroRowStrideRepeatsOneRow)
{
    const double row[] = {4, 1, 3};
    lapqap::result<double> r = lapqap::solve(row, 3, 3, lapqap::strides{0, 1});
    ASSERT_EQ(r.state, lapqap::status::ok);
    EXPECT_EQ(r.total, 8);
    EXPECT_TRUE(lapqap::check(row, 3, 3, lapqap::strides{0, 1}, false, r).empty());
}

/* The Fortran-order matrix of the header's example: the same pairs and
   total as its C-order form. */
TEST(Layouts, ColumnMajorGivesTheRowMajorAnswer)
{
    const double c[] = {4, 1, 3, 2, 0, 5};        /* 2 x 3, rows */
    const double f[] = {4, 2, 1, 0, 3, 5};        /* the same, columns */
    lapqap::result<double> a = lapqap::solve(c, 2, 3, 3), b = lapqap::solve(f, 2, 3, lapqap::strides{1, 2});
    ASSERT_EQ(b.state, lapqap::status::ok);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.col, b.col);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(b.u.size(), 2u);
    EXPECT_EQ(b.v.size(), 3u);
}

/* std::vector<long long>::data() is taken as it is (no conversion by the
   caller), as a result of its own type with int64 duals; its largest
   value forbids a pair as int64's does. */
TEST(LongLong, VectorDataIsSolvedWithForbiddenPairs)
{
    const long long no = std::numeric_limits<long long>::max();
    std::vector<long long> c = {no, 7, 3, no};
    lapqap::result<long long> r = lapqap::solve(c.data(), 2, 2, 2);
    static_assert(std::is_same<decltype(r.total), int64_t>::value, "integer totals are int64_t");
    ASSERT_EQ(r.state, lapqap::status::ok);
    EXPECT_EQ(r.total, 10);
    EXPECT_EQ(r.col, (std::vector<std::ptrdiff_t>{1, 0}));
    EXPECT_TRUE(lapqap::check(c.data(), 2, 2, 2, false, r).empty());
    std::vector<long long> wrong = {1, 7, 3, 1};
    EXPECT_FALSE(lapqap::check(wrong.data(), 2, 2, 2, false, r).empty()) << "the check reads the long long matrix";
}

/* Errors of a strided call are those of the plain call. */
TEST(Layouts, BadArgumentsAreRefused)
{
    const double c[] = {1, 2, 3, 4};
    EXPECT_EQ(lapqap::solve(c, -1, 2, lapqap::strides{2, 1}).state, lapqap::status::bad_argument);
    EXPECT_EQ(lapqap::solve((const double *)nullptr, 2, 2, lapqap::strides{1, 2}).state,
              lapqap::status::bad_argument);
    EXPECT_EQ(lapqap::solve(c, 0, 2, lapqap::strides{1, 1}).state, lapqap::status::ok);
    const double nan_in_column[] = {1, std::numeric_limits<double>::quiet_NaN(), 3, 4};
    EXPECT_EQ(lapqap::solve(nan_in_column, 2, 2, lapqap::strides{1, 2}).state, lapqap::status::invalid_cost);
}

} // namespace
