/* run.cpp -- PB and QPB of a node: the conditional gradient iteration
   with one LAP per iteration and the certificate of every iterate
   (qpb.h; §3, 4.3-4.6, 5). */
#include "dense.h"
#include "workspace.h"

#include "lap_warm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/* The node's data in the bound's terms: bound = constant + (the bound of
   tr(S_A P S_B P') + <hC, P>) / h. */
struct problem {
    int m, k;
    double h;
    long double constant;
    long double K;        /* -(e'S_A e)(e'S_B e)/m^2 */
    double maxL;
    long double delta_eig_orth; /* margins of the sides that do not depend on the dual */
};

/* The margins of §5.1-5.3 that do not depend on the iterate. */
long double fixed_margin(const qpb_side &fa, const qpb_side &fb, double rho_R, long double snorm, long double tnorm)
{
    long double nw = 1 + (long double)fa.omega, nu = 1 + (long double)fb.omega; /* >= |W~|_2^2, |U~|_2^2 */
    long double d_eig = (long double)fa.rho * nu * fb.eig_norm + nw * fa.eig_norm * fb.rho + (long double)fa.rho * fb.rho;
    long double d_orth = snorm * (fa.omega + fa.esq / fa.m + nw * fb.pi) + tnorm * (fb.omega + fb.esq / fb.m + nu * fa.pi);
    long double d_R = (long double)rho_R * nw * fb.fro2;
    return (d_eig + d_orth + d_R) * (1 + 0x1p-40L);
}

/* The dual of the current theta and what the certificate takes of it. */
struct dual_state {
    long double sum_st, abs_st, margin;
};

dual_state make_dual(const qpb_side &fa, const qpb_side &fb, qpb_scratch *sc)
{
    int k = fa.k;
    double rho_R = qpb_dual(k, fa.eig.data(), fb.eig.data(), sc->theta.data(), sc->s.data(), sc->t.data(), sc->R.data());
    long double sum = 0, abs = 0, sn = 0, tn = 0;
    for (int a = 0; a < k; a++) {
        long double s = sc->s[a], t = sc->t[a];
        sum += s + t;
        abs += std::fabs(s) + std::fabs(t);
        sn += s * s;
        tn += t * t;
    }
    dual_state d;
    d.sum_st = sum;
    d.abs_st = abs;
    d.margin = fixed_margin(fa, fb, rho_R, std::sqrt(sn) * (1 + 0x1p-50L), std::sqrt(tn) * (1 + 0x1p-50L));
    return d;
}

/* v as a double at most v. */
double down(long double v)
{
    double d = (double)v;
    if ((long double)d > v)
        d = std::nextafter(d, -HUGE_VAL);
    return d;
}

/* The node of order 0 or 1: its one completion. */
void trivial(const fd_instance &node, qpb_result *res)
{
    int m = node.n;
    long long value = node.constant;
    if (m == 1)
        value += node.a[0] * node.b[0] + node.c[0];
    res->raw = value;
    res->bound = res->qpb = down(value);
    res->iterations = res->best_iteration = 0;
    res->qp_value = res->bound;
    res->x.assign((size_t)m * m, 1.0);
    res->reduced.assign((size_t)m * m, 0.0);
    res->perm.assign((size_t)m, 0);
    res->perm_value = value;
    res->stop = QPB_STOP_NONE;
}

/* The rounded value below which no bound reaches target: the largest
   value l with round(l) < target, or -infinity when there is no target. */
long double threshold(const fd_instance &node, double target)
{
    if (!std::isfinite(target))
        return -HUGE_VALL;
    long double T = std::ceil((long double)target);
    if (node.even && std::fmod(T, 2.0L) != 0)
        T += 1;
    return T - (node.even ? 2 : 1);
}

} // namespace

/* The engine: max_iter iterations from set, with or without the outputs
   for children (X, reduced costs). */
static void run(const fd_instance &node, const qpb_side &fa, const qpb_side &fb, const qpb_settings &set,
                qpb_workspace *ws, qpb_result *res, bool outputs)
{
    res->status = QPB_OK;
    res->stop = QPB_STOP_NONE;
    res->classic = -HUGE_VAL;
    qpb_form form = qpb_form_of(node);
    if (form == QPB_NOT_APPLICABLE) {
        res->status = QPB_NA;
        return;
    }
    int m = node.n;
    if (m <= 1) {
        trivial(node, res);
        if (set.classic)
            res->classic = res->bound;
        return;
    }
    if (fa.m != m || fb.m != m || fa.info != 0 || fb.info != 0 || fa.role != QPB_FACILITIES ||
        fb.role != QPB_LOCATIONS) {
        res->status = QPB_FAILED;
        return;
    }
    qpb_reserve(ws, m);
    qpb_scratch *sc = ws->s;
    int k = m - 1;
    size_t mm = (size_t)m * m, kk = (size_t)k * k;
    problem pr;
    pr.m = m;
    pr.k = k;
    pr.h = form == QPB_SYMMETRIC ? 1 : 2;
    pr.constant = node.constant;
    pr.K = -(long double)fa.total * (long double)fb.total / ((long double)m * m);
    long double thr = threshold(node, set.target);

    /* The classic bound first: it is cheap and may cut the node off alone. */
    if (set.classic) {
        res->classic = qpb_round(node, qpb_classic(node, ws, sc->vertex.data()));
        if (set.target > -HUGE_VAL && res->classic >= set.target) {
            res->perm.assign(sc->vertex.begin(), sc->vertex.begin() + m);
            res->perm_value = fd_objective(&node, res->perm.data());
            res->theta.clear();
            res->y.clear();
            res->bound = res->classic;
            res->qpb = -HUGE_VAL;
            res->raw = -HUGE_VALL;
            res->iterations = res->best_iteration = 0;
            res->stop = QPB_STOP_TARGET;
            res->x.clear();
            res->reduced.clear();
            return;
        }
    }

    /* L = hC + (2/m) r s' (§2.3), rounded once from long double. */
    double *L = sc->L.data();
    pr.maxL = 0;
    long double sumL = 0;
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) {
            long double l = pr.h * (long double)node.c[(size_t)i * m + j] +
                            2.0L * (long double)fa.rowsum[i] * (long double)fb.rowsum[j] / m;
            L[(size_t)i * m + j] = (double)l;
            pr.maxL = std::max(pr.maxL, std::fabs((double)l));
            sumL += l;
        }

    for (int c = 0; c + 1 < k; c++)
        sc->theta[c] = 0.5;
    dual_state dual = make_dual(fa, fb, sc);
    bool switched = set.switch_iter <= 0;

    const double *W = fa.vec.data(), *U = fb.vec.data(), *Ut = fb.vect.data(); /* W~, U~ (m x k), U~' (k x m) */
    double *Y = sc->Y.data(), *M = sc->M.data(), *R = sc->R.data(), *G = sc->G.data(), *Z = sc->Z.data();
    double *PU = sc->PU.data(), *Pt = sc->Pt.data(), *u = sc->u.data(), *v = sc->v.data();
    int *p = sc->rowsol.data();

    /* The start: X = E/m (Y = 0 exactly), or the caller's X. */
    bool yzero = set.x0 == nullptr;
    long double lin = sumL / m;
    if (!yzero) {
        qpb_product(false, m, k, m, 1.0, set.x0, m, U, k, false, sc->tmp.data(), k); /* X U~ */
        qpb_product(true, k, k, m, 1.0, W, k, sc->tmp.data(), k, false, Y, k);      /* W~' X U~ */
        lin = 0;
        for (size_t t = 0; t < mm; t++)
            lin += (long double)L[t] * set.x0[t];
    }

    long double best = -HUGE_VALL, qnode = HUGE_VALL;
    double best_rounded = -HUGE_VAL;
    long long best_value = 0;
    int it = 0, best_it = 0;
    qpb_stop stop = QPB_STOP_ITERATIONS;
    int max_iter = std::max(set.max_iter, 1);
    for (it = 1; it <= max_iter; it++) {
        /* 1. M = R.Y, quad = sum M.Y, G = L + 2 W~ M U~'. */
        long double quad = 0, msq = 0;
        if (yzero) {
            memcpy(G, L, mm * sizeof(double));
        } else {
            /* Two long double sums in turn (an order of the terms as good as
               any for the margin of §5.6): the additions overlap. */
            long double quad2 = 0, msq2 = 0;
            size_t t = 0;
            for (; t + 2 <= kk; t += 2) {
                double m0 = R[t] * Y[t], m1 = R[t + 1] * Y[t + 1];
                M[t] = m0;
                M[t + 1] = m1;
                quad += (long double)(m0 * Y[t]);
                quad2 += (long double)(m1 * Y[t + 1]);
                msq += (long double)m0 * m0;
                msq2 += (long double)m1 * m1;
            }
            for (; t < kk; t++) {
                double mt = R[t] * Y[t];
                M[t] = mt;
                quad += (long double)(mt * Y[t]);
                msq += (long double)mt * mt;
            }
            quad += quad2;
            msq += msq2;
            qpb_product(false, k, m, k, 1.0, M, k, Ut, m, false, Z, m);
            memcpy(G, L, mm * sizeof(double));
            qpb_product(false, m, m, k, 2.0, W, k, Z, m, true, G, m);
        }
        double normM = (double)(std::sqrt(msq) * (1 + 0x1p-50L));

        /* 2. The LAP on G, from the last iteration's prices (column minima
           at the first). */
        if (it == 1)
            for (int j = 0; j < m; j++) {
                double c = G[j];
                for (int i = 1; i < m; i++)
                    c = std::min(c, G[(size_t)i * m + j]);
                v[j] = c;
            }
        lap_warm(m, G, m, v, p, sc->colsol.data(), u, sc->lapscratch.data());

        /* 3. The certificate (§5): potentials recomputed from v, so that
           u_i + v_j <= G_ij up to one rounding of each difference. */
        long double sumu = 0, absu = 0, sumv = 0, absv = 0, slack = 0;
        double maxG = 0;
        long double gP = 0, linP = 0;
        for (int i = 0; i < m; i++) {
            const double *Gi = G + (size_t)i * m;
            double least = HUGE_VAL, widest = 0;
            for (int j = 0; j < m; j++) {
                double d = Gi[j] - v[j];
                least = std::min(least, d);
                widest = std::max(widest, std::fabs(d));
                maxG = std::max(maxG, std::fabs(Gi[j]));
            }
            u[i] = least;
            sumu += least;
            absu += std::fabs(least);
            slack += widest;
            gP += Gi[p[i]];
            linP += L[(size_t)i * m + p[i]];
        }
        for (int j = 0; j < m; j++) {
            sumv += v[j];
            absv += std::fabs(v[j]);
        }
        long double d_G = m * (qpb_gamma(2 * m + 8) * (pr.maxL + 2 * fa.rowmax * fb.rowmax * normM) + QPB_EPS * maxG);
        long double d_lap = 2 * QPB_EPS * slack;
        long double d_sum = (4 * QPB_EPS + qpb_ld_sum_error((double)mm)) *
                            (std::fabs(pr.K) + dual.abs_st + quad + absu + absv);
        long double l = pr.K + dual.sum_st - quad + sumu + sumv - dual.margin - d_G - d_lap - d_sum;
        long double nodeval = pr.constant + l / pr.h;
        nodeval -= std::fabs(nodeval) * 0x1p-60L;
        if (nodeval > best) {
            best = nodeval;
            best_it = it;
            if (outputs) {
                memcpy(sc->Gbest.data(), G, mm * sizeof(double));
                memcpy(sc->ubest.data(), u, m * sizeof(double));
                memcpy(sc->vbest.data(), v, m * sizeof(double));
                res->theta.assign(sc->theta.begin(), sc->theta.begin() + (k - 1));
                if (yzero)
                    res->y.assign(kk, 0.0);
                else
                    res->y.assign(Y, Y + kk);
            }
            best_rounded = qpb_round(node, best);
        }

        /* The assignment's objective: an upper bound. */
        long long value = fd_objective(&node, p);
        if (it == 1 || value < best_value || !set.vertices) {
            best_value = value;
            memcpy(sc->vertex.data(), p, m * sizeof(int));
        }
        if (set.on_iter) {
            qpb_progress pg{it, best_rounded, value, p, best_value};
            if (set.on_iter(set.ctx, &pg)) {
                stop = QPB_STOP_CALLER;
                break;
            }
        }

        /* 4. Stopping rules (§4.4): the target reached; the QP value
           (the most any bound of this dual, or of any dual while the
           switch is still to come, can reach) below what reaches it, or
           not above the rounded best. */
        if (set.target > -HUGE_VAL && best_rounded >= set.target) {
            stop = QPB_STOP_TARGET;
            break;
        }
        long double q = pr.K + dual.sum_st + lin + quad;
        qnode = pr.constant + q / pr.h;
        long double tol = 1e-9L * (std::fabs(qnode) + 1);
        if (qnode + tol <= thr || qnode + tol <= best_rounded) {
            long double rise = 0;
            if (!switched && it < set.switch_iter && max_iter > set.switch_iter)
                rise = qpb_sign_rule(k, fa.eig.data(), fb.eig.data(), Y, sc->prefix.data(), sc->theta.data(),
                                     false) / pr.h;
            if (qnode + rise + tol <= thr) {
                stop = QPB_STOP_HOPELESS;
                break;
            }
            if (qnode + rise + tol <= best_rounded) {
                stop = QPB_STOP_CONVERGED;
                break;
            }
        }
        if (it == max_iter)
            break;

        /* 5. The step towards the vertex P: Pt = W~'PU~ (row i of PU~ is
           row p(i) of U~), D = Pt - Y, exact line search on the quadratic. */
        for (int i = 0; i < m; i++)
            memcpy(PU + (size_t)i * k, U + (size_t)p[i] * k, k * sizeof(double));
        qpb_product(true, k, k, m, 1.0, W, k, PU, k, false, Pt, k);
        double slope = (double)(gP - (lin + 2 * quad));
        /* The curvature only chooses the step (no bound rests on it):
           four double sums in turn. */
        if (!yzero)
            for (size_t t = 0; t < kk; t++)
                Pt[t] = Pt[t] - Y[t];
        double kap[4] = {0, 0, 0, 0};
        size_t t4 = 0;
        for (; t4 + 4 <= kk; t4 += 4)
            for (int q = 0; q < 4; q++)
                kap[q] = kap[q] + R[t4 + q] * Pt[t4 + q] * Pt[t4 + q];
        for (; t4 < kk; t4++)
            kap[0] = kap[0] + R[t4] * Pt[t4] * Pt[t4];
        double kappa = (kap[0] + kap[1]) + (kap[2] + kap[3]);
        double alpha = kappa <= 0 ? 1.0 : std::min(1.0, std::max(0.0, -slope / (2 * kappa)));
        if (yzero) {
            for (size_t t = 0; t < kk; t++)
                Y[t] = alpha * Pt[t];
        } else {
            for (size_t t = 0; t < kk; t++)
                Y[t] += alpha * Pt[t];
        }
        yzero = false;
        lin += alpha * (linP - lin);

        /* The dual chosen once by the sign rule at the switch (§4.5). */
        if (!switched && it == set.switch_iter) {
            qpb_sign_rule(k, fa.eig.data(), fb.eig.data(), Y, sc->prefix.data(), sc->theta.data(), true);
            dual = make_dual(fa, fb, sc);
            switched = true;
        }
    }
    if (it > max_iter)
        it = max_iter;

    res->stop = stop;
    res->iterations = it;
    res->best_iteration = best_it;
    res->raw = best;
    res->qpb = best_rounded;
    res->bound = std::max(res->qpb, res->classic);
    res->qp_value = (double)qnode;
    res->perm.assign(sc->vertex.begin(), sc->vertex.begin() + m);
    res->perm_value = best_value;
    if (!outputs)
        return;

    /* X = E/m + W~ Y U~' (exact on the affine hull), negatives from
       rounding set to 0. */
    res->x.resize(mm);
    if (yzero) {
        std::fill(res->x.begin(), res->x.end(), 1.0 / m);
    } else {
        qpb_product(false, k, m, k, 1.0, Y, k, Ut, m, false, Z, m);
        for (size_t t = 0; t < mm; t++)
            res->x[t] = 1.0 / m;
        qpb_product(false, m, m, k, 1.0, W, k, Z, m, true, res->x.data(), m);
        for (double &x : res->x)
            x = std::max(x, 0.0);
    }
    /* U_ij = G_ij - u_i - v_j at the best iterate (§4.6), lowered by
       the rounding of the two subtractions, in node units. */
    res->reduced.resize(mm);
    const double *Gb = sc->Gbest.data(), *ub = sc->ubest.data(), *vb = sc->vbest.data();
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) {
            double d = Gb[(size_t)i * m + j] - vb[j];
            double r = d - ub[i];
            double low = r - 2 * QPB_EPS * (std::fabs(d) + std::fabs(r));
            res->reduced[(size_t)i * m + j] = std::max(0.0, low) / pr.h;
        }
}

void qpb_qpb(const fd_instance &node, const qpb_side &fac, const qpb_side &loc, const qpb_settings &set,
             qpb_workspace *ws, qpb_result *res)
{
    run(node, fac, loc, set, ws, res, true);
}

void qpb_qpb(const fd_instance &node, const qpb_settings &set, qpb_workspace *ws, qpb_result *res)
{
    if (qpb_form_of(node) == QPB_NOT_APPLICABLE) {
        res->status = QPB_NA;
        res->stop = QPB_STOP_NONE;
        return;
    }
    qpb_side_build(node, QPB_FACILITIES, ws, &ws->fac);
    qpb_side_build(node, QPB_LOCATIONS, ws, &ws->loc);
    run(node, ws->fac, ws->loc, set, ws, res, true);
}

qpb_status qpb_pb(const fd_instance &node, const qpb_side &fac, const qpb_side &loc, qpb_workspace *ws,
                  double *bound)
{
    qpb_settings set;
    set.max_iter = 1;
    set.vertices = 0;
    qpb_result &res = ws->s->pb;
    run(node, fac, loc, set, ws, &res, false);
    if (res.status == QPB_OK)
        *bound = res.bound;
    return res.status;
}

qpb_status qpb_pb(const fd_instance &node, qpb_workspace *ws, double *bound)
{
    if (qpb_form_of(node) == QPB_NOT_APPLICABLE)
        return QPB_NA;
    qpb_side_build(node, QPB_FACILITIES, ws, &ws->fac);
    qpb_side_build(node, QPB_LOCATIONS, ws, &ws->loc);
    return qpb_pb(node, ws->fac, ws->loc, ws, bound);
}
