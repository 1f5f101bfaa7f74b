/* workspace.cpp -- the per-thread scratch. */
#include "workspace.h"

#include "lap_warm.h"

// cap starts at -1 in a new scratch, so the first qpb_reserve for any order from 0 up does size
// the arrays.
qpb_workspace::qpb_workspace() : s(new qpb_scratch) {}
qpb_workspace::~qpb_workspace() { delete s; }

void qpb_reserve(qpb_workspace *ws, int m)
{
    qpb_scratch *s = ws->s;
    // Arrays only grow: a smaller order keeps the larger ones, so users index with their own m and
    // k.
    if (m <= s->cap)
        return;
    size_t mm = (size_t)m * m, k = m > 1 ? (size_t)m - 1 : 1, kk = k * k;
    s->sym.resize(mm);
    s->proj.resize(kk);
    s->tmp.resize(mm);
    s->tmp2.resize(mm);
    s->work.resize(1 + 6 * k + 2 * kk);
    s->iwork.resize(3 + 5 * k);
    s->rowld.resize(m);
    s->L.resize(mm);
    s->G.resize(mm);
    s->Gbest.resize(mm);
    s->Y.resize(kk);
    s->M.resize(kk);
    s->R.resize(kk);
    s->Pt.resize(kk);
    s->Z.resize(k * m);
    s->PU.resize(k * m);
    s->s.resize(k);
    s->t.resize(k);
    s->theta.resize(k);
    s->prefix.resize((k + 1) * (k + 1));
    s->u.resize(m);
    s->v.resize(m);
    s->ubest.resize(m);
    s->vbest.resize(m);
    s->rowsol.resize(m);
    s->colsol.resize(m);
    s->vertex.resize(m);
    s->lapscratch.resize(lap_warm_scratch_bytes(m) / sizeof(double) + 2);
    s->rows.resize(m);
    s->cost.resize(mm);
    s->sorted_a.resize(mm);
    s->sorted_b.resize(mm);
    // Set last: if a resize throws, cap keeps its old value and the next call sizes everything
    // again.
    s->cap = m;
}
