/* lapbuffer.h -- scratch arrays of the library solver.

   Internal to solve.cpp.  A small matrix's solve takes well under a
   microsecond, and would spend most of it allocating its few arrays:
   small_array keeps up to N values on the stack and goes to the heap only
   beyond. */
#ifndef LAPBUFFER_H
#define LAPBUFFER_H

#include <algorithm>
#include <cstddef>
#include <memory>

namespace lapqap {
namespace detail {

/* n values, each X() to begin with; may throw bad_alloc beyond N. */
template <class X, size_t N> class small_array {
    X local_[N];
    std::unique_ptr<X[]> heap_;
    X *p_;

  public:
    explicit small_array(size_t n) : p_(local_)
    {
        if (n > N) {
            heap_.reset(new X[n]);
            p_ = heap_.get();
        }
        std::fill_n(p_, n, X());
    }
    small_array(const small_array &) = delete;
    small_array &operator=(const small_array &) = delete;
    X *data() { return p_; }
    const X *data() const { return p_; }
    X &operator[](size_t k) { return p_[k]; }
    const X &operator[](size_t k) const { return p_[k]; }
};

/* Lines held on the stack: matrices of up to this many rows and columns. */
const size_t small_lines = 16;

} // namespace detail
} // namespace lapqap

#endif
