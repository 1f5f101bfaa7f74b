/* mpi_none.cpp -- a build without MPI (mpi_run.h): under a launcher the
   program says that it cannot take part. */
#include "mpi_run.h"

#include <cstdio>
#include <cstdlib>

int mpi_solve_main(const char *prog, int, char **)
{
    fprintf(stderr,
            "%s: started by an MPI launcher, but built without MPI (see %s --version; run it without "
            "mpirun, or build it where CMake finds MPI)\n",
            prog, prog);
    return 2;
}
