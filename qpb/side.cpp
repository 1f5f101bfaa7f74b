/* side.cpp -- the eigen data of one side of a node and its margins
   (qpb.h: qpb_side_build; §2 and 5). */
#include "dense.h"
#include "workspace.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>

qpb_form qpb_form_of(const fd_instance &node)
{
    if (node.sym_a && node.sym_b)
        return QPB_SYMMETRIC;
    if (node.sym_b)
        return QPB_A_DOUBLED;
    if (node.sym_a)
        return QPB_B_DOUBLED;
    return QPB_NOT_APPLICABLE;
}

/* An upper bound of a non-negative long double, as a double. */
static double up(long double x)
{
    double d = (double)x;
    if ((long double)d < x)
        d = std::nextafter(d, HUGE_VAL);
    return d;
}

/* The Frobenius norm of fl(P) - Q, P computed, Q given by q(i, j) in long
   double, rounded up. */
template <class F> static double fro_diff(int rows, int cols, const double *p, F q)
{
    long double ssq[2] = {0, 0}; /* two sums in turn: the additions overlap */
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            long double d = (long double)p[(size_t)i * cols + j] - q(i, j);
            ssq[j & 1] += d * d;
        }
    return up(std::sqrt(ssq[0] + ssq[1]) * (1 + 0x1p-50L));
}

/* P = V'SV (k x k, symmetric exactly) with V = [I_k + xE; y e'], through
   N = SV (m x k, in N): O(m^2). */
static void project(int m, const double *S, double x, double y, double *N, double *P)
{
    int k = m - 1;
    for (int i = 0; i < m; i++) {
        const double *Si = S + (size_t)i * m;
        double sigma = 0;
        for (int b = 0; b < k; b++)
            sigma += Si[b];
        for (int a = 0; a < k; a++)
            N[(size_t)i * k + a] = Si[a] + x * sigma + y * Si[k];
    }
    for (int b = 0; b < k; b++) {
        double tau = 0;
        for (int i = 0; i < k; i++)
            tau += N[(size_t)i * k + b];
        for (int a = 0; a < k; a++)
            P[(size_t)a * k + b] = N[(size_t)a * k + b] + x * tau + y * N[(size_t)k * k + b];
    }
    for (int a = 0; a < k; a++)
        for (int b = 0; b < a; b++) {
            double h = 0.5 * (P[(size_t)a * k + b] + P[(size_t)b * k + a]);
            P[(size_t)a * k + b] = P[(size_t)b * k + a] = h;
        }
}

void qpb_side_build(const fd_instance &node, qpb_role role, qpb_workspace *ws, qpb_side *side)
{
    int m = node.n;
    qpb_form form = qpb_form_of(node);
    side->m = m;
    side->k = m > 1 ? m - 1 : 0;
    side->role = role;
    side->form = form;
    if (form == QPB_NOT_APPLICABLE) {
        side->info = -1;
        return;
    }
    side->info = 0;
    qpb_reserve(ws, std::max(m, 2));
    qpb_scratch *sc = ws->s;
    const std::vector<long long> &src = role == QPB_FACILITIES ? node.a : node.b;
    bool doubled = role == QPB_FACILITIES ? form == QPB_A_DOUBLED : form == QPB_B_DOUBLED;

    /* S in double (rounded only beyond 2^53), its row sums and total
       exactly (every objective of the node fits in 2^62, so do they). */
    double *S = sc->sym.data();
    side->rowsum.assign((size_t)m, 0);
    long long total = 0, smax = 0;
    for (int i = 0; i < m; i++) {
        long long r = 0;
        for (int j = 0; j < m; j++) {
            long long x = src[(size_t)i * m + j] + (doubled ? src[(size_t)j * m + i] : 0);
            S[(size_t)i * m + j] = (double)x;
            r += x;
            smax = std::max(smax, x < 0 ? -x : x);
        }
        side->rowsum[(size_t)i] = r;
        total += r;
    }
    side->total = total;
    int k = side->k;
    side->eig.assign((size_t)k, 0);
    side->vec.assign((size_t)m * k, 0);
    side->vect.assign((size_t)m * k, 0);
    if (k == 0) {
        side->rho = side->omega = side->pi = side->fro2 = side->esq = side->rowmax = 0;
        side->eig_norm = side->eig_max = 0;
        return;
    }

    /* V'SV with V = [I_k + xE; y e'] (§2.1) into P. */
    double x = -1.0 / (m + std::sqrt((double)m)), y = -1.0 / std::sqrt((double)m);
    double *P = sc->proj.data();
    project(m, S, x, y, sc->tmp.data(), P);

    std::vector<double> &w = side->eig;
    /* The own solver at node sizes (no lock, no BLAS); LAPACK above them,
       or where the own solver did not converge (never seen). */
    int info = 1;
    if (k <= qpb_eigen_own_max() && !qpb_library_used())
        info = qpb_eigen(k, P, w.data(), sc->work.data());
    if (info != 0) {
        project(m, S, x, y, sc->tmp.data(), P);
        info = (int)LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', 'L', k, P, k, w.data(), sc->work.data(),
                                        (lapack_int)sc->work.size(), sc->iwork.data(), (lapack_int)sc->iwork.size());
    }
    side->info = info;
    if (info != 0)
        return;
    /* The location side pairs its largest eigenvalue with the facility
       side's smallest: kept in descending order. */
    bool desc = role == QPB_LOCATIONS;
    if (desc)
        std::reverse(w.begin(), w.end());

    /* W~ = VW: column b of W is P[., b] (column-major). */
    double *Wt = side->vec.data();
    for (int b = 0; b < k; b++) {
        const double *wb = P + (size_t)(desc ? k - 1 - b : b) * k;
        double cs = 0;
        for (int a = 0; a < k; a++)
            cs += wb[a];
        for (int i = 0; i < k; i++)
            Wt[(size_t)i * k + b] = wb[i] + x * cs;
        Wt[(size_t)k * k + b] = y * cs;
    }

    /* Margins (§5.1, 5.2). */
    long double fro2 = 0, rowmax = 0, en = 0, emax = 0, esq = 0;
    for (int i = 0; i < m; i++) {
        long double r = 0;
        for (int b = 0; b < k; b++)
            r += (long double)Wt[(size_t)i * k + b] * Wt[(size_t)i * k + b];
        fro2 += r;
        rowmax = std::max(rowmax, r);
    }
    for (int b = 0; b < k; b++) {
        long double cs = 0;
        for (int i = 0; i < m; i++)
            cs += Wt[(size_t)i * k + b];
        esq += cs * cs;
        en += (long double)w[b] * w[b];
        emax = std::max(emax, (long double)std::fabs(w[b]));
    }
    side->fro2 = up(fro2 * (1 + 0x1p-50L));
    side->rowmax = up(std::sqrt(rowmax) * (1 + 0x1p-50L));
    side->esq = up(esq * (1 + 0x1p-50L) + 0x1p-100L);
    side->eig_norm = up(std::sqrt(en) * (1 + 0x1p-50L));
    side->eig_max = (double)emax;

    /* The residual on the centred matrix S - (re' + er')/m + (e'Se/m^2)E. */
    double *WL = sc->tmp.data(), *E = sc->tmp2.data();
    for (int i = 0; i < m; i++)
        for (int b = 0; b < k; b++)
            WL[(size_t)i * k + b] = Wt[(size_t)i * k + b] * w[b];
    /* W~' (k x m): the location side's iteration multiplies by it. */
    double *Wtt = side->vect.data();
    for (int i = 0; i < m; i++)
        for (int b = 0; b < k; b++)
            Wtt[(size_t)b * m + i] = Wt[(size_t)i * k + b];
    qpb_product(false, m, m, k, 1.0, WL, k, Wtt, m, false, E, m);
    const long long *r = side->rowsum.data();
    long double mm = (long double)m * m, tm = (long double)total / mm, rmax = 0;
    for (int i = 0; i < m; i++)
        rmax = std::max(rmax, (long double)std::llabs(r[i]));
    /* Against the exact integers (S in double may be rounded beyond 2^53). */
    long double *rm = sc->rowld.data(); /* r_i / m, once per row */
    for (int i = 0; i < m; i++)
        rm[i] = (long double)r[i] / m;
    double res = fro_diff(m, m, E, [&](int i, int j) {
        long double sij = (long double)src[(size_t)i * m + j] + (doubled ? (long double)src[(size_t)j * m + i] : 0.0L);
        return sij - (rm[i] + rm[j]) + tm;
    });
    side->rho = up(res + qpb_gamma(k + 2) * side->eig_max * side->fro2 +
                   (long double)m * 0x1p-60L * ((long double)smax + 2 * rmax / m + std::fabs(tm)));

    /* Orthogonality: W~'W~ against I, W~W~' against I - E/m. */
    double *O = sc->tmp2.data();
    qpb_product(true, k, k, m, 1.0, Wt, k, Wt, k, false, O, k);
    side->omega = up(fro_diff(k, k, O, [](int a, int b) { return a == b ? 1.0L : 0.0L; }) +
                     qpb_gamma(m) * side->fro2);
    qpb_product(false, m, m, k, 1.0, Wt, k, Wtt, m, false, O, m);
    const long double inv_m = 1.0L / m;
    side->pi = up(fro_diff(m, m, O, [&](int i, int j) { return (i == j ? 1.0L : 0.0L) - inv_m; }) +
                  qpb_gamma(k) * side->fro2 + 2 * QPB_EPS);
}
