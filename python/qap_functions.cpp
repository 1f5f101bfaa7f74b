/* qap_functions.cpp -- the QAP in the Python module lapqap:
     quadratic_assignment(A, B, method="tabu", options=None)
         the contract of scipy.optimize.quadratic_assignment (checks,
         messages, the result's fields) on the local search of search/;
     qap_lower_bound (qap_bounds.cpp) the certified bounds;
     OptimizeResult, OptimizeWarning
         the result (a dict with attribute access) and the warning of an
         unknown option when scipy is not importable (scipy's own
         OptimizeWarning when it is).
   add_qap_functions(m) adds them to the module; lapqap_module.cpp calls it. */
#include "fd.h"
#include "qap_args.h"
#include "search.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

/* Defined in Python: a dict with attribute access, as scipy's result. */
const char *const python_classes = R"py(
class OptimizeResult(dict):
    """The result of quadratic_assignment and qap_lower_bound: a dict whose
    keys are also attributes (res.fun == res['fun'])."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as e:
            raise AttributeError(name) from e

    __setattr__ = dict.__setitem__
    __delattr__ = dict.__delitem__

    def __repr__(self):
        if not self:
            return self.__class__.__name__ + "()"
        width = max(map(len, self.keys())) + 1
        return "\n".join(k.rjust(width) + ": " + repr(v) for k, v in self.items())

    def __dir__(self):
        return list(self.keys())


class OptimizeWarning(UserWarning):
    """An unknown option of quadratic_assignment (scipy's OptimizeWarning
    is used instead when scipy can be imported)."""
)py";

// This text becomes the function's __doc__. The option names and the default of maxiter repeat
// what quadratic_assignment does below and must be changed with it.
const char *const qap_doc = R"(Approximately solve the quadratic assignment problem.

Minimises (or maximises) trace(A^T P B P^T) = sum_{i,k} A[i,k] B[p(i),p(k)]
over the permutations p (P the permutation matrix of p), with the contract
of scipy.optimize.quadratic_assignment: a robust tabu search on the swap
neighbourhood, restarted from the best assignment after random swaps whose
number adapts to the progress.

Parameters
----------
A, B : array_like, 2-D, square, of the same size
    The flow and distance matrices.  Integer (and boolean) entries, and real
    entries that are all whole numbers, are searched with exact 64-bit
    objectives; other real entries in double precision.
method : str, optional
    'tabu' (the only method).
options : dict, optional
    maximize : bool
        Maximise instead (the search runs on -A).  Default False.
    partial_match : array_like of int, shape (k, 2), optional
        Fixed pairs: node partial_match[i, 0] of A is matched to node
        partial_match[i, 1] of B.
    rng : None, int, numpy.random.Generator or numpy.random.RandomState
        The seed: an int is used as it is; a generator gives one draw; None
        draws from numpy's global RandomState.
    maxiter : int
        Tabu moves (in each thread).  Default min(1000 n**2, 10**6,
        10**9 // n**2).
    time_limit : float
        Seconds of wall clock at most (the run is then no longer repeatable).
    threads : int
        Independent searches that share the best assignment at fixed move
        counts (default 1); the same rng and threads give the same result.
    target : float
        Stop once an assignment of this objective or better is found.

Returns
-------
res : OptimizeResult
    col_ind : ndarray of intp
        col_ind[i] is the node of B matched to node i of A.
    fun : numpy.int64 for integer input, numpy.float64 otherwise
        The objective of col_ind (exact for integer data).
    nit : int
        Tabu moves made (all threads).

Raises
------
ValueError
    A or B not square or not of the same size, entries that are NaN or
    infinite, a bad partial_match (scipy's seven checks and messages), a
    bad option value, an unknown method.
TypeError
    Entries that are not real numbers; options that are not a mapping.

Warns
-----
OptimizeWarning
    An option of another method (or a misspelt one): 'Unknown solver
    options: ...'.

Notes
-----
An empty problem gives fun 0 and nit 0; a complete partial_match is
returned as it is with nit 0.  The search releases the interpreter lock.)";

/* scipy's checks of partial_match, in its order and with its messages;
   fixed[i] = the node of B of node i of A, -1 where free. */
std::vector<int> partial_match_of(py::module_ &np, py::object pm, int n)
{
    // Every node starts free, and without a partial_match the vector is returned like that. It is
    // indexed by nodes of A and holds nodes of B.
    std::vector<int> fixed((size_t)n, -1);
    if (pm.is_none())
        return fixed;
    // A flat pair such as [0, 3] becomes one row here. The cast to Python's int type cuts off
    // fractions, so 1.7 is read as node 1.
    py::array a =
        np.attr("atleast_2d")(np.attr("asarray")(pm)).attr("astype")(py::module_::import("builtins").attr("int"));
    if (a.shape(0) > n)
        throw py::value_error("`partial_match` can have only as many seeds as there are nodes");
    // Reading shape(1) is possible before the number of dimensions is known because atleast_2d
    // leaves at least two.
    if (a.shape(1) != 2)
        throw py::value_error("`partial_match` must have two columns");
    // An array of shape (2, 2, 5) passes both checks above and is stopped here. The loops below
    // rely on exactly k rows of two entries, stored one after the other.
    if (a.ndim() != 2)
        throw py::value_error("`partial_match` must have exactly two dimensions");
    py::array_t<long long> v = np.attr("ascontiguousarray")(a, "int64");
    const long long *p = v.data();
    py::ssize_t k = v.shape(0);
    // Signs are checked for all entries before the upper limit, so input that breaks both rules
    // gets the message about positive indices. Both loops must come before the next one, which
    // uses the entries as indices.
    for (py::ssize_t t = 0; t < 2 * k; t++)
        if (p[t] < 0)
            throw py::value_error("`partial_match` must contain only positive indices");
    for (py::ssize_t t = 0; t < 2 * k; t++)
        if (p[t] >= n)
            throw py::value_error("`partial_match` entries must be less than number of nodes");
    std::vector<char> seen_a((size_t)n, 0), seen_b((size_t)n, 0);
    // The increment yields the old count, so the first use of a node gives 0 and a second one
    // throws. With the pairs (0, 3) and (2, 3), row 1 finds seen_b[3] already at 1.
    for (py::ssize_t r = 0; r < k; r++)
        if (seen_a[(size_t)p[2 * r]]++ || seen_b[(size_t)p[2 * r + 1]]++)
            throw py::value_error("`partial_match` column entries must be unique");
    // For the single pair (0, 3) and n = 4 the result is 3, -1, -1, -1.
    for (py::ssize_t r = 0; r < k; r++)
        fixed[(size_t)p[2 * r]] = (int)p[2 * r + 1];
    return fixed;
}

/* The seed from the rng option, as scipy takes it. */
uint64_t seed_of(py::module_ &np, py::object r)
{
    py::object random = np.attr("random");
    // The draw comes from numpy's global state, so a call to numpy.random.seed beforehand makes
    // the run repeatable. It also advances that state, as any other draw does.
    if (r.is_none())
        return random.attr("randint")(0, py::int_((1LL << 62))).cast<uint64_t>();
    // A Generator offers integers where a RandomState has randint, hence two branches for the same
    // draw from 0 to 2^62 - 1. Each call advances the caller's generator, so a second solve with
    // the same object gets a new seed.
    if (py::isinstance(r, random.attr("Generator")))
        return r.attr("integers")(0, py::int_((1LL << 62))).cast<uint64_t>();
    if (py::isinstance(r, random.attr("RandomState")))
        return r.attr("randint")(0, py::int_((1LL << 62))).cast<uint64_t>();
    // Numpy integers are turned into Python ones, so that the range test below compares exact
    // values whatever their width.
    if (!PyBool_Check(r.ptr()) && py::isinstance(r, np.attr("integer")))
        r = py::int_(r);
    if (py::isinstance<py::int_>(r) && !PyBool_Check(r.ptr())) {
        py::int_ v(r);
        // The comparison is done by Python because 2^64 fits no 64-bit C++ integer. Only after it
        // is the cast to uint64_t certain to succeed.
        if (v.attr("__lt__")(0).cast<bool>() ||
            v.attr("__ge__")(py::int_(py::module_::import("builtins").attr("pow")(2, 64))).cast<bool>())
            throw py::value_error("rng: an integer seed must be between 0 and 2**64 - 1");
        return v.cast<uint64_t>();
    }
    throw py::value_error(py::repr(r).cast<std::string>() +
                          " cannot be used to seed a numpy.random.RandomState instance");
}

// Puts all unknown names into one warning, for example "Unknown solver options: foo, bar". The
// caller makes sure that the list is not empty.
void warn_unknown(const std::vector<std::string> &unknown)
{
    std::string msg = "Unknown solver options: ";
    for (size_t k = 0; k < unknown.size(); k++)
        msg += (k ? ", " : "") + unknown[k];
    py::object category;
    try {
        // Using scipy's class when it can be imported lets warning filters written for scipy work
        // here too. A failed import is not an error; the module's own class takes its place.
        category = py::module_::import("scipy.optimize").attr("OptimizeWarning");
    } catch (py::error_already_set &) {
        category = py::module_::import("lapqap").attr("OptimizeWarning");
    }
    // A nonzero return means that the user's filters turned the warning into an exception. It is
    // already set in the interpreter and has to be passed on.
    if (PyErr_WarnEx(category.ptr(), msg.c_str(), 2) != 0)
        throw py::error_already_set();
}

// fun arrives as a finished Python object because its type depends on the input: int64 for integer
// matrices, float64 for others.
py::object make_result(py::object col_ind, py::object fun, long long nit)
{
    py::dict d;
    d["col_ind"] = col_ind;
    d["fun"] = fun;
    d["nit"] = nit;
    return result_class()(d);
}

// Turns every call into a minimisation. For maximize, A and the target are negated before the
// search and the objective is negated back at the end, while the permutation needs no change.
// Whole-number data goes through an fd_instance, other data through plain double arrays; both meet
// again in search_run.
py::object quadratic_assignment(py::object A, py::object B, py::object method, py::object options)
{
    py::module_ np = py::module_::import("numpy");
    if (!py::isinstance<py::str>(method) || method.cast<std::string>() != "tabu")
        throw py::value_error("method " + py::str(method).cast<std::string>() + " must be in {'tabu'}.");
    py::dict opts;
    if (!options.is_none()) {
        // A str also passes PyMapping_Check, since it can be subscripted, and therefore needs its
        // own test.
        if (!PyMapping_Check(options.ptr()) || py::isinstance<py::str>(options))
            throw py::type_error("options must be a mapping (a dict), not " +
                                 py::str(options.get_type().attr("__name__")).cast<std::string>());
        // The options are copied into a new dict, so nothing done here reaches the caller's
        // mapping.
        opts = py::dict(options);
    }
    static const char *const known[] = {"maximize",   "partial_match", "rng",   "maxiter",
                                        "time_limit", "threads",       "target"};
    // Unknown names are only collected here. The warning waits until the matrices and
    // partial_match have been accepted, so an error in those is raised first.
    std::vector<std::string> unknown;
    for (auto item : opts) {
        std::string k = py::str(item.first).cast<std::string>();
        bool found = false;
        for (const char *name : known)
            found = found || k == name;
        if (!found)
            unknown.push_back(k);
    }
    py::array a = square_matrix(np, A, "A"), b = square_matrix(np, B, "B");
    if (a.shape(0) != b.shape(0))
        throw py::value_error("`A` and `B` matrices must be of equal size");
    int n = (int)a.shape(0);
    // This also refuses entries that are not real and finite. The doubles are kept for the
    // whole-number test and for the search in double precision.
    py::array_t<double> ad = as_doubles(np, a, "A"), bd = as_doubles(np, b, "B");
    // A missing option and one given as None look the same to the code below, so passing None
    // always selects the default.
    auto get = [&](const char *name) { return opts.contains(name) ? py::object(opts[name]) : py::object(py::none()); };
    std::vector<int> fixed = partial_match_of(np, get("partial_match"), n);
    if (!unknown.empty())
        warn_unknown(unknown);
    bool maximize = PyObject_IsTrue(get("maximize").ptr()) == 1;
    uint64_t seed = seed_of(np, get("rng"));
    search_settings set = search_default_settings;
    set.seed = seed;
    // The default limit is the least of three terms, and at least 1. For n = 10 it is 1000 * 100 =
    // 100000 moves; for n = 40 the last term decides, 10^9 / 1600 = 625000. The test on nn avoids
    // a division by zero for empty matrices, which are not returned until later.
    long long nn = (long long)n * n;
    /* Enough for the optimum of most instances up to n = 30 (and far more
       than small ones need), about a second of work beyond. */
    set.max_iter = std::max(1LL, std::min({1000 * nn, 1000000LL, nn ? 1000000000LL / nn : 1LL}));
    // A user's value replaces the default completely and may be far larger than it.
    if (!get("maxiter").is_none())
        set.max_iter = whole_option(np, get("maxiter"), "maxiter", 1, (1LL << 62));
    if (!get("time_limit").is_none())
        set.time_limit = number_option(get("time_limit"), "time_limit", true);
    if (!get("threads").is_none())
        set.threads = (int)whole_option(np, get("threads"), "threads", 1, 1024);
    if (!get("target").is_none()) {
        // A flag of its own is needed because every finite number, 0 and negative ones included,
        // is a possible target. When maximising, a target of 50 becomes -50, and reaching -50 or
        // less on -A means 50 or more on A.
        set.has_target = true;
        set.target = number_option(get("target"), "target", false);
        if (maximize)
            set.target = -set.target; /* the search minimises on -A */
    }
    bool integer_input = whole_kind(a) && whole_kind(b);
    // The empty problem is answered only after all options have been checked, so a bad option is
    // still an error for n = 0.
    if (n == 0)
        return make_result(index_array({}), integer_input ? np.attr("int64")(0) : np.attr("float64")(0.0), 0);

    /* Whole numbers run exactly (fd_instance); the rest in doubles. */
    fd_instance fd;
    // Integer dtypes need no scan. For floats both matrices must be whole: a single 0.5 in either
    // sends the problem to double precision.
    bool exact = integer_input || (all_whole(ad) && all_whole(bd));
    if (exact) {
        // Integer input is read from the original array because the doubles in ad may have rounded
        // entries above 2^53.
        py::array_t<long long> ai = integer_input ? as_int64(np, a, "A") : as_int64(np, ad, "A");
        py::array_t<long long> bi = integer_input ? as_int64(np, b, "B") : as_int64(np, bd, "B");
        fd.n = n;
        fd.a.assign(ai.data(), ai.data() + nn);
        fd.b.assign(bi.data(), bi.data() + nn);
        fd.c.assign((size_t)nn, 0);
        // The test has to precede the negation, as -LLONG_MIN overflows. Negating A alone is
        // enough, since each term of the objective is a product with one factor from A.
        for (long long &x : fd.a) {
            if (x == LLONG_MIN)
                throw py::value_error("`A` has entries beyond 64-bit integers");
            if (maximize)
                x = -x;
        }
        // The instance is classified after the negation, so that what is recorded describes the
        // matrices actually searched.
        fd_classify(&fd);
        // Integer input that does not fit is refused, as its result is promised to be exact. Whole
        // floats go on in double precision instead: n = 1000 with entries of 10^12 gives a limit
        // value of 10^30, far above 2^62.
        if (!fd_fits(&fd)) {
            if (integer_input)
                throw py::value_error("integer entries so large that objectives could leave 64-bit integers");
            exact = false;
        }
    }
    // A is negated in a copy because ad may share memory with the caller's array. The vector is
    // declared outside the if so that areal stays valid until the search has ended.
    std::vector<double> negated;
    const double *areal = ad.data();
    if (!exact && maximize) {
        negated.assign(ad.data(), ad.data() + nn);
        for (double &x : negated)
            x = -x;
        areal = negated.data();
    }
    search_problem pr = exact ? search_problem_fd(&fd) : search_problem_real(n, areal, bd.data(), nullptr, 0);
    // The search gets a pointer into fixed, so the vector must outlive search_run.
    set.fixed = fixed.data();
    search_result res;
    {
        // Inside this block only C++ data is used. Signals are not polled, unlike in
        // run_interruptible, so a Ctrl-C takes effect after the search has met its own limit or
        // target.
        py::gil_scoped_release unlocked;
        search_run(&pr, &set, &res);
    }
    if (res.status == SEARCH_BAD_INPUT)
        throw py::value_error("the search refused its input"); /* not reached: the checks above */
    py::object fun;
    // The type of fun follows the input dtype, not the way of searching: whole numbers given as
    // floats are searched exactly but reported as float64.
    if (exact) {
        long long v = maximize ? -res.objective : res.objective;
        fun = integer_input ? np.attr("int64")(v) : np.attr("float64")((double)v);
    } else
        fun = np.attr("float64")(maximize ? -res.value : res.value);
    return make_result(index_array(res.perm), fun, res.iterations);
}

} // namespace

// Adds the two result classes, then the functions that return or warn with them, and last extends
// the module's docstring.
void add_qap_functions(py::module_ &m)
{
    // Running the class text in the module's own namespace makes both classes attributes of
    // lapqap. result_class and warn_unknown look them up there by name at call time, so renaming
    // one means changing those too.
    py::exec(python_classes, m.attr("__dict__"));
    m.def("quadratic_assignment", &quadratic_assignment, py::arg("A"), py::arg("B"), py::arg("method") = "tabu",
          py::arg("options") = py::none(), qap_doc);
    // add_qap_bounds is defined in qap_bounds.cpp. This local declaration must match its
    // signature, or the module will not link.
    void add_qap_bounds(py::module_ & m);
    add_qap_bounds(m);
    // The existing docstring is read and extended, not replaced, so text set before this call is
    // kept, while setting the docstring afterwards would lose these lines.
    m.doc() = std::string(py::str(m.doc())) +
              "\n\nquadratic_assignment(A, B, method='tabu', options=None) approximately solves the\n"
              "quadratic assignment problem with the contract of scipy.optimize.quadratic_assignment;\n"
              "qap_lower_bound(A, B, method='glb') gives a certified lower bound of it.";
}
