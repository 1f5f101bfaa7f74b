/* cli.h -- the command line of the bound programs.

   Every bound program takes its instance file (and qaprelax its initial
   step) the same way, and answers a bad command line or instance the same
   way: one line on standard error and exit status 2, before anything is
   printed on standard output.

     PROG [--max-iter N] [--time-limit SECONDS] [--results FILE]
          [--trace FILE] [--] INSTANCE [STEP]

   Without the options a run is exactly as it always was.  With a limit, a
   run that reaches it stops after the current subgradient iteration,
   prints its usual final report for the bounds it has, names the limit on
   standard error and exits with status 0.  --results and --trace leave
   files for scripts (see record.h); standard output is the same with or
   without them. */
#ifndef CLI_H
#define CLI_H

#include "runlimits.h"
#include "qap.h"

struct bound_args {
    const char *instance; /* the instance file */
    double step;          /* qaprelax: the initial step factor, finite */
    long max_iter;        /* subgradient iterations over the whole run; 0: no limit */
    double time_limit;    /* wall-clock seconds from the start; 0: no limit */
    const char *results;  /* --results FILE, or null */
    const char *trace;    /* --trace FILE, or null */
};

/* Pre:  prog is the program's name; with_step tells whether a step
         argument follows the instance.
   Post: *args filled; or the process has ended: -h/--help prints the usage
         on standard output (status 0); a wrong argument count, an unknown
         option or an option value that is not a positive number gives a
         one-line message on standard error (status 2), as does a step that
         is not a finite number. */
void parse_bound_args(int argc, char **argv, const char *prog, int with_step, bound_args *args);

/* read_instance, or the reader's message after "prog: " and status 2. */
void load_instance_or_exit(const char *prog, const char *path, qap_instance *inst);

/* The start of every bound program: parse_bound_args, limits_start and
   load_instance_or_exit, in that order (the clock runs from before the
   instance is read). */
void start_bound_program(int argc, char **argv, const char *prog, int with_step, bound_args *args, run_limits *lim,
                         qap_instance *inst);

#endif
