/* solve_master.cpp -- the projected subgradient loop over the multipliers
   of a pool of cuts, one loop for both cut programs and both forms of its
   steps (master_steps.h): the settings table, the report lines and the
   loop.

   Each iteration: the Lagrangian costs of the multipliers, their LAP, the
   upper-bound candidate of its assignment (qapcuts), the candidate lower
   bound (LAP value, penalty for pairs whose multipliers sum beyond 1, the
   share of negative pair costs), the improvement test, the subgradient
   and the step, the report line, the decay of the step factor and the
   stop tests.  A penalised iteration never counts as an improvement. */
#include "cuts.h"
#include "fixed.h"
#include "master_steps.h"
#include "output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

/* The two programs' columns of one table.
                 lambda0 stall decay lambda_stop norm_stop shift upper_bound line decay_notice */
const master_settings qapcuts_master = {0.1, 300, 0.1, 1e-5, 1e-12, 0, 1, LINE_LAMBDA, 0};
const master_settings qaponecut_master = {0.01, 1000, 0.1, 1e-15, 1e-12, 1, 0, LINE_NORM, 1};

/* text without its final 0 byte at out; returns its length. */
static int put_text(char *out, const char *text)
{
    size_t len = strlen(text);
    memcpy(out, text, len);
    return (int)len;
}

/* Report lines, one function each.  Each iteration line reaches the
   reader at once, also through a pipe or into a file: runs are long. */
static void print_line_gap(void) { printf("\n"); }

/* "  Iteracao: %d --- Lowerbound: %10.5f --- NAME: %W.Pf \n" with the
   last value in width W to P places, formed by fixed.h (as printf would
   form it) and written in one piece. */
static void print_iteration_line(int iter, double lower, const char *name, double last, int width, int prec)
{
    char line[3 * FIXED_MAX];
    int len = 0;
    len += put_text(line + len, "  Iteracao: ");
    len += format_int(line + len, iter);
    len += put_text(line + len, " --- Lowerbound: ");
    len += format_fixed(line + len, lower, 10, 5);
    len += put_text(line + len, " --- ");
    len += put_text(line + len, name);
    len += put_text(line + len, ": ");
    len += format_fixed(line + len, last, width, prec);
    len += put_text(line + len, " \n");
    fwrite(line, 1, (size_t)len, stdout);
    output_flush();
}

static void print_lambda_line(int iter, double bound, double lambda)
{
    print_iteration_line(iter, bound, "Lambda", lambda, 15, 10);
}

static void print_norm_line(int iter, double best_lb, double norm)
{
    print_iteration_line(iter, best_lb, "NormaSG", norm, 10, 5);
}

static void print_decay_notice(int iter, double lambda)
{
    std::cout << "diminuindo passo : " << iter << " " << lambda << "\n";
    output_flush(); /* the stream writes through standard output's buffer */
}

/* Pre/Post: as solve_master; form is the table of the steps. */
static int master_loop(const master_steps *form, const qap_instance *inst, int T, const double *pool_u,
                       const double *pool_v, double *cutmult, double *best_lb, double *best_ub, int **x, int **best_x,
                       double *cut_v, double *cut_u, const master_settings *set, run_limits *lim)
{
    int n = inst->n;
    master_work w;
    w.inst = inst;
    w.T = T;
    w.pool_u = pool_u;
    w.pool_v = pool_v;
    w.cutmult = cutmult;
    w.c = (double **)alloc_or_exit((size_t)n, sizeof(double *), "the subgradient loop");
    for (int i = 0; i < n; i++)
        w.c[i] = (double *)alloc_or_exit((size_t)n, sizeof(double), "the subgradient loop");
    w.x = x;
    w.cut_v = cut_v;
    w.cut_u = cut_u;
    w.shift = set->shift;
    form->begin(&w);

    double lambda = set->lambda0;
    int iter = 0, stall = 0, limit = LIMIT_NONE;
    double norm = 1.0;
    while (norm > set->norm_stop) {
        form->costs(&w);
        double lapval = form->solve(&w);

        if (set->upper_bound) {
            double candidate = form->objective(&w);
            print_line_gap();
            if (*best_ub > candidate) {
                *best_ub = candidate;
                limits_best(lim, x, candidate);
            }
        }

        int penalised;
        double bound = lapval + form->penalty(&w, &penalised);
        if (!penalised)
            bound = form->negative_pairs(&w, bound);

        int improving = !penalised && bound > *best_lb;
        if (improving) {
            *best_lb = bound;
            stall = 0;
            if (set->upper_bound)
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++)
                        best_x[i][j] = x[i][j];
        } else
            stall++;

        double squared = form->subgradient(&w, penalised);
        norm = sqrt(squared);
        /* All components 0: the step is undefined and there is nowhere to
           move; the norm test ends the loop. */
        if (squared != 0)
            form->update(&w, (*best_ub - bound) * lambda / squared);
        iter++;

        int reached = lim ? limits_step(lim) : LIMIT_NONE;
        long long done = lim ? lim->iterations : iter; /* over the whole run */
        if (set->line == LINE_LAMBDA || improving)
            limits_report(lim, done, *best_lb, *best_ub);
        if (set->line == LINE_LAMBDA)
            print_lambda_line(iter, bound, lambda);
        else if (improving)
            print_norm_line(iter, *best_lb, norm);

        if (stall == set->stall_limit) {
            lambda = lambda * set->decay;
            if (set->decay_notice) {
                print_decay_notice(iter, lambda);
                limits_report(lim, done, *best_lb, *best_ub);
                print_norm_line(iter, *best_lb, norm);
            }
            stall = 0;
        }
        if (lambda < set->lambda_stop)
            break;
        /* A run limit ends the loop only where another iteration would
           follow. */
        if (reached != LIMIT_NONE && norm > set->norm_stop) {
            limit = reached;
            break;
        }
    }

    form->end(&w);
    for (int i = 0; i < n; i++)
        free(w.c[i]);
    free(w.c);
    return limit;
}

int solve_master(const qap_instance *inst, int T, const double *pool_u, const double *pool_v, double *cutmult,
                 double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v, double *cut_u,
                 const master_settings *set, run_limits *lim)
{
    return master_loop(&fast_steps, inst, T, pool_u, pool_v, cutmult, best_lb, best_ub, x, best_x, cut_v, cut_u, set,
                       lim);
}

int solve_master_plain(const qap_instance *inst, int T, const double *pool_u, const double *pool_v, double *cutmult,
                       double *best_lb, double *best_ub, int **x, int **best_x, double *cut_v, double *cut_u,
                       const master_settings *set, run_limits *lim)
{
    return master_loop(&plain_steps, inst, T, pool_u, pool_v, cutmult, best_lb, best_ub, x, best_x, cut_v, cut_u, set,
                       lim);
}
