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

int main(int argc, char **argv)
{
    output_guard();
    if (argc > 1 && units_command(argv[1]))
        return units_main("qapsolve", argc - 1, argv + 1);
    if (mpi_launched())
        return mpi_solve_main("qapsolve", argc, argv);
    solve_args args;
    parse_solve_args(argc, argv, &args);
    return run_solve("qapsolve", args);
}
