/* runlimits.h -- the run limits of a bound program: at most so many
   subgradient iterations, at most so many seconds of wall clock.

   A run that reaches a limit stops after the current iteration, prints its
   usual final report for the bounds it has and names the limit on standard
   error.  Without limits (both 0) nothing is counted against anything and a
   run is exactly as it always was. */
#ifndef RUNLIMITS_H
#define RUNLIMITS_H

/* The limits of one run, how far it has got, and whom a loop tells of its
   progress (the run's record for scripts; either hook may be null). */
struct run_limits {
    long max_iter;     /* subgradient iterations over the whole run; 0: no limit */
    double time_limit; /* wall-clock seconds from the start; 0: no limit */
    double start;      /* steady clock at the start of the run, seconds */
    long iterations;   /* subgradient iterations completed */
    /* A report line was printed with these bounds (the program's lower
       bound, never one iteration's candidate). */
    void (*on_report)(void *ctx, long long iteration, double lower, double upper);
    /* X is the best assignment met so far, objective its cost (the upper
       bound). */
    void (*on_best)(void *ctx, int **X, double objective);
    void *ctx;
};

/* The hooks, where set. */
static inline void limits_report(const run_limits *lim, long long iteration, double lower, double upper)
{
    if (lim && lim->on_report)
        lim->on_report(lim->ctx, iteration, lower, upper);
}
static inline void limits_best(const run_limits *lim, int **X, double objective)
{
    if (lim && lim->on_best)
        lim->on_best(lim->ctx, X, objective);
}

enum { LIMIT_NONE = 0, LIMIT_ITERATIONS, LIMIT_TIME };

/* Seconds on the steady clock (an arbitrary origin). */
double seconds_now(void);

/* Starts the clock of a run with these limits (no hooks). */
void limits_start(run_limits *lim, long max_iter, double time_limit);

/* One more subgradient iteration is complete.  Returns the limit that it
   reaches, or LIMIT_NONE; the clock is only read when a time limit is set. */
int limits_step(run_limits *lim);

/* The limit the run has reached, or LIMIT_NONE, without counting. */
int limits_reached(const run_limits *lim);

/* The line on standard error that names the limit that ended the run. */
void report_limit(const char *prog, int which, const run_limits *lim);

#endif
