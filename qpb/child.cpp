/* child.cpp -- rounding, the children's bounds from the parent's reduced
   costs, and the children's warm start (qpb.h; §4.6, 5, 7.3). */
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
    std::vector<double> rowsum((size_t)k), colsum((size_t)k);
    auto sums = [&] {
        std::fill(rowsum.begin(), rowsum.end(), 0.0);
        std::fill(colsum.begin(), colsum.end(), 0.0);
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++) {
                rowsum[a] += c[(size_t)a * k + b];
                colsum[b] += c[(size_t)a * k + b];
            }
    };
    for (int sweep = 0; sweep < 30; sweep++) {
        sums();
        double worst = 0;
        for (int a = 0; a < k; a++)
            worst = std::max(worst, std::fabs(rowsum[a] - 1));
        for (int b = 0; b < k; b++)
            worst = std::max(worst, std::fabs(colsum[b] - 1));
        if (worst < 1e-12)
            return;
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++)
                c[(size_t)a * k + b] /= rowsum[a];
        std::fill(colsum.begin(), colsum.end(), 0.0);
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++)
                colsum[b] += c[(size_t)a * k + b];
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++)
                c[(size_t)a * k + b] /= colsum[b];
    }
    /* Where the scaling converges slowly (X near a vertex whose cut
       leaves a row or column with little mass), the rest is taken off
       additively: X - (rho e' + e gamma')/k + (e'rho/k^2) E has every row
       and column sum 1 (rho, gamma the row and column excesses); if that
       dips below 0 anywhere, blending with the uniform matrix lifts the
       lowest entry to 0 and keeps the sums. */
    sums();
    double total = 0, lowest = 0;
    for (int a = 0; a < k; a++)
        total += rowsum[a] - 1;
    for (int a = 0; a < k; a++)
        for (int b = 0; b < k; b++) {
            double &x = c[(size_t)a * k + b];
            x -= (rowsum[a] - 1) / k + (colsum[b] - 1) / k - total / ((double)k * k);
            lowest = std::min(lowest, x);
        }
    if (lowest < 0) {
        double beta = -lowest * k / (1 - lowest * k);
        for (size_t t = 0; t < (size_t)k * k; t++)
            c[t] = std::max(0.0, (1 - beta) * c[t] + beta / k);
    }
}
