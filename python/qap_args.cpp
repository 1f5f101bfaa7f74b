/* qap_args.cpp -- the arguments of the QAP functions (qap_args.h). */
#include "qap_args.h"

#include <cmath>
#include <string>

/* The OptimizeResult class of the module. */
py::object result_class() { return py::module_::import("lapqap").attr("OptimizeResult"); }

/* numpy.atleast_2d(numpy.asarray(x)) and its checks: square, real. */
py::array square_matrix(py::module_ &np, py::object x, const char *name)
{
    py::array a = np.attr("atleast_2d")(np.attr("asarray")(x));
    if (a.ndim() != 2 || a.shape(0) != a.shape(1))
        throw py::value_error(std::string("`") + name + "` must be square");
    return a;
}

bool whole_kind(const py::array &a)
{
    char k = a.dtype().kind();
    return k == 'b' || k == 'i' || k == 'u';
}

/* The entries as float64 (real input) or int64 (integer input), C order. */
py::array_t<double> as_doubles(py::module_ &np, const py::array &a, const char *name)
{
    char k = a.dtype().kind();
    if (k != 'b' && k != 'i' && k != 'u' && k != 'f')
        throw py::type_error(std::string("`") + name + "` must hold real numbers, not " +
                             py::str(a.dtype()).cast<std::string>());
    py::array_t<double> d = np.attr("ascontiguousarray")(a, "float64");
    const double *p = d.data();
    for (py::ssize_t t = 0; t < d.size(); t++)
        if (!std::isfinite(p[t]))
            throw py::value_error("matrix contains invalid numeric entries");
    return d;
}

py::array_t<long long> as_int64(py::module_ &np, const py::array &a, const char *name)
{
    if (a.dtype().kind() == 'u' && a.dtype().itemsize() == 8 && a.size() > 0 &&
        py::int_(np.attr("max")(a)).cast<unsigned long long>() > 9223372036854775807ULL)
        throw py::value_error(std::string("`") + name + "` has entries beyond 64-bit integers");
    return np.attr("ascontiguousarray")(a, "int64");
}

/* All entries whole numbers of magnitude at most 2^53 (exact as int64). */
bool all_whole(const py::array_t<double> &d)
{
    const double *p = d.data();
    for (py::ssize_t t = 0; t < d.size(); t++)
        if (p[t] != std::floor(p[t]) || std::fabs(p[t]) > 9007199254740992.0)
            return false;
    return true;
}

/* A whole number >= lo from an option (Python or numpy integer). */
long long whole_option(py::module_ &np, py::object v, const char *name, long long lo, long long hi)
{
    if (!PyBool_Check(v.ptr()) && (py::isinstance<py::int_>(v) || py::isinstance(v, np.attr("integer")))) {
        long long x = py::int_(v).cast<long long>();
        if (x >= lo && x <= hi)
            return x;
    }
    throw py::value_error(std::string("'") + name + "' must be an integer from " + std::to_string(lo) + " to " +
                          std::to_string(hi));
}

double number_option(py::object v, const char *name, bool positive)
{
    double x;
    try {
        x = py::float_(v).cast<double>();
    } catch (py::error_already_set &) {
        x = NAN;
    }
    if (!std::isfinite(x) || (positive && !(x > 0)))
        throw py::value_error(std::string("'") + name + "' must be a " + (positive ? "positive" : "finite") +
                              " number");
    return x;
}

py::array_t<py::ssize_t> index_array(const std::vector<int> &p)
{
    py::array_t<py::ssize_t> out((py::ssize_t)p.size());
    for (size_t k = 0; k < p.size(); k++)
        out.mutable_data()[k] = p[k];
    return out;
}
