/* lap_small.cpp -- lap() for small matrices, the same results bit for bit.

   The cut programs solve one LAP of dim 12 to 30 per iteration, tens of
   thousands of them, and at that size lap()'s time goes into walking the
   column list one column at a time and into branches that go either way.
   This form runs the same four phases with the same tie rules and the same
   cap, so rowsol, colsol, u and v are lap()'s for every input (NaN and
   infinities included); it differs only in how it finds the same answers:

     - the rows are padded to a whole number of vectors (copied when
       their length is not one already), so every row operation runs over
       all columns at once;
     - augmenting row reduction finds a row's two least reduced costs as
       two minima over the row and the first columns that hold them (which
       is what the walk of lapcore's least_two keeps, see least_two_small);
     - the search keeps its zones as bit sets over the columns next to
       lapcore's column list: a scan improves the distances of all farther
       columns at once (each improvement is independent of the others) and
       walks the column list only for the few columns reached at the least
       distance, in the order the list gives them; the search for the next
       least distance reads the distances in list order without a branch
       and replays only the moves the walk would make.

   The phases are in lap_small_body.h and its row operations in
   lap_small_rows.h, compiled for SSE2 and, in the double build, for AVX2
   too, chosen by cpu_wide().  Matrices above
   LAP_SMALL_MAX go to lap() itself. */
#include "lap.h"

#include "cpu.h"
#include "lapcore.h"

#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

typedef lapcore::capped_kind<cost> kind;

namespace {

enum { MAXD = LAP_SMALL_MAX, PAD = 4 };

inline uint64_t bit(int j) { return (uint64_t)1 << j; }

/* Larger than every value that can matter: +infinity, or INT_MAX. */
inline cost above_all()
{
    return std::numeric_limits<cost>::has_infinity ? std::numeric_limits<cost>::infinity()
                                                   : std::numeric_limits<cost>::max();
}

static_assert(LAP_SMALL_MAX == 64, "the bit sets are 64 bits wide, in_order has 64 entries");

/* 0, 1, 2, ...: the column list at the start of a search. */
const int in_order[LAP_SMALL_MAX] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                     48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

/* What one solve works in: the padded copy and the search's state. */
struct small_state {
    int n, stride;      /* stride: n rounded up to PAD */
    const cost *a[MAXD]; /* the rows of the copy */
    cost v[MAXD + PAD], d[MAXD + PAD], h[MAXD + PAD];
    int64_t pred[MAXD + PAD]; /* 64 bits wide, so that a row of distances selects its rows */
    int collist[MAXD], colpos[MAXD];
    int rowsol[MAXD], colsol[MAXD], matches[MAXD], freelist[MAXD];
};

namespace narrow {
#define LS_FN
#define LS_WIDE 0
#include "lap_small_body.h"
#undef LS_FN
#undef LS_WIDE
} // namespace narrow

#if defined(__SSE2__) && defined(LAP_COST_DOUBLE) && (defined(__x86_64__) || defined(__i386__))
#define LAP_SMALL_WIDE 1
namespace wide {
#define LS_FN __attribute__((target("avx2")))
#define LS_WIDE 1
#include "lap_small_body.h"
#undef LS_FN
#undef LS_WIDE
} // namespace wide
#endif

} // namespace

cost lap_small(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v)
{
    if (dim <= 0)
        return 0;
    if (dim > LAP_SMALL_MAX)
        return lap(dim, assigncost, rowsol, colsol, u, v);
    small_state s;
    const int n = dim, stride = (dim + PAD - 1) / PAD * PAD;
    s.n = n;
    s.stride = stride;
    /* Rows whose length is a whole number of vectors are read where they
       are; the others are copied with their padding. */
    cost cells[MAXD * (MAXD + PAD)];
    for (int i = 0; i < n; i++) {
        if (stride == n) {
            s.a[i] = assigncost[i];
            continue;
        }
        cost *row = cells + (size_t)i * stride;
        const cost *from = assigncost[i];
        for (int j = 0; j < n; j++)
            row[j] = from[j];
        for (int j = n; j < stride; j++)
            row[j] = above_all();
        s.a[i] = row;
    }
    for (int j = n; j < stride; j++) {
        s.v[j] = 0;
        s.d[j] = 0;
        s.pred[j] = 0;
    }
#ifdef LAP_SMALL_WIDE
    if (cpu_wide())
        wide::solve_small(&s);
    else
#endif
        narrow::solve_small(&s);

    cost lapcost = 0;
    for (int i = 0; i < n; i++) {
        int j = s.rowsol[i];
        rowsol[i] = j;
        u[i] = assigncost[i][j] - s.v[j];
        lapcost = lapcost + assigncost[i][j];
    }
    for (int j = 0; j < n; j++) {
        colsol[j] = s.colsol[j];
        v[j] = s.v[j];
    }
    return lapcost;
}
