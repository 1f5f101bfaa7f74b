/* mpi_launch.cpp -- whether a launcher started this process (mpi_run.h). */
#include "mpi_run.h"

#include <cstdlib>

bool mpi_launched(void)
{
    /* Open MPI's mpirun; PMIx (srun --mpi=pmix, newer launchers); PMI-1/2
       (MPICH's hydra, srun --mpi=pmi2). */
    const char *vars[] = {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"};
    for (const char *v : vars)
        if (getenv(v))
            return true;
    return false;
}
