/* lap_warm.cpp -- shortest augmenting paths from given prices (lap_warm.h). */
#include "lap_warm.h"

static size_t doubles_bytes(size_t n) { return (n * sizeof(double) + 15) / 16 * 16; }

size_t lap_warm_scratch_bytes(int dim)
{
    size_t n = dim > 0 ? (size_t)dim : 1;
    return doubles_bytes(n) + (4 * n * sizeof(int) + 15) / 16 * 16;
}

double lap_warm(int dim, const double *c, int stride, double *v, int *rowsol, int *colsol, double *u, void *scratch)
{
    if (dim <= 0)
        return 0;
    size_t n = (size_t)dim;
    double *d = (double *)scratch;                            /* d[j]: distance of column j in a search */
    int *pred = (int *)((char *)scratch + doubles_bytes(n)); /* pred[j]: the row that reached column j */
    int *todo = pred + n;      /* todo[0..left): the columns not yet settled */
    int *ready = todo + n;     /* ready[0..nready): the settled columns whose rows were scanned */
    int *freerows = ready + n; /* the rows left free by step 1 */

    /* 1. Each row on the column of its least c_ij - v_j, if still free. */
    for (int j = 0; j < dim; j++)
        colsol[j] = -1;
    int nfree = 0;
    for (int i = 0; i < dim; i++) {
        const double *ci = c + (size_t)i * stride;
        double best = ci[0] - v[0];
        int arg = 0;
        for (int j = 1; j < dim; j++) {
            double h = ci[j] - v[j];
            if (h < best) {
                best = h;
                arg = j;
            }
        }
        u[i] = best;
        if (colsol[arg] < 0) {
            colsol[arg] = i;
            rowsol[i] = arg;
        } else {
            rowsol[i] = -1;
            freerows[nfree++] = i;
        }
    }

    /* 2. A search from each free row f.  Distances are reduced costs
       c_ij - v_j - u_i along the path; an assigned row i holds a column of
       least c_ij - v_j, so every step adds >= 0 (up to rounding). */
    for (int q = 0; q < nfree; q++) {
        int f = freerows[q];
        const double *cf = c + (size_t)f * stride;
        double uf = u[f];
        int left = dim;
        for (int j = 0; j < dim; j++) {
            d[j] = (cf[j] - v[j]) - uf;
            pred[j] = f;
            todo[j] = j;
        }
        int nready = 0, endcol = -1;
        double dmin = 0;
        while (endcol < 0) {
            /* The unsettled column of least distance (lowest position on ties). */
            int kbest = 0;
            double best = d[todo[0]];
            for (int k = 1; k < left; k++) {
                double h = d[todo[k]];
                if (h < best) {
                    best = h;
                    kbest = k;
                }
            }
            int j = todo[kbest];
            todo[kbest] = todo[--left];
            dmin = best;
            int i = colsol[j];
            if (i < 0) {
                endcol = j;
                break;
            }
            ready[nready++] = j;
            /* Scan row i, reached through its column j at distance dmin. */
            const double *ci = c + (size_t)i * stride;
            double base = dmin - (ci[j] - v[j]);
            for (int k = 0; k < left; k++) {
                int l = todo[k];
                double h = base + (ci[l] - v[l]);
                if (h < d[l]) {
                    d[l] = h;
                    pred[l] = i;
                }
            }
        }
        /* Prices of the scanned columns fall to keep the rows on them at
           their least reduced cost; then exchange along the path. */
        for (int k = 0; k < nready; k++) {
            int j = ready[k];
            v[j] += d[j] - dmin;
        }
        int j = endcol;
        for (;;) {
            int i = pred[j];
            colsol[j] = i;
            int next = rowsol[i];
            rowsol[i] = j;
            if (i == f)
                break;
            j = next;
        }
    }

    double total = 0;
    for (int i = 0; i < dim; i++) {
        int j = rowsol[i];
        double cij = c[(size_t)i * stride + j];
        u[i] = cij - v[j];
        total += cij;
    }
    return total;
}
