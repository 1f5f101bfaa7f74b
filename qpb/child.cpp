/* child.cpp -- rounding, the children's bounds from the parent's reduced
   costs, and the children's warm start (qpb.h; note 4.6, 5, 7.3). */
#include "workspace.h"

#include <algorithm>
#include <cmath>

double qpb_round(const fd_instance &node, long double value)
{
    if (!std::isfinite(value))
        return (double)value;
    long double c = std::ceil(value);
    if (node.even && std::fmod(c, 2.0L) != 0)
        c += 1;
    double d = (double)c;
    if ((long double)d > c)
        d = std::nextafter(d, -HUGE_VAL);
    return d;
}

double qpb_child_bound(const fd_instance &node, const qpb_result &res, int i, int j)
{
    long double v = res.raw + (long double)res.reduced[(size_t)i * node.n + j];
    v -= std::fabs(v) * 0x1p-62L;
    return qpb_round(node, v);
}

void qpb_child_start(const double *x, int m, int a0, int b0, std::vector<double> *child)
{
    /* A little of the uniform matrix keeps every row and column of the
       cut matrix positive (a row that held its mass in column b0 alone
       would have none left); then alternating row and column scaling. */
    int k = m - 1;
    child->resize((size_t)k * k);
    double *c = child->data();
    const double eta = 1e-3;
    for (int a = 0, ca = 0; a < m; a++) {
        if (a == a0)
            continue;
        for (int b = 0, cb = 0; b < m; b++) {
            if (b == b0)
                continue;
            c[(size_t)ca * k + cb] = (1 - eta) * std::max(x[(size_t)a * m + b], 0.0) + eta / k;
            cb++;
        }
        ca++;
    }
    std::vector<double> colsum((size_t)k);
    for (int sweep = 0; sweep < 100; sweep++) {
        double worst = 0;
        for (int a = 0; a < k; a++) {
            double s = 0;
            for (int b = 0; b < k; b++)
                s += c[(size_t)a * k + b];
            worst = std::max(worst, std::fabs(s - 1));
            for (int b = 0; b < k; b++)
                c[(size_t)a * k + b] /= s;
        }
        std::fill(colsum.begin(), colsum.end(), 0.0);
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++)
                colsum[b] += c[(size_t)a * k + b];
        for (int b = 0; b < k; b++)
            worst = std::max(worst, std::fabs(colsum[b] - 1));
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++)
                c[(size_t)a * k + b] /= colsum[b];
        if (worst < 1e-12)
            break;
    }
}
