/* gains.cpp -- the gain of a swap and the table of all gains (engine.h).

   Flow-distance form.  Swapping r and s (locations pr = p(r), ps = p(s))
   changes f by
     D(r,s) = C[r][ps] + C[s][pr] - C[r][pr] - C[s][ps]
            + (A_rr - A_ss)(B[ps][ps] - B[pr][pr]) + (A_rs - A_sr)(B[ps][pr] - B[pr][ps])
            + sum_{k != r,s} (A_rk - A_sk)(B[ps][pk] - B[pr][pk])
                           + (A_kr - A_ks)(B[pk][ps] - B[pk][pr]),
   (the terms of f that hold r or s, before and after; with A and B both
   symmetric the two terms of the sum are equal and the second on the
   first line vanishes).

   After the move that swaps u and v (x = old p(u) = new p(v), y = old
   p(v) = new p(u)), a pair r, s apart from u and v sees only the terms
   k = u and k = v of its sum change:
     D'(r,s) = D(r,s) + (d_r - d_s)(e_s - e_r) + (d'_r - d'_s)(e'_s - e'_r),
       d_k  = A_ku - A_kv,   e_k  = B[p(k)][y] - B[p(k)][x],
       d'_k = A_uk - A_vk,   e'_k = B[y][p(k)] - B[x][p(k)]
   (for each of k = u, v the term is (A_ru - A_su)(B[ps][p(u)] - B[pr][p(u)])
   and its transpose; the change from x to y collects into the products).
   With A and B symmetric d' = d, e' = e: D' = D + 2 (d_r - d_s)(e_s - e_r).
   C does not enter (r and s keep their locations).  The pairs holding u
   or v are recomputed, O(n) each.

   Four-index form, W(i,j,k,l) = q(i,j,k,l) + q(k,l,i,j) (so W(i,j,k,l) =
   W(k,l,i,j) and f = lin + sum_{i<k} W):
     D(r,s) = lin[r][ps] + lin[s][pr] - lin[r][pr] - lin[s][ps]
            + W(r,ps,s,pr) - W(r,pr,s,ps)
            + sum_{k != r,s} G(k, p(k)),
       G(k,l) = W(r,ps,k,l) - W(r,pr,k,l) + W(s,pr,k,l) - W(s,ps,k,l);
   after the move, D' - D = G(u,y) + G(v,x) - G(u,x) - G(v,y), which
   regroups by the first pair of W:
     D'(r,s) = D(r,s) + H(r,ps) - H(r,pr) + H(s,pr) - H(s,ps),
       H(i,j) = W(i,j,u,y) - W(i,j,u,x) + W(i,j,v,x) - W(i,j,v,y),
   one table H of the free facilities on the free locations per move. */
#include "engine.h"

#include <algorithm>

template <class T> T objective_of(const sdata<T> &d, const int *p)
{
    int n = d.n;
    T s = d.constant;
    if (d.four) {
        for (int i = 0; i < n; i++) {
            s += d.lin[(size_t)i * n + p[i]];
            for (int k = i + 1; k < n; k++)
                s += pair_w(d, i, p[i], k, p[k]);
        }
        return s;
    }
    for (int i = 0; i < n; i++) {
        const T *ai = d.a + (size_t)i * n, *bi = d.b + (size_t)p[i] * n;
        T t = 0;
        for (int k = 0; k < n; k++)
            t += ai[k] * bi[p[k]];
        s += t + d.c[(size_t)i * n + p[i]];
    }
    return s;
}

template <class T> static T gain_four(const sdata<T> &d, const int *p, int r, int s)
{
    int n = d.n, pr = p[r], ps = p[s];
    const T *lin = d.lin;
    T g = lin[(size_t)r * n + ps] + lin[(size_t)s * n + pr] - lin[(size_t)r * n + pr] - lin[(size_t)s * n + ps];
    g += pair_w(d, r, ps, s, pr) - pair_w(d, r, pr, s, ps);
    for (int k = 0; k < n; k++) {
        if (k == r || k == s)
            continue;
        int pk = p[k];
        g += pair_w(d, r, ps, k, pk) - pair_w(d, r, pr, k, pk) + pair_w(d, s, pr, k, pk) - pair_w(d, s, ps, k, pk);
    }
    return g;
}

template <class T> T full_gain(const sdata<T> &d, const int *p, int r, int s)
{
    if (d.four)
        return gain_four(d, p, r, s);
    int n = d.n, pr = p[r], ps = p[s];
    const T *A = d.a, *B = d.b, *C = d.c;
    const T *ar = A + (size_t)r * n, *as = A + (size_t)s * n;
    const T *bpr = B + (size_t)pr * n, *bps = B + (size_t)ps * n;
    T g = C[(size_t)r * n + ps] + C[(size_t)s * n + pr] - C[(size_t)r * n + pr] - C[(size_t)s * n + ps];
    g += (ar[r] - as[s]) * (bps[ps] - bpr[pr]) + (ar[s] - as[r]) * (bps[pr] - bpr[ps]);
    T t = 0;
    if (d.sym_a && d.sym_b) {
        for (int k = 0; k < n; k++) {
            int pk = p[k];
            t += (ar[k] - as[k]) * (bps[pk] - bpr[pk]);
        }
        /* k = r and k = s were summed too: (A_rr - A_sr)(B[ps][pr] - B[pr][pr])
           + (A_rs - A_ss)(B[ps][ps] - B[pr][ps]); take them out. */
        t -= (ar[r] - as[r]) * (bps[pr] - bpr[pr]) + (ar[s] - as[s]) * (bps[ps] - bpr[ps]);
        return g + 2 * t;
    }
    for (int k = 0; k < n; k++) {
        if (k == r || k == s)
            continue;
        int pk = p[k];
        const T *bk = B + (size_t)pk * n;
        t += (ar[k] - as[k]) * (bps[pk] - bpr[pk]) + (A[(size_t)k * n + r] - A[(size_t)k * n + s]) * (bk[ps] - bk[pr]);
    }
    return g + t;
}

/* bp[i*n + k] = B[p(i)][p(k)], bpt its transpose (B not symmetric). */
template <class T> static void fill_bp(const sdata<T> &d, const int *p, gain_table<T> *g)
{
    int n = d.n;
    g->bp.resize((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++)
            g->bp[(size_t)i * n + k] = d.b[(size_t)p[i] * n + p[k]];
    if (d.sym_b)
        return;
    g->bpt.resize((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++)
            g->bpt[(size_t)k * n + i] = g->bp[(size_t)i * n + k];
}

/* Rows and columns u and v of x (n x n) exchanged. */
template <class T> static void swap_both(std::vector<T> &x, int n, int u, int v)
{
    T *ru = &x[(size_t)u * n], *rv = &x[(size_t)v * n];
    for (int k = 0; k < n; k++)
        std::swap(ru[k], rv[k]);
    for (int k = 0; k < n; k++)
        std::swap(x[(size_t)k * n + u], x[(size_t)k * n + v]);
}

static inline long long row_dot(const sdata<long long> &, const long long *a1, const long long *a2, const long long *b1,
                                const long long *b2, int n)
{
    return dot_diff(a1, a2, b1, b2, n);
}
static inline double row_dot(const sdata<double> &d, const double *a1, const double *a2, const double *b1,
                             const double *b2, int n)
{
    return d.dot(a1, a2, b1, b2, n);
}

/* full_gain of the flow-distance form from bp: the sum over every k
   reads four rows in order; the terms k = r, s are taken out after. */
template <class T> static T gain_bp(const sdata<T> &d, const int *p, const gain_table<T> *g, int r, int s)
{
    int n = d.n, pr = p[r], ps = p[s];
    const T *C = d.c;
    const T *ar = d.a + (size_t)r * n, *as = d.a + (size_t)s * n;
    const T *br = g->bp.data() + (size_t)r * n, *bs = g->bp.data() + (size_t)s * n;
    T c = C[(size_t)r * n + ps] + C[(size_t)s * n + pr] - C[(size_t)r * n + pr] - C[(size_t)s * n + ps];
    c += (ar[r] - as[s]) * (bs[s] - br[r]) + (ar[s] - as[r]) * (bs[r] - br[s]);
    T t = row_dot(d, ar, as, bs, br, n);
    t -= (ar[r] - as[r]) * (bs[r] - br[r]) + (ar[s] - as[s]) * (bs[s] - br[s]);
    if (d.sym_a && d.sym_b)
        return c + 2 * t;
    const T *tr = d.at + (size_t)r * n, *ts = d.at + (size_t)s * n;
    const T *cr = (d.sym_b ? g->bp : g->bpt).data() + (size_t)r * n;
    const T *cs = (d.sym_b ? g->bp : g->bpt).data() + (size_t)s * n;
    T u = row_dot(d, tr, ts, cs, cr, n);
    u -= (tr[r] - ts[r]) * (cs[r] - cr[r]) + (tr[s] - ts[s]) * (cs[s] - cr[s]);
    return c + t + u;
}

/* The gain of the pair from whichever form the table keeps. */
template <class T> static T table_gain(const sdata<T> &d, const int *p, const gain_table<T> *g, int r, int s)
{
    return d.four ? gain_four(d, p, r, s) : gain_bp(d, p, g, r, s);
}

template <class T> void gains_init(const sdata<T> &d, const int *p, gain_table<T> *g)
{
    if (!d.four)
        fill_bp(d, p, g);
    int m = (int)g->fac.size();
    g->m = m;
    g->D.assign((size_t)m * m, 0);
    g->s1.assign((size_t)m, 0);
    g->s2.assign((size_t)m, 0);
    g->s3.assign((size_t)m, 0);
    g->s4.assign((size_t)m, 0);
    if (d.four)
        g->s1.assign((size_t)m * d.n, 0);
    for (int a = 0; a < m; a++)
        for (int b = a + 1; b < m; b++)
            g->D[(size_t)a * m + b] = table_gain(d, p, g, g->fac[a], g->fac[b]);
}

/* One row of the update (update_fd), entries 0..k-1. */
static inline void update_row(const sdata<long long> &, long long *row, const long long *dv, const long long *ev,
                              const long long *dv2, const long long *ev2, long long da, long long ea, long long da2,
                              long long ea2, bool sym, int k)
{
    if (sym)
        for (int b = 0; b < k; b++)
            row[b] += 2 * ((da - dv[b]) * (ev[b] - ea));
    else
        for (int b = 0; b < k; b++)
            row[b] += (da - dv[b]) * (ev[b] - ea) + (da2 - dv2[b]) * (ev2[b] - ea2);
}
static inline void update_row(const sdata<double> &d, double *row, const double *dv, const double *ev,
                              const double *dv2, const double *ev2, double da, double ea, double da2, double ea2,
                              bool sym, int k)
{
    if (sym)
        d.mk.update_sym(row, dv, ev, da, ea, k);
    else
        d.mk.update_asym(row, dv, ev, dv2, ev2, da, ea, da2, ea2, k);
}

/* The pairs apart from u and v, flow-distance form. */
template <class T> static void update_fd(const sdata<T> &d, const int *p, gain_table<T> *g, int u, int v)
{
    int n = d.n, m = g->m;
    int fu = g->fac[u], fv = g->fac[v];
    T *dv = g->s1.data(), *ev = g->s2.data(), *dv2 = g->s3.data(), *ev2 = g->s4.data();
    /* d_k = A_k,fu - A_k,fv (rows of A transposed), e_k = B[p(k)][p(fu)] -
       B[p(k)][p(fv)] (rows of bp transposed), d'_k, e'_k from the rows. */
    const T *tu = d.at + (size_t)fu * n, *tv = d.at + (size_t)fv * n;
    const std::vector<T> &cols = d.sym_b ? g->bp : g->bpt;
    const T *cu = cols.data() + (size_t)fu * n, *cv = cols.data() + (size_t)fv * n;
    const T *au = d.a + (size_t)fu * n, *av = d.a + (size_t)fv * n;
    const T *bu = g->bp.data() + (size_t)fu * n, *bv = g->bp.data() + (size_t)fv * n;
    (void)p;
    bool sym = d.sym_a && d.sym_b;
    for (int a = 0; a < m; a++) {
        int k = g->fac[a];
        dv[a] = tu[k] - tv[k];
        ev[a] = cu[k] - cv[k];
        if (!sym) {
            dv2[a] = au[k] - av[k];
            ev2[a] = bu[k] - bv[k];
        }
    }
    T *D = g->D.data();
    for (int a = 0; a < m; a++) {
        if (a == u || a == v)
            continue;
        int b = a + 1;
        update_row(d, D + (size_t)a * m + b, dv + b, ev + b, dv2 + b, ev2 + b, dv[a], ev[a], dv2[a], ev2[a], sym,
                   m - b);
    }
}

/* The pairs apart from u and v, four-index form (H above, over the free
   facilities and the locations they hold). */
template <class T> static void update_four(const sdata<T> &d, const int *p, gain_table<T> *g, int u, int v)
{
    int n = d.n, m = g->m;
    int fu = g->fac[u], fv = g->fac[v], y = p[fu], x = p[fv];
    T *H = g->s1.data();
    for (int a = 0; a < m; a++) {
        int i = g->fac[a];
        if (a == u || a == v)
            continue;
        for (int b = 0; b < m; b++) {
            int j = p[g->fac[b]];
            H[(size_t)a * n + j] =
                pair_w(d, i, j, fu, y) - pair_w(d, i, j, fu, x) + pair_w(d, i, j, fv, x) - pair_w(d, i, j, fv, y);
        }
    }
    T *D = g->D.data();
    for (int a = 0; a < m; a++) {
        if (a == u || a == v)
            continue;
        const T *ha = H + (size_t)a * n;
        int pa = p[g->fac[a]];
        for (int b = a + 1; b < m; b++) {
            if (b == u || b == v)
                continue;
            int pb = p[g->fac[b]];
            D[(size_t)a * m + b] += ha[pb] - ha[pa] + H[(size_t)b * n + pa] - H[(size_t)b * n + pb];
        }
    }
}

template <class T> void gains_swap(const sdata<T> &d, int *p, gain_table<T> *g, int u, int v)
{
    int m = g->m;
    int fu = g->fac[u], fv = g->fac[v];
    std::swap(p[fu], p[fv]);
    if (d.four)
        update_four(d, p, g, u, v);
    else {
        swap_both(g->bp, d.n, fu, fv);
        if (!d.sym_b)
            swap_both(g->bpt, d.n, fu, fv);
        update_fd(d, p, g, u, v);
    }
    /* The rows and columns of u and v, from scratch (update_fd's sweep wrote
       garbage into the entries (a, u), (a, v) for a < u, v: overwritten here). */
    T *D = g->D.data();
    for (int c = 0; c < m; c++) {
        if (c != u)
            D[(size_t)std::min(c, u) * m + std::max(c, u)] = table_gain(d, p, g, g->fac[c], fu);
        if (c != v && c != u)
            D[(size_t)std::min(c, v) * m + std::max(c, v)] = table_gain(d, p, g, g->fac[c], fv);
    }
}

template long long objective_of(const sdata<long long> &, const int *);
template double objective_of(const sdata<double> &, const int *);
template long long full_gain(const sdata<long long> &, const int *, int, int);
template double full_gain(const sdata<double> &, const int *, int, int);
template void gains_init(const sdata<long long> &, const int *, gain_table<long long> *);
template void gains_init(const sdata<double> &, const int *, gain_table<double> *);
template void gains_swap(const sdata<long long> &, int *, gain_table<long long> *, int, int);
template void gains_swap(const sdata<double> &, int *, gain_table<double> *, int, int);
