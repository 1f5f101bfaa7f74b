/* lapboth.h -- both builds of the solver in one test program.

   lap.h declares the solver for one cost type; the two library builds are
   overloads of one another, so a test can link both and compare them. */
#ifndef LAPBOTH_H
#define LAPBOTH_H

#include "support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

int lap(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
double lap(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);
void checklap(int dim, int **assigncost, int *rowsol, int *colsol, int *u, int *v);
void checklap(int dim, double **assigncost, int *rowsol, int *colsol, double *u, double *v);
double splx_lap(int n, double **c, int **x);
double splx_lap_shifted(int n, double **c, int **x);
double splx_lap_shifted_fast(int n, double **c, int **x);

template <typename T> matrix<T> from_rows(const std::vector<std::vector<T>> &r)
{
    matrix<T> m((int)r.size());
    for (int i = 0; i < m.dim; i++)
        for (int j = 0; j < m.dim; j++)
            m.at(i, j) = r[i][j];
    return m;
}

/* The solver's outputs for one call. */
template <typename T> struct solution {
    T total;
    std::vector<int> rowsol, colsol;
    std::vector<T> u, v;
};

/* One call of a solver with lap()'s signature (lap, or a form held to it). */
template <typename T> solution<T> solve_by(T (*solver)(int, T **, int *, int *, T *, T *), matrix<T> &m)
{
    solution<T> s;
    /* Arbitrary values before the call: the solver must write them all. */
    s.rowsol.assign(m.dim, 12345);
    s.colsol.assign(m.dim, -777);
    s.u.assign(m.dim, T(99));
    s.v.assign(m.dim, T(-99));
    s.total = solver(m.dim, m.ptr(), s.rowsol.data(), s.colsol.data(), s.u.data(), s.v.data());
    return s;
}

template <typename T> solution<T> solve(matrix<T> &m) { return solve_by<T>(lap, m); }

/* Least total over all permutations (small dim only). */
template <typename T> T brute_force(matrix<T> &m)
{
    std::vector<int> p(m.dim);
    for (int i = 0; i < m.dim; i++)
        p[i] = i;
    bool first = true;
    T best = T();
    std::vector<int> c(m.dim, 0);
    /* Heap's algorithm: every permutation once. */
    auto eval = [&]() {
        T t = T();
        for (int i = 0; i < m.dim; i++)
            t += m.at(i, p[i]);
        if (first || t < best)
            best = t;
        first = false;
    };
    eval();
    int i = 0;
    while (i < m.dim) {
        if (c[i] < i) {
            std::swap(p[i % 2 == 0 ? 0 : c[i]], p[i]);
            eval();
            c[i]++;
            i = 0;
        } else {
            c[i] = 0;
            i++;
        }
    }
    return best;
}

/* Independent check of a result: rowsol a permutation with colsol its
   inverse, the total equal to the costs it picks, and the duals a
   certificate of optimality: every reduced cost c - u - v at least 0 and
   exactly 0 on the assignment.  tol = 0 asks for exactness; otherwise the
   reduced costs may miss by tol times the magnitude of the terms. */
template <typename T> bool certified(matrix<T> &m, const solution<T> &s, double tol, std::string *why)
{
    int n = m.dim;
    std::vector<int> seen(n, 0);
    for (int i = 0; i < n; i++) {
        int j = s.rowsol[i];
        if (j < 0 || j >= n || seen[j]++) {
            *why = "rowsol is not a permutation at row " + std::to_string(i);
            return false;
        }
        if (s.colsol[j] != i) {
            *why = "colsol is not the inverse of rowsol at column " + std::to_string(j);
            return false;
        }
    }
    T added = T();
    for (int i = 0; i < n; i++)
        added = added + m.at(i, s.rowsol[i]);
    if (added != s.total) {
        *why = "the total is not the sum of the assigned costs in row order";
        return false;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            T c = m.at(i, j), u = s.u[i], v = s.v[j];
            double red = (double)((long double)c - u - v);
            double slack = tol * (std::fabs((double)c) + std::fabs((double)u) + std::fabs((double)v));
            if (red < -slack) {
                *why = "negative reduced cost at " + std::to_string(i) + "," + std::to_string(j) + ": " +
                       std::to_string(red);
                return false;
            }
            if (j == s.rowsol[i] && std::fabs(red) > slack) {
                *why =
                    "non-zero reduced cost on the assignment at row " + std::to_string(i) + ": " + std::to_string(red);
                return false;
            }
        }
    return true;
}

#endif
