/* lap_bench -- the forms of the solver's search scan side by side.

   lap_bench [REPETITIONS]

   For each family and size one matrix is drawn and solved by the plain
   walk alone, by the vector scan at every scan (SSE2, and AVX2 where the
   processor has it) and by the library's own choice per scan (SSE2 and
   AVX2).  All forms give the same rowsol, colsol, u and v, bit for bit;
   the bench checks that.  Every form runs REPETITIONS times (default 5),
   interleaved, and the least time is kept, since the machine is shared and
   noise only adds time.  Printed: the times, the library against the
   plain walk (plain / library: below 0.91 would break the rule that no
   matrix makes the fast scan more than 10 % slower than the plain walk),
   and AVX2 against SSE2 for the vector scan and for the library.

   Families: asgbench's rand() % 1000 (int), reals in [0, 1000) (double),
   rounded distances between two random point sets in a 10^6 square
   (double), and the permuted product (p(i)+1)(q(j)+1) (int and double),
   whose scans improve many columns of a scrambled collist. */
#include "cpu.h"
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
int lap_plain(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap_plain(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);
int lap_vector(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap_vector(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);

namespace {

enum family { UNIFORM, REALS, EUCLID, PRODUCT };
const char *const family_names[] = {"rand%1000", "reals", "euclid", "product"};

template <typename T> struct problem {
    int n;
    std::vector<T> cells;
    std::vector<T *> rows;
};

template <typename T> void draw(problem<T> &p, int n, family f, unsigned long long seed)
{
    rng r(seed);
    p.n = n;
    p.cells.assign((size_t)n * n, T());
    p.rows.resize(n);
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
    for (int i = 0; i < n; i++) {
        p.rows[i] = p.cells.data() + (size_t)i * n;
        for (int j = 0; j < n; j++) {
            double c = 0;
            switch (f) {
            case UNIFORM: c = rand() % 1000; break;
            case REALS: c = r.unit() * 1000; break;
            case EUCLID: c = std::round(std::hypot(x[i] - x[n + j], y[i] - y[n + j])); break;
            case PRODUCT: c = (double)(perm[i] + 1) * (perm[n + j] + 1); break;
            }
            p.rows[i][j] = (T)c;
        }
    }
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

typedef int (*lap_int_fn)(int, int **, int *, int *, int *, int *);
typedef double (*lap_double_fn)(int, double **, int *, int *, double *, double *);
template <typename T> struct fn_of;
template <> struct fn_of<int> {
    typedef lap_int_fn type;
};
template <> struct fn_of<double> {
    typedef lap_double_fn type;
};

template <typename T> double timed(typename fn_of<T>::type fn, problem<T> &p, outcome<T> *out)
{
    int n = p.n;
    out->rowsol.assign(n, 0);
    out->colsol.assign(n, 0);
    out->u.assign(n, T());
    out->v.assign(n, T());
    auto t0 = std::chrono::steady_clock::now();
    out->total = fn(n, p.rows.data(), out->rowsol.data(), out->colsol.data(), out->u.data(), out->v.data());
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

/* The forms timed: the function and whether it may use AVX2. */
enum { PLAIN, VEC_SSE2, VEC_AVX2, LIB_SSE2, LIB_AVX2, FORMS };

template <typename T> bool run(family f, int n, int reps, bool have_avx2)
{
    problem<T> p;
    draw(p, n, f, 1000003ULL * n + f);
    typename fn_of<T>::type fns[FORMS] = {lap_plain, lap_vector, lap_vector, lap, lap};
    const int wide[FORMS] = {0, 0, 1, 0, 1};
    double best[FORMS];
    outcome<T> first, out;
    for (int k = 0; k < FORMS; k++)
        best[k] = 1e300;
    for (int r = 0; r < reps; r++)
        for (int k = 0; k < FORMS; k++) {
            if (wide[k] && !have_avx2)
                continue;
            cpu_allow_wide(wide[k]);
            double t = timed<T>(fns[k], p, r == 0 && k == 0 ? &first : &out);
            if (!(r == 0 && k == 0) && !(out == first)) {
                printf("%s n=%d: form %d gives another result than the plain walk\n", family_names[f], n, k);
                return false;
            }
            best[k] = std::min(best[k], t);
        }
    cpu_allow_wide(1);
    printf("%-10s %-6s %5d %8.4f %8.4f", family_names[f], sizeof(T) == sizeof(int) ? "int" : "double", n, best[PLAIN],
           best[VEC_SSE2]);
    if (have_avx2)
        printf(" %8.4f", best[VEC_AVX2]);
    else
        printf(" %8s", "-");
    printf(" %8.4f", best[LIB_SSE2]);
    if (have_avx2)
        printf(" %8.4f %8.2f %8.2f %8.2f\n", best[LIB_AVX2], best[PLAIN] / best[LIB_AVX2],
               best[VEC_SSE2] / best[VEC_AVX2], best[LIB_SSE2] / best[LIB_AVX2]);
    else
        printf(" %8s %8.2f %8s %8s\n", "-", best[PLAIN] / best[LIB_SSE2], "-", "-");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? atoi(argv[1]) : 5;
    if (reps < 1) {
        fprintf(stderr, "usage: lap_bench [REPETITIONS]\n");
        return 2;
    }
    bool have_avx2 = cpu_allow_wide(1);
    printf("seconds, least of %d; plain/lib: the plain walk's time over the library's (AVX2 where present)\n", reps);
    printf("%-10s %-6s %5s %8s %8s %8s %8s %8s %8s %8s %8s\n", "family", "cost", "n", "plain", "vec-sse2", "vec-avx2",
           "lib-sse2", "lib-avx2", "plain/lib", "vec s/a", "lib s/a");
    bool ok = true;
    const int sizes[] = {1000, 2000, 4000};
    for (int n : sizes)
        ok = run<int>(UNIFORM, n, reps, have_avx2) && ok;
    for (int n : sizes)
        ok = run<double>(REALS, n, reps, have_avx2) && ok;
    ok = run<double>(EUCLID, 2000, reps, have_avx2) && ok;
    const int product_sizes[] = {400, 800, 1200};
    for (int n : product_sizes)
        ok = run<int>(PRODUCT, n, reps, have_avx2) && ok;
    ok = run<double>(PRODUCT, 1200, reps, have_avx2) && ok;
    return ok ? 0 : 1;
}
