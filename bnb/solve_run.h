/* solve_run.h -- qapsolve's run from its command line, in the pieces that
   the MPI ranks and the work units share with the threaded run:

     solve_load_instance  the instance (both forms), errors as text
     solve_settings       the engine's settings from the command line
     solve_prepare        instance, settings, checkpoint, start, --upper
     run_solve            the whole run (threads, or another runner)
     solve_finish         status, summary and results of a finished run */
#ifndef BNB_SOLVE_RUN_H
#define BNB_SOLVE_RUN_H

#include "bnb.h"
#include "fd.h"
#include "qap.h"
#include "solve_cli.h"

#include <cstddef>

/* The instance of a run; pb points into fd or four, so it stays put. */
struct solve_setup {
    fd_instance fd;
    qap_instance four{}; /* freed with the setup */
    bnb_problem pb;
    bnb_settings set{};
    solve_setup() = default;
    solve_setup(const solve_setup &) = delete;
    ~solve_setup()
    {
        if (four.lincost || four.quadcost)
            free_instance(&four);
    }
};

/* Post: 0 and s->pb ready; or -1 and err names the problem (a file that
         cannot be read, bad data, four-index data that are not integers). */
int solve_load_instance(const char *prog, const char *path, solve_setup *s, char *err, size_t errlen);

/* threads (default: the usable cores), report interval, limits, --set. */
bnb_settings solve_settings(const solve_args &a);

/* Reads the instance into s, the settings, bnb_init(st), the checkpoint of
   --resume, the start file and --upper; prints the header line (ending in
   `what`, or the thread count when null) and a line for each of resume,
   start and upper.  An input error ends the process with status 2. */
void solve_prepare(const char *prog, const solve_args &a, solve_setup *s, bnb_state *st, const char *what);

/* A search other than bnb_run's threads (the MPI coordinator), with
   bnb_run's contract: hook(st, hook_ctx) at every report (st->stacks and
   st->thread_stats then show the work under way) and once at the end;
   returns when the tree is exhausted (st->done) or st->stop is set, with
   every open node in st->pool. */
struct solve_runner {
    void (*run)(bnb_state *st, bnb_hook hook, void *hook_ctx, void *self);
    void *self;
    const char *what; /* the header line's end, e.g. "3 ranks of 4 threads" */
};

/* Reads the instance (and the checkpoint, the start), runs the branch and
   bound with its live lines and checkpoints (by runner when given),
   prints the outcome and writes the results.  Returns the exit status; an
   input error ends the process with status 2, an output error with
   status 3. */
int run_solve(const char *prog, const solve_args &a, const solve_runner *runner = nullptr);

/* Pre:  the run over (st as bnb_run leaves it); got_signal: the signal
         that stopped it, or 0.
   Post: the summary printed, the results written (a.results); returns the
         exit status (128 + signal for an interrupted run). */
int solve_finish(const char *prog, const solve_args &a, const bnb_problem &pb, bnb_state *st, int threads,
                 int got_signal);

#endif
