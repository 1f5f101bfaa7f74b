/* qap_bounds.cpp -- qap_lower_bound(A, B, method, time_limit, max_iter) in
   the Python module: the certified bounds of glb/ ("glb") and dnn/ ("dnn")
   through the four-index form.  "qpb" (the convex quadratic programming
   bound) raises NotImplementedError until its engine is in the tree; its
   call goes where that error is raised. */
#include "dnn.h"
#include "exact.h"
#include "fd.h"
#include "glb.h"
#include "qap_args.h"
#include "runlimits.h"

#include <string>
#include <vector>

namespace {

const char *const bound_doc = R"(A certified lower bound of the quadratic assignment problem.

The least of sum_{i,k} A[i,k] B[p(i),p(k)] over the permutations p is at
least the bound returned, whatever rounding occurs (see the README's
section on the bounds).

Parameters
----------
A, B : array_like, 2-D, square, of the same size, whole numbers
    Every product A[i,k] B[j,l] must fit in a 32-bit int (the four-index
    form of the bound engines); n at most 215.
method : str, optional
    'glb' the classic facility-by-location bound (default); 'dnn' the
    doubly-nonnegative bound by the restricted splitting method (much
    stronger, O(n^4) memory and time per iteration); 'qpb' the convex
    quadratic programming bound (not in this build yet).
time_limit : float, optional
    Seconds at most for 'dnn' (its default stopping rules otherwise).
max_iter : int, optional
    Iterations at most for 'dnn' (default 20000; a repeatable limit).

Returns
-------
res : OptimizeResult
    lower_bound : float
        The certified lower bound (a whole number for integer data).
    col_ind : ndarray of intp
        A permutation the method met ('glb': its final assignment; 'dnn':
        the best of its upper bounds).
    fun : numpy.int64
        The objective of col_ind (an upper bound).
    nit : int
        Iterations ('dnn'), 1 for 'glb'.

Raises
------
ValueError
    Not square or not of the same size, entries that are not whole
    numbers, products beyond int, n above 215, an unknown method.
NotImplementedError
    method 'qpb'.)";

void no_report(void *, long, double, double, double) {}

py::object qap_lower_bound(py::object A, py::object B, py::object method, py::object time_limit, py::object max_iter)
{
    py::module_ np = py::module_::import("numpy");
    std::string m = py::isinstance<py::str>(method) ? method.cast<std::string>() : "";
    if (m != "glb" && m != "dnn" && m != "qpb")
        throw py::value_error("method " + py::str(method).cast<std::string>() + " must be in {'glb', 'dnn', 'qpb'}.");
    py::array a = square_matrix(np, A, "A"), b = square_matrix(np, B, "B");
    if (a.shape(0) != b.shape(0))
        throw py::value_error("`A` and `B` matrices must be of equal size");
    py::array_t<double> ad = as_doubles(np, a, "A"), bd = as_doubles(np, b, "B");
    double seconds = time_limit.is_none() ? 0 : number_option(time_limit, "time_limit", true);
    long long iterations = max_iter.is_none() ? 0 : whole_option(np, max_iter, "max_iter", 1, (1LL << 40));
    if (m == "qpb")
    /* The engine of the convex quadratic programming bound comes with its
           own folder; this is where its call goes. */
    {
        PyErr_SetString(PyExc_NotImplementedError, "method 'qpb' (the convex quadratic programming bound) is not "
                                                   "in this build yet; use 'glb' or 'dnn'");
        throw py::error_already_set();
    }
    int n = (int)a.shape(0);
    auto result = [&](double lower, const std::vector<int> &perm, long long fun, long long nit) {
        py::dict d;
        d["lower_bound"] = lower;
        d["col_ind"] = index_array(perm);
        d["fun"] = np.attr("int64")(fun);
        d["nit"] = nit;
        return result_class()(d);
    };
    if (n == 0)
        return result(0.0, {}, 0, 0);
    if (!all_whole(ad) || !all_whole(bd))
        throw py::value_error("the bounds need matrices of whole numbers");
    if (n > QAP_MAX_N)
        throw py::value_error("n = " + std::to_string(n) +
                              " is too large for the bounds (n <= " + std::to_string((int)QAP_MAX_N) + ")");
    fd_instance fd;
    fd.n = n;
    long long nn = (long long)n * n;
    fd.a.resize((size_t)nn);
    fd.b.resize((size_t)nn);
    fd.c.assign((size_t)nn, 0);
    for (long long t = 0; t < nn; t++) {
        fd.a[(size_t)t] = (long long)ad.data()[t];
        fd.b[(size_t)t] = (long long)bd.data()[t];
    }
    fd_classify(&fd);
    qap_instance inst;
    char err[512];
    if (fd_to_four_index(fd, &inst, "the matrices", err, sizeof err) != 0)
        throw py::value_error(err);
    std::vector<int> perm((size_t)n, 0);
    double lower = 0;
    long long nit = 1;
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        if (m == "glb" || n == 1) {
            int split;
            lower = glb_instance(&inst, perm.data(), &split);
        } else {
            dnn_settings set = dnn_default_settings;
            set.time_limit = seconds;
            if (iterations)
                set.max_iter = (long)iterations;
            dnn_state st;
            if (dnn_init(&st, &inst, &set, err, sizeof err) != 0)
                failure = err;
            else {
                dnn_result r = dnn_run(&st, seconds_now(), no_report, nullptr);
                lower = r.lower;
                nit = r.iterations;
                perm.assign(st.best_perm, st.best_perm + n);
                dnn_free(&st);
            }
        }
    }
    long long fun = objective_exact(&inst, perm.data());
    free_instance(&inst);
    if (!failure.empty())
        throw py::value_error(failure);
    return result(lower, perm, fun, nit);
}

} // namespace

void add_qap_bounds(py::module_ &m)
{
    m.def("qap_lower_bound", &qap_lower_bound, py::arg("A"), py::arg("B"), py::arg("method") = "glb",
          py::arg("time_limit") = py::none(), py::arg("max_iter") = py::none(), bound_doc);
}
