/* qap_bounds.cpp -- qap_lower_bound(A, B, method, time_limit, max_iter) in
   the Python module: the certified bounds of glb/ ("glb": by sorting for
   symmetric A and B at any n, else through the four-index form), dnn/
   ("dnn", the four-index form) and qpb/ ("qpb", the flow-distance form). */
#include "classic_fd.h"
#include "dnn.h"
#include "exact.h"
#include "fd.h"
#include "glb.h"
#include "qap_args.h"
#include "qpb.h"
#include "runlimits.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

// This text becomes the function's __doc__. The default of 1000 iterations for 'qpb' is set in
// qpb_bound, so the two must be changed together.
const char *const bound_doc = R"(A certified lower bound of the quadratic assignment problem.

The least of sum_{i,k} A[i,k] B[p(i),p(k)] over the permutations p is at
least the bound returned, whatever rounding occurs (see the README's
section on the bounds).

Parameters
----------
A, B : array_like, 2-D, square, of the same size, whole numbers
    n^2 max|A| max|B| below 2^62 (objectives exact in 64-bit integers).
method : str, optional
    'glb' the classic facility-by-location bound (default): by sorting
    rows, O(n^3), for symmetric A and B at any n; else through the
    four-index form (n at most 215, every product A[i,k] B[j,l] within a
    32-bit int).  'dnn' the doubly-nonnegative bound by the restricted
    splitting method (much stronger; the four-index form, O(n^4) memory and
    time per iteration).  'qpb' the convex quadratic programming bound by
    conditional gradient (any n; A or B symmetric: the other is made
    symmetric and the bound halved).
time_limit : float, optional
    Seconds at most for 'dnn' and 'qpb' (their default stopping rules
    otherwise).
max_iter : int, optional
    Iterations at most for 'dnn' (default 20000) and 'qpb' (default 1000);
    a repeatable limit.

Returns
-------
res : OptimizeResult
    lower_bound : float
        The certified lower bound (a whole number for integer data; 'qpb'
        rounds it up to the next integer, even where every objective is).
    col_ind : ndarray of intp
        A permutation the method met ('glb': its final assignment; 'dnn':
        the best of its upper bounds; 'qpb': the best of its LAP
        assignments).
    fun : numpy.int64
        The objective of col_ind (an upper bound).
    nit : int
        Iterations ('dnn', 'qpb'), 1 for 'glb'.

Raises
------
ValueError
    Not square or not of the same size, entries that are not whole
    numbers, objectives beyond 64-bit integers, what the four-index form
    cannot hold ('glb' of asymmetric data, 'dnn': n above 215, products
    beyond int), both A and B asymmetric for 'qpb', an unknown method.
KeyboardInterrupt
    Ctrl-C: 'qpb' stops at once; 'dnn' at the end of its run (bound it with
    time_limit or max_iter).  The interpreter lock is released meanwhile.)";

// dnn_run takes a progress callback; this one does nothing, so the run can go on without the
// interpreter lock.
void no_report(void *, long, double, double, double) {}

// Builds the result that every method returns. fun is made a numpy int64 while lower_bound stays a
// Python float. The interpreter lock must be held.
py::object make_bound(py::module_ &np, double lower, const std::vector<int> &perm, long long fun, long long nit)
{
    py::dict d;
    d["lower_bound"] = lower;
    d["col_ind"] = index_array(perm);
    d["fun"] = np.attr("int64")(fun);
    d["nit"] = nit;
    return result_class()(d);
}

/* The end of a QPB run by its time limit or Ctrl-C, from its
   per-iteration hook. */
struct qpb_clock {
    // start is a reading of seconds_now, and a limit of 0 means no limit. stop is atomic because
    // the calling thread sets it while the worker running the bound reads it.
    double start, limit;
    std::atomic<bool> stop{false};
};
// A nonzero return ends the run. The clock is looked at only when the hook is called, so a run can
// pass its limit by the length of an iteration.
int qpb_tick(void *ctx, const qpb_progress *)
{
    const qpb_clock *c = (const qpb_clock *)ctx;
    return c->stop.load() || (c->limit > 0 && seconds_now() - c->start >= c->limit);
}

// Runs the flow-distance bound on a worker thread through run_interruptible, which is what lets
// Ctrl-C end it early. After an interrupt the exception leaves this function and the partial
// result is dropped.
py::object qpb_bound(py::module_ &np, const fd_instance &fd, double seconds, long long iterations)
{
    if (qpb_form_of(fd) == QPB_NOT_APPLICABLE)
        throw py::value_error("method 'qpb' needs A or B symmetric (both are asymmetric: use 'glb' or 'dnn')");
    qpb_clock clock;
    clock.start = seconds_now();
    clock.limit = seconds;
    qpb_settings set;
    // Zero stands for "not given" and selects 1000. The cap is applied before the cast because
    // max_iter may be as large as 2^40, which an int cannot hold.
    set.max_iter = iterations ? (int)std::min(iterations, 1LL << 30) : 1000;
    set.on_iter = qpb_tick;
    set.ctx = &clock;
    qpb_workspace ws;
    qpb_result res;
    // The lambdas hold references to locals of this function. That works because run_interruptible
    // joins the worker before it returns or throws.
    run_interruptible([&] { qpb_qpb(fd, set, &ws, &res); }, [&] { clock.stop = true; });
    if (res.status != QPB_OK)
        throw py::value_error("method 'qpb': LAPACK failed on an eigenproblem of the data");
    return make_bound(np, res.bound, res.perm, res.perm_value, res.iterations);
}

// Checks the arguments, builds one exact flow-distance instance, then takes one of three ways:
// qpb_bound, the sorting bound for symmetric data, or the four-index form shared by 'dnn' and the
// remaining 'glb' cases. Options are checked for every method, even those that make no use of
// them.
py::object qap_lower_bound(py::object A, py::object B, py::object method, py::object time_limit, py::object max_iter)
{
    py::module_ np = py::module_::import("numpy");
    // A method that is not a string becomes empty text, which matches no name and so gets the same
    // ValueError as a misspelt one.
    std::string m = py::isinstance<py::str>(method) ? method.cast<std::string>() : "";
    if (m != "glb" && m != "dnn" && m != "qpb")
        throw py::value_error("method " + py::str(method).cast<std::string>() + " must be in {'glb', 'dnn', 'qpb'}.");
    py::array a = square_matrix(np, A, "A"), b = square_matrix(np, B, "B");
    if (a.shape(0) != b.shape(0))
        throw py::value_error("`A` and `B` matrices must be of equal size");
    as_doubles(np, a, "A"), as_doubles(np, b, "B"); /* real and finite, or refused */
    // Zero can mean "not given" for both options because the checks refuse it as a user's value:
    // time_limit must be positive and max_iter at least 1.
    double seconds = time_limit.is_none() ? 0 : number_option(time_limit, "time_limit", true);
    long long iterations = max_iter.is_none() ? 0 : whole_option(np, max_iter, "max_iter", 1, (1LL << 40));
    int n = (int)a.shape(0);
    // A 0 by 0 matrix ends here with bound 0, after its options have been checked and before any
    // solver sees an empty instance.
    if (n == 0)
        return make_bound(np, 0.0, {}, 0, 0);
    fd_instance fd;
    whole_fd(np, a, b, "the bounds", &fd);
    // With n = 1 there is a single assignment, so 'qpb' falls through to the glb_instance branch
    // below.
    if (m == "qpb" && n > 1)
        return qpb_bound(np, fd, seconds, iterations);
    std::vector<int> perm((size_t)n, 0);
    // This way never builds the four-index form, so neither QAP_MAX_N nor the int limit on
    // products applies. The lock is released only around the bound itself, because make_bound
    // creates Python objects.
    if (m == "glb" && fd.sym_a && fd.sym_b) {
        double lower = 0;
        {
            py::gil_scoped_release unlocked;
            lower = classic_bound_sorted(fd, perm.data());
        }
        return make_bound(np, lower, perm, fd_objective(&fd, perm.data()), 1);
    }
    // The size is checked before the conversion, whose memory grows as n^4: n = 200 already means
    // 1.6 * 10^9 index combinations.
    if (n > QAP_MAX_N)
        throw py::value_error("n = " + std::to_string(n) + " is too large for the four-index form (n <= " +
                              std::to_string((int)QAP_MAX_N) + ")" +
                              (m == "glb" ? ": 'glb' takes any n for symmetric A and B" : ""));
    qap_instance inst;
    char err[512];
    if (fd_to_four_index(fd, &inst, "the matrices", err, sizeof err) != 0)
        throw py::value_error(err);
    double lower = 0;
    long long nit = 1;
    // No Python exception may be raised while the lock is released, so an error text is kept here
    // and thrown after the block, once inst has been freed.
    std::string failure;
    {
        /* The DNN run ends by its own rules or time_limit (a Ctrl-C meanwhile
           is raised when it has ended). */
        py::gil_scoped_release unlocked;
        if (m == "glb" || n == 1) {
            int split;
            lower = glb_instance(&inst, perm.data(), &split);
        } else {
            // The defaults are copied, so the changes hold for this call only. max_iter is
            // replaced only when the user gave one; time_limit is always set, with 0 when none was
            // given.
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
                // The permutation is copied out before dnn_free, since best_perm belongs to the
                // state being released.
                perm.assign(st.best_perm, st.best_perm + n);
                dnn_free(&st);
            }
        }
    }
    // The objective is worked out again from the instance for the permutation returned, so fun
    // always belongs to col_ind. It has to come before free_instance.
    long long fun = objective_exact(&inst, perm.data());
    free_instance(&inst);
    if (!failure.empty())
        throw py::value_error(failure);
    return make_bound(np, lower, perm, fun, nit);
}

} // namespace

// Only 'glb' runs without further arguments being worth a thought; None for the two limits is what
// qap_lower_bound turns into its zeros.
void add_qap_bounds(py::module_ &m)
{
    m.def("qap_lower_bound", &qap_lower_bound, py::arg("A"), py::arg("B"), py::arg("method") = "glb",
          py::arg("time_limit") = py::none(), py::arg("max_iter") = py::none(), bound_doc);
}
