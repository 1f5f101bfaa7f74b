/* cost_matrix.cpp -- a Python cost matrix as the library reads it (see
   cost_matrix.h).  Through numpy's C interface as pybind11 reaches it: no
   Python call on the way for an array the library reads in place. */
#include "cost_matrix.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace py = pybind11;
using py::detail::npy_api;

namespace {

py::detail::PyArray_Proxy *array_of(PyObject *o) { return py::detail::array_proxy(o); }
py::detail::PyArrayDescr_Proxy *dtype_of(PyObject *o) { return py::detail::array_descriptor_proxy(array_of(o)->descr); }

bool native_order(char byteorder)
{
    const uint16_t one = 1;
    const char here = *(const char *)&one == 1 ? '<' : '>';
    return byteorder == '=' || byteorder == '|' || byteorder == here;
}

/* numpy's type number of each cell type. */
int type_number(cell_type t)
{
    switch (t) {
    case cell_type::f64: return npy_api::NPY_DOUBLE_;
    case cell_type::f32: return npy_api::NPY_FLOAT_;
    case cell_type::i32: return npy_api::NPY_INT32_;
    case cell_type::i64: return npy_api::NPY_INT64_;
    }
    return npy_api::NPY_DOUBLE_;
}

/* The cell type an array of this dtype is read as, and whether it is read
   as it lies (native byte order and one of the four types). */
enum class reading { as_is, converted, longdouble, refused };
reading reading_of(PyObject *a, cell_type *t)
{
    const py::detail::PyArrayDescr_Proxy *d = dtype_of(a);
    const bool native = native_order(d->byteorder);
    const int num = d->type_num;
    *t = cell_type::f64;
    if (num == npy_api::NPY_DOUBLE_) {
        *t = cell_type::f64;
    } else if (num == npy_api::NPY_FLOAT_) {
        *t = cell_type::f32;
    } else if (num == npy_api::NPY_INT32_ || (num == npy_api::NPY_INT_ && sizeof(int) == 4)) {
        *t = cell_type::i32;
    } else if (num == npy_api::NPY_INT64_ || (num == npy_api::NPY_LONGLONG_ && sizeof(long long) == 8) ||
               (num == npy_api::NPY_LONG_ && sizeof(long) == 8)) {
        *t = cell_type::i64;
    } else if (num == npy_api::NPY_LONGDOUBLE_) {
        return reading::longdouble;
    } else if (d->kind == 'b' || d->kind == 'i' || d->kind == 'u' || d->kind == 'f') {
        return reading::converted; /* exact in float64, but for uint64 beyond 2^53 (as scipy) */
    } else {
        return reading::refused;
    }
    return native ? reading::as_is : reading::converted;
}

size_t cell_size(cell_type t) { return t == cell_type::f64 || t == cell_type::i64 ? 8 : 4; }

/* Rows contiguous, or columns contiguous (then the transpose is solved),
   from an address aligned for the cell; false for any other layout. */
bool in_place(PyObject *a, cell_type t, cost_matrix *m)
{
    const py::detail::PyArray_Proxy *p = array_of(a);
    const Py_ssize_t r = p->dimensions[0], c = p->dimensions[1], s0 = p->strides[0], s1 = p->strides[1];
    const Py_ssize_t item = (Py_ssize_t)cell_size(t);
    if ((uintptr_t)p->data % (uintptr_t)item != 0)
        return false; /* read in place, a misaligned address is undefined behaviour */
    m->data = p->data;
    m->type = t;
    if ((s1 == item || c == 1) && (r == 1 || (s0 > 0 && s0 % item == 0 && s0 / item >= c))) {
        m->rows = r;
        m->cols = c;
        m->stride = r == 1 ? c : s0 / item;
        m->transposed = false;
        return true;
    }
    if ((s0 == item || r == 1) && (c == 1 || (s1 > 0 && s1 % item == 0 && s1 / item >= r))) {
        m->rows = c;
        m->cols = r;
        m->stride = c == 1 ? r : s1 / item;
        m->transposed = true;
        return true;
    }
    return false;
}

/* A C-order, aligned copy of a in the cell type t (numpy's conversion and
   errors: MemoryError when there is no room). */
py::object copy_as(PyObject *a, cell_type t)
{
    const npy_api &api = npy_api::get();
    PyObject *to = api.PyArray_DescrFromType_(type_number(t));
    if (!to)
        throw py::error_already_set();
    PyObject *c = api.PyArray_FromAny_(
        a, to, 2, 2, npy_api::NPY_ARRAY_C_CONTIGUOUS_ | npy_api::NPY_ARRAY_ALIGNED_ | npy_api::NPY_ARRAY_FORCECAST_,
        nullptr);
    if (!c)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(c);
}

std::string dtype_name(PyObject *a) { return py::str(py::handle(array_of(a)->descr)).cast<std::string>(); }

/* Whether float64 holds every entry of a float128 (long double) matrix
   exactly (NaN and the infinities included); read entry by entry, so an
   array at any address and stride will do. */
bool double_holds(PyObject *a)
{
    const py::detail::PyArray_Proxy *p = array_of(a);
    const Py_ssize_t r = p->dimensions[0], c = p->dimensions[1];
    for (Py_ssize_t i = 0; i < r; i++)
        for (Py_ssize_t j = 0; j < c; j++) {
            long double x;
            memcpy(&x, p->data + i * p->strides[0] + j * p->strides[1], sizeof x);
            if (std::isnan(x) || std::isinf(x))
                continue;
            if (!(std::fabs(x) <= std::numeric_limits<double>::max()) || (long double)(double)x != x)
                return false;
        }
    return true;
}

} // namespace} // namespace

bool read_cost_matrix(PyObject *obj, cost_matrix *m)
{
    const npy_api &api = npy_api::get();
    py::object a;
    if (api.PyArray_Check_(obj)) {
        a = py::reinterpret_borrow<py::object>(obj);
    } else {
        a = py::reinterpret_steal<py::object>(api.PyArray_FromAny_(obj, nullptr, 0, 0, 0, nullptr));
        if (!a)
            throw py::error_already_set();
    }
    const int nd = array_of(a.ptr())->nd;
    if (nd != 2)
        throw py::value_error("expected a matrix (2-D array), got a " + std::to_string(nd) + "-D array");
    cell_type t;
    reading how = reading_of(a.ptr(), &t);
    if (how == reading::refused)
        throw py::type_error("expected a matrix of real numbers (int, float or bool), got dtype " +
                             dtype_name(a.ptr()));
    m->rows = array_of(a.ptr())->dimensions[0];
    m->cols = array_of(a.ptr())->dimensions[1];
    m->transposed = false;
    if (m->rows == 0 || m->cols == 0)
        return false;
    if (how == reading::longdouble) {
        if (!native_order(dtype_of(a.ptr())->byteorder)) { /* read below in native order */
            a = py::reinterpret_steal<py::object>(
                api.PyArray_FromAny_(a.ptr(), api.PyArray_DescrFromType_(npy_api::NPY_LONGDOUBLE_), 2, 2, 0, nullptr));
            if (!a)
                throw py::error_already_set();
        }
        if (sizeof(long double) != (size_t)dtype_of(a.ptr())->elsize || !double_holds(a.ptr()))
            throw py::type_error("cost matrix of dtype " + dtype_name(a.ptr()) +
                                 " holds entries that float64 cannot hold exactly (beyond its range or precision; "
                                 "scipy refuses every float128 matrix): scale or round it to float64 first");
        a = copy_as(a.ptr(), cell_type::f64);
        how = reading::as_is;
        t = cell_type::f64;
    }
    if (how == reading::as_is && in_place(a.ptr(), t, m)) {
        m->owner = a;
        return true;
    }
    m->owner = copy_as(a.ptr(), t);
    if (!in_place(m->owner.ptr(), t, m))
        throw py::value_error("cost matrix: the copy is not laid out as asked"); /* numpy's promise */
    return true;
}
