/* qapcuts -- the multi-cut decomposition bound of a QAP instance.

   The LAP optimum of the linear costs gives the first cut; then sixteen
   decomposition iterations each optimise the multipliers of the pool,
   turn the assignment of the best lower bound into the next cut, report
   the bounds and wait for a key (end of input runs straight through):

       qapcuts INSTANCE */
#include "cli.h"
#include "cuts.h"
#include "fixed.h"
#include "output.h"
#include "qap.h"
#include "record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Decomposition iterations end when the pool would pass this many cuts. */
static const int last_cut_count = 16;

/* "\n", each row as " %d " entries and "\n", then "\n". */
static void print_assignment(int n, int **X)
{
    printf("\n");
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            char entry[16];
            entry[0] = ' ';
            int len = 1 + format_int(entry + 1, X[i][j]);
            entry[len++] = ' ';
            fwrite(entry, 1, (size_t)len, stdout);
        }
        printf("\n");
    }
    printf("\n");
}

/* All n^3 entries, k <= i included (they are 0), as " %10.5f     %10.5f
   \n" lines of cut_u and cut_v (fixed.h forms the numbers as printf
   would: the tables are most of what qapcuts prints). */
static void print_cut_table(int n, const double *cut_u, const double *cut_v)
{
    int n2 = n * n;
    printf(" u: --- v: \n");
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++)
            for (int l = 0; l < n; l++) {
                char line[2 * FIXED_MAX + 8];
                line[0] = ' ';
                int len = 1 + format_fixed(line + 1, cut_u[i * n2 + k * n + l], 10, 5);
                memcpy(line + len, "     ", 5);
                len += 5;
                len += format_fixed(line + len, cut_v[i * n2 + k * n + l], 10, 5);
                memcpy(line + len, " \n", 2);
                fwrite(line, 1, (size_t)len + 2, stdout);
            }
}

/* The report of one decomposition iteration; `upper` is the objective of
   this iteration's best assignment, best_ub the best of the whole run. */
static void print_report(int cuts, double best_lb, double best_ub, double upper, double gap, run_limits *lim)
{
    limits_report(lim, lim->iterations, best_lb, best_ub);
    printf("\n\n Iteracao Benders: %d \n\n", cuts);
    printf(" Limite Inferior : %10.5f \n\n", best_lb);
    printf(" Limite Superior : %10.5f \n\n", best_ub);
    printf(" Limite Superior : %10.5f \n\n", upper);
    printf(" Gap-otimalidade  : %10.5f \n\n", gap);
    output_flush(); /* with the cut table and assignment before it */
}

/* The pool grown to `cuts` blocks of n3, the old blocks kept. */
static double *grow_pool(double *pool, int cuts, int n3)
{
    return (double *)realloc_or_exit(pool, (size_t)cuts * n3, sizeof(double), "the cut pool");
}

int main(int argc, char **argv)
{
    bound_args args;
    run_limits lim;
    qap_instance inst;
    start_bound_program(argc, argv, "qapcuts", &args, &lim, &inst);
    int n = inst.n, n2 = inst.n2, n3 = inst.n3;
    run_record rec;
    record_start(&rec, &args, &lim, &inst, nullptr, 0);
    record_hooks(&rec, &lim);

    int **x = alloc_assignment(n);
    int **best_x = alloc_assignment(n);
    /* Zero-filled: the entries with k <= i are never written and are
       printed as 0. */
    double *cut_v = (double *)alloc_or_exit((size_t)n3, sizeof(double), "the cut");
    double *cut_u = (double *)alloc_or_exit((size_t)n3, sizeof(double), "the cut");

    double best_lb, best_ub, gap;
    double lb0 = startup_lower(&inst, x, &best_lb, &best_ub);
    print_assignment(n, x);
    print_initial_lower(best_lb);
    double sub = solve_slave(n, inst.quadcost, x, cut_v, cut_u);
    print_cut_table(n, cut_u, cut_v);
    startup_upper(lb0 + sub, best_lb, &best_ub, &gap);
    record_assignment(&rec, x, best_ub);
    record_row(&rec, 0, best_lb, best_ub);

    int cuts = 1;
    double *pool_u = grow_pool(NULL, cuts, n3);
    double *pool_v = grow_pool(NULL, cuts, n3);
    memcpy(pool_u, cut_u, (size_t)n3 * sizeof(double));
    memcpy(pool_v, cut_v, (size_t)n3 * sizeof(double));
    for (int i = 0; i < n; i++)
        memcpy(best_x[i], x[i], (size_t)n * sizeof(int));

    run_status status = RUN_CONVERGED;
    while (cuts <= last_cut_count) {
        double *cutmult = (double *)alloc_or_exit((size_t)cuts * n2, sizeof(double), "the cut multipliers");
        int limit = solve_master(&inst, cuts, pool_u, pool_v, cutmult, &best_lb, &best_ub, x, best_x, cut_v, cut_u,
                                 &qapcuts_master, &lim);
        if (limit != LIMIT_NONE) {
            /* Stopped inside this decomposition iteration: no new cut, only
               the report of the bounds reached, the second upper line being
               the objective of the best assignment so far. */
            double upper = qap_linear(&inst, best_x) + solve_slave(n, inst.quadcost, best_x, cut_v, cut_u);
            if (best_ub > upper) {
                best_ub = upper;
                record_assignment(&rec, best_x, upper);
            }
            print_report(cuts + 1, best_lb, best_ub, upper, qap_gap(best_lb, best_ub), &lim);
            report_limit("qapcuts", limit, &lim);
            status = RUN_LIMIT;
            free(cutmult);
            break;
        }
        cuts++;
        pool_u = grow_pool(pool_u, cuts, n3);
        pool_v = grow_pool(pool_v, cuts, n3);

        sub = solve_slave(n, inst.quadcost, best_x, cut_v, cut_u);
        print_cut_table(n, cut_u, cut_v);
        print_assignment(n, best_x);
        double upper = qap_linear(&inst, best_x) + sub;
        if (best_ub > upper) {
            best_ub = upper;
            record_assignment(&rec, best_x, upper);
        }
        gap = qap_gap(best_lb, best_ub);
        print_report(cuts, best_lb, best_ub, upper, gap, &lim);

        memcpy(pool_u + (size_t)(cuts - 1) * n3, cut_u, (size_t)n3 * sizeof(double));
        memcpy(pool_v + (size_t)(cuts - 1) * n3, cut_v, (size_t)n3 * sizeof(double));
        free(cutmult);
        getchar();
        /* A limit reached at the very end of a solve_master call: this
           iteration's report was the final one. */
        int reached = limits_reached(&lim);
        if (reached != LIMIT_NONE && cuts <= last_cut_count) {
            report_limit("qapcuts", reached, &lim);
            status = RUN_LIMIT;
            break;
        }
    }

    record_end(&rec, status, lim.iterations, best_lb, best_ub);
    free(pool_u);
    free(pool_v);
    free(cut_u);
    free(cut_v);
    free_assignment(best_x, n);
    free_assignment(x, n);
    free_instance(&inst);
    return output_done();
}
