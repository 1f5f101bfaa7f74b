/* record.h -- what a run of a bound program leaves for scripts, beside its
   report on standard output (which is the same with or without them):

     --trace FILE    one CSV row per report line: the iteration, seconds
                     since the run started, the program's lower bound (never
                     a candidate of one iteration) and its upper bound;
     --results FILE  one JSON object when the run ends, also at a limit, on
                     divergence and, where possible, on an output error
                     (results.h gives the keys).

   The best assignment met (the one whose cost is the upper bound) goes
   into the results as a permutation in the QAPLIB convention.  For integer
   data its objective is computed here exactly, in 64 bits, and every upper
   bound that is that objective is written as that integer (a double has
   no room for every integer beyond 2^53).  A file that cannot be written
   ends the run as an unwritable standard output does: one line on
   standard error and exit status EXIT_OUTPUT.

   The status written is the program's, except that a run whose bounds
   met -- integer data: the lower bound rounded up (to the next even
   integer where every objective is even) reaches the upper bound -- is
   "optimal" unless it diverged or failed.  seconds_to_lower and
   seconds_to_upper are the times of the first report line from which on
   the final bound stood. */
#ifndef RECORD_H
#define RECORD_H

#include "cli.h"
#include "fd.h"
#include "results.h"

enum { RECORD_MAX_OPTIONS = 8 };

enum { RECORD_REASON_SIZE = 160, RECORD_MESSAGE_SIZE = 600 };

struct run_record {
    const char *prog;
    const qap_instance *inst; /* the instance, or null when it is held as fd */
    const fd_instance *fd;    /* the flow-distance instance, or null */
    const run_limits *lim;
    const char *finish; /* the program's own end, in words (its table row) */
    int integer;        /* every objective an integer (objectives_integer) */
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
    double perm_objective; /* as the program gave it */
    long long perm_exact;  /* integer: the objective of perm, exactly */
    /* The gap of the results file, as the program prints it: qap_gap
       unless the program sets another rule after record_start. */
    double (*gap)(double lower, double upper);
    /* The last state recorded, for a results file written on an output
       error. */
    long long iterations;
    double lower, upper;
    /* The bounds of the last report line and since when they stood. */
    int rows;
    double row_lower, row_upper, since_lower, since_upper;
    char reason[RECORD_REASON_SIZE]; /* stop_reason given by the program, or "" */
    char message[RECORD_MESSAGE_SIZE];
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
/* The same for a flow-distance instance (fd.h): integer data, objectives
   exact by fd_objective. */
void record_start_fd(run_record *r, const bound_args *args, const run_limits *lim, const fd_instance *fd,
                     const run_option *own, int nown);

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

/* Why the run ended, in words, for the results file (copied); without it
   the reason follows from the status: the program's own end, the limit
   reached, the runaway iterates. */
void record_stop_reason(run_record *r, const char *text);

/* What went wrong, for the results' message (copied): a run that ends
   with status RUN_ERROR says it here. */
void record_message(run_record *r, const char *text);

/* Pre:  the run has ended as status says, standard output flushed.
   Post: the trace closed and the results file written; returns the exit
         status of the run (0), or the process has ended with EXIT_OUTPUT
         when a file could not be written. */
int record_end(run_record *r, run_status status, long long iterations, double lower, double upper);

#endif
