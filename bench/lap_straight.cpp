/* lap_straight.cpp -- the programs' solver written out straight, for
   lap_speed_bench: the four phases of lap.h as plain loops in one file, no
   templates of kinds, no vector scan, no choice of scan.

   The same steps as lap() in the same order, with the same cap (bigcost =
   100000), so it gives the same rowsol, colsol, u, v and total, bit for
   bit, on every matrix (NaN aside): the bench checks that on each matrix
   it times.  It is what lap() is measured against. */
#include <cstdlib>
#include <vector>

namespace {

template <class T> T straight(int n, T **a, int *rowsol, int *colsol, T *u, T *v)
{
    const T big = T(100000);
    std::vector<int> matches(n, 0), freelist(n), collist(n), pred(n);
    std::vector<T> d(n);

    /* 1. Column reduction: each column's least entry, lowest row on ties;
       a row that is the least of several columns keeps the highest. */
    for (int j = 0; j < n; j++) {
        v[j] = a[0][j];
        colsol[j] = 0;
    }
    for (int i = 1; i < n; i++)
        for (int j = 0; j < n; j++)
            if (a[i][j] < v[j]) {
                v[j] = a[i][j];
                colsol[j] = i;
            }
    for (int j = n - 1; j >= 0; j--) {
        int imin = colsol[j];
        if (++matches[imin] == 1)
            rowsol[imin] = j;
        else
            colsol[j] = -1;
    }

    /* 2. Reduction transfer. */
    int numfree = 0;
    for (int i = 0; i < n; i++) {
        if (matches[i] == 0) {
            freelist[numfree++] = i;
        } else if (matches[i] == 1) {
            int j1 = rowsol[i];
            T min = big;
            for (int j = 0; j < n; j++)
                if (j != j1 && a[i][j] - v[j] < min)
                    min = a[i][j] - v[j];
            v[j1] = v[j1] - min;
        }
    }

    /* 3. Augmenting row reduction, two passes. */
    for (int pass = 0; pass < 2; pass++) {
        int k = 0, prvnumfree = numfree, takeups = 0;
        numfree = 0;
        while (k < prvnumfree) {
            int i = freelist[k++];
            T umin = a[i][0] - v[0], usubmin = big;
            int j1 = 0, j2 = -1, j = 1;
            int skipcol = -1;
            T skipmin = 0;
            if (!(umin < big))
                for (; j < n; j++) {
                    T h = a[i][j] - v[j];
                    if (h < usubmin)
                        break;
                    if (h == h && (skipcol < 0 || h < skipmin)) {
                        skipmin = h;
                        skipcol = j;
                    }
                }
            for (; j < n; j++) {
                T h = a[i][j] - v[j];
                if (h < usubmin) {
                    if (h >= umin) {
                        usubmin = h;
                        j2 = j;
                    } else {
                        usubmin = umin;
                        umin = h;
                        j2 = j1;
                        j1 = j;
                    }
                }
            }
            if (j1 == 0 && !(umin < big)) {
                if (!(colsol[0] < 0 && !(skipcol >= 0 && skipmin < umin))) {
                    freelist[numfree++] = i;
                    continue;
                }
            } else if (j1 != 0 && skipcol >= 0 && (skipmin < usubmin || (skipmin == usubmin && skipcol < j2))) {
                usubmin = skipmin;
                j2 = skipcol;
            }
            int i0 = colsol[j1];
            bool lower = umin < usubmin;
            if (lower) {
                v[j1] = v[j1] - (usubmin - umin);
            } else if (i0 >= 0) {
                j1 = j2;
                i0 = colsol[j2];
            }
            rowsol[i] = j1;
            colsol[j1] = i;
            if (i0 >= 0) {
                if (lower && takeups < n) {
                    takeups++;
                    freelist[--k] = i0;
                } else {
                    freelist[numfree++] = i0;
                }
            }
        }
    }

    /* 4. Augmentation: one shortest path search per free row. */
    for (int f = 0; f < numfree; f++) {
        int freerow = freelist[f];
        for (int j = 0; j < n; j++) {
            d[j] = a[freerow][j] - v[j];
            pred[j] = freerow;
            collist[j] = j;
        }
        int low = 0, up = 0, last = 0, endofpath = -1;
        T min = 0;
        for (;;) {
            if (up == low) {
                last = low - 1;
                min = d[collist[up++]];
                for (int k = up; k < n; k++) {
                    int j = collist[k];
                    T h = d[j];
                    if (h <= min) {
                        if (h < min) {
                            up = low;
                            min = h;
                        }
                        collist[k] = collist[up];
                        collist[up++] = j;
                    }
                }
                for (int k = low; k < up; k++)
                    if (colsol[collist[k]] < 0) {
                        endofpath = collist[k];
                        break;
                    }
                if (endofpath >= 0)
                    break;
            }
            int j1 = collist[low++];
            int i = colsol[j1];
            T h = a[i][j1] - v[j1] - min;
            for (int k = up; k < n; k++) {
                int j = collist[k];
                T v2 = a[i][j] - v[j] - h;
                if (v2 < d[j]) {
                    pred[j] = i;
                    if (v2 == min) {
                        if (colsol[j] < 0) {
                            endofpath = j;
                            break;
                        }
                        collist[k] = collist[up];
                        collist[up++] = j;
                    }
                    d[j] = v2;
                }
            }
            if (endofpath >= 0)
                break;
        }
        for (int k = 0; k <= last; k++) {
            int j1 = collist[k];
            v[j1] = v[j1] + d[j1] - min;
        }
        int i;
        do {
            i = pred[endofpath];
            colsol[endofpath] = i;
            int j1 = endofpath;
            endofpath = rowsol[i];
            rowsol[i] = j1;
        } while (i != freerow);
    }

    T total = 0;
    for (int i = 0; i < n; i++) {
        int j = rowsol[i];
        u[i] = a[i][j] - v[j];
        total = total + a[i][j];
    }
    return total;
}

} // namespace

int lap_straight(int n, int **a, int *rowsol, int *colsol, int *u, int *v)
{
    return n > 0 ? straight<int>(n, a, rowsol, colsol, u, v) : 0;
}
double lap_straight(int n, double **a, int *rowsol, int *colsol, double *u, double *v)
{
    return n > 0 ? straight<double>(n, a, rowsol, colsol, u, v) : 0;
}
