/* splx_lap.cpp -- solve a LAP and return its assignment as a 0/1 matrix. */
#include "splx_lap.h"

#include "alloc.h"
#include "lap.h"

#include <cstdlib>
#include <cstring>

// Turns the solver's row-to-column answer into a 0/1 matrix. The plain form solves a private copy
// of the costs. The shifted forms first lower the caller's matrix in place by its negative
// minimum, then add n times that minimum back to the total. Sizes up to LAP_SMALL_MAX can skip the
// copy and the heap.
double splx_lap(int n, double **c, int **x)
{
    if (n <= 0)
        return 0.0;
    size_t nn = (size_t)n;
    /* One block: the row pointers of the copy, its rows, then the solver's
       four vectors. */
    size_t bytes = nn * sizeof(double *) + nn * nn * sizeof(double) + 2 * nn * sizeof(double) + 2 * nn * sizeof(int);
    char *block = (char *)alloc_or_exit(bytes, 1, "the assignment scratch");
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
        // A rowsol of {2, 0, 1} sets x[0][2], x[1][0] and x[2][1].
        x[i][rowsol[i]] = 1;
    }
    free(block);
    return result;
}

double splx_shift(int n, double **c)
{
    double least = 1e8;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (c[i][j] < least)
                least = c[i][j];
    if (!(least < 0))
        return 0.0;
    // With a least entry of -3, costs -3 and 5 become 0 and 8.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            c[i][j] -= least;
    return least;
}

/* Every assignment uses n entries. */
double splx_unshift(int n, double least, double value) { return least < 0 ? (double)n * least + value : value; }

double splx_lap_shifted(int n, double **c, int **x)
{
    // The shift needs its own statement: as a call argument it could be evaluated after the solve.
    // The caller's c stays shifted on return.
    double least = splx_shift(n, c);
    return splx_unshift(n, least, splx_lap(n, c, x));
}

double splx_lap_small(int n, double **c, int **x, int *rowsol, int *colsol, double *u, double *v)
{
    if (n <= 0)
        return 0.0;
    double value = lap_small(n, c, rowsol, colsol, u, v);
    for (int i = 0; i < n; i++) {
        memset(x[i], 0, (size_t)n * sizeof(int));
        x[i][rowsol[i]] = 1;
    }
    return value;
}

double splx_lap_shifted_fast(int n, double **c, int **x)
{
    // The bound protects the fixed-size arrays below; n <= 0 ends as 0 through the general form.
    if (n <= 0 || n > LAP_SMALL_MAX)
        return splx_lap_shifted(n, c, x);
    double least = splx_shift(n, c);
    double u[LAP_SMALL_MAX], v[LAP_SMALL_MAX];
    int rowsol[LAP_SMALL_MAX], colsol[LAP_SMALL_MAX];
    return splx_unshift(n, least, splx_lap_small(n, c, x, rowsol, colsol, u, v));
}
