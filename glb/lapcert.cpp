/* lapcert.cpp -- arithmetic rounded towards -infinity.  This file is built
   with -frounding-math, so the compiler neither folds nor moves the
   operations below across the changes of the rounding mode. */
#include "glb.h"
#include "lap.h"

#include <cfenv>
#include <vector>

double add_down(double a, double b)
{
    int mode = fegetround();
    fesetround(FE_DOWNWARD);
    volatile double s = a + b;
    fesetround(mode);
    return s;
}

double lap_lower_bound(int n, double **c, int *rowsol)
{
    if (n == 0)
        return 0;
    std::vector<int> colsol(n);
    std::vector<double> u(n), v(n);
    lap(n, c, rowsol, colsol.data(), u.data(), v.data());

    /* For any permutation pi, sum_i c[i][pi(i)] = sum u + sum v + sum_i
       (c[i][pi(i)] - u_i - v_pi(i)), and each bracket is at least the least
       reduced cost of its row (or 0, whichever is smaller).  Rounded down,
       every step keeps a value at most the exact one. */
    int mode = fegetround();
    fesetround(FE_DOWNWARD);
    double total = 0;
    for (int i = 0; i < n; i++)
        total += u[i];
    for (int j = 0; j < n; j++)
        total += v[j];
    for (int i = 0; i < n; i++) {
        double least = 0;
        for (int j = 0; j < n; j++) {
            double r = (c[i][j] - u[i]) - v[j];
            if (r < least)
                least = r;
        }
        total += least;
    }
    volatile double result = total;
    fesetround(mode);
    return result;
}
