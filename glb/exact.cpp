/* exact.cpp -- exact objectives, evenness, directed printing, descent. */
#include "exact.h"

#include <cmath>
#include <cstdio>
#include <cstring>

/* Linear costs up to 2^53 (all the reader accepts) keep a sum over at
   most QAP_MAX_N facilities, plus the pair part (below 2^47), inside 2^61. */
static const double integer_limit = QAP_MAX_LINEAR;
static_assert(QAP_MAX_N * 9007199254740992.0 + QAP_MAX_N * (double)QAP_MAX_N * 4294967296.0 < 0x1p62,
              "objectives of integer data fit in 64 bits");

objective_kind classify_objective(const qap_instance *inst)
{
    int n = inst->n;
    objective_kind k{1, 1};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double c = inst->lincost[i][j];
            if (!(std::fabs(c) <= integer_limit) || c != std::floor(c))
                k.integer = k.even = 0;
            else if (std::fmod(c, 2.0) != 0)
                k.even = 0;
        }
    for (int i = 0; i < n && k.even; i++)
        for (int kk = i + 1; kk < n && k.even; kk++)
            for (int j = 0; j < n && k.even; j++)
                for (int l = 0; l < n; l++)
                    if (l != j && pair_cost(inst, i, j, kk, l) % 2 != 0) {
                        k.even = 0;
                        break;
                    }
    return k;
}

int objectives_integer(const qap_instance *inst)
{
    for (int i = 0; i < inst->n; i++)
        for (int j = 0; j < inst->n; j++) {
            double c = inst->lincost[i][j];
            if (!(std::fabs(c) <= integer_limit) || c != std::floor(c))
                return 0;
        }
    return 1;
}

static long long pair_part(const qap_instance *inst, const int *perm)
{
    long long s = 0;
    for (int i = 0; i < inst->n; i++)
        for (int k = i + 1; k < inst->n; k++)
            s += pair_cost(inst, i, perm[i], k, perm[k]);
    return s;
}

long long objective_exact(const qap_instance *inst, const int *perm)
{
    long long s = pair_part(inst, perm);
    for (int i = 0; i < inst->n; i++)
        s += (long long)inst->lincost[i][perm[i]];
    return s;
}

/* The least double >= x. */
static double up_to_double(long double x)
{
    double d = (double)x;
    if ((long double)d < x)
        d = std::nextafter(d, INFINITY);
    return d;
}

/* The least double >= x (an integer below 2^62 in magnitude, so the
   double's value converts back exactly). */
static double up_from_integer(long long x)
{
    double d = (double)x;
    if ((long long)d < x)
        d = std::nextafter(d, INFINITY);
    return d;
}

double objective_upper(const qap_instance *inst, const objective_kind *kind, const int *perm)
{
    if (kind->integer)
        return up_from_integer(objective_exact(inst, perm));
    /* n additions in long double, each off by at most 2^-64 of the running
       magnitude, which never exceeds the sum of magnitudes m. */
    long long q = pair_part(inst, perm);
    long double s = q, m = std::fabs((long double)q);
    for (int i = 0; i < inst->n; i++) {
        s += inst->lincost[i][perm[i]];
        m += std::fabs((long double)inst->lincost[i][perm[i]]);
    }
    long double err = (inst->n + 4) * m * 0x1p-63L;
    return up_to_double(s + err);
}

/* The change of the pair part of the objective when facilities r and s
   exchange locations, exactly. */
static long long pair_delta(const qap_instance *inst, const int *perm, int r, int s)
{
    int pr = perm[r], ps = perm[s];
    long long q = pair_cost(inst, r, ps, s, pr) - pair_cost(inst, r, pr, s, ps);
    for (int k = 0; k < inst->n; k++) {
        if (k == r || k == s)
            continue;
        int pk = perm[k];
        q += pair_cost(inst, r, ps, k, pk) + pair_cost(inst, s, pr, k, pk) - pair_cost(inst, r, pr, k, pk) -
             pair_cost(inst, s, ps, k, pk);
    }
    return q;
}

/* The whole change: in 64-bit integers for integer data (below 2^56 in
   magnitude), in long double otherwise. */
static long long swap_delta_exact(const qap_instance *inst, const int *perm, int r, int s)
{
    double *const *c = inst->lincost;
    int pr = perm[r], ps = perm[s];
    return (long long)c[r][ps] + (long long)c[s][pr] - (long long)c[r][pr] - (long long)c[s][ps] +
           pair_delta(inst, perm, r, s);
}

static long double swap_delta_real(const qap_instance *inst, const int *perm, int r, int s)
{
    double *const *c = inst->lincost;
    int pr = perm[r], ps = perm[s];
    long double lin = (long double)c[r][ps] + c[s][pr] - c[r][pr] - c[s][ps];
    return lin + pair_delta(inst, perm, r, s);
}

int pairwise_descent(const qap_instance *inst, const objective_kind *kind, int *perm)
{
    int n = inst->n, swaps = 0;
    /* Exact deltas cannot cycle; rounded ones (real data) might, so those
       runs are capped. */
    long cap = kind->integer ? -1 : 100L * n * n + 100;
    for (;;) {
        long long best_exact = 0;
        long double best_real = 0;
        int br = -1, bs = -1;
        for (int r = 0; r < n; r++)
            for (int s = r + 1; s < n; s++) {
                int better;
                if (kind->integer) {
                    long long d = swap_delta_exact(inst, perm, r, s);
                    if ((better = d < best_exact))
                        best_exact = d;
                } else {
                    long double d = swap_delta_real(inst, perm, r, s);
                    if ((better = d < best_real))
                        best_real = d;
                }
                if (better) {
                    br = r;
                    bs = s;
                }
            }
        if (br < 0 || (cap >= 0 && swaps >= cap))
            return swaps;
        int t = perm[br];
        perm[br] = perm[bs];
        perm[bs] = t;
        swaps++;
    }
}

double round_lower_bound(double l, const objective_kind *kind)
{
    if (!kind->integer || !std::isfinite(l))
        return l;
    double c = std::ceil(l);
    if (kind->even && std::fmod(c, 2.0) != 0)
        c += 1;
    return c;
}

/* Adds one unit in the last place of the decimal magnitude in s (digits
   and one point, no sign), carrying to the left; s has room for one more
   leading digit. */
static void bump_magnitude(char *s)
{
    int i = (int)strlen(s) - 1;
    for (; i >= 0; i--) {
        if (s[i] == '.')
            continue;
        if (s[i] < '9') {
            s[i]++;
            return;
        }
        s[i] = '0';
    }
    memmove(s + 1, s, strlen(s) + 1);
    s[0] = '1';
}

/* towards = -1: round to -infinity, +1: to +infinity. */
static void format_directed(double x, int decimals, int towards, char *buf, size_t len)
{
    if (!std::isfinite(x)) {
        snprintf(buf, len, "%s", std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf");
        return;
    }
    /* glibc prints the exact binary value when asked for enough digits:
       1100 covers the 1074 fractional digits of the least subnormal. */
    char exact[1500];
    snprintf(exact, sizeof exact, "%.1100f", std::fabs(x));
    char *point = strchr(exact, '.');
    int dropped_nonzero = 0;
    for (char *c = point + 1 + decimals; *c; c++)
        if (*c != '0')
            dropped_nonzero = 1;
    point[decimals ? 1 + decimals : 0] = '\0';
    int negative = std::signbit(x);
    /* Rounding the magnitude up moves a negative number down, and a
       positive one up. */
    if (dropped_nonzero && ((negative && towards < 0) || (!negative && towards > 0)))
        bump_magnitude(exact);
    int all_zero = 1;
    for (char *c = exact; *c; c++)
        if (*c != '0' && *c != '.')
            all_zero = 0;
    snprintf(buf, len, "%s%s", negative && !all_zero ? "-" : "", exact);
}

void format_down(double x, int decimals, char *buf, size_t len) { format_directed(x, decimals, -1, buf, len); }
void format_up(double x, int decimals, char *buf, size_t len) { format_directed(x, decimals, +1, buf, len); }

void format_lower(double x, const objective_kind *kind, char *buf, size_t len)
{
    format_down(x, kind->integer ? 0 : 6, buf, len);
}

void format_upper(double x, const objective_kind *kind, char *buf, size_t len)
{
    format_up(x, kind->integer ? 0 : 6, buf, len);
}
