/* qap_solve.cpp -- qap_solve(A, B, ...) in the Python module: the proven
   optimum by the branch and bound of bnb/ (as qapsolve runs it: the
   starting incumbent by the local search of search/, then the tree on
   threads), the interpreter lock released, Ctrl-C honoured. */
#include "bnb.h"
#include "qap_args.h"
#include "runlimits.h"
#include "search.h"
#include "solve_cli.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the Python arguments first, so that a bad matrix or option raises before any solver state
// exists, then gathers the data in one fd_instance and the run in one bnb_state. The local search,
// the caller's upper and the tree meet in the incumbent st.inc, a value with the permutation that
// reaches it; a value with an empty permutation is a bound nobody has shown an assignment for.
// Status, objective and lower bound are read from that state once the tree has stopped.
const char *const solve_doc = R"(Solve the quadratic assignment problem to proven optimality.

Minimises sum_{i,k} A[i,k] B[p(i),p(k)] over the permutations p by branch
and bound (the engine of the qapsolve program): the classic bound by
sorting and the convex quadratic programming bound at the nodes, children
equivalent by a symmetry of A or B merged, the threads diving depth first
and sharing work.  "optimal" is returned only when no node is left open.

Parameters
----------
A, B : array_like, 2-D, square, of the same size, whole numbers
    The flow and distance matrices; n^2 max|A| max|B| below 2^62 (every
    objective exact in 64-bit integers).
time_limit : float, optional
    Seconds of wall clock at most (the local search included).
threads : int, optional
    Worker threads (default: every core this process may use).
upper : int, optional
    A value known to be reached (such as the optimum plus one): the run
    then finds an assignment cheaper than upper or proves that none exists
    (status 'no_better').  Without search, no local search runs then.
node_limit : int, optional
    Nodes evaluated at most.
search : float, optional
    Seconds of the local search for the starting incumbent, on every thread
    (default (n/20)**3, at most 10; 0 without it or with upper).

Returns
-------
res : OptimizeResult
    col_ind : ndarray of intp, or None
        col_ind[i] is the node of B of node i of A in the best assignment
        found (None when none cheaper than upper was found).
    fun : numpy.int64, or None
        Its objective, exact (None with col_ind).
    status : str
        'optimal' (col_ind is proved optimal), 'no_better' (no assignment
        costs less than upper), 'limit' (time_limit or node_limit reached).
    lower_bound : numpy.int64
        No assignment costs less (the least bound of the open nodes; fun
        when optimal, upper when no_better).
    nodes : int
        Nodes evaluated.
    nit : int
        The same count (scipy's name for the iterations of a method).
    seconds : float
        Wall seconds of the call.

Raises
------
ValueError
    A or B not square or not of the same size, entries that are not whole
    numbers or too large, a bad option value.
KeyboardInterrupt
    Ctrl-C: the run stops at once and nothing is returned.

Notes
-----
The linear algebra runs on one BLAS thread while the call lasts (the
threads are the nodes'); the setting before the call is restored.)";

/* One BLAS thread while it lives, then the count before (bnb_init sets one). */
struct one_blas_thread {
    int before = openblas_get_num_threads();
    // Needed because declaring the copy constructor, even as deleted, suppresses the implicit
    // default one. A copy would restore the count a second time, at the end of its own life.
    one_blas_thread() = default;
    one_blas_thread(const one_blas_thread &) = delete;
    ~one_blas_thread() { openblas_set_num_threads(before); }
};

/* The result; have: an assignment was found (else col_ind and fun None). */
py::object solved(py::module_ &np, const std::vector<int> &perm, bool have, long long fun, const char *status,
                  long long lower, long long nodes, double seconds)
{
    // Filled as a dict because OptimizeResult is a dict subclass whose keys also read as
    // attributes.
    py::dict d;
    // Both branches are made py::object since the conditional operator needs one common type.
    d["col_ind"] = have ? py::object(index_array(perm)) : py::object(py::none());
    d["fun"] = have ? np.attr("int64")(fun) : py::object(py::none());
    d["status"] = status;
    d["lower_bound"] = np.attr("int64")(lower);
    d["nodes"] = nodes;
    d["nit"] = nodes;
    d["seconds"] = seconds;
    return result_class()(d);
}

// Every option arrives as a Python object so that None, meaning not given, stays distinct from a
// number. Bad input leaves as a Python exception; reaching a limit is a normal return with status
// "limit".
py::object qap_solve(py::object A, py::object B, py::object time_limit, py::object threads, py::object upper,
                     py::object node_limit, py::object search)
{
    double t0 = seconds_now();
    py::module_ np = py::module_::import("numpy");
    py::array a = square_matrix(np, A, "A"), b = square_matrix(np, B, "B");
    if (a.shape(0) != b.shape(0))
        throw py::value_error("`A` and `B` matrices must be of equal size");
    // 0 stands for no limit here and for node_limit below, where the least value accepted from the
    // caller is 1.
    double seconds = time_limit.is_none() ? 0 : number_option(time_limit, "time_limit", true);
    long long nodes_at_most = node_limit.is_none() ? 0 : whole_option(np, node_limit, "node_limit", 1, LLONG_MAX);
    int nthreads = threads.is_none() ? usable_cores() : (int)whole_option(np, threads, "threads", 1, 4096);
    bool have_upper = !upper.is_none();
    long long upper_value = have_upper ? whole_option(np, upper, "upper", LLONG_MIN + 1, LLONG_MAX) : 0;
    // -1 marks a search time not given, so an explicit negative number has to be refused
    // separately; an explicit 0 is kept and turns the local search off.
    double search_seconds = search.is_none() ? -1 : number_option(search, "search", false);
    if (search_seconds < 0 && !search.is_none())
        throw py::value_error("'search' must be a number of seconds, 0 or more");
    int n = (int)a.shape(0);
    as_doubles(np, a, "A"), as_doubles(np, b, "B"); /* real and finite, or refused */
    // The empty problem has one assignment, the empty one, of cost 0; it is answered before the
    // BLAS setting or the solver is touched.
    if (n == 0)
        return solved(np, {}, true, 0, "optimal", 0, 0, seconds_now() - t0);
    fd_instance fd;
    whole_fd(np, a, b, "qap_solve", &fd);

    // Must come before bnb_init, or the count saved would be the solver's 1 and not the caller's.
    // As a local object it also restores the count when an exception leaves the function.
    one_blas_thread blas;
    bnb_problem pb = bnb_problem_fd(&fd);
    bnb_settings set = bnb_default_settings;
    set.threads = nthreads;
    set.time_limit = seconds;
    set.node_limit = nodes_at_most;
    set.estimate_sample = 0; /* no report, no estimate of the nodes left */
    bnb_state st;
    {
        // The braces take the lock back as soon as the setup is done; st is declared outside them
        // because the rest of the function works on it.
        py::gil_scoped_release unlocked;
        bnb_init(&st, pb, &set);
    }
    /* The starting incumbent by the local search, as qapsolve takes it. */
    double ss = search_seconds >= 0 ? search_seconds : have_upper ? 0 : std::min(10.0, std::pow(n / 20.0, 3));
    // The search may not outlast the whole call: n = 40 gives (40/20)^3 = 8 seconds by default,
    // cut to 3 under time_limit = 3. From n = 44 on the default is the cap of 10.
    if (seconds > 0)
        ss = std::min(ss, seconds);
    // With n = 1 there is a single assignment and nothing to search.
    if (ss > 0 && n >= 2) {
        search_problem sp = search_problem_fd(&fd);
        search_settings ss_set = search_default_settings;
        search_shared shared;
        ss_set.time_limit = ss;
        ss_set.threads = nthreads;
        ss_set.shared = &shared;
        search_result sr;
        // The first callable does the work and the second asks it to end; the request reaches the
        // search through the shared block set in ss_set above.
        run_interruptible([&] { search_run(&sp, &ss_set, &sr); }, [&] { shared.stop = true; });
        // The length is checked because bnb_objective is handed a bare pointer. The value offered
        // is computed afresh from the permutation, so value and assignment agree.
        if (sr.status != SEARCH_BAD_INPUT && (long long)sr.perm.size() == n)
            bnb_offer(&st, sr.perm.data(), bnb_objective(pb, sr.perm.data()));
    }
    // upper takes over only when strictly below what the search found. With a search result of
    // 100, upper = 101 changes nothing, while upper = 95 sets the value to 95 and drops the
    // permutation, which costs too much to be an answer.
    if (have_upper && upper_value < st.inc.value.load()) {
        // Value and permutation form a pair and are changed together under the incumbent's lock.
        std::lock_guard<std::mutex> g(st.inc.lock);
        st.inc.value = upper_value;
        st.inc.perm.clear();
    }
    run_interruptible([&] { bnb_run(&st, nullptr, nullptr); }, [&] { st.stop = 1; });

    bnb_snapshot snap;
    // Taken after the run has returned, so the bound and the node count describe its final state.
    bnb_snapshot_take(&st, &snap, false);
    long long inc = st.inc.value.load();
    std::vector<int> perm = st.inc.perm;
    const char *status;
    long long lower = snap.global_lower;
    if (st.done) {
        // The incumbent value is proved, but it is an optimum only if a permutation reaches it.
        // After upper = 95 with nothing cheaper found, the permutation is empty, the status is
        // "no_better" and the lower bound is 95.
        status = perm.empty() || bnb_objective(pb, perm.data()) != inc ? "no_better" : "optimal";
        lower = inc; /* nothing open: no assignment is cheaper than the incumbent */
    } else
        status = "limit";
    // The 0 is a filler that the caller never sees: solved gives None for fun when there is no
    // permutation.
    long long fun = perm.empty() ? 0 : bnb_objective(pb, perm.data());
    return solved(np, perm, !perm.empty(), fun, status, lower, snap.stats.nodes, seconds_now() - t0);
}

} // namespace

// The None defaults are what qap_solve tests to tell an omitted option from a given one.
void add_qap_solve(py::module_ &m)
{
    m.def("qap_solve", &qap_solve, py::arg("A"), py::arg("B"), py::arg("time_limit") = py::none(),
          py::arg("threads") = py::none(), py::arg("upper") = py::none(), py::arg("node_limit") = py::none(),
          py::arg("search") = py::none(), solve_doc);
}
