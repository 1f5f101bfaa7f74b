/* mpi_coord.h -- rank 0 of an MPI run: the pool, the incumbent, the
   pieces of work handed out (mpi_run.h). */
#ifndef BNB_MPI_COORD_H
#define BNB_MPI_COORD_H

#include "bnb.h"
#include "solve_cli.h"

#include <cstdio>

struct mpi_coord_config {
    int ranks;         /* MPI ranks, this one included */
    int local_threads; /* threads of rank 0's own share; 0: rank 0 only coordinates */
    double budget;     /* seconds of a piece of work */
    const solve_args *a;
    FILE *task_log; /* CSV of the pieces handed back, or null */
};

/* A solve_runner (solve_run.h); self is a mpi_coord_config.
   Pre:  every other rank runs mpi_work.
   Post: bnb_run's: the tree exhausted or st->stop set (a signal) or a
         limit reached, every piece handed back and its open nodes in
         st->pool; QUIT sent to every rank; a line "mpi: ..." with the
         ranks' busy and idle shares printed. */
void mpi_coordinate(bnb_state *st, bnb_hook hook, void *hook_ctx, void *self);

/* The live line's columns "busy/idle": ranks at work and waiting. */
struct live_extra;
extern const live_extra mpi_live_columns;

/* QUIT to every other rank, once (also when rank 0 ends early). */
void mpi_quit_all(void);

#endif
