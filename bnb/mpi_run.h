/* mpi_run.h -- qapsolve under mpirun (or srun): one search over many
   processes.

   Rank 0 keeps the pool of open nodes, the incumbent, the counters, the
   live lines and the checkpoint (mpi_coord.cpp).  Every rank (rank 0 too,
   with --coordinator-threads, unless 0) explores pieces of work: a set of
   open nodes, explored by its own threads (bnb_run) for --budget seconds,
   after which it hands back what is left open and its counters, and gets
   a new piece (mpi_worker.cpp).  A better incumbent found anywhere goes
   to rank 0 at once and from there to every rank; the ranks' threads see
   it at their next node.  Rank 0 splits the largest open node when the
   pool holds fewer nodes than ranks waiting, and asks the rank that has
   worked longest on its piece to hand back early when the pool is empty
   and a rank waits.  The checkpoint holds the pool and every node handed
   out and not yet handed back: it is a threaded run's checkpoint (either
   resumes the other).

   Messages (mpi_wire.h): arrays of 64-bit integers, a tag each.

   Contents:
     mpi_launched     whether a launcher started this process (its environment)
     mpi_solve_main   the whole program under MPI (every rank) */
#ifndef BNB_MPI_RUN_H
#define BNB_MPI_RUN_H

/* True when the environment is that of an MPI launcher (mpirun, mpiexec,
   srun): OMPI_COMM_WORLD_SIZE, PMIX_RANK, PMI_RANK or PMI_SIZE is set. */
bool mpi_launched(void);

/* Parses the command line on every rank (rank 0 speaks for all), runs the
   search and returns the exit status (rank 0's is the run's; the other
   ranks return 0 unless they failed).  Built without MPI: one line saying
   so, status 2. */
int mpi_solve_main(const char *prog, int argc, char **argv);

#endif
