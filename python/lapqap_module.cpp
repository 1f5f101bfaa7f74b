/* lapqap_module.cpp -- the Python module lapqap: linear_sum_assignment.

   A thin layer over lapqap::solve: it takes any 2-D array-like, reads
   float64, float32, int32 and int64 arrays in place when their layout
   allows (rows or columns contiguous, the other axis at a regular stride),
   converts anything else once, releases the interpreter lock while the
   solver runs and returns the pairs as two index arrays, rows ascending. */
#include "lapqap/lapqap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

const char *const module_doc = R"(Dense linear assignment.

linear_sum_assignment(cost_matrix, maximize=False) solves the linear sum
assignment problem with the contract of scipy.optimize.linear_sum_assignment.)";

const char *const solve_doc = R"(Solve the linear sum assignment problem.

Parameters
----------
cost_matrix : array_like, 2-D
    The cost of assigning row i to column j.  float64, float32, int32 and
    int64 arrays are read in place when their rows or their columns are
    contiguous; anything else (other dtypes, lists, other strides) is
    converted once to float64.  Not modified.
maximize : bool, optional
    Find the assignment of greatest total instead of least.

Returns
-------
row_ind, col_ind : ndarray of intp
    The pairs: every row of the smaller side is assigned, row_ind is
    ascending, and cost_matrix[row_ind, col_ind].sum() is optimal.

Raises
------
ValueError
    The matrix is not 2-D, holds NaN or -inf (+inf when maximising), or no
    complete assignment avoids the forbidden entries; or integer costs are
    so wide that exact arithmetic could overflow.
TypeError
    Complex, object or other non-numeric entries.

Notes
-----
+inf (-inf when maximising) marks a forbidden pair.  In int32 and int64
arrays the dtype's largest value (its lowest when maximising) marks a
forbidden pair too.  Integer costs are solved exactly (no conversion to
float64).  An empty matrix gives two empty arrays.  The solver runs without
the interpreter lock.)";

/* Where the matrix lies for the solver: a pointer, the solver's rows and
   columns and its row stride in entries, and whether the solver's rows are
   the caller's columns. */
template <class T> struct layout {
    const T *data;
    std::ptrdiff_t nrows, ncols, stride;
    bool transposed;
};

/* Rows contiguous, or columns contiguous (then the transpose is solved);
   false for any other layout. */
template <class T> bool in_place(const py::array &a, layout<T> *l)
{
    const std::ptrdiff_t r = a.shape(0), c = a.shape(1), s0 = a.strides(0), s1 = a.strides(1);
    const std::ptrdiff_t item = sizeof(T);
    l->data = static_cast<const T *>(a.data());
    if ((s1 == item || c == 1) && (r == 1 || (s0 > 0 && s0 % item == 0 && s0 / item >= c))) {
        *l = {l->data, r, c, r == 1 ? c : s0 / item, false};
        return true;
    }
    if ((s0 == item || r == 1) && (c == 1 || (s1 > 0 && s1 % item == 0 && s1 / item >= r))) {
        *l = {l->data, c, r, c == 1 ? r : s1 / item, true};
        return true;
    }
    return false;
}

py::array_t<py::ssize_t> index_array(const std::vector<std::ptrdiff_t> &v)
{
    py::array_t<py::ssize_t> out((py::ssize_t)v.size());
    py::ssize_t *p = out.mutable_data();
    for (size_t k = 0; k < v.size(); k++)
        p[k] = (py::ssize_t)v[k];
    return out;
}

/* Seconds spent in lapqap::solve by the last call, for the benchmark's
   measure of the call's overhead (lapqap._last_solve_seconds()). */
double last_solve_seconds = 0;

template <class T> py::tuple solve_typed(py::array a, bool maximize)
{
    layout<T> l;
    if (!in_place(a, &l)) {
        a = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
        if (!a)
            throw py::error_already_set();
        in_place(a, &l);
    }
    lapqap::result<T> r;
    {
        py::gil_scoped_release unlocked;
        auto t0 = std::chrono::steady_clock::now();
        r = lapqap::solve(l.data, l.nrows, l.ncols, l.stride, maximize);
        last_solve_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    switch (r.state) {
    case lapqap::status::ok: break;
    case lapqap::status::infeasible: throw py::value_error("cost matrix is infeasible");
    case lapqap::status::invalid_cost: throw py::value_error("matrix contains invalid numeric entries");
    case lapqap::status::out_of_memory: throw std::bad_alloc();
    default: throw py::value_error(std::string("cost matrix: ") + lapqap::status_text(r.state));
    }
    if (!l.transposed)
        return py::make_tuple(index_array(r.row), index_array(r.col));
    /* The solver's columns are the caller's rows: list them ascending. */
    std::vector<std::ptrdiff_t> at(l.ncols, -1), rows, cols;
    for (size_t k = 0; k < r.row.size(); k++)
        at[r.col[k]] = r.row[k];
    for (std::ptrdiff_t i = 0; i < l.ncols; i++)
        if (at[i] >= 0) {
            rows.push_back(i);
            cols.push_back(at[i]);
        }
    return py::make_tuple(index_array(rows), index_array(cols));
}

py::tuple linear_sum_assignment(py::object cost_matrix, bool maximize)
{
    py::module_ np = py::module_::import("numpy");
    py::array a = np.attr("asarray")(cost_matrix);
    if (a.ndim() != 2)
        throw py::value_error("expected a matrix (2-D array), got a " + std::to_string(a.ndim()) + " array");
    if (a.shape(0) == 0 || a.shape(1) == 0) {
        std::vector<std::ptrdiff_t> none;
        return py::make_tuple(index_array(none), index_array(none));
    }
    if (py::isinstance<py::array_t<double>>(a))
        return solve_typed<double>(a, maximize);
    if (py::isinstance<py::array_t<float>>(a))
        return solve_typed<float>(a, maximize);
    if (py::isinstance<py::array_t<int32_t>>(a))
        return solve_typed<int32_t>(a, maximize);
    if (py::isinstance<py::array_t<int64_t>>(a))
        return solve_typed<int64_t>(a, maximize);
    char kind = a.dtype().kind();
    if (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f' || kind == 'U' || kind == 'S')
        return solve_typed<double>(a.attr("astype")(np.attr("float64")), maximize);
    throw py::type_error("expected a matrix of real numbers, got dtype " + py::str(a.dtype()).cast<std::string>());
}

} // namespace

PYBIND11_MODULE(lapqap, m)
{
    m.doc() = module_doc;
    m.def("linear_sum_assignment", &linear_sum_assignment, py::arg("cost_matrix"), py::arg("maximize") = false,
          solve_doc);
    m.def(
        "_last_solve_seconds", []() { return last_solve_seconds; },
        "Seconds the last linear_sum_assignment spent in the solver itself (for benchmarks).");
    { void add_qap_functions(py::module_ &); add_qap_functions(m); } /* qap_functions.cpp */
}
