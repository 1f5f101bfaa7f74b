/* results.h -- the machine-readable record of a bound program's run.

   --results FILE: one JSON object, written when the run ends.  It is
   written to a temporary file in FILE's folder and renamed over FILE, so a
   reader sees either the old file or the whole new one, never a part.

     {"program": "qapdnn", "instance": "data/nug12.dat", "n": 12,
      "options": {"max_iter": null, "time_limit": 10, "tol": 1e-05},
      "status": "limit", "iterations": 1200, "seconds": 10.01,
      "lower_bound": 568, "upper_bound": 578, "gap_percent": 1.73,
      "permutation": [12, 7, 9, ...], "permutation_objective": 578}

   Doubles are printed with 17 significant digits, so they read back as the
   same double; a non-finite double is null.  Strings are escaped so the
   file is always valid JSON: quotes, backslash and control bytes, and
   every byte that is not part of valid UTF-8 as \u00XX (a Latin-1 file
   name reads back as the same characters).  `permutation` follows the
   QAPLIB convention: entry i is the 1-based location of facility i+1.

   --trace FILE: CSV with the header iteration,seconds,lower_bound,upper_bound
   and one row per report line, flushed per row so the file can be watched
   while the run goes on.  Non-finite values are written inf, -inf, nan
   (what most CSV readers take for them).

   Every routine returns 0, or -1 with a one-line message (no newline) in
   err naming the file and the failure; nothing is printed. */
#ifndef RESULTS_H
#define RESULTS_H

#include <cstddef>
#include <cstdio>

/* How the run ended. */
enum run_status { RUN_CONVERGED, RUN_LIMIT, RUN_DIVERGED, RUN_ERROR, RUN_TARGET };

/* The JSON word of a status: "converged", "limit", "diverged", "error",
   "target" (a search reached the value it was given). */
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
};

/* Pre:  path names a file in a folder that exists; s filled, its strings
         NUL-terminated (any bytes).
   Post: 0 and path holds the whole JSON object (mode 0666 less the umask),
         or -1 and err says why: the temporary file cannot be created,
         written or closed, or the rename fails.  No temporary file is left
         behind either way. */
int write_results(const char *path, const run_summary *s, char *err, size_t errlen);

/* The JSON object alone, to any stream (for tests and for messages).
   Returns 0, or -1 when the stream reports an error. */
int print_results_json(FILE *out, const run_summary *s);

/* An open trace file. */
struct trace_file {
    FILE *f;
    const char *path; /* for messages; borrowed from the caller */
};

/* Pre:  path names a file to create or replace.
   Post: 0 and t open with the header written and flushed, or -1 and err. */
int trace_open(trace_file *t, const char *path, char *err, size_t errlen);

/* One row, flushed.  Returns -1 and err when the write or flush fails. */
int trace_row(trace_file *t, long long iteration, double seconds, double lower_bound, double upper_bound, char *err,
              size_t errlen);

/* Closes t (also after an error).  Returns -1 and err when the close
   reports a failed write. */
int trace_close(trace_file *t, char *err, size_t errlen);

#endif
