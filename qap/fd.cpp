/* fd.cpp -- the flow-distance instance: flags, the exactness test,
   objectives, node problems (fd.h). */
#include "fd.h"

#include "quote.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Holds the exact integer arithmetic of flow-distance instances and shrinks a partly fixed problem
// to a smaller one of the same shape: costs between free and fixed facilities move into c, costs
// among the fixed ones into constant. fd_node does this from the root for a whole set of fixed
// facilities, fd_fix for one more facility of a node. Both copy the flags, so fd_classify has to
// run on the root first, and their plain 64-bit sums rely on fd_fits holding for it.
static long long max_abs(const std::vector<long long> &v)
{
    long long m = 0;
    for (long long x : v)
        m = std::max(m, x < 0 ? -x : x);
    return m;
}

void fd_classify(fd_instance *fd)
{
    int n = fd->n;
    // Comparing the remainder with 0 also works for negative numbers, where an odd value leaves
    // -1.
    bool sa = true, sb = true, za = true, zb = true, ceven = fd->constant % 2 == 0;
    for (int i = 0; i < n; i++) {
        za = za && fd->a[(size_t)i * n + i] == 0;
        zb = zb && fd->b[(size_t)i * n + i] == 0;
        for (int k = 0; k < i; k++) {
            sa = sa && fd->a[(size_t)i * n + k] == fd->a[(size_t)k * n + i];
            sb = sb && fd->b[(size_t)i * n + k] == fd->b[(size_t)k * n + i];
        }
    }
    for (long long x : fd->c)
        ceven = ceven && x % 2 == 0;
    fd->sym_a = sa;
    fd->sym_b = sb;
    // With both matrices symmetric, the terms of (i,k) and (k,i) are equal and add up to an even
    // number, as 3 * 5 twice gives 30. The terms with i = k have no such partner, so one of the
    // diagonals must be zero.
    fd->even = sa && sb && (za || zb) && ceven;
}

bool fd_fits(const fd_instance *fd)
{
    /* In long double (64-bit significand, exponent to 2^16383): no overflow,
       and the relative error of these few operations is far below the
       margin between 2^61 and 2^62 that the test keeps. */
    long double n = fd->n;
    // Bounds the n^2 products, the n linear costs and the constant by their largest magnitudes.
    // For n = 256 and no linear part, entries up to 2^22 in both matrices give 2^16 * 2^44 = 2^60
    // and pass; 2^23 in one of them gives 2^61 and is refused.
    long double s = n * n * (long double)max_abs(fd->a) * (long double)max_abs(fd->b) +
                    n * (long double)max_abs(fd->c) + std::fabs((long double)fd->constant);
    return s < 4611686018427387904.0L / 2; /* 2^61: room for rounding */
}

// Row i of A is paired with row p[i] of B, so the inner loop only has to look up columns p[k]. p
// must be a permutation of 0..n-1; it is used as an index unchecked.
long long fd_objective(const fd_instance *fd, const int *p)
{
    int n = fd->n;
    long long s = fd->constant;
    for (int i = 0; i < n; i++) {
        const long long *ai = &fd->a[(size_t)i * n];
        const long long *bi = &fd->b[(size_t)p[i] * n];
        for (int k = 0; k < n; k++)
            s += ai[k] * bi[p[k]];
        s += fd->c[(size_t)i * n + p[i]];
    }
    return s;
}

// With nothing fixed the node is a copy of the root; with everything fixed it has size 0 and its
// constant is the full objective.
void fd_node(const fd_instance &root, const int *phi, fd_instance *node, std::vector<int> *free_fac,
             std::vector<int> *free_loc)
{
    int n = root.n;
    std::vector<char> used((size_t)n, 0);
    std::vector<int> fixed, I, J;
    for (int i = 0; i < n; i++) {
        if (phi[i] >= 0) {
            fixed.push_back(i);
            used[(size_t)phi[i]] = 1;
        } else
            I.push_back(i);
    }
    for (int j = 0; j < n; j++)
        if (!used[(size_t)j])
            J.push_back(j);
    // J has this size too only because phi sends no two facilities to one location.
    int m = (int)I.size();
    // Built apart and moved into *node at the end, so root is read completely before the output
    // changes.
    fd_instance d;
    d.n = m;
    d.a.resize((size_t)m * m);
    d.b.resize((size_t)m * m);
    d.c.resize((size_t)m * m);
    for (int x = 0; x < m; x++)
        for (int y = 0; y < m; y++) {
            d.a[(size_t)x * m + y] = root.a[(size_t)I[x] * n + I[y]];
            d.b[(size_t)x * m + y] = root.b[(size_t)J[x] * n + J[y]];
        }
    for (int x = 0; x < m; x++)
        for (int y = 0; y < m; y++) {
            int i = I[x], j = J[y];
            long long c = root.c[(size_t)i * n + j];
            // Both directions count, since A and B need not be symmetric. With A[i][k] = 2,
            // A[k][i] = 3, B[j][phi(k)] = 5 and B[phi(k)][j] = 7, facility k adds 10 + 21 = 31.
            for (int k : fixed)
                c += root.a[(size_t)i * n + k] * root.b[(size_t)j * n + phi[k]] +
                     root.a[(size_t)k * n + i] * root.b[(size_t)phi[k] * n + j];
            d.c[(size_t)x * m + y] = c;
        }
    long long constant = root.constant;
    for (int i : fixed) {
        // Runs over ordered pairs, k = i included, which brings in the diagonal products.
        for (int k : fixed)
            constant += root.a[(size_t)i * n + k] * root.b[(size_t)phi[i] * n + phi[k]];
        constant += root.c[(size_t)i * n + phi[i]];
    }
    d.constant = constant;
    // The flags stay true in the node: a submatrix on equal row and column sets keeps its
    // symmetry, and in the even case the costs moved into c and constant come in equal pairs.
    d.sym_a = root.sym_a;
    d.sym_b = root.sym_b;
    d.even = root.even;
    *node = std::move(d);
    if (free_fac)
        *free_fac = I;
    if (free_loc)
        *free_loc = J;
}

void fd_fix(const fd_instance &node, int a0, int b0, fd_instance *child)
{
    int m = node.n, k = m - 1;
    child->n = k;
    // These resizes come before the parent is read, which is why child and node must be different
    // objects. A child used again keeps its memory where it is large enough.
    child->a.resize((size_t)k * k);
    child->b.resize((size_t)k * k);
    child->c.resize((size_t)k * k);
    const long long *A = node.a.data(), *B = node.b.data(), *C = node.c.data();
    // cx counts the rows kept and falls one behind x after a0: for m = 4 and a0 = 1, rows 0, 2, 3
    // become 0, 1, 2.
    for (int x = 0, cx = 0; x < m; x++) {
        if (x == a0)
            continue;
        for (int y = 0, cy = 0; y < m; y++) {
            if (y == a0)
                continue;
            child->a[(size_t)cx * k + cy] = A[(size_t)x * m + y];
            cy++;
        }
        cx++;
    }
    for (int x = 0, cx = 0; x < m; x++) {
        if (x == b0)
            continue;
        for (int y = 0, cy = 0; y < m; y++) {
            if (y == b0)
                continue;
            child->b[(size_t)cx * k + cy] = B[(size_t)x * m + y];
            cy++;
        }
        cx++;
    }
    for (int a = 0, ca = 0; a < m; a++) {
        if (a == a0)
            continue;
        // fa is the flow from a to the facility being fixed, fb the flow back; each meets the
        // distance of its own direction below.
        long long fa = A[(size_t)a * m + a0], fb = A[(size_t)a0 * m + a];
        for (int b = 0, cb = 0; b < m; b++) {
            if (b == b0)
                continue;
            child->c[(size_t)ca * k + cb] = C[(size_t)a * m + b] + fa * B[(size_t)b * m + b0] + fb * B[(size_t)b0 * m + b];
            cb++;
        }
        ca++;
    }
    // Uses the parent's linear cost, which already holds the interactions of a0 with the
    // facilities fixed earlier.
    child->constant = node.constant + A[(size_t)a0 * m + a0] * B[(size_t)b0 * m + b0] + C[(size_t)a0 * m + b0];
    child->sym_a = node.sym_a;
    child->sym_b = node.sym_b;
    child->even = node.even;
}

int fd_to_four_index(const fd_instance &fd, qap_instance *inst, const char *name, char *err, size_t errlen)
{
    // Zeroed first, so the early error returns leave no stray pointers in *inst.
    memset(inst, 0, sizeof *inst);
    int n = fd.n;
    if (n > QAP_MAX_N) {
        snprintf(err, errlen, "%s: n = %d is too large for the four-index form (n <= %d)", quoted(name), n,
                 QAP_MAX_N);
        return -1;
    }
    std::vector<int> a((size_t)n * n), b((size_t)n * n);
    for (size_t t = 0; t < a.size(); t++) {
        if (fd.a[t] > INT_MAX || fd.a[t] < INT_MIN || fd.b[t] > INT_MAX || fd.b[t] < INT_MIN) {
            snprintf(err, errlen, "%s: an entry of A or B does not fit in int", quoted(name));
            return -1;
        }
        a[t] = (int)fd.a[t];
        b[t] = (int)fd.b[t];
    }
    if (qaplib_instance(n, a.data(), b.data(), name, inst, err, errlen) != 0)
        return -1;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Added to the linear cost that qaplib_instance left there, not put in its place.
            long double c = (long double)inst->lincost[i][j] + fd.c[(size_t)i * n + j];
            // Up to 2^53 a double holds every integer exactly, so the conversion below loses
            // nothing.
            if (std::fabs(c) > QAP_MAX_LINEAR) {
                snprintf(err, errlen, "%s: a linear cost is beyond 2^53 in magnitude", quoted(name));
                // By now the instance has been built, so this error path has to release it.
                free_instance(inst);
                return -1;
            }
            inst->lincost[i][j] = (double)c;
        }
    return 0;
}
