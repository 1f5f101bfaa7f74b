/* qap_args.cpp -- the arguments of the QAP functions (qap_args.h). */
#include "qap_args.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/* The OptimizeResult class of the module. */
py::object result_class() { return py::module_::import("lapqap").attr("OptimizeResult"); }

/* numpy.atleast_2d(numpy.asarray(x)) and its checks: square, real. */
py::array square_matrix(py::module_ &np, py::object x, const char *name)
{
    // atleast_2d turns a scalar into a 1 by 1 matrix, which passes, and a flat list of three
    // numbers into a 1 by 3 one, which the next check refuses.
    py::array a = np.attr("atleast_2d")(np.attr("asarray")(x));
    if (a.ndim() != 2 || a.shape(0) != a.shape(1))
        throw py::value_error(std::string("`") + name + "` must be square");
    return a;
}

// Decides whether entries may go to int64 directly. Booleans count as whole numbers; whole numbers
// stored as floats do not, and have to pass all_whole first.
bool whole_kind(const py::array &a)
{
    char k = a.dtype().kind();
    return k == 'b' || k == 'i' || k == 'u';
}

/* The entries as float64 (real input) or int64 (integer input), C order. */
py::array_t<double> as_doubles(py::module_ &np, const py::array &a, const char *name)
{
    // Complex, object and string dtypes are refused here, before numpy is asked for a conversion
    // that could drop an imaginary part or parse text.
    char k = a.dtype().kind();
    if (k != 'b' && k != 'i' && k != 'u' && k != 'f')
        throw py::type_error(std::string("`") + name + "` must hold real numbers, not " +
                             py::str(a.dtype()).cast<std::string>());
    // The result may be the caller's own memory when the input is already contiguous float64, so
    // callers must treat it as read only.
    py::array_t<double> d = np.attr("ascontiguousarray")(a, "float64");
    const double *p = d.data();
    for (py::ssize_t t = 0; t < d.size(); t++)
        if (!std::isfinite(p[t]))
            throw py::value_error("matrix contains invalid numeric entries");
    return d;
}

py::array_t<long long> as_int64(py::module_ &np, const py::array &a, const char *name)
{
    // Only uint64 can hold values above the int64 maximum, and the conversion below would wrap
    // them to negative numbers without an error. The size test comes first because numpy's max
    // raises on an empty array.
    if (a.dtype().kind() == 'u' && a.dtype().itemsize() == 8 && a.size() > 0 &&
        py::int_(np.attr("max")(a)).cast<unsigned long long>() > 9223372036854775807ULL)
        throw py::value_error(std::string("`") + name + "` has entries beyond 64-bit integers");
    return np.attr("ascontiguousarray")(a, "int64");
}

/* All entries whole numbers of magnitude at most 2^53 (exact as int64). */
bool all_whole(const py::array_t<double> &d)
{
    // The limit is 2^53 because doubles above it skip integers: 2^53 + 1 is stored as 2^53, so a
    // larger value may no longer be the number the user meant.
    const double *p = d.data();
    for (py::ssize_t t = 0; t < d.size(); t++)
        if (p[t] != std::floor(p[t]) || std::fabs(p[t]) > 9007199254740992.0)
            return false;
    return true;
}

/* A whole number >= lo from an option (Python or numpy integer). */
long long whole_option(py::module_ &np, py::object v, const char *name, long long lo, long long hi)
{
    // Python's bool is a subclass of int, so without the first test True would pass as 1.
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
    // A failed conversion becomes NAN, so that text, None and infinities all end in the one
    // ValueError below instead of differing Python errors.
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
    // The int entries are widened one by one, since numpy's index type is usually 64 bits wide.
    py::array_t<py::ssize_t> out((py::ssize_t)p.size());
    for (size_t k = 0; k < p.size(); k++)
        out.mutable_data()[k] = p[k];
    return out;
}

void whole_fd(py::module_ &np, const py::array &a, const py::array &b, const char *what, fd_instance *fd)
{
    // Integer input is converted from the original arrays, not from the doubles, because float64
    // would round entries above 2^53. Float input goes through the doubles once all_whole has
    // shown that they convert exactly.
    bool integer_input = whole_kind(a) && whole_kind(b);
    py::array_t<double> ad = as_doubles(np, a, "A"), bd = as_doubles(np, b, "B");
    if (!integer_input && (!all_whole(ad) || !all_whole(bd)))
        throw py::value_error(std::string("`A` and `B` must hold whole numbers for ") + what);
    py::array_t<long long> ai = integer_input ? as_int64(np, a, "A") : as_int64(np, ad, "A");
    py::array_t<long long> bi = integer_input ? as_int64(np, b, "B") : as_int64(np, bd, "B");
    int n = (int)a.shape(0);
    size_t nn = (size_t)n * n;
    fd->n = n;
    fd->a.assign(ai.data(), ai.data() + nn);
    fd->b.assign(bi.data(), bi.data() + nn);
    fd->c.assign(nn, 0);
    fd->constant = 0;
    // LLONG_MIN has no positive counterpart in 64 bits, so taking its magnitude or negating it
    // would overflow. It is refused before the instance is classified and measured.
    for (size_t t = 0; t < nn; t++)
        if (fd->a[t] == LLONG_MIN || fd->b[t] == LLONG_MIN)
            throw py::value_error("`A` or `B` has entries beyond 64-bit integers");
    fd_classify(fd);
    // For n = 1000 the factor n^2 is 10^6, so max|A| max|B| may reach about 4.6 * 10^12 before the
    // instance is refused.
    if (!fd_fits(fd))
        throw py::value_error("entries so large that objectives could leave 64-bit integers "
                              "(n^2 max|A| max|B| must stay below 2^62)");
}

void run_interruptible(const std::function<void()> &work, const std::function<void()> &stop)
{
    // mu guards finished; the worker sets it as its last step, after any exception has been stored
    // in failure. signal is touched by the calling thread alone.
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    std::exception_ptr failure;
    std::unique_ptr<py::error_already_set> signal;
    {
        // The lock is given up before the worker starts and taken back when this block ends, after
        // the join. The throws at the bottom therefore run with the lock held, which Python
        // exceptions need.
        py::gil_scoped_release unlocked;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                // An exception that left the thread function would end the process, so it is
                // carried over to the calling thread.
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> g(mu);
            finished = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lk(mu);
        while (!finished) {
            // The wait ends early when the worker notifies, so short work does not cost a full 50
            // ms. Once a signal is held, the loop only waits for finished and neither polls nor
            // calls stop() again.
            cv.wait_for(lk, std::chrono::milliseconds(50));
            if (finished || signal)
                continue;
            // mu is released while waiting for the interpreter lock, so that the worker can still
            // report its end in the meantime.
            lk.unlock();
            {
                py::gil_scoped_acquire locked;
                // Python runs signal handlers only in its main thread; called from another one,
                // this returns 0 and the work runs to its end. The error_already_set object takes
                // the pending exception out of the interpreter until it is thrown below.
                if (PyErr_CheckSignals() != 0)
                    signal.reset(new py::error_already_set());
            }
            if (signal)
                stop();
            lk.lock();
        }
        lk.unlock();
        worker.join();
    }
    // The signal comes first: if work() also failed, for instance because it was stopped, the
    // caller sees the KeyboardInterrupt.
    if (signal)
        throw *signal;
    if (failure)
        std::rethrow_exception(failure);
}
