/* module_parts.h -- the parts of the Python module lapqap, each adding its
   functions to the module (lapqap_module.cpp calls them in turn). */
#ifndef LAPQAP_PY_MODULE_PARTS_H
#define LAPQAP_PY_MODULE_PARTS_H

#include <pybind11/pybind11.h>

/* linear_sum_assignment (linear_sum_assignment.cpp), and
   _last_solve_seconds for the benchmarks. */
void add_linear_sum_assignment(pybind11::module_ &m);

/* quadratic_assignment and qap_lower_bound (qap_functions.cpp). */
void add_qap_functions(pybind11::module_ &m);

/* qap_solve, the proven optimum by branch and bound (qap_solve.cpp). */
void add_qap_solve(pybind11::module_ &m);

#endif
