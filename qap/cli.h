/* cli.h -- the command line of the bound programs and their start.

   Every bound program takes its instance file (and qaprelax its initial
   step) the same way, and answers a bad command line or instance the same
   way: one line on standard error and exit status 2, before anything is
   printed on standard output. */
#ifndef CLI_H
#define CLI_H

#include "qap.h"

struct bound_args {
    const char *instance; /* the instance file */
    double step;          /* qaprelax: the initial step factor, finite */
};

/* Pre:  prog is the program's name; with_step tells whether a step
         argument follows the instance.
   Post: *args filled; or the process has ended: -h/--help prints the usage
         on standard output (status 0), a wrong argument count gives a
         one-line usage message on standard error (status 2), a step that is not a finite number gives
         a one-line message (status 2). */
void parse_bound_args(int argc, char **argv, const char *prog, int with_step, bound_args *args);

/* read_instance, or the reader's message after "prog: " and status 2. */
void load_instance_or_exit(const char *prog, const char *path, qap_instance *inst);

#endif
