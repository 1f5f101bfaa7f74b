/* mpi_worker.h -- a rank that explores pieces of work (mpi_run.h). */
#ifndef BNB_MPI_WORKER_H
#define BNB_MPI_WORKER_H

#include "solve_cli.h"

/* Pre:  MPI initialised, rank >= 1, a parsed as on rank 0.
   Post: the instance read (HELLO to rank 0 either way), pieces of work
         explored until rank 0 says QUIT; returns 0 (2 when the instance
         could not be read). */
int mpi_work(const char *prog, const solve_args &a, int rank);

#endif
