/* linear_sum_assignment.cpp -- lapqap.linear_sum_assignment, the contract of
   scipy.optimize.linear_sum_assignment over lapqap::solve.

   A plain CPython function (vectorcall arguments, no per-call lookup):
   the arguments, the matrix as the library reads it (cost_matrix.h), the
   solve (without the interpreter lock from unlocked_from entries on), the
   pairs as two index arrays, rows ascending. */
#include "lapqap/lapqap.h"

#include "cost_matrix.h"
#include "module_parts.h"

#include <pybind11/numpy.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

namespace py = pybind11;
using py::detail::npy_api;

namespace {

// Solves one assignment problem per Python call and hands the optimal pairs back as a tuple of two
// index arrays. The entry function binds the arguments and settles the truth of maximize, then a
// dispatcher has the matrix read and picks the solver instance for its cell type. Status codes
// become C++ exceptions along the way, and the entry function turns these into Python errors in
// one place. The pairs come back in the solver's orientation and are swapped where the columns
// were solved as rows. Python objects are made only while the interpreter lock is held; the one
// value kept between calls is the time of the last solve that released it.
const char *const doc = R"(linear_sum_assignment(cost_matrix, maximize=False)
--

Solve the linear sum assignment problem.

Parameters
----------
cost_matrix : array_like, 2-D
    The cost of assigning row i to column j.  float64, float32, int32 and
    int64 arrays are read in place when aligned and their rows or their
    columns are contiguous; other layouts, byte orders and real dtypes
    (bool, other integers, float16) are copied once to float64, float128
    only where float64 holds every entry exactly.  Not modified.
maximize : object, optional
    Any true value (as for `bool`) asks for the assignment of greatest
    total instead of least.

Returns
-------
row_ind, col_ind : ndarray of intp
    The pairs: every row of the smaller side is assigned, row_ind is
    ascending, and cost_matrix[row_ind, col_ind].sum() is optimal.  A
    matrix whose entries are all equal gives the pairs (k, k).

Raises
------
ValueError
    The matrix is not 2-D, holds NaN or -inf (+inf when maximising), or no
    complete assignment avoids the forbidden entries; or integer costs are
    so wide that exact arithmetic could overflow.
TypeError
    Strings, bytes, objects, complex numbers and other non-real entries,
    and float128 entries beyond float64 (as scipy, which refuses every
    float128 array).
MemoryError
    No room for the copy of a matrix that must be copied.

Notes
-----
+inf (-inf when maximising) marks a forbidden pair.  In int32 and int64
arrays the dtype's largest value (its lowest when maximising) marks a
forbidden pair too.  Integer costs are solved exactly (no conversion to
float64); float costs of any finite size are solved (scaled internally by
a power of two where their sums could overflow).  An empty matrix gives
two empty arrays.  From 1024 entries on the solver runs without the
interpreter lock.)";

/* Settings.
   unlocked_from  entries from which the solve releases the interpreter
                  lock (and is timed for _last_solve_seconds): smaller
                  solves take about a microsecond, less than the release. */
const Py_ssize_t unlocked_from = 1024;

/* Seconds spent in lapqap::solve by the last call that released the lock,
   for the benchmark's measure of the call's overhead. */
double last_solve_seconds = 0;

// Returns a new reference to a one-dimensional array of k entries and points *data at its cells.
// The cells are not initialised, so the caller must write all k before the array reaches Python.
PyObject *index_array(Py_ssize_t k, Py_ssize_t **data)
{
    const npy_api &api = npy_api::get();
    // Picks the C type as wide as Py_ssize_t: long where it has 8 bytes on a 64-bit system, long
    // long where long has only 4, as on 64-bit Windows.
    const int intp = sizeof(Py_ssize_t) == sizeof(long) ? npy_api::NPY_LONG_ : npy_api::NPY_LONGLONG_;
    // numpy takes over the reference to the descriptor, so it is not released here, whether the
    // call succeeds or fails.
    PyObject *a = api.PyArray_NewFromDescr_(api.PyArray_Type_, api.PyArray_DescrFromType_(intp), 1, &k, nullptr,
                                            nullptr, 0, nullptr);
    if (!a)
        throw py::error_already_set();
    *data = (Py_ssize_t *)py::detail::array_proxy(a)->data;
    return a;
}

/* The pairs (solver's row, solver's column) as the caller's two arrays. */
PyObject *pairs(const std::vector<std::ptrdiff_t> &row, const std::vector<std::ptrdiff_t> &col, bool transposed,
                Py_ssize_t caller_rows)
{
    const Py_ssize_t k = (Py_ssize_t)row.size();
    Py_ssize_t *r, *c;
    // Each array gets an owner at once: if the second allocation or the tuple below fails, the
    // exception releases what was already made.
    py::object rows = py::reinterpret_steal<py::object>(index_array(k, &r));
    py::object cols = py::reinterpret_steal<py::object>(index_array(k, &c));
    if (!transposed) {
        for (Py_ssize_t p = 0; p < k; p++) {
            r[p] = row[p];
            c[p] = col[p];
        }
    } else {
        /* The solver's columns are the caller's rows: list them ascending. */
        std::vector<Py_ssize_t> at(caller_rows, -1);
        // Example with a caller's matrix of 3 rows and 2 columns: solver pairs (0,2) and (1,0)
        // give at = {1, -1, 0}, and the scan below writes (0,1) and (2,0). The -1 marks a caller's
        // row left without a partner. The solver's columns are distinct, so exactly k entries are
        // filled and q ends at k.
        for (Py_ssize_t p = 0; p < k; p++)
            at[col[p]] = row[p];
        Py_ssize_t q = 0;
        for (Py_ssize_t i = 0; i < caller_rows; i++)
            if (at[i] >= 0) {
                r[q] = i;
                c[q++] = at[i];
            }
    }
    PyObject *t = PyTuple_New(2);
    if (!t)
        throw py::error_already_set();
    // PyTuple_SET_ITEM takes over the reference, hence release(): without it the array would be
    // released twice.
    PyTuple_SET_ITEM(t, 0, rows.release().ptr());
    PyTuple_SET_ITEM(t, 1, cols.release().ptr());
    return t;
}

/* The interpreter lock released for the lifetime of the object. */
struct unlocked {
    PyThreadState *state = PyEval_SaveThread();
    unlocked() = default;
    unlocked(const unlocked &) = delete;
    // Runs on an exception too, so the lock is held again before a handler touches Python. A copy
    // would restore the same thread state a second time, so copying is deleted.
    ~unlocked() { PyEval_RestoreThread(state); }
};

// T must be the type that m.type names, and m must have entries. m.owner keeps the cells alive
// during the solve, also while other threads run.
template <class T> PyObject *solve_typed(const cost_matrix &m, bool maximize)
{
    const T *c = static_cast<const T *>(m.data);
    lapqap::result<T> r;
    // Counts entries, not rows: 31 x 33 = 1023 keeps the lock, 32 x 32 = 1024 releases it.
    if (m.rows * m.cols < unlocked_from) {
        r = lapqap::solve(c, m.rows, m.cols, m.stride, maximize);
    } else {
        unlocked during_solve;
        // The clock starts after the release and stops before the lock is taken back, so waiting
        // for the lock is not counted.
        auto t0 = std::chrono::steady_clock::now();
        r = lapqap::solve(c, m.rows, m.cols, m.stride, maximize);
        last_solve_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    switch (r.state) {
    case lapqap::status::ok: break;
    case lapqap::status::infeasible: throw py::value_error("cost matrix is infeasible");
    case lapqap::status::invalid_cost: throw py::value_error("matrix contains invalid numeric entries");
    case lapqap::status::out_of_memory: throw std::bad_alloc();
    case lapqap::status::overflow:
        if (!r.row.empty())
            break; /* floating costs: the total is beyond double, the pairs are optimal */
        // An overflow without pairs has nothing to return and is reported with the library's own
        // text.
        [[fallthrough]];
    default: throw py::value_error(std::string("cost matrix: ") + lapqap::status_text(r.state));
    }
    // When transposed, the solver's columns are the caller's rows, so m.cols is the caller's row
    // count.
    return pairs(r.row, r.col, m.transposed, m.transposed ? m.cols : m.rows);
}

PyObject *solve(PyObject *matrix, bool maximize)
{
    cost_matrix m;
    if (!read_cost_matrix(matrix, &m)) {
        Py_ssize_t *unused;
        py::object none = py::reinterpret_steal<py::object>(index_array(0, &unused));
        py::object none2 = py::reinterpret_steal<py::object>(index_array(0, &unused));
        // PyTuple_Pack takes references of its own, so here the two owners keep and drop theirs.
        return PyTuple_Pack(2, none.ptr(), none2.ptr());
    }
    switch (m.type) {
    case cell_type::f64: return solve_typed<double>(m, maximize);
    case cell_type::f32: return solve_typed<float>(m, maximize);
    case cell_type::i32: return solve_typed<int32_t>(m, maximize);
    case cell_type::i64: return solve_typed<int64_t>(m, maximize);
    }
    return nullptr;
}

/* The arguments as Python binds them for
   linear_sum_assignment(cost_matrix, maximize=False). */
bool bind(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **matrix, PyObject **maximize)
{
    const char *const names[2] = {"cost_matrix", "maximize"};
    PyObject *given[2] = {nullptr, nullptr};
    if (nargs > 2) {
        PyErr_Format(PyExc_TypeError, "linear_sum_assignment() takes at most 2 arguments (%zd given)", nargs);
        return false;
    }
    for (Py_ssize_t k = 0; k < nargs; k++)
        given[k] = args[k];
    // kwnames is null when the call has no keywords.
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; k++) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, k);
        int which = -1;
        for (int w = 0; w < 2 && which < 0; w++)
            if (PyUnicode_CompareWithASCIIString(name, names[w]) == 0)
                which = w;
        if (which < 0) {
            PyErr_Format(PyExc_TypeError, "linear_sum_assignment() got an unexpected keyword argument '%U'", name);
            return false;
        }
        // Catches a keyword that repeats a positional argument as well as one given twice.
        if (given[which]) {
            PyErr_Format(PyExc_TypeError, "linear_sum_assignment() got multiple values for argument '%s'",
                         names[which]);
            return false;
        }
        // Vectorcall puts keyword values after the positional ones, in the order of kwnames: for
        // (M, maximize=True) nargs is 1 and the value is args[1]. The references stay borrowed.
        given[which] = args[nargs + k];
    }
    if (!given[0]) {
        PyErr_SetString(PyExc_TypeError, "linear_sum_assignment() missing required argument 'cost_matrix'");
        return false;
    }
    *matrix = given[0];
    *maximize = given[1];
    return true;
}

PyObject *linear_sum_assignment(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames)
{
    PyObject *matrix, *maximize;
    if (!bind(args, nargs, kwnames, &matrix, &maximize))
        return nullptr;
    // An omitted maximize is null and counts as false. PyObject_IsTrue gives -1 with the Python
    // error already set when the object has no truth value, such as an array of several entries.
    const int truth = maximize ? PyObject_IsTrue(maximize) : 0;
    if (truth < 0)
        return nullptr;
    // No C++ exception may pass into the interpreter's C frames. The std::exception handler must
    // stay last, since the types before it derive from it.
    try {
        return solve(matrix, truth == 1);
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// CPython keeps pointers into this table, so it must outlive the function object. The signature
// line and the "--" that open doc are what CPython turns into __text_signature__.
PyMethodDef methods[] = {
    {"linear_sum_assignment", (PyCFunction)(void (*)(void))linear_sum_assignment, METH_FASTCALL | METH_KEYWORDS,
     doc},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void add_linear_sum_assignment(py::module_ &m)
{
    // Registered directly with CPython, so calls do not pass through pybind11's argument dispatch;
    // that is why the entry function catches exceptions itself.
    if (PyModule_AddFunctions(m.ptr(), methods) < 0)
        throw py::error_already_set();
    // Reads 0 until a first solve has released the lock; smaller solves leave the value as it was.
    m.def(
        "_last_solve_seconds", []() { return last_solve_seconds; },
        "Seconds the last linear_sum_assignment of 1024 entries or more spent in the solver itself (for "
        "benchmarks).");
}
