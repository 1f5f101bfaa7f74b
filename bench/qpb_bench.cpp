/* qpb_bench -- the eigenvalue bounds of qpb/: values and times on QAPLIB
   instances, the parts of one iteration side by side, and node problems.

     qpb_bench [--tables DIGITS] [FOLDER]
                              FOLDER holds the QAPLIB .dat files (default:
                              the tests' copies; instances not there are
                              skipped with a line saying so); DIGITS the
                              tables to print (default 12345)

   One thread (OpenBLAS set to one).  Every time is the least of several
   repeated runs, so that another process's burst counts as little as can
   be.  "lib" columns: the engine with its products by dgemm and its
   eigenproblems by dsyevd (qpb_use_library), timed in the same run.
   Tables:
     1. per instance: PB, QPB after 100 and 1000 iterations (certified,
        rounded), the time of PB (both sides built, then the bound), of the
        1000 iterations, and microseconds per iteration;
     2. the dense parts at m = 12 .. 256: the three products of an
        iteration by dgemm and by the engine's two forms, one symmetric
        eigenproblem by dsyevd and by the engine's two forms;
     3. the LAP warm-started from the last iteration's prices against the
        same solver from column minima and against lap_small from a cold
        start, on the very matrices of a run; one side built;
     4. node problems of m = 15, 20, 25 free facilities (random partial
        assignments of n = 30 instances) and the roots (m = 30): PB time,
        iteration time, and the fraction of the way from PB to the
        1000-iteration QPB that 2 ms of iterations reach;
     5. children of such nodes, cold against warm-started from the
        parent's X, after 10, 25 and 50 iterations. */
#include "lap.h"
#include "lap_warm.h"
#include "qpb.h"
#include "dense.h"
#include "workspace.h"

#include "support.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

/* The least time of reps runs of f. */
double least_time(int reps, const std::function<void()> &f)
{
    // Starts at infinity so that the first run replaces it; with reps of 0 or less f is not called
    // and infinity comes back.
    double best = HUGE_VAL;
    for (int r = 0; r < reps; r++) {
        double t0 = now();
        f();
        best = std::min(best, now() - t0);
    }
    return best;
}

// Reads one instance into *fd. Gives true only when the file was read and its form is
// QAP_FORM_QAPLIB; a problem of another form is given back with free_instance first. Callers use
// *fd only after true and otherwise print a line and go on to the next name.
bool read_fd(const std::string &path, fd_instance *fd)
{
    qap_instance four;
    int form;
    char err[512];
    if (read_problem(path.c_str(), fd, &four, &form, err, sizeof err) != 0)
        return false;
    if (form != QAP_FORM_QAPLIB) {
        free_instance(&four);
        return false;
    }
    return true;
}

// The PB alone, in a form that least_time can call over and over; the tables use the value once
// and the time of this call many times.
double pb_of(const fd_instance &fd, qpb_workspace *ws)
{
    double b = 0;
    qpb_pb(fd, ws, &b);
    return b;
}

/* ---- table 1 ---- */

void instances(const std::string &dir)
{
    const char *names[] = {"nug12", "nug20", "nug30", "tai20a", "had20", "rou20", "scr20", "kra30a", "tho30", "nug25"};
    printf("1. instances (one thread; times: least of repeated runs; lib: with OpenBLAS / LAPACK)\n");
    printf("%-8s %4s %10s %10s %10s %10s %10s %12s %10s %12s\n", "instance", "n", "PB", "QPB 100", "QPB 1000", "PB ms",
           "1000 it s", "us / iter", "PB ms lib", "us/iter lib");
    // One workspace serves all instances of the table, whatever their sizes, so the timed runs
    // work in storage that earlier calls have already used.
    qpb_workspace ws;
    for (const char *name : names) {
        fd_instance fd;
        if (!read_fd(dir + "/" + name + ".dat", &fd)) {
            printf("%-8s (no QAPLIB file %s/%s.dat)\n", name, dir.c_str(), name);
            continue;
        }
        double pb = pb_of(fd, &ws);
        qpb_settings set;
        qpb_result r100, r1000;
        set.max_iter = 100;
        qpb_qpb(fd, set, &ws, &r100);
        set.max_iter = 1000;
        double tpb[2], t1000[2];
        // Pass 0 runs with the library, pass 1 with the engine's own procedures, and index [own]
        // keeps the two apart. Both passes write r1000, so the bound printed below is the one from
        // pass 1. The switch outlives the loop, hence the reset to 0 after it.
        for (int own = 0; own < 2; own++) {
            qpb_use_library(!own);
            tpb[own] = least_time(200, [&] { pb_of(fd, &ws); });
            t1000[own] = least_time(5, [&] { qpb_qpb(fd, set, &ws, &r1000); });
        }
        qpb_use_library(0);
        // PB time is taken off the long run because it covers building both sides and the first
        // bound; what is left is spread over the other 999 iterations. For example 51 ms in all
        // with a PB of 1 ms gives 50 ms / 999, about 50.05 microseconds per iteration.
        printf("%-8s %4d %10.0f %10.0f %10.0f %10.3f %10.4f %12.2f %10.3f %12.2f\n", name, fd.n, pb, r100.bound,
               r1000.bound, tpb[1] * 1e3, t1000[1], (t1000[1] - tpb[1]) / 999 * 1e6, tpb[0] * 1e3,
               (t1000[0] - tpb[0]) / 999 * 1e6);
        fflush(stdout);
    }
}

/* ---- table 2 ---- */

/* Seconds per call of f, the least over batches of calls. */
double per_call(const std::function<void()> &f)
{
    // The batch doubles until it takes more than 0.2 ms, so that the clock's own grain and cost
    // vanish in it. An f of 3 microseconds fails at 64 calls (192 microseconds) and stops at 128
    // (384). The second condition ends the doubling for an f too short to reach the limit.
    int calls = 1;
    for (;;) { /* a batch long enough to time */
        double t0 = now();
        for (int c = 0; c < calls; c++)
            f();
        if (now() - t0 > 2e-4 || calls > (1 << 20))
            break;
        calls *= 2;
    }
    // The batch size is fixed from here on, so the 15 batches are alike and the least of them
    // divided by calls is the time of one call.
    double best = least_time(15, [&] {
        for (int c = 0; c < calls; c++)
            f();
    });
    return best / calls;
}

// Needs no instance files: all matrices are random. Each size is measured with per_call, first the
// three products, then the eigenproblem, and the library is compared with the faster of the two
// own forms.
void dense_parts()
{
    printf("\n2. the dense parts at order m (random data), microseconds: the three products of one iteration\n"
           "   (Z = M U~', G = L + 2 W~ Z, W~' PU~) and one symmetric eigenproblem of order m - 1 with vectors;\n"
           "   library = OpenBLAS dgemm / LAPACK dsyevd, own = qpb_product / qpb_eigen (plain and AVX2 forms)\n");
    printf("%4s %10s %10s %10s %8s %10s %10s %10s %8s\n", "m", "3 dgemm", "3 plain", "3 AVX2", "ratio", "dsyevd",
           "eig plain", "eig AVX2", "ratio");
    const int sizes[] = {12, 15, 18, 20, 22, 25, 28, 30, 33, 36, 40, 41, 48, 56, 64, 80, 100, 128, 160, 200, 256};
    for (int m : sizes) {
        // The projected matrices have order m - 1: M is k x k, W and U are m x k. Thus Z = M U' is
        // k x m, the product of W and Z is m x m, and W' U is k x k again.
        int k = m - 1;
        // The seed depends on m alone, so a size gets the same data whichever other sizes stand in
        // the list.
        rng r(5 + m);
        std::vector<double> M((size_t)k * k), W((size_t)m * k), U((size_t)m * k), Ut((size_t)k * m),
            Z((size_t)k * m), G((size_t)m * m), Pt((size_t)k * k);
        for (double &x : M)
            x = r.unit();
        for (double &x : W)
            x = r.unit() - 0.5;
        for (double &x : U)
            x = r.unit() - 0.5;
        for (int i = 0; i < m; i++)
            for (int a = 0; a < k; a++)
                Ut[(size_t)a * m + i] = U[(size_t)i * k + a];
        // A negative form sends the three products through qpb_product with the library switched
        // on; 0 and 1 name the engine's forms directly through qpb_product_form. The library
        // switch is put back before returning, since the own forms and later tables are to run
        // without it.
        auto three = [&](int form) {
            if (form < 0) {
                qpb_use_library(1);
                qpb_product(false, k, m, k, 1.0, M.data(), k, Ut.data(), m, false, Z.data(), m);
                qpb_product(false, m, m, k, 2.0, W.data(), k, Z.data(), m, true, G.data(), m);
                qpb_product(true, k, k, m, 1.0, W.data(), k, U.data(), k, false, Pt.data(), k);
                qpb_use_library(0);
                return;
            }
            qpb_product_form(form, false, k, m, k, 1.0, M.data(), k, Ut.data(), m, false, Z.data(), m);
            qpb_product_form(form, false, m, m, k, 2.0, W.data(), k, Z.data(), m, true, G.data(), m);
            qpb_product_form(form, true, k, k, m, 1.0, W.data(), k, U.data(), k, false, Pt.data(), k);
        };
        double tlib = per_call([&] { three(-1); }), tplain = per_call([&] { three(0); }),
               twide = per_call([&] { three(1); });

        // The lengths are the least that dsyevd accepts when vectors are wanted: 1 + 6k + 2k^2
        // doubles and 3 + 5k ints. For m = 12, k = 11, that is 309 and 58. The engine's forms are
        // handed the same work array.
        std::vector<double> S((size_t)k * k), A((size_t)k * k), w(k), work(1 + 6 * k + 2 * (size_t)k * k);
        std::vector<int> iwork(3 + 5 * k);
        for (int a = 0; a < k; a++)
            for (int b = 0; b <= a; b++)
                S[(size_t)a * k + b] = S[(size_t)b * k + a] = r.between(-50, 100);
        // The solver overwrites A with the eigenvectors, so every call must start from a fresh
        // copy of S. The copy is inside the clock, but all three measurements carry it alike. The
        // _work entry takes the caller's arrays, which keeps allocation out of the time. S is
        // symmetric, so column-major order reads the same matrix.
        double elib = per_call([&] {
            A = S;
            LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', 'L', k, A.data(), k, w.data(), work.data(), (int)work.size(),
                                iwork.data(), (int)iwork.size());
        });
        double eplain = per_call([&] {
            A = S;
            qpb_eigen_form(0, k, A.data(), w.data(), work.data());
        });
        double ewide = per_call([&] {
            A = S;
            qpb_eigen_form(1, k, A.data(), w.data(), work.data());
        });
        // Ratios above 1 mean that the faster own form beats the library: 6 microseconds for dgemm
        // against 4 plain and 3 AVX2 gives 2.00.
        printf("%4d %10.2f %10.2f %10.2f %8.2f %10.2f %10.2f %10.2f %8.2f\n", m, tlib * 1e6, tplain * 1e6,
               twide * 1e6, tlib / std::min(tplain, twide), elib * 1e6, eplain * 1e6, ewide * 1e6,
               elib / std::min(eplain, ewide));
        fflush(stdout);
    }
    printf("   ratio: library time / the faster own form\n");
}

/* ---- table 3 ---- */

struct capture {
    // Borrowed, not owned: the workspace whose G is copied. It must be the very one passed to
    // qpb_qpb, and m the order of that problem.
    qpb_workspace *ws;
    int m;
    std::vector<std::vector<double>> G;
};

// Iteration callback: appends a copy of the workspace's current G, the first m * m entries. A copy
// is needed because the workspace's storage is used again while the LAP timings want all matrices
// side by side. Returning 0 lets the run go on.
int keep_G(void *ctx, const qpb_progress *)
{
    capture *c = (capture *)ctx;
    c->G.emplace_back(c->ws->s->G.begin(), c->ws->s->G.begin() + (size_t)c->m * c->m);
    return 0;
}

// First runs 300 iterations with keep_G as callback to collect real cost matrices, then solves
// that whole sequence by each LAP method, outside the run. Last it times the building of one side
// with and without the library.
void laps(const std::string &dir)
{
    printf("\n3. the LAP of one iteration, microseconds (on the G matrices of a 300-iteration run), and one side\n");
    printf("%-8s %4s %12s %12s %12s %12s %12s\n", "instance", "n", "LAP warm", "LAP cold", "lap_small", "side lib ms",
           "side own ms");
    const char *names[] = {"nug12", "nug20", "nug25", "nug30"};
    for (const char *name : names) {
        fd_instance fd;
        if (!read_fd(dir + "/" + name + ".dat", &fd)) {
            printf("%-8s (no QAPLIB file)\n", name);
            continue;
        }
        int m = fd.n;
        qpb_workspace ws;
        // cap points to ws and the settings point to cap, so both have to live until qpb_qpb
        // returns; the matrices in cap.G are used for the rest of the loop body.
        capture cap{&ws, m, {}};
        qpb_settings set;
        set.max_iter = 300;
        set.on_iter = keep_G;
        set.ctx = &cap;
        qpb_result res;
        qpb_qpb(fd, set, &ws, &res);

        /* The LAPs. */
        std::vector<double> v(m), u(m), scratch(lap_warm_scratch_bytes(m) / sizeof(double) + 2);
        std::vector<int> rs(m), cs(m);
        // Solves the captured matrices in their order. v is the thread between them: when warm,
        // the prices left by one solve start the next, and only the first matrix begins from
        // column minima. When cold, v is set to the column minima before every solve, and that
        // work counts in the cold time.
        auto warm_chain = [&](bool warm) {
            for (size_t q = 0; q < cap.G.size(); q++) {
                const double *g = cap.G[q].data();
                if (q == 0 || !warm)
                    for (int j = 0; j < m; j++) {
                        double c = g[j];
                        for (int i = 1; i < m; i++)
                            c = std::min(c, g[(size_t)i * m + j]);
                        v[j] = c;
                    }
                lap_warm(m, g, m, v.data(), rs.data(), cs.data(), u.data(), scratch.data());
            }
        };
        // Each time is the least of five passes over the whole sequence, divided by its length,
        // hence a mean per LAP and not the time of the quickest one.
        double tw = least_time(5, [&] { warm_chain(true); }) / cap.G.size();
        double tc = least_time(5, [&] { warm_chain(false); }) / cap.G.size();
        // lap_small takes row pointers, so these tables are built before the clock starts. They
        // point into cap.G, which must not change from here on.
        std::vector<std::vector<double *>> rows(cap.G.size(), std::vector<double *>(m));
        for (size_t q = 0; q < cap.G.size(); q++)
            for (int i = 0; i < m; i++)
                rows[q][i] = cap.G[q].data() + (size_t)i * m;
        double ts = least_time(5, [&] {
            for (size_t q = 0; q < cap.G.size(); q++)
                lap_small(m, rows[q].data(), rs.data(), cs.data(), u.data(), v.data());
        }) / cap.G.size();
        qpb_side side;
        qpb_use_library(1);
        double tlib = least_time(50, [&] { qpb_side_build(fd, QPB_LOCATIONS, &ws, &side); });
        qpb_use_library(0);
        double town = least_time(50, [&] { qpb_side_build(fd, QPB_LOCATIONS, &ws, &side); });
        printf("%-8s %4d %12.2f %12.2f %12.2f %12.3f %12.3f\n", name, m, tw * 1e6, tc * 1e6, ts * 1e6, tlib * 1e3,
               town * 1e3);
        fflush(stdout);
    }
}

/* ---- table 4 ---- */

struct clock_stop {
    // Both in seconds; start is a reading of now() and has to be set anew just before each run.
    double start, budget;
};

// Iteration callback: a nonzero return ends the run. The clock is read only when the callback is
// called, so a run may pass the budget by the rest of the iteration in hand.
int stop_at_budget(void *ctx, const qpb_progress *)
{
    clock_stop *c = (clock_stop *)ctx;
    return now() - c->start >= c->budget;
}

void nodes(const std::string &dir)
{
    printf("\n4. node problems (random partial assignments; m = 30: the root; means over the nodes): PB and\n"
           "   iteration times with OpenBLAS / LAPACK (lib) and with the engine's own products and eigensolver\n");
    printf("%-8s %4s %6s %9s %9s %10s %10s %12s %14s %14s\n", "instance", "m", "nodes", "PB lib", "PB own",
           "us/it lib", "us/it own", "its in 2 ms", "way in 2 ms %", "way in 100 %");
    const char *names[] = {"nug30", "kra30a", "tho30"};
    const int sizes[] = {15, 20, 25, 30};
    qpb_workspace ws;
    for (const char *name : names) {
        fd_instance root;
        if (!read_fd(dir + "/" + name + ".dat", &root)) {
            printf("%-8s (no QAPLIB file)\n", name);
            continue;
        }
        int n = root.n;
        for (int m : sizes) {
            if (m > n)
                continue;
            // With m == n nothing is fixed, so every draw would give the same root problem and one
            // is enough.
            int count = m == n ? 1 : 8;
            // Seeded by m only: instances of equal n get the same partial assignments.
            rng r(1000 + m);
            double sum_pb[2] = {0, 0}, sum_it[2] = {0, 0}, sum_its2 = 0, sum_way2 = 0, sum_way100 = 0;
            for (int c = 0; c < count; c++) {
                std::vector<int> fac(n), loc(n), phi(n, -1);
                for (int i = 0; i < n; i++)
                    fac[i] = loc[i] = i;
                // Shuffles facilities and locations independently; pairing the first entries of
                // both then gives a random partial assignment without repeats.
                for (int i = n - 1; i > 0; i--) {
                    std::swap(fac[i], fac[r.below(i + 1)]);
                    std::swap(loc[i], loc[r.below(i + 1)]);
                }
                // Fixes n - m facilities and leaves the others at -1, free. With n = 30 and m = 25
                // five pairs are set and the node has 25 free facilities.
                for (int t = 0; t < n - m; t++)
                    phi[fac[t]] = loc[t];
                fd_instance node;
                fd_node(root, phi.data(), &node, nullptr, nullptr);
                qpb_settings set;
                qpb_result pb, r1000, r100, r2;
                for (int own = 0; own < 2; own++) {
                    qpb_use_library(!own);
                    sum_pb[own] += least_time(20, [&] { pb_of(node, &ws); });
                    set.max_iter = 1000;
                    double t1000 = least_time(3, [&] { qpb_qpb(node, set, &ws, &r1000); });
                    // Divided by the iterations really done, which may be fewer than 1000. Unlike
                    // table 1 this leaves the building of the sides in the figure. r1000 of the
                    // second pass is also the far end of the way measured below.
                    sum_it[own] += t1000 / r1000.iterations;
                }
                qpb_use_library(0);
                // A run of a single iteration gives PB as a raw value, comparable with the raw
                // values of the longer runs. These reference runs come before on_iter is set, so
                // the clock does not cut them short.
                set.max_iter = 1;
                qpb_qpb(node, set, &ws, &pb);
                set.max_iter = 100;
                qpb_qpb(node, set, &ws, &r100);
                /* Everything of a node in 2 ms: both sides, then iterations
                   until the budget is spent. */
                clock_stop cs{0, 2e-3};
                // High enough that the budget, not the count, is meant to end the run.
                set.max_iter = 100000;
                set.on_iter = stop_at_budget;
                set.ctx = &cs;
                int its = 0;
                double way = HUGE_VAL;
                for (int rep = 0; rep < 3; rep++) { /* the least of three runs */
                    cs.start = now();
                    qpb_qpb(node, set, &ws, &r2);
                    // 0 is PB and 1 the 1000-iteration bound: with 5000 and 5400 as the ends,
                    // reaching 5300 gives 0.75.
                    double w = (double)((r2.raw - pb.raw) / (r1000.raw - pb.raw));
                    // Keeps the run that got through the most iterations, the one least disturbed
                    // by other processes, and its fraction with it, so that both figures come from
                    // the same run.
                    if (rep == 0 || r2.iterations > its) {
                        its = r2.iterations;
                        way = w;
                    }
                }
                sum_its2 += its;
                sum_way2 += way;
                sum_way100 += (double)((r100.raw - pb.raw) / (r1000.raw - pb.raw));
            }
            printf("%-8s %4d %6d %9.3f %9.3f %10.2f %10.2f %12.0f %14.1f %14.1f\n", name, m, count,
                   sum_pb[0] / count * 1e3, sum_pb[1] / count * 1e3, sum_it[0] / count * 1e6, sum_it[1] / count * 1e6,
                   sum_its2 / count, sum_way2 / count * 100, sum_way100 / count * 100);
            fflush(stdout);
        }
    }
}

/* ---- table 5 ---- */

void children(const std::string &dir)
{
    printf("\n5. children started cold (X = E/m) and from the parent's X (100 iterations of the parent);\n"
           "   fraction of the way from the child's PB to its 1000-iteration QPB, %% (means)\n");
    printf("%-8s %4s %8s %18s %18s %18s\n", "instance", "m", "children", "10 its cold/warm", "25 its cold/warm",
           "50 its cold/warm");
    const char *names[] = {"nug30", "kra30a", "tho30"};
    const int sizes[] = {20, 25};
    qpb_workspace ws;
    for (const char *name : names) {
        fd_instance root;
        if (!read_fd(dir + "/" + name + ".dat", &root)) {
            printf("%-8s (no QAPLIB file)\n", name);
            continue;
        }
        int n = root.n;
        for (int m : sizes) {
            rng r(2000 + m);
            const int budgets[] = {10, 25, 50};
            double sum[3][2] = {{0, 0}, {0, 0}, {0, 0}};
            int count = 0;
            // Four parents with three children each, so at most 12 children per row.
            for (int c = 0; c < 4; c++) {
                std::vector<int> fac(n), loc(n), phi(n, -1);
                for (int i = 0; i < n; i++)
                    fac[i] = loc[i] = i;
                for (int i = n - 1; i > 0; i--) {
                    std::swap(fac[i], fac[r.below(i + 1)]);
                    std::swap(loc[i], loc[r.below(i + 1)]);
                }
                // One pair fewer than for a node of size m: the parent keeps m + 1 free
                // facilities, and fixing one more gives a child of m. For n = 30 and m = 20, 9
                // pairs are set, the parent has 21 and the child 20.
                for (int t = 0; t < n - m - 1; t++)
                    phi[fac[t]] = loc[t];
                fd_instance parent;
                fd_node(root, phi.data(), &parent, nullptr, nullptr);
                qpb_settings set;
                set.max_iter = 100;
                qpb_result pres;
                qpb_qpb(parent, set, &ws, &pres);
                for (int kid = 0; kid < 3; kid++) {
                    // Indices in the parent's own numbering, hence drawn below parent.n and not
                    // below n.
                    int a0 = r.below(parent.n), b0 = r.below(parent.n);
                    fd_instance child;
                    fd_fix(parent, a0, b0, &child);
                    std::vector<double> x0;
                    // Makes the child's starting X from the parent's final one and the pair just
                    // fixed. x0 must outlive the runs below, as the settings hold only a pointer
                    // to it.
                    qpb_child_start(pres.x.data(), parent.n, a0, b0, &x0);
                    qpb_result pb, full, res;
                    qpb_settings cs;
                    cs.max_iter = 1;
                    qpb_qpb(child, cs, &ws, &pb);
                    cs.max_iter = 1000;
                    qpb_qpb(child, cs, &ws, &full);
                    long double span = full.raw - pb.raw;
                    // Without a gain over PB there is no way to measure, and the division below
                    // would fail. Written as a negation so that a NaN is skipped too. Such
                    // children are left out of count, by which the means are divided.
                    if (!(span > 0))
                        continue;
                    count++;
                    for (int q = 0; q < 3; q++)
                        for (int warm = 0; warm < 2; warm++) {
                            cs.max_iter = budgets[q];
                            // Set in both cases because cs is shared by all six runs: without the
                            // nullptr a cold run would start from the pointer of the warm run
                            // before it.
                            cs.x0 = warm ? x0.data() : nullptr;
                            qpb_qpb(child, cs, &ws, &res);
                            sum[q][warm] += (double)((res.raw - pb.raw) / span);
                        }
                }
            }
            printf("%-8s %4d %8d", name, m, count);
            for (int q = 0; q < 3; q++)
                printf("        %4.1f / %4.1f", sum[q][0] / count * 100, sum[q][1] / count * 100);
            printf("\n");
            fflush(stdout);
        }
    }
}

} // namespace

// Tables are printed in the order 1 to 5 whatever the order of the digits: "31" gives table 1,
// then 3. An argument that is not part of a --tables pair becomes the folder, the last one
// winning. Skipped instances do not change the exit status.
int main(int argc, char **argv)
{
    // Must come before any timing, since otherwise the library columns would use several threads
    // against the engine's one.
    openblas_set_num_threads(1);
    std::string dir = LAPQAP_QAPLIB_DIR, tables = "12345";
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        if (arg == "--tables" && a + 1 < argc)
            tables = argv[++a];
        else
            dir = arg;
    }
    auto want = [&](char t) { return tables.find(t) != std::string::npos; };
    if (want('1'))
        instances(dir);
    if (want('2'))
        dense_parts();
    if (want('3'))
        laps(dir);
    if (want('4'))
        nodes(dir);
    if (want('5'))
        children(dir);
    return 0;
}
