/* threads.cpp -- the thread count of a run: OpenBLAS's (the eigen step,
   the products) and the iteration's own loops (OpenMP) alike. */
#include "dnn.h"
#include "parallel.h"

#include <cblas.h>

#include <cstdlib>

int dnn_default_threads(int n) { return n < 25 ? 1 : 4; }

void dnn_use_threads(int threads)
{
    if (threads < 1)
        threads = 1;
    openblas_set_num_threads(threads);
#ifdef _OPENMP
    omp_set_num_threads(threads);
#endif
}

int dnn_choose_threads(int n)
{
    int threads = dnn_default_threads(n);
    if (getenv("OPENBLAS_NUM_THREADS") || getenv("GOTO_NUM_THREADS") || getenv("OMP_NUM_THREADS"))
        threads = openblas_get_num_threads();
    dnn_use_threads(threads);
    return threads;
}

void dnn_serial_loops_here(void)
{
#ifdef _OPENMP
    /* The count belongs to the calling thread's own data environment. */
    omp_set_num_threads(1);
#endif
}
