/* record.h -- what a run of a bound program leaves for scripts, beside its
   report on standard output (which is the same with or without them):

     --trace FILE    one CSV row per report line: the iteration, seconds
                     since the run started, the program's lower bound (never
                     a candidate of one iteration) and its upper bound;
     --results FILE  one JSON object when the run ends, also at a limit, on
                     divergence and, where possible, on an output error
                     (results.h gives the keys).

   The best assignment met (the one whose cost is the upper bound) goes
   into the results as a permutation in the QAPLIB convention.  A file that
   cannot be written ends the run as an unwritable standard output does:
   one line on standard error and exit status EXIT_OUTPUT. */
#ifndef RECORD_H
#define RECORD_H

#include "cli.h"
#include "results.h"

enum { RECORD_MAX_OPTIONS = 8 };

struct run_record {
    const char *prog;
    const char *instance;
    const char *results; /* the path, or null */
    int n;
    double start; /* steady clock at the start of the run, seconds */
    run_option options[RECORD_MAX_OPTIONS];
    int noptions;
    trace_file trace;
    int tracing;
    int *perm; /* n: location of each facility in the best assignment */
    int have_perm;
    double perm_objective;
    /* The gap of the results file, as the program prints it: qap_gap
       unless the program sets another rule after record_start. */
    double (*gap)(double lower, double upper);
    /* The last state recorded, for a results file written on an output
       error. */
    long long iterations;
    double lower, upper;
};

/* Pre:  args parsed, lim started, inst read; own (the program's settings
         beyond the command line's shared ones) borrowed for the run.
   Post: the clock of the record is lim's; its options for the results file
         are the step (qaprelax), max_iter and time_limit (null when not
         given; programs with limits), then own, at most RECORD_MAX_OPTIONS
         in all; the trace is open (a file that cannot be created ends the
         run, see above). */
void record_start(run_record *r, const bound_args *args, const run_limits *lim, const qap_instance *inst,
                  const run_option *own, int nown);
/* The same for an instance of n facilities in any form. */
void record_start_n(run_record *r, const bound_args *args, const run_limits *lim, int n, const run_option *own,
                    int nown);

/* lim's hooks (run_limits) feed this record: the loops' report lines and
   best assignments go to it. */
void record_hooks(run_record *r, run_limits *lim);

/* One report line: its iteration and the bounds it reports. */
void record_row(run_record *r, long long iteration, double lower, double upper);

/* The same for a line that prints its own time: seconds since the start of
   the run, so that the trace shows the time printed. */
void record_row_at(run_record *r, long long iteration, double seconds, double lower, double upper);

/* The assignment X (a permutation matrix) is the best met so far, at the
   cost objective. */
void record_assignment(run_record *r, int **X, double objective);
void record_permutation(run_record *r, const int *loc, double objective);

/* Pre:  the run has ended as status says, standard output flushed.
   Post: the trace closed and the results file written; returns the exit
         status of the run (0), or the process has ended with EXIT_OUTPUT
         when a file could not be written. */
int record_end(run_record *r, run_status status, long long iterations, double lower, double upper);

#endif
