/* qapsolve -- a QAP instance solved to proven optimality by branch and
   bound on every core, with checkpoints to resume from.

       qapsolve [OPTIONS] INSTANCE        (qapsolve -h for the options)
       mpirun -np P qapsolve [OPTIONS] INSTANCE            (mpi_run.h)
       qapsolve split | run-unit | merge ...               (units.h) */
#include "mpi_run.h"
#include "output.h"
#include "solve_cli.h"
#include "solve_run.h"
#include "units.h"

#include <cstdlib>
#include <unistd.h>

/* OpenBLAS starts a pool of threads, one per core, when it is loaded
   (before main) and reads OPENBLAS_NUM_THREADS only then; the search runs
   every BLAS call on one thread, and the idle pool still costs system
   time (README, qapsolve).  So unless the user has chosen, the program
   starts itself again with one BLAS thread: the same process and
   arguments.  Where that fails it goes on as it is. */
static void one_blas_thread(char **argv)
{
    if (getenv("OPENBLAS_NUM_THREADS") != nullptr)
        return;
    if (setenv("OPENBLAS_NUM_THREADS", "1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
}

int main(int argc, char **argv)
{
    one_blas_thread(argv);
    output_guard();
    if (argc > 1 && units_command(argv[1]))
        return units_main("qapsolve", argc - 1, argv + 1);
    if (mpi_launched())
        return mpi_solve_main("qapsolve", argc, argv);
    solve_args args;
    parse_solve_args(argc, argv, &args);
    return run_solve("qapsolve", args);
}
