/* Fuzz target: the solver on matrices decoded from the bytes, built once
   per cost type (lap.h's `cost`).  It must end with a permutation; for
   costs within the solver's limits the duals must certify optimality,
   exactly in the int build and up to rounding in the double build.

   Bytes: dim = 1 + b0 % 12, a mode byte, then the costs row by row. */
#include "lap.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

static size_t pos;
static uint64_t take(const uint8_t *data, size_t size, int bytes)
{
    uint64_t x = 0;
    for (int b = 0; b < bytes; b++)
        x = x << 8 | (pos < size ? data[pos++] : 0);
    return x;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int dim = 1 + data[0] % 12;
    int mode = data[1];
    pos = 2;
    std::vector<std::vector<cost>> cells(dim, std::vector<cost>(dim));
    std::vector<cost *> rows(dim);
    bool checkable = true;
    double largest = 0;
    static const int ranges[] = {2, 10, 1000, 1 << 23};
    for (int i = 0; i < dim; i++) {
        rows[i] = cells[i].data();
        for (int j = 0; j < dim; j++) {
#ifdef LAP_COST_DOUBLE
            if (mode & 4) { /* any bits: NaN, infinities, huge, tiny */
                uint64_t bits = take(data, size, 8);
                double c;
                memcpy(&c, &bits, sizeof c);
                cells[i][j] = c;
                if (!std::isfinite(c) || std::fabs(c) > 1e15)
                    checkable = false;
            } else {
                int64_t raw = (int64_t)take(data, size, 4) - (1LL << 31);
                cells[i][j] = (double)(raw % ranges[mode & 3]) * (mode & 8 ? 1e-3 : 1.0) * (mode & 16 ? 1e6 : 1.0);
            }
#else
            int64_t raw = (int64_t)take(data, size, 3) - (1 << 23);
            cells[i][j] = (int)(raw % ranges[mode & 3]);
#endif
            largest = std::fmax(largest, std::fabs((double)cells[i][j]));
        }
    }
    std::vector<cost> saved_first(cells[0]);
    std::vector<int> rowsol(dim, -7), colsol(dim, 99);
    std::vector<cost> u(dim), v(dim);
    cost total = lap(dim, rows.data(), rowsol.data(), colsol.data(), u.data(), v.data());

    std::vector<int> seen(dim, 0);
    for (int i = 0; i < dim; i++) {
        int j = rowsol[i];
        if (j < 0 || j >= dim || seen[j]++ || colsol[j] != i)
            abort();
    }
    if (memcmp(saved_first.data(), cells[0].data(), dim * sizeof(cost)))
        abort(); /* the matrix is read only */
    if (!checkable)
        return 0;
    cost sum = 0;
    for (int i = 0; i < dim; i++)
        sum = sum + cells[i][rowsol[i]];
    if (memcmp(&sum, &total, sizeof sum))
        abort();
    /* Rounding: every price is formed from costs and the cap 100000 in at
       most a few operations per phase step, so errors stay within a small
       multiple of the unit roundoff of the largest magnitude in play. */
    double tol = 0;
#ifdef LAP_COST_DOUBLE
    tol = 1e-12 * (largest + 100000.0) * dim * dim;
#endif
    for (int i = 0; i < dim; i++)
        for (int j = 0; j < dim; j++) {
            double red = (double)cells[i][j] - (double)u[i] - (double)v[j];
            if (red < -tol || (j == rowsol[i] && std::fabs(red) > tol))
                abort();
        }
    return 0;
}
