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
     index_array     a permutation as an intp array
     whole_fd        A and B of whole numbers as a flow-distance instance
                     (exact 64-bit objectives), classified
     run_interruptible  work on a thread of its own, the interpreter lock
                     released, Ctrl-C (KeyboardInterrupt) honoured */
#ifndef QAP_ARGS_H
#define QAP_ARGS_H

#include "fd.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <functional>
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

/* Pre:  a, b square of one size n (square_matrix), real (as_doubles
         passed).
   Post: *fd the instance (c = 0), fd_classify'd; or ValueError: entries
         that are not whole numbers ("`A` and `B` must hold whole numbers
         for <what>"), or objectives that could leave 64-bit integers. */
void whole_fd(py::module_ &np, const py::array &a, const py::array &b, const char *what, fd_instance *fd);

/* Runs work() on a thread of its own while the calling thread, without the
   interpreter lock, asks the interpreter for pending signals every 50 ms;
   on one (Ctrl-C: KeyboardInterrupt) it calls stop() once, waits for
   work() to end and raises the signal's exception.  An exception thrown by
   work() is raised after it ends.  Pre: stop() makes work() end soon and
   is safe to call from another thread. */
void run_interruptible(const std::function<void()> &work, const std::function<void()> &stop);

#endif
