/* solve_cli.h -- the command line of qapsolve: one table of options
   (solve_cli.cpp) gives the parser and the help.

     qapsolve [OPTIONS] INSTANCE

   A bad command line is one line on standard error and exit status 2,
   before anything runs. */
#ifndef BNB_SOLVE_CLI_H
#define BNB_SOLVE_CLI_H

#include <climits>
#include <vector>

struct solve_args {
    const char *instance = nullptr;
    int threads = 0;           /* 0: every core the process may use */
    double time_limit = 0;     /* 0: none */
    long long node_limit = 0;  /* 0: none */
    bool have_upper = false;
    long long upper = 0;       /* --upper VALUE */
    const char *start = nullptr;      /* --start FILE.sln */
    const char *checkpoint = nullptr; /* --checkpoint FILE */
    double every = 60;                /* --every SECONDS */
    const char *resume = nullptr;     /* --resume FILE */
    const char *results = nullptr;
    const char *trace = nullptr;
    double report = 5;     /* --report SECONDS: between live lines */
    double search = -1;    /* --search SECONDS for the starting incumbent; -1: the default rule */
    std::vector<const char *> sets; /* --set NAME=VALUE, in order */
    /* Under mpirun (mpi_run.h): */
    double budget = 2;                /* --budget SECONDS: a rank's time on a piece of work */
    int coordinator_threads = -1;     /* --coordinator-threads N: rank 0's own threads; -1: --threads */
    const char *task_log = nullptr;   /* --task-log FILE: CSV of every piece of work */
    int ranks = 0;                    /* set by the MPI run: its ranks (0: not under MPI) */
};

/* Post: *a filled; or the process has ended (-h: help, status 0;
         --version: status 0; an error: status 2).  check_outputs false:
         the folders of output files are not looked at (the MPI ranks that
         write nothing: their hosts may not have them). */
void parse_solve_args(int argc, char **argv, solve_args *a, bool check_outputs = true);

/* The cores this process may run on (its affinity mask), at least 1. */
int usable_cores(void);

#endif
