/* cli.h -- the command line of the bound programs.

   Every bound program takes its instance file (and qaprelax its initial
   step) the same way, and answers a bad command line or instance the same
   way: one line on standard error and exit status 2, before anything is
   printed on standard output.

     PROG [--max-iter N] [--time-limit SECONDS] [OWN OPTIONS]
          [--results FILE] [--trace FILE] [--] INSTANCE [STEP]

   One table in cli.cpp describes every program's command line: whether a
   step follows the instance, whether it takes the run limits (a program
   without iterations does not), the options of its own (qapdnn's --tol and
   --method) and the text of its help.  The parser and the help are the
   same routine for all of them.

   Without the options a run is exactly as it always was.  With a limit, a
   run that reaches it stops after the current iteration, prints its usual
   final report for the bounds it has, names the limit on standard error
   and exits with status 0.  --results and --trace leave files for scripts
   (see record.h); standard output is the same with or without them.  Their
   folder must exist, the path must not be a folder, a file must be
   creatable there (a read-only folder), and the path must not reach a
   descriptor that was closed at the start (/dev/stdout of a closed
   standard output): a typo fails at once, not when a long run ends.

   Where a results file was asked for, a refused command line or instance
   writes one too: {"status": "error", "message": ...}, every other key of
   the results (results.h) present and null. */
#ifndef CLI_H
#define CLI_H

#include "fd.h"
#include "qap.h"
#include "runlimits.h"

#include <cstdio>

/* The exit statuses the bound programs share (EXIT_OUTPUT = 3, output.h,
   is the third); each program's help names those of its own. */
enum { EXIT_USAGE = 2, EXIT_DIVERGED = 4 };

/* An option of one program beyond the shared ones. */
enum extra_kind {
    EXTRA_POSITIVE, /* a finite number above 0 */
    EXTRA_WORD,     /* one word of a list */
    EXTRA_NUMBER,   /* a finite number of either sign */
    EXTRA_INTEGER,  /* a whole number 0 .. 2^63 - 1 */
    EXTRA_COUNT,    /* a whole number 1 .. EXTRA_COUNT_MAX */
    EXTRA_FILE      /* a file to read (checked when the program reads it) */
};

enum { EXTRA_COUNT_MAX = 1024 };

struct extra_option {
    const char *name; /* "--tol" */
    extra_kind kind;
    const char *value;        /* the value's name in the help ("X") */
    const char *const *words; /* EXTRA_WORD: the words, null-terminated */
    const char *help;         /* its help; the lines after the first are indented
                                 under the first by the help routine */
};

/* One program's command line, a row of the table in cli.cpp, and what its
   help says beyond the shared options. */
struct bound_program {
    const char *prog;
    int with_step;          /* a STEP argument follows the instance (qaprelax) */
    int limits;             /* takes --max-iter and --time-limit */
    const char *iterations; /* what --max-iter N counts, after "stop after N " */
    const extra_option *extras;
    int nextras;
    const char *does;   /* what the program computes */
    const char *bounds; /* which of its report lines are bounds */
    const char *exits;  /* the exit statuses before the shared 2 and 3 */
    const char *status; /* exit statuses after them, or "" */
    const char *finish; /* the method's own end, in words (the results'
                           stop_reason of a run that ends so) */
    int help_pinned;    /* 1: the help is held byte for byte as it always was
                           (it does not list --version, which still works) */
};

enum { BOUND_MAX_EXTRAS = 8 };

struct bound_args {
    const bound_program *program;
    const char *instance; /* the instance file */
    double step;          /* qaprelax: the initial step factor, finite */
    long max_iter;        /* iterations over the whole run; 0: not given */
    double time_limit;    /* wall-clock seconds from the start; 0: not given */
    const char *results;  /* --results FILE, or null */
    const char *trace;    /* --trace FILE, or null */
    /* The program's own options, in the order of its table. */
    int extra_given[BOUND_MAX_EXTRAS];
    double extra_number[BOUND_MAX_EXTRAS];     /* EXTRA_POSITIVE, EXTRA_NUMBER */
    const char *extra_word[BOUND_MAX_EXTRAS];  /* EXTRA_WORD: one of its words; EXTRA_FILE: the path */
    long long extra_integer[BOUND_MAX_EXTRAS]; /* EXTRA_INTEGER, EXTRA_COUNT */
};

/* Pre:  prog is one of the programs of the table in cli.cpp.
   Post: *args filled; or the process has ended: -h/--help prints the usage
         on standard output (status 0), --version the version and the
         build's features (version.h; status 0); a wrong argument count, an unknown
         option, an option value that is not of its kind, or a results or
         trace file whose folder does not exist gives a one-line message on
         standard error (status 2), as does a step that is not a finite
         number. */
void parse_bound_args(int argc, char **argv, const char *prog, bound_args *args);

/* The program's help, as -h prints it. */
void print_bound_usage(FILE *out, const char *prog);

/* The value of the program's own option name (from its table), or
   fallback when the command line does not give it. */
double bound_number(const bound_args *args, const char *name, double fallback);
const char *bound_word(const bound_args *args, const char *name, const char *fallback);
long long bound_integer(const bound_args *args, const char *name, long long fallback);
/* Whether the command line gives the option. */
int bound_given(const bound_args *args, const char *name);

/* read_instance, or the reader's message after "prog: " and status 2 (and
   the error results, above). */
void load_instance_or_exit(const char *prog, const char *path, qap_instance *inst);

/* A run refused before it starts (memory for the method, say): "prog:
   message" on standard error, the error results where asked for, exit
   status 2. */
[[noreturn]] void refuse_run(const bound_args *args, const char *message);

/* The start of every bound program: output_guard, parse_bound_args,
   limits_start and load_instance_or_exit, in that order (the clock runs
   from before the instance is read). */
void start_bound_program(int argc, char **argv, const char *prog, bound_args *args, run_limits *lim,
                         qap_instance *inst);

/* The same start for a program of the flow-distance form: the instance
   read by read_problem (fd.h), so a QAPLIB file is read at any n into *fd
   (*form = QAP_FORM_QAPLIB) and a four-index file into *four
   (QAP_FORM_FOUR_INDEX); a file of neither, the reader's message after
   "prog: " and status 2. */
void start_bound_program_fd(int argc, char **argv, const char *prog, bound_args *args, run_limits *lim,
                            fd_instance *fd, qap_instance *four, int *form);

#endif
