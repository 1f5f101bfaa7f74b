/* cost_matrix.h -- a Python cost matrix as the library reads it.

   read_cost_matrix   any 2-D array-like to a pointer, a shape and a row
                      stride for lapqap::solve: float64, float32, int32 and
                      int64 arrays in native byte order are read in place
                      when aligned and their rows or their columns are
                      contiguous (the other axis at a regular stride);
                      anything else real is copied once (bool, other
                      integers and float16 to float64, float128 only where
                      float64 holds every entry exactly).
   The rules a caller can see:
     TypeError    strings, bytes, objects, complex, dates, records, and
                  float128 entries that float64 cannot hold exactly (scipy
                  refuses every float128 array);
     ValueError   not 2-D (numpy's own error for ragged lists);
     MemoryError  no room for the copy (numpy's error). */
#ifndef LAPQAP_PY_COST_MATRIX_H
#define LAPQAP_PY_COST_MATRIX_H

#include <pybind11/pybind11.h>

enum class cell_type { f64, f32, i32, i64 };

struct cost_matrix {
    pybind11::object owner;          /* the array holding the entries: the caller's, or a copy */
    const void *data = nullptr;      /* entry (i, j) of the solver's matrix at data[i * stride + j] */
    Py_ssize_t rows = 0, cols = 0;   /* the solver's rows and columns */
    Py_ssize_t stride = 0;           /* entries from one of the solver's rows to the next */
    bool transposed = false;         /* the solver's rows are the caller's columns */
    cell_type type = cell_type::f64; /* what data points to */
};

/* Pre:  the interpreter lock is held.
   Post: true and *m, the matrix read as above; false when it has no entry
         (its type checked, *m holds rows and cols only); or throws
         pybind11::error_already_set, type_error or value_error. */
bool read_cost_matrix(PyObject *obj, cost_matrix *m);

#endif
