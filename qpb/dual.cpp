/* dual.cpp -- the dual (s, t, R) of the eigenvalue LAP for a choice theta,
   and the sign rule that chooses theta (§4.1, 4.5, 5.3). */
#include "workspace.h"

#include <algorithm>
#include <cmath>

double qpb_dual(int k, const double *lam, const double *mu, const double *theta, double *s, double *t, double *R)
{
    /* t_1 = 0, t_{a+1} = t_a + theta_a lam_a dmu_a + (1 - theta_a) lam_{a+1} dmu_a,
       dmu_a = mu_{a+1} - mu_a <= 0;  s_a = lam_a mu_a - t_a. */
    if (k == 0)
        return 0;
    t[0] = 0;
    for (int a = 0; a + 1 < k; a++) {
        double dmu = mu[a + 1] - mu[a];
        t[a + 1] = t[a] + theta[a] * lam[a] * dmu + (1 - theta[a]) * lam[a + 1] * dmu;
    }
    double smax = 0, tmax = 0, pmax = 0, clipped = 0;
    for (int a = 0; a < k; a++) {
        s[a] = lam[a] * mu[a] - t[a];
        smax = std::max(smax, std::fabs(s[a]));
        tmax = std::max(tmax, std::fabs(t[a]));
    }
    /* R_ab = lam_a mu_b - s_a - t_b >= 0 in exact arithmetic; what rounding
       makes negative is set to 0 and counted in the margin. */
    for (int a = 0; a < k; a++)
        for (int b = 0; b < k; b++) {
            double p = lam[a] * mu[b];
            pmax = std::max(pmax, std::fabs(p));
            double r = (p - s[a]) - t[b];
            if (r < 0) {
                clipped = std::max(clipped, -r);
                r = 0;
            }
            R[(size_t)a * k + b] = r;
        }
    return clipped + qpb_gamma(4) * (pmax + smax + tmax);
}

double qpb_sign_rule(int k, const double *lam, const double *mu, const double *Y, double *prefix, double *theta,
                     bool set)
{
    /* prefix[a*(k+1) + b] = sum of Y_a'b'^2 over a' < a, b' < b. */
    int w = k + 1;
    for (int b = 0; b <= k; b++)
        prefix[b] = 0;
    for (int a = 0; a < k; a++) {
        double run = 0;
        prefix[(size_t)(a + 1) * w] = 0;
        for (int b = 0; b < k; b++) {
            double y = Y[(size_t)a * k + b];
            run += y * y;
            prefix[(size_t)(a + 1) * w + b + 1] = prefix[(size_t)a * w + b + 1] + run;
        }
    }
    /* g_c = c_c (sum_{a > c, b <= c} Y^2 - sum_{a <= c, b > c} Y^2),
       c_c = (lam_c - lam_{c+1})(mu_{c+1} - mu_c) >= 0 (0-based c < k-1). */
    double rise = 0;
    for (int c = 0; c + 1 < k; c++) {
        double cc = (lam[c] - lam[c + 1]) * (mu[c + 1] - mu[c]);
        double corner = prefix[(size_t)(c + 1) * w + c + 1];
        double below = prefix[(size_t)k * w + c + 1] - corner; /* a > c, b <= c */
        double right = prefix[(size_t)(c + 1) * w + k] - corner; /* a <= c, b > c */
        double g = cc * (below - right);
        rise += std::max(g * (1 - theta[c]), -g * theta[c]);
        if (set)
            theta[c] = g > 0 ? 1.0 : 0.0;
    }
    return rise;
}
