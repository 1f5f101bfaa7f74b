/* splx_lap.cpp -- solve a LAP and return its assignment as a 0/1 matrix. */
#include "splx_lap.h"

#include "lap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

double splx_lap(int n, double **c, int **x)
{
    if (n <= 0)
        return 0.0;
    size_t nn = (size_t)n;
    /* One block: the row pointers of the copy, its rows, then the solver's
       four vectors. */
    size_t bytes = nn * sizeof(double *) + nn * nn * sizeof(double) + 2 * nn * sizeof(double) +
                   2 * nn * sizeof(int);
    char *block = (char *)malloc(bytes);
    if (!block) {
        fputs("splx_lap: out of memory for the assignment scratch\n", stderr);
        exit(2);
    }
    double **copy = (double **)block;
    double *cells = (double *)(block + nn * sizeof(double *));
    double *u = cells + nn * nn;
    double *v = u + nn;
    int *rowsol = (int *)(v + nn);
    int *colsol = rowsol + nn;

    for (int i = 0; i < n; i++) {
        copy[i] = cells + (size_t)i * nn;
        memcpy(copy[i], c[i], nn * sizeof(double));
    }

    double result = lap(n, copy, rowsol, colsol, u, v);

    for (int i = 0; i < n; i++) {
        memset(x[i], 0, nn * sizeof(int));
        x[i][rowsol[i]] = 1;
    }
    free(block);
    return result;
}
