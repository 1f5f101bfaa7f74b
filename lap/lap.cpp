/* lap.cpp -- the assignment solver and its checker, for either cost type.

   Compiled once with `cost` = int and once with `cost` = double (see lap.h).
   The phases are those of lapcore.h, for the kind that stores, works and
   caps in `cost`.  Comparisons are written so that a NaN never wins one:
   every test that must succeed for a candidate is a `<` or `<=` on the
   candidate. */
#include "lap.h"

#include "alloc.h"
#include "cpu.h"
#include "lapcore.h"

#include <cstdio>
#include <cstdlib>

typedef lapcore::capped_kind<cost> kind;

/* Smallest dim that the search may scan with vector instructions. */
#ifndef LAP_VECTOR_SCAN_MIN
#define LAP_VECTOR_SCAN_MIN 128
#endif

cost lap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v)
{
    if (dim <= 0)
        return 0;

    char *block = (char *)alloc_or_exit(lapcore::scratch_bytes<cost>(dim, dim), 1, "the solver's scratch");
    lapcore::search<cost> s;
    int *matches, *freelist; /* columns whose minimum fell in each row; the free rows */
    lapcore::carve(block, dim, dim, &s, &matches, &freelist);
    /* The plain walk along collist is quicker for small matrices, whose
       scans improve many of their few columns; from about this size on the
       search chooses per scan (both give the same result). */
#if defined(LAP_PLAIN_SCAN)
    s.mode = lapcore::SCAN_PLAIN;
#elif defined(LAP_VECTOR_SCAN_ALWAYS)
    s.mode = lapcore::SCAN_VECTOR;
#else
    s.mode = dim >= LAP_VECTOR_SCAN_MIN ? lapcore::SCAN_CHOOSE : lapcore::SCAN_PLAIN;
#endif
    s.wide = cpu_wide();
    const cost *const *a = assigncost;

    lapcore::column_reduction<kind>(dim, a, rowsol, colsol, v, matches);
    int numfree = lapcore::reduction_transfer<kind>(dim, a, rowsol, v, matches, freelist);
    for (int loopcnt = 1; loopcnt <= 2; loopcnt++) /* exactly two passes */
        numfree = lapcore::augmenting_row_reduction<kind>(dim, lapcore::dense_rows<kind>{a, dim}, rowsol, colsol, v,
                                                          freelist, numfree);
    for (int f = 0; f < numfree; f++)
        lapcore::augment<kind>(&s, freelist[f], a, rowsol, colsol, v);

    cost lapcost = 0;
    for (int i = 0; i < dim; i++) {
        col j = rowsol[i];
        u[i] = assigncost[i][j] - v[j];
        lapcost = lapcost + assigncost[i][j];
    }
    free(block);
    return lapcost;
}

/* One report: the message is already printed; pause for one integer. */
static void pause_after_report(int dim)
{
    printf("\n\ndim %5d - press key\n", dim);
    int key;
    if (scanf("%d", &key) != 1) {
        /* End of input or something that is not a number: go on anyway. */
    }
}

void checklap(int dim, cost **assigncost, col *rowsol, row *colsol, cost *u, cost *v)
{
    if (dim <= 0)
        return;

    /* 1. Dual feasibility: at most one report per row, its lowest column. */
    for (int i = 0; i < dim; i++)
        for (int j = 0; j < dim; j++) {
            cost redcost = assigncost[i][j] - u[i] - v[j];
            if (redcost < 0) {
                printf("\n");
                printf("negative reduced cost i %d j %d redcost " COSTFMT "\n", i, j, redcost);
                pause_after_report(dim);
                break;
            }
        }

    /* 2. Zero reduced cost on the assignment: the first row only. */
    for (int i = 0; i < dim; i++) {
        cost redcost = assigncost[i][rowsol[i]] - u[i] - v[rowsol[i]];
        if (redcost != 0) {
            printf("\n");
            printf("non-null reduced cost i %d soli %d redcost " COSTFMT "\n", i, rowsol[i], redcost);
            pause_after_report(dim);
            break;
        }
    }

    /* 3. No column used twice. */
    boolean *matched = (boolean *)alloc_or_exit((size_t)dim, sizeof(boolean), "the checker's scratch");
    for (int j = 0; j < dim; j++)
        matched[j] = 0;
    for (int i = 0; i < dim; i++) {
        if (matched[rowsol[i]]) {
            printf("\n");
            printf("column matched more than once - i %d soli %d\n", i, rowsol[i]);
            pause_after_report(dim);
            break;
        }
        matched[rowsol[i]] = 1;
    }

    /* 4. Row solution consistent. */
    for (int i = 0; i < dim; i++)
        if (colsol[rowsol[i]] != i) {
            printf("\n");
            printf("error in row solution i %d soli %d solsoli %d\n", i, rowsol[i], colsol[rowsol[i]]);
            pause_after_report(dim);
            break;
        }

    /* 5. Column solution consistent. */
    for (int j = 0; j < dim; j++)
        if (rowsol[colsol[j]] != j) {
            printf("\n");
            printf("error in col solution j %d solj %d solsolj %d\n", j, colsol[j], rowsol[colsol[j]]);
            pause_after_report(dim);
            break;
        }

    free(matched);
}
