/* relax_state.cpp -- the arrays of a run: allocation, the tables of the
   fused form, the start. */
#include "relax.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Owns the life of a relax_state: it gets the arrays, fills the tables that depend on the instance
// alone, resets the state for a run and releases it. relax_alloc comes first; relax_start then
// clears multipliers and counts but leaves the instance tables as they are. relax_transpose
// rebuilds mult3t from the whole of mult3. Tables of n^3 entries are indexed i*n*n + a*n + b
// throughout.
static const char *const relax_arrays = "the relaxation's arrays";

static double *doubles(size_t count) { return (double *)alloc_or_exit(count, sizeof(double), relax_arrays); }

static int *ints(size_t count) { return (int *)alloc_or_exit(count, sizeof(int), relax_arrays); }

/* The entries each family uses, ascending: pairs i < k for families 1 and
   2, locations j != l for family 3; and where each entry of mult3 sits in
   its transpose. */
static void lay_out_families(int n, relax_fused_tables *tab)
{
    int n2 = n * n;
    for (int i = 0; i < n; i++)
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++) {
                // Here a is k. For n = 3 the pairs (0,1), (0,2), (1,2) give entries 3..8 and
                // 15..17, nine per family.
                if (a > i) {
                    tab->used[0][tab->nused[0]++] = i * n2 + a * n + b;
                    tab->used[1][tab->nused[1]++] = i * n2 + a * n + b;
                }
                if (b != a)
                    tab->used[2][tab->nused[2]++] = i * n2 + a * n + b;
                // Swapping twice gives the entry back, so the map serves both directions: for n =
                // 3, i = 1, entry 11 (a = 0, b = 2) maps to 15 and 15 to 11.
                tab->transpose3[i * n2 + a * n + b] = i * n2 + b * n + a;
            }
}

/* The pair costs once, as doubles, block by block in the pass's order. */
static void lay_out_pair_costs(const qap_instance *inst, relax_fused_tables *tab)
{
    int n = inst->n, n2 = inst->n2;
    double *block = tab->paircost;
    for (int i = 0; i < n; i++)
        for (int k = i + 1; k < n; k++) {
            tab->pairblock[i * n + k] = block;
            // Infinity plus finite multipliers stays above any finite limit, so j = l cannot pass
            // a cost test.
            for (int j = 0; j < n; j++)
                for (int l = 0; l < n; l++)
                    block[j * n + l] = l == j ? INFINITY : (double)pair_cost(inst, i, j, k, l);
            block += n2;
        }
}

void relax_alloc(const qap_instance *inst, int with_plain, relax_state *st)
{
    // The nused counters must start at zero for lay_out_families, and the plain pointers stay null
    // without with_plain, which relax_start tests for.
    memset(st, 0, sizeof *st);
    int n = inst->n;
    size_t n1 = (size_t)n, n2 = n1 * n1, n3 = n2 * n1, pairs = n1 * (n1 - 1) / 2;
    st->n = n;
    st->mult1 = doubles(n3);
    st->mult2 = doubles(n3);
    st->mult3 = doubles(n3);
    st->adjcost = (double **)alloc_or_exit(n1, sizeof(double *), relax_arrays);
    st->X = (int **)alloc_or_exit(n1, sizeof(int *), relax_arrays);
    for (int i = 0; i < n; i++) {
        st->adjcost[i] = doubles(n1);
        st->X[i] = ints(n1);
    }

    if (with_plain) {
        relax_plain_arrays *pl = &st->plain;
        pl->subgrad1 = doubles(n3);
        pl->subgrad2 = doubles(n3);
        pl->subgrad3 = doubles(n3);
        pl->yvar = doubles(n3 * n1);
    }

    relax_fused_tables *tab = &st->tab;
    // The extra entry keeps the request nonzero for n = 1, which has no pairs.
    tab->paircost = doubles(pairs * n2 + 1);
    tab->pairblock = (double **)alloc_or_exit(n2, sizeof(double *), relax_arrays);
    tab->mult3t = doubles(n3);
    tab->transpose3 = ints(n3);
    for (int f = 0; f < 3; f++)
        tab->used[f] = ints(n3);
    lay_out_families(n, tab);
    lay_out_pair_costs(inst, tab);

    relax_fused_scratch *fs = &st->fs;
    for (relax_counts &c : fs->fam) {
        c.count = ints(n3);
        c.touched = ints(n3);
        c.assigned = ints(n2);
    }
    fs->perm = ints(n1);
    fs->ranges = ints(2 * n1);
    fs->diag3 = doubles(n2);
    // A row lists at most n - 1 selections, but the vector code stores four entries at a time from
    // the list's end, hence rows of n + 4.
    fs->hitpos = ints(n1 * (n1 + 4));
    fs->hitcost = doubles(n1 * (n1 + 4));
    fs->hitcount = ints(n1);
    fs->hitrows = ints(n1);
}

// Rows go before the pointer arrays that lead to them. The pointers in pairblock lead into
// paircost and are not freed singly. The final clearing leaves n = 0 and null pointers, so a
// second call does nothing.
void relax_free(relax_state *st)
{
    for (int i = 0; i < st->n; i++) {
        free(st->adjcost[i]);
        free(st->X[i]);
    }
    const relax_plain_arrays &pl = st->plain;
    const relax_fused_tables &tab = st->tab;
    relax_fused_scratch &fs = st->fs;
    void *all[] = {st->adjcost,    st->X,       st->mult1,   st->mult2,    st->mult3,     pl.subgrad1,
                   pl.subgrad2,    pl.subgrad3, pl.yvar,     tab.paircost, tab.pairblock, tab.mult3t,
                   tab.transpose3, tab.used[0], tab.used[1], tab.used[2],  fs.perm,       fs.ranges,
                   fs.diag3,       fs.hitpos,   fs.hitcost,  fs.hitcount,  fs.hitrows};
    for (void *a : all)
        free(a);
    for (relax_counts &c : fs.fam) {
        free(c.count);
        free(c.touched);
        free(c.assigned);
    }
    memset(st, 0, sizeof *st);
}

void relax_start(relax_state *st, double lambda, double best_lb, double best_ub, double gap)
{
    int n = st->n;
    size_t n3 = (size_t)n * n * n;
    relax_plain_arrays *pl = &st->plain;
    double *zeroed[] = {st->mult1, st->mult2, st->mult3, st->tab.mult3t, pl->subgrad1, pl->subgrad2, pl->subgrad3};
    for (double *a : zeroed)
        if (a)
            for (size_t t = 0; t < n3; t++)
                a[t] = 0.0;
    if (pl->yvar)
        for (size_t t = 0; t < n3 * (size_t)n; t++)
            pl->yvar[t] = 0.0;
    relax_fused_scratch *fs = &st->fs;
    for (relax_counts &c : fs->fam) {
        memset(c.count, 0, n3 * sizeof(int));
        c.ntouched = 0;
        c.countsq = 0;
    }
    fs->nselected = 0;
    fs->dense = 0;
    // Computed at each start, so a changed dense_share takes effect with the next run.
    fs->dense_from = (int)(n3 / qaprelax_settings.dense_share);
    st->run.lambda = lambda;
    st->run.lb = 0.0;
    st->run.best_lb = best_lb;
    st->run.best_ub = best_ub;
    // Taken as passed, not derived from the two bounds; lower_test and finish_iteration recompute
    // it when a bound improves.
    st->run.gap = gap;
    st->run.iter = 0;
    st->run.stall = 0;
    // Cleared so that divergence_event can report once in the new run.
    st->run.nonfinite = 0;
}

// Puts mult3(i,j,l) at l*n + j, so that neighbouring j for one l are adjacent for
// adjusted_row_wide's packed loads.
void relax_transpose(relax_state *st)
{
    int n = st->n, n2 = n * n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int l = 0; l < n; l++)
                st->tab.mult3t[i * n2 + l * n + j] = l == j ? 0.0 : st->mult3[i * n2 + j * n + l];
}
