/* solve_run.h -- qapsolve's run from its command line. */
#ifndef BNB_SOLVE_RUN_H
#define BNB_SOLVE_RUN_H

#include "solve_cli.h"

/* Reads the instance (and the checkpoint, the start), runs the branch and
   bound with its live lines and checkpoints, prints the outcome and writes
   the results.  Returns the exit status; an input error ends the process
   with status 2, an output error with status 3. */
int run_solve(const char *prog, const solve_args &a);

#endif
