/* qap_args.h -- what the QAP functions of the Python module share (for
   qap_functions.cpp and qap_bounds.cpp):

     result_class    lapqap.OptimizeResult, the type of every result
     square_matrix   numpy.atleast_2d(numpy.asarray(x)), refused unless square
                     ("`A` must be square", scipy's message)
     whole_kind      integer or boolean dtype
     as_doubles      the entries as float64, C order; refused unless real
                     (TypeError) and finite ("matrix contains invalid numeric entries")
     as_int64        the entries as int64 (uint64 beyond int64 refused)
     all_whole       every entry a whole number of magnitude <= 2^53
     whole_option    an option that must be an integer in [lo, hi]
     number_option   an option that must be a finite (positive) number
     index_array     a permutation as an intp array */
#ifndef QAP_ARGS_H
#define QAP_ARGS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

namespace py = pybind11;

py::object result_class();
py::array square_matrix(py::module_ &np, py::object x, const char *name);
bool whole_kind(const py::array &a);
py::array_t<double> as_doubles(py::module_ &np, const py::array &a, const char *name);
py::array_t<long long> as_int64(py::module_ &np, const py::array &a, const char *name);
bool all_whole(const py::array_t<double> &d);
long long whole_option(py::module_ &np, py::object v, const char *name, long long lo, long long hi);
double number_option(py::object v, const char *name, bool positive);
py::array_t<py::ssize_t> index_array(const std::vector<int> &p);

#endif
