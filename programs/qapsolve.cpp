/* qapsolve -- a QAP instance solved to proven optimality by branch and
   bound on every core, with checkpoints to resume from.

       qapsolve [OPTIONS] INSTANCE        (qapsolve -h for the options) */
#include "output.h"
#include "solve_cli.h"
#include "solve_run.h"

int main(int argc, char **argv)
{
    output_guard();
    solve_args args;
    parse_solve_args(argc, argv, &args);
    return run_solve("qapsolve", args);
}
