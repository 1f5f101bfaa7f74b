/* results.h -- the machine-readable record of a bound program's run.

   --results FILE: one JSON object, written when the run ends.  Where FILE
   is absent or a regular file, the object is written to a temporary file
   in FILE's folder and renamed over FILE (over the file a link names, the
   link kept), so a reader sees either the old file or the whole new one,
   never a part.  Anything else -- a device, a FIFO, a terminal, a
   descriptor such as /dev/stdout that is not a regular file -- is written
   into as it is, never replaced; so is a regular file that is the
   program's own standard output or error (appended to, after the report).

     {"program": "qapdnn", "instance": "data/nug12.dat", "n": 12,
      "options": {"max_iter": null, "time_limit": 10, "tol": 1e-05},
      "status": "limit", "iterations": 1200, "seconds": 10.01,
      "lower_bound": 568, "upper_bound": 578, "gap_percent": 1.73,
      "permutation": [12, 7, 9, ...], "permutation_objective": 578,
      "stop_reason": "the time limit (--time-limit 10 s)",
      "seconds_to_lower": 0.17, "seconds_to_upper": 0.16,
      "message": null, "version": "1.0.0"}

   Doubles are printed with 17 significant digits, so they read back as the
   same double; a double that is an integer below 2^63 in magnitude is
   printed as that integer, every digit; a non-finite double is null.
   Exact objectives (64-bit integers) are printed as they are.  Strings are
   escaped so the file is always valid JSON: quotes, backslash and control
   bytes, and every byte that is not part of valid UTF-8 as \u00XX (a
   Latin-1 file name reads back as the same characters).  `permutation`
   follows the QAPLIB convention: entry i is the 1-based location of
   facility i+1.

   --trace FILE: CSV with the header iteration,seconds,lower_bound,upper_bound
   and one row per report line, flushed per row so the file can be watched
   while the run goes on.  It is written in place (created or emptied; a
   regular file that is the program's standard output or error is appended
   to).  Non-finite values are written inf, -inf, nan (what most CSV
   readers take for them); numbers as in the results file.

   Every routine returns 0, or -1 with a one-line message (no newline) in
   err naming the file and the failure; nothing is printed. */
#ifndef RESULTS_H
#define RESULTS_H

#include <cstddef>
#include <cstdio>

/* How the run ended: the bounds met (the permutation is proved optimal),
   the method's own end, its bounds no longer moving, a run limit, runaway
   iterates, an error (a bad command line or instance, an output that could
   not be written, a failure of the method), a search's target reached. */
enum run_status { RUN_CONVERGED, RUN_LIMIT, RUN_DIVERGED, RUN_ERROR, RUN_OPTIMAL, RUN_STALLED, RUN_TARGET };

/* The JSON word of a status: "converged", "limit", "diverged", "error",
   "optimal", "stalled", "target" (a search reached the value it was given). */
const char *run_status_name(run_status s);

/* One entry of "options": a name and a value of one of four kinds. */
enum option_kind { OPTION_NULL, OPTION_INTEGER, OPTION_NUMBER, OPTION_STRING };

struct run_option {
    const char *name;
    option_kind kind;
    long long integer; /* OPTION_INTEGER */
    double number;     /* OPTION_NUMBER; a non-finite number is written null */
    const char *text;  /* OPTION_STRING; nullptr is written null */
};

/* Shorthands for a table of options. */
run_option option_null(const char *name);
run_option option_integer(const char *name, long long value);
run_option option_number(const char *name, double value);
run_option option_string(const char *name, const char *value);

/* The summary of one run, as the program ends it. */
struct run_summary {
    const char *program;
    const char *instance; /* the instance path as given */
    int n;
    const run_option *options; /* noptions entries, written in this order */
    int noptions;
    run_status status;
    long long iterations;
    double seconds;
    double lower_bound;
    double upper_bound;
    double gap_percent;
    const int *perm; /* 0-based: perm[i] is the location of facility i, n
                                    entries, written 1-based; nullptr: no permutation
                                    (permutation and its objective are null) */
    double permutation_objective;
    const char *stop_reason; /* why the run ended, in words; nullptr: null */
    double seconds_to_lower; /* when the final lower bound was first reported */
    double seconds_to_upper; /*   and the final upper bound (non-finite: null) */
    const char *message;     /* what went wrong (status "error"); nullptr: null */
    int refused;             /* the run never started (a bad command line or
                                instance): n, options, iterations, seconds and
                                every bound are written null */
    int exact;               /* the objective of perm is objective_int, exactly
                                (integer data) */
    long long objective_int;
    int upper_is_objective; /* exact, and the upper bound is that objective */
};

/* The version the results name, "MAJOR.MINOR.PATCH" of the project. */
const char *results_version(void);

/* Pre:  path names a file in a folder that exists; s filled, its strings
         NUL-terminated (any bytes).
   Post: 0 and path holds the whole JSON object (mode 0666 less the umask;
         written as the header says), or -1 and err says why: the temporary
         file cannot be created, written or closed, the rename fails, the
         file written in place cannot be opened or written.  No temporary
         file is left behind either way. */
int write_results(const char *path, const run_summary *s, char *err, size_t errlen);

/* The JSON object alone, to any stream (for tests and for messages).
   Returns 0, or -1 when the stream reports an error. */
int print_results_json(FILE *out, const run_summary *s);

/* Pre:  path's folder exists.
   Post: 0 when a file of the run can be written at path later: for a
         results file (in_place = 0) that will be renamed into place, a
         temporary file could be created beside it (and is removed again);
         for a trace (in_place = 1) that exists as a regular file, it could
         be opened for writing (left as it is); a device could be opened for
         writing; a FIFO is not opened (that would wait for a reader).
         Otherwise -1 and err names the file and the failure. */
int output_file_writable(const char *path, int in_place, char *err, size_t errlen);

/* An open trace file. */
struct trace_file {
    FILE *f;
    const char *path; /* for messages; borrowed from the caller */
};

/* Pre:  path names a file to create or replace.
   Post: 0 and t open with the header written and flushed, or -1 and err. */
int trace_open(trace_file *t, const char *path, char *err, size_t errlen);

/* One row, flushed.  Returns -1 and err when the write or flush fails.
   trace_row_exact writes an upper bound that is an exact objective. */
int trace_row(trace_file *t, long long iteration, double seconds, double lower_bound, double upper_bound, char *err,
              size_t errlen);
int trace_row_exact(trace_file *t, long long iteration, double seconds, double lower_bound, long long upper_bound,
                    char *err, size_t errlen);

/* Closes t (also after an error).  Returns -1 and err when the close
   reports a failed write. */
int trace_close(trace_file *t, char *err, size_t errlen);

#endif
