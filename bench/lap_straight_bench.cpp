/* lap_straight_bench -- the programs' solver lap() against the same steps
   written out straight in one file (lap_straight.cpp, -O2), on the same
   matrices in one process.

   lap_straight_bench [REPETITIONS]

   For each family, cost type and size one matrix is drawn; lap() and the
   straight build alternate REPETITIONS times (default 7) on it, each
   first in every other pair, and each
   run's rowsol, colsol, u, v and total must equal the straight build's,
   bit for bit.  Printed: the least time of each, the least of the ratios
   lap / straight (the run pairs interleaved, each pair under the same
   load) and their median.  lap() should stay within 1.10 of the straight
   build everywhere, and be well below 1 where its vector scan pays.

   Families: the permuted product (p(i)+1)(q(j)+1), whose column minima all
   lie in one row so that nearly every row is placed by a search that
   improves many columns per scan; asgbench's rand() % 1000; reals in
   [0, 1000); rounded distances between random points. */
#include "support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int lap(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);
int lap_straight(int n, int **a, int *rowsol, int *colsol, int *u, int *v);
double lap_straight(int n, double **a, int *rowsol, int *colsol, double *u, double *v);

namespace {

enum family { PRODUCT, UNIFORM, REALS, EUCLID };
const char *const family_names[] = {"product", "rand%1000", "reals", "euclid"};

template <typename T> matrix<T> draw(int n, family f, uint64_t seed)
{
    rng r(seed);
    matrix<T> m(n);
    std::vector<double> x(2 * n), y(2 * n);
    std::vector<int> perm(2 * n);
    for (int k = 0; k < 2 * n; k++) {
        x[k] = r.unit() * 1e6;
        y[k] = r.unit() * 1e6;
        perm[k] = k % n;
    }
    for (int k = n - 1; k > 0; k--) { /* p and q: two random permutations */
        std::swap(perm[k], perm[r.below(k + 1)]);
        std::swap(perm[n + k], perm[n + r.below(k + 1)]);
    }
    srand(1);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double c = 0;
            switch (f) {
            case PRODUCT: c = (double)(perm[i] + 1) * (perm[n + j] + 1); break;
            case UNIFORM: c = rand() % 1000; break;
            case REALS: c = r.unit() * 1000; break;
            case EUCLID: c = std::round(std::hypot(x[i] - x[n + j], y[i] - y[n + j])); break;
            }
            m.at(i, j) = (T)c;
        }
    return m;
}

template <typename T> struct outcome {
    T total;
    std::vector<int> rowsol, colsol;
    std::vector<T> u, v;
    bool operator==(const outcome &o) const
    {
        return !memcmp(&total, &o.total, sizeof(T)) && rowsol == o.rowsol && colsol == o.colsol &&
               !memcmp(u.data(), o.u.data(), u.size() * sizeof(T)) &&
               !memcmp(v.data(), o.v.data(), v.size() * sizeof(T));
    }
};

template <typename T, typename F> double timed(F fn, matrix<T> &m, outcome<T> *out)
{
    int n = m.dim;
    out->rowsol.assign(n, 0);
    out->colsol.assign(n, 0);
    out->u.assign(n, T());
    out->v.assign(n, T());
    auto t0 = std::chrono::steady_clock::now();
    out->total = fn(n, m.ptr(), out->rowsol.data(), out->colsol.data(), out->u.data(), out->v.data());
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

template <typename T> bool run(family f, int n, int reps)
{
    matrix<T> m = draw<T>(n, f, 1000003ULL * n + f);
    typedef T (*fn)(int, T **, int *, int *, T *, T *);
    fn ours = lap, straight = lap_straight;
    outcome<T> want, got;
    std::vector<double> ratios;
    double best_ours = 1e300, best_straight = 1e300;
    for (int r = 0; r < reps; r++) {
        /* Each goes first in every other pair: the one that runs second
           finds the matrix in the cache. */
        double ts, to;
        if (r % 2 == 0) {
            ts = timed<T>(straight, m, &want);
            to = timed<T>(ours, m, &got);
        } else {
            to = timed<T>(ours, m, &got);
            ts = timed<T>(straight, m, &want);
        }
        if (!(got == want)) {
            printf("%s %s n=%d: lap() gives another result than the straight build\n", family_names[f],
                   sizeof(T) == sizeof(int) ? "int" : "double", n);
            return false;
        }
        best_ours = std::min(best_ours, to);
        best_straight = std::min(best_straight, ts);
        ratios.push_back(to / ts);
    }
    std::sort(ratios.begin(), ratios.end());
    printf("%-10s %-6s %5d %9.4f %9.4f %8.3f %8.3f\n", family_names[f], sizeof(T) == sizeof(int) ? "int" : "double",
           n, best_ours, best_straight, ratios[0], ratios[ratios.size() / 2]);
    fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? atoi(argv[1]) : 7;
    if (reps < 1) {
        fprintf(stderr, "usage: lap_straight_bench [REPETITIONS]\n");
        return 2;
    }
    printf("seconds, least of %d; ratio = lap / straight per interleaved pair: least, median\n", reps);
    printf("%-10s %-6s %5s %9s %9s %8s %8s\n", "family", "cost", "n", "lap", "straight", "least", "median");
    bool ok = true;
    for (int n : {400, 800, 1200}) {
        ok = run<int>(PRODUCT, n, reps) && ok;
        ok = run<double>(PRODUCT, n, reps) && ok;
    }
    for (int n : {1000, 2000}) {
        ok = run<int>(UNIFORM, n, reps) && ok;
        ok = run<double>(REALS, n, reps) && ok;
    }
    ok = run<double>(EUCLID, 2000, reps) && ok;
    return ok ? 0 : 1;
}
