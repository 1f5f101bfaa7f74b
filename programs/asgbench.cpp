/* asgbench -- the assignment solver on random integer matrices.

   Reads a first and a last dimension from standard input, solves one dense
   matrix of rand() % 1000 entries for every dimension in between and prints
   the optimal cost and the time of each solve; every solution then goes
   through the checker.  rand() is never seeded, so a run is repeatable. */
#include "alloc.h"
#include "lap.h"
#include "output.h"
#include "quote.h"
#include "readnum.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

/* Reads one dimension; on any problem names it on standard error and ends
   the run with status 2 before anything is solved. */
static int read_dimension(const char *what)
{
    char tok[TOKEN_MAX + 1];
    int value = 0;
    numstatus s = read_int(stdin, &value, tok);
    if (s == NUM_EOF) {
        fprintf(stderr, "asgbench: the %s dimension %s\n", what, numstatus_text(s, 1));
        exit(2);
    }
    if (s != NUM_OK) {
        fprintf(stderr, "asgbench: the %s dimension '%s' %s\n", what, quoted(tok), numstatus_text(s, 1));
        exit(2);
    }
    if (value < 0) {
        fprintf(stderr, "asgbench: the %s dimension %d is negative\n", what, value);
        exit(2);
    }
    return value;
}

/* Refuses a range whose matrix cannot fit in this machine's memory, since
   the rows would be allocated lazily and the run would die later, half way
   through the range. */
static void check_memory(int enddim)
{
    double need = (double)enddim * enddim * sizeof(cost) + 10.0 * enddim * sizeof(cost);
    long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pagesize <= 0)
        return;
    double have = (double)pages * pagesize;
    if (need > have) {
        const double gib = 1024.0 * 1024.0 * 1024.0;
        fprintf(stderr,
                "asgbench: the end dimension %d needs %.1f GiB for its cost matrix, more than the %.1f GiB "
                "of memory on this machine\n",
                enddim, need / gib, have / gib);
        exit(2);
    }
}

int main()
{
    output_guard();
    printf("start dimension ?\n");
    output_flush();
    int startdim = read_dimension("start");
    printf("end dimension ?\n");
    output_flush();
    int enddim = read_dimension("end");
    printf("\ndimensions %d .. %d\n", startdim, enddim);

    check_memory(enddim);
    const char *what = "the matrix and vectors of the end dimension";
    cost **assigncost = (cost **)alloc_or_exit((size_t)enddim, sizeof(cost *), what);
    for (int i = 0; i < enddim; i++)
        assigncost[i] = (cost *)alloc_or_exit((size_t)enddim, sizeof(cost), what);
    col *rowsol = (col *)alloc_or_exit((size_t)enddim, sizeof(col), what);
    row *colsol = (row *)alloc_or_exit((size_t)enddim, sizeof(row), what);
    cost *u = (cost *)alloc_or_exit((size_t)enddim, sizeof(cost), what);
    cost *v = (cost *)alloc_or_exit((size_t)enddim, sizeof(cost), what);

    for (int dim = startdim; dim <= enddim; dim++) {
        for (int i = 0; i < dim; i++)
            for (int j = 0; j < dim; j++)
                assigncost[i][j] = rand() % 1000;

        printf("\nstart\n");
        output_flush();
        auto t0 = std::chrono::steady_clock::now();
        cost lapcost = lap(dim, assigncost, rowsol, colsol, u, v);
        auto t1 = std::chrono::steady_clock::now();
        double runtime = std::chrono::duration<double>(t1 - t0).count();

        printf("\n\ndim  %4d - lap cost %5d - runtime %6.3f\n", dim, lapcost, runtime);
        output_flush();
        checklap(dim, assigncost, rowsol, colsol, u, v);
        if (dim == enddim)
            break; /* dim + 1 would overflow for enddim = INT_MAX */
    }

    for (int i = 0; i < enddim; i++)
        free(assigncost[i]);
    free(assigncost);
    free(rowsol);
    free(colsol);
    free(u);
    free(v);

    printf("\n\npress key\n");
    output_flush();
    char tok[TOKEN_MAX + 1];
    int flags;
    read_token(stdin, tok, &flags); /* whatever comes, or nothing */
    return output_done();
}
