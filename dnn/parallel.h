/* parallel.h -- the loops of the DNN iteration that OpenMP spreads over
   threads (when the build has it; otherwise they run as written).

   A loop goes parallel only when it touches at least DNN_PARALLEL_MIN
   entries: below that (n < 16 for the N x N loops) starting the threads
   costs more than the loop, and a machine busy with other work makes the
   threads' meeting points slower still.

   Every parallel loop here writes each result entry from one thread, with
   the same operations in the same order as the serial loop, so results do
   not depend on the thread count; sums over a loop are formed per row and
   added in row order afterwards for the same reason. */
#ifndef DNN_PARALLEL_H
#define DNN_PARALLEL_H

enum { DNN_PARALLEL_MIN = 1 << 16 };

#define DNN_PRAGMA(x) _Pragma(#x)
#ifdef _OPENMP
#include <omp.h>
/* A loop over `entries` entries in all, rows of equal length. */
#define DNN_PARALLEL_FOR(entries) DNN_PRAGMA(omp parallel for schedule(static) if ((entries) >= DNN_PARALLEL_MIN))
/* Rows of falling length (a triangle). */
#define DNN_PARALLEL_FOR_TRIANGLE(entries)                                                                             \
    DNN_PRAGMA(omp parallel for schedule(dynamic, 8) if ((entries) >= DNN_PARALLEL_MIN))
static inline int dnn_max_threads() { return omp_get_max_threads(); }
#else
#define DNN_PARALLEL_FOR(entries)
#define DNN_PARALLEL_FOR_TRIANGLE(entries)
static inline int dnn_max_threads() { return 1; }
#endif

#endif
