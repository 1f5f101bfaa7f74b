/* eigen.cpp -- the symmetric eigensolver of the sides at node sizes
   (dense.h: qpb_eigen): Householder reduction to tridiagonal form, the
   orthogonal factor formed from the reflections, implicit QL with shifts
   accumulating the rotations, ascending order.  About 9 k^3 flops; no
   BLAS, no allocation.  The body is in eigen_body.h, compiled once plainly
   and once for AVX2. */
#include "dense.h"

#include "cpu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QPB_EIG_HAVE_AVX2 1
#endif

namespace {

/* sqrt(x^2 + y^2) without overflow or underflow of the squares. */
inline double hypot2(double x, double y)
{
    double big = std::max(std::fabs(x), std::fabs(y)), small = std::min(std::fabs(x), std::fabs(y));
    if (small == 0)
        return big;
    if (big < 0x1p500 && small > 0x1p-500)
        return std::sqrt(x * x + y * y);
    double q = small / big;
    return big * std::sqrt(1 + q * q);
}

namespace plain {
#define QPB_EIG_FN
#define QPB_EIG_WIDE 0
#include "eigen_body.h"
#undef QPB_EIG_FN
#undef QPB_EIG_WIDE
} // namespace plain

#if defined(QPB_EIG_HAVE_AVX2)
namespace wide {
#define QPB_EIG_FN __attribute__((target("avx2")))
#define QPB_EIG_WIDE 1
#include "eigen_body.h"
#undef QPB_EIG_FN
#undef QPB_EIG_WIDE
} // namespace wide
#endif

} // namespace

int qpb_eigen_form(int wide_form, int k, double *a, double *w, double *scratch)
{
#if defined(QPB_EIG_HAVE_AVX2)
    if (wide_form && cpu_wide())
        return wide::solve(k, a, w, scratch);
#else
    (void)wide_form;
#endif
    return plain::solve(k, a, w, scratch);
}

int qpb_eigen(int k, double *a, double *w, double *scratch) { return qpb_eigen_form(1, k, a, w, scratch); }

int qpb_eigen_own_max(void) { return cpu_wide() ? QPB_EIGEN_OWN_MAX_WIDE : QPB_EIGEN_OWN_MAX_PLAIN; }
