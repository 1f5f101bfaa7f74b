/* mpi_main.cpp -- qapsolve's program under MPI, every rank (mpi_run.h).

   Rank 0 parses the command line first and speaks for all: a bad command
   line (or -h, --version) ends rank 0 with its message, and a broadcast
   then ends the others silently.  Then every rank parses it too (the other
   ranks do not look at the folders of output files: only rank 0 writes),
   rank 0 runs run_solve with the coordinator in place of the threads, the
   others explore pieces of work until rank 0 says QUIT.  Whenever rank 0
   ends early (an input error: exit from deep inside run_solve), its exit
   handler tells the others first, so that no rank waits forever. */
#include "mpi_run.h"

#include "mpi_coord.h"
#include "mpi_wire.h"
#include "mpi_worker.h"
#include "output.h"
#include "quote.h"
#include "solve_cli.h"
#include "solve_report.h"
#include "solve_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

enum phase { PHASE_PARSE, PHASE_RUN, PHASE_OVER };
static phase now_phase = PHASE_PARSE;
static int my_rank;

/* An exit before the end: the other ranks are told, then MPI ends. */
static void at_exit(void)
{
    if (now_phase == PHASE_OVER)
        return;
    if (my_rank == 0) {
        if (now_phase == PHASE_PARSE) {
            int quit = 1;
            MPI_Bcast(&quit, 1, MPI_INT, 0, MPI_COMM_WORLD);
        } else
            mpi_quit_all();
    }
    now_phase = PHASE_OVER;
    MPI_Finalize();
}

/* Standard output and error of a rank other than 0 go nowhere while it
   parses (rank 0 has said it all); standard output stays there. */
static int hush(void)
{
    fflush(stdout);
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    return saved;
}

int mpi_solve_main(const char *prog, int argc, char **argv)
{
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    atexit(at_exit);
    solve_args a;
    if (my_rank == 0) {
        if (provided < MPI_THREAD_FUNNELED) {
            fprintf(stderr, "%s: this MPI library does not let a rank run threads (MPI_THREAD_FUNNELED)\n", prog);
            exit(2);
        }
        parse_solve_args(argc, argv, &a);
        if (a.coordinator_threads == 0 && size == 1) {
            fprintf(stderr, "%s: --coordinator-threads 0 with one rank: no rank would search\n", prog);
            exit(2);
        }
        FILE *log = nullptr;
        if (a.task_log) {
            log = fopen(a.task_log, "w");
            if (!log) {
                fprintf(stderr, "%s: cannot create task log '%s': %s\n", prog, quoted(a.task_log), strerror(errno));
                exit(2);
            }
            fprintf(log, "task,rank,given,returned,seconds,nodes_in,depth_min,nodes,left,done,preempted\n");
        }
        int go = 0;
        MPI_Bcast(&go, 1, MPI_INT, 0, MPI_COMM_WORLD);
        now_phase = PHASE_RUN;
        a.ranks = size;
        int threads = a.threads > 0 ? a.threads : usable_cores();
        mpi_coord_config cfg;
        cfg.ranks = size;
        cfg.local_threads = a.coordinator_threads >= 0 ? a.coordinator_threads : threads;
        cfg.budget = a.budget;
        cfg.a = &a;
        cfg.task_log = log;
        std::string what = std::to_string(size) + " rank" + (size != 1 ? "s" : "") + " of " + std::to_string(threads) +
                           " thread" + (threads != 1 ? "s" : "");
        if (cfg.local_threads != threads)
            what += " (rank 0: " + std::to_string(cfg.local_threads) + ")";
        solve_runner runner = {mpi_coordinate, &cfg, what.c_str()};
        set_live_extra(&mpi_live_columns);
        int code = run_solve(prog, a, &runner);
        mpi_quit_all();
        if (log && fclose(log) != 0) {
            fprintf(stderr, "%s: cannot write task log '%s'\n", prog, quoted(a.task_log));
            if (code == 0)
                code = EXIT_OUTPUT;
        }
        now_phase = PHASE_OVER;
        MPI_Finalize();
        return code;
    }
    int quit = 0;
    MPI_Bcast(&quit, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (quit) {
        now_phase = PHASE_OVER;
        MPI_Finalize();
        return 0;
    }
    int saved = hush();
    parse_solve_args(argc, argv, &a, false);
    dup2(saved, 2);
    close(saved);
    now_phase = PHASE_RUN;
    int code = mpi_work(prog, a, my_rank);
    now_phase = PHASE_OVER;
    MPI_Finalize();
    return code;
}
