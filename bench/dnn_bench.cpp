/* dnn_bench -- the choices inside qapdnn measured side by side, in one run:

     dnn_bench eig INSTANCE...      the eigensolvers on the reduced matrix of a
                                    live iterate: dsyevd, dsyevr (all), dsyevr
                                    (above the simplex threshold), the R-step's
                                    partial form in its parts
     dnn_bench product INSTANCE...  Vhat^T A Vhat and Vhat R Vhat^T by running
                                    sums against two dense BLAS products
     dnn_bench threads ITERATIONS INSTANCE...
                                    iterations with the whole and the partial
                                    eigen step on 1, 2, 4 and 8 threads
     dnn_bench threads-at THREADS ITERATIONS INSTANCE...
                                    the same at one thread count (to compare
                                    builds of OpenBLAS, one process each)
     dnn_bench run SECONDS STALL_WINDOW INSTANCE...
                                    the run as qapdnn makes it, as one JSON line
                                    per instance (dnn_table.py reads them)
     dnn_bench method SECONDS INSTANCE...
                                    the restricted splitting method against the
                                    alternating directions, same time budget:
                                    certified bound after each tenth of it

   Times are medians of alternating repetitions (the machine is shared). */
#include "dnn.h"
#include "eigen.h"
#include "lift.h"
#include "runlimits.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

// Runs competing ways of doing the same work on each named instance and prints their times or
// bounds next to each other. main picks the benchmark from the first argument and calls it once
// per file. The eigensolver and product benchmarks first advance a state with warm_state, so that
// they measure on matrices from a running solve, while the thread and method benchmarks start each
// run from a fresh state. Repeated times are collected in vectors and reduced by median.
static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // The callers pass 7 or 3 samples, so index 3 or 1 is the true middle. An even count would
    // give the upper of the two middle values, and the vector must not be empty.
    return v[v.size() / 2];
}

// The reason for a failure is printed here, so a benchmark just returns on a nonzero result and
// main goes on to the next file.
static int load(const char *path, qap_instance *inst)
{
    char err[600];
    if (read_instance(path, inst, err, sizeof err) != 0) {
        fprintf(stderr, "dnn_bench: %s\n", err);
        return -1;
    }
    return 0;
}

/* A state after `iters` iterations of the default method. */
static int warm_state(const qap_instance *inst, int iters, dnn_settings set, dnn_state *st)
{
    char err[200];
    if (dnn_init(st, inst, &set, err, sizeof err) != 0)
        return -1;
    for (int t = 0; t < iters; t++)
        if (dnn_iterate(st, 0) != 0)
            return -1;
    return 0;
}

/* The eigen step on the reduced matrix of a live iterate (after `warm`
   iterations): the divide and conquer over the whole spectrum (dsyevd);
   relatively robust representations over all (dsyevr) and over the kept
   range (dsyevr, which then uses bisection and inverse iteration); and
   the R-step's partial form -- the reduction, all eigenpairs of the
   tridiagonal, the vectors of the smaller side multiplied back -- in its
   parts, with the alternative of only the needed vectors of the
   tridiagonal by relatively robust representations (dsterf + dstemr).
   With 1 and 4 BLAS threads, alternating. */
static void bench_eig(const char *path, int warm)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    dnn_state st;
    dnn_settings set = dnn_default_settings;
    if (warm_state(&inst, warm, set, &st)) {
        fprintf(stderr, "dnn_bench: the iteration failed on %s\n", path);
        return;
    }
    int K = (int)st.K;
    size_t NN = st.N * st.N, KK = (size_t)K * K;
    std::vector<double> A(NN), W(KK), work(KK), w(K), U(KK), d(K), scratch(lift_scratch_size(st.n)), diag(K), off(K),
        refl(K), dd(K), ee(K);
    std::vector<int> isuppz(2 * K);
    std::vector<double> copy_room(3 * KK);
    double *const copies[3] = {copy_room.data(), copy_room.data() + KK, copy_room.data() + 2 * KK};
    for (size_t t = 0; t < NN; t++)
        A[t] = st.Y[t] + st.Z[t] / st.beta;
    lift_down(st.n, A.data(), W.data(), scratch.data());
    std::copy(W.begin(), W.end(), work.begin());
    eig_all(K, work.data(), w.data());
    double tau = simplex_projection(w.data(), K, st.n + 1, d.data());
    int above = 0;
    for (int k = 0; k < K; k++)
        above += w[k] > tau;
    int complement = K - above < above, c0 = complement ? 0 : K - above, m = complement ? K - above : above;
    double vl = tau - 0.05 * std::fabs(tau), vu = 0;
    for (double x : W)
        vu = std::max(vu, std::fabs(x));
    vu = vu * K + 1;
    const int threads[2] = {1, 4};
    std::vector<double> t_dsyevd[2], t_rrr[2], t_range[2], t_red[2], t_tri[2], t_back[2], t_rrr_tri[2];
    for (int rep = 0; rep < 5; rep++)
        for (int c = 0; c < 2; c++) {
            dnn_use_threads(threads[c]);
            std::copy(W.begin(), W.end(), work.begin());
            double t0 = seconds_now();
            eig_all(K, work.data(), w.data());
            t_dsyevd[c].push_back(seconds_now() - t0);
            if (rep < 2) {
                std::copy(W.begin(), W.end(), work.begin());
                t0 = seconds_now();
                eig_all_rrr(K, work.data(), w.data(), U.data(), isuppz.data());
                t_rrr[c].push_back(seconds_now() - t0);
                std::copy(W.begin(), W.end(), work.begin());
                int found;
                t0 = seconds_now();
                eig_range(K, work.data(), vl, vu, w.data(), U.data(), &found, isuppz.data());
                t_range[c].push_back(seconds_now() - t0);
            }
            std::copy(W.begin(), W.end(), work.begin());
            t0 = seconds_now();
            eig_reduce(K, work.data(), diag.data(), off.data(), refl.data());
            double t1 = seconds_now();
            std::copy(diag.begin(), diag.end(), dd.begin());
            std::copy(off.begin(), off.end(), ee.begin());
            eig_tridiagonal(K, dd.data(), ee.data(), w.data(), U.data());
            double t2 = seconds_now();
            eig_back(K, work.data(), refl.data(), m, U.data() + (size_t)c0 * K, copies, 3);
            double t3 = seconds_now();
            std::copy(diag.begin(), diag.end(), dd.begin());
            std::copy(off.begin(), off.end(), ee.begin());
            LAPACKE_dsterf(K, dd.data(), ee.data());
            std::copy(diag.begin(), diag.end(), dd.begin());
            std::copy(off.begin(), off.end(), ee.begin());
            ee[K - 1] = 0;
            lapack_int found = 0;
            lapack_logical tryrac = 0;
            if (m > 0)
                LAPACKE_dstemr(LAPACK_COL_MAJOR, 'V', 'I', K, dd.data(), ee.data(), 0, 0, c0 + 1, c0 + m, &found,
                               w.data(), U.data(), K, m, isuppz.data(), &tryrac);
            double t4 = seconds_now();
            t_red[c].push_back(t1 - t0);
            t_tri[c].push_back(t2 - t1);
            t_back[c].push_back(t3 - t2);
            t_rrr_tri[c].push_back(t4 - t3);
        }
    printf("%-28s K %4d  kept %4d  vectors formed %4d  (ms)\n", path, K, above, m);
    double part[2];
    for (int c = 0; c < 2; c++) {
        double a = median(t_dsyevd[c]), b = median(t_rrr[c]), r = median(t_range[c]), red = median(t_red[c]),
               tri = median(t_tri[c]), back = median(t_back[c]), alt = median(t_rrr_tri[c]);
        part[c] = red + tri + back;
        printf("  %d thread%s dsyevd %7.2f | dsyevr-all %7.2f (%.2fx) | dsyevr-range %7.2f (%.2fx) | partial %7.2f "
               "(%.2fx) = reduce %6.2f + tridiagonal %6.2f + back %6.2f | tridiagonal by dsterf+dstemr %6.2f\n",
               threads[c], threads[c] > 1 ? "s" : " ", a * 1e3, b * 1e3, b / a, r * 1e3, r / a, part[c] * 1e3,
               part[c] / a, red * 1e3, tri * 1e3, back * 1e3, alt * 1e3);
    }
    printf("  speed-up of 4 threads: dsyevd %.2f, partial %.2f\n", median(t_dsyevd[0]) / median(t_dsyevd[1]),
           part[0] / part[1]);
    dnn_free(&st);
    free_instance(&inst);
}

static void bench_product(const char *path)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    dnn_state st;
    if (warm_state(&inst, 20, dnn_default_settings, &st)) {
        fprintf(stderr, "dnn_bench: the iteration failed on %s\n", path);
        return;
    }
    int n = st.n;
    size_t N = st.N, K = st.K;
    std::vector<double> A(N * N), W1(K * K), W2(K * K), Q1(N * N), Q2(N * N), Vhat(N * K), tmp(N * K),
        scratch(lift_scratch_size(n));
    // The explicit basis is needed by the dense forms alone and is built once, outside their
    // times.
    lift_basis(n, Vhat.data());
    for (size_t t = 0; t < N * N; t++)
        A[t] = st.Y[t] + st.Z[t] / st.beta;
    std::vector<double> td, tdd, tu, tud;
    for (int rep = 0; rep < 7; rep++) {
        double t0 = seconds_now();
        lift_down(n, A.data(), W1.data(), scratch.data());
        td.push_back(seconds_now() - t0);
        t0 = seconds_now();
        lift_down_dense(n, Vhat.data(), A.data(), W2.data(), tmp.data());
        tdd.push_back(seconds_now() - t0);
        t0 = seconds_now();
        // Both upward forms start from W1, so Q1 and Q2 differ only by the upward step and not by
        // what the downward step left.
        lift_up(n, W1.data(), Q1.data(), scratch.data());
        tu.push_back(seconds_now() - t0);
        t0 = seconds_now();
        lift_up_dense(n, Vhat.data(), W1.data(), Q2.data(), tmp.data());
        tud.push_back(seconds_now() - t0);
    }
    // The dense results serve as the reference: the largest difference is divided by their largest
    // entry, so 1e-12 against 100 prints as 1.0e-14.
    double dw = 0, dq = 0, sw = 0, sq = 0;
    for (size_t t = 0; t < K * K; t++) {
        dw = std::max(dw, std::fabs(W1[t] - W2[t]));
        sw = std::max(sw, std::fabs(W2[t]));
    }
    for (size_t t = 0; t < N * N; t++) {
        dq = std::max(dq, std::fabs(Q1[t] - Q2[t]));
        sq = std::max(sq, std::fabs(Q2[t]));
    }
    // Here the ratios are dense time over running-sum time, so above 1 the running sums are
    // faster.
    printf("%-28s n %2d  down: sums %8.3f ms, dense %8.3f ms (%.1fx)  up: sums %8.3f ms, dense %8.3f ms (%.1fx)  "
           "differences (relative to the largest entry) %.1e and %.1e\n",
           path, n, median(td) * 1e3, median(tdd) * 1e3, median(tdd) / median(td), median(tu) * 1e3, median(tud) * 1e3,
           median(tud) / median(tu), dw / sw, dq / sq);
    dnn_free(&st);
    free_instance(&inst);
}

/* CPU seconds of the process so far (all threads, user and system). */
static double cpu_seconds()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

/* Iterations with a certificate every eval_every, from one warm iterate
   (60 iterations in), with the whole and the partial eigen step and 1,
   2, 4 and 8 threads: five rounds, each running every setting once, the
   two eigen steps of one thread count next to each other.  Per setting
   the least and the median wall time per iteration and the median CPU
   time (all threads) per iteration; the speed-up is of the least times
   against the whole step on one thread. */
static void bench_threads_at(int iters, const char *path, const int *counts, int ncounts);

static void bench_threads(int iters, const char *path)
{
    const int counts[4] = {1, 2, 4, 8};
    bench_threads_at(iters, path, counts, 4);
}

static void bench_threads_at(int iters, const char *path, const int *counts, int ncounts)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    dnn_state st;
    dnn_use_threads(4);
    if (warm_state(&inst, 60, dnn_default_settings, &st)) {
        fprintf(stderr, "dnn_bench: the iteration failed on %s\n", path);
        return;
    }
    size_t NN = st.N * st.N;
    std::vector<double> Y0(st.Y, st.Y + NN), Z0(st.Z, st.Z + NN);
    long iter0 = st.iter;
    std::vector<double> wall[2][4], cpu[2][4];
    for (int rep = 0; rep < 5; rep++)
        for (int c = 0; c < ncounts; c++)
            for (int partial = 0; partial < 2; partial++) {
                dnn_use_threads(counts[c]);
                st.set.partial_eigen = partial;
                std::copy(Y0.begin(), Y0.end(), st.Y);
                std::copy(Z0.begin(), Z0.end(), st.Z);
                st.iter = iter0;
                double t0 = seconds_now(), c0 = cpu_seconds();
                for (int k = 0; k < iters; k++) {
                    int want = (st.iter + 1) % st.set.eval_every == 0;
                    if (dnn_iterate(&st, want) != 0)
                        break;
                    dnn_certificate cert;
                    if (want)
                        dnn_certify(&st, &cert);
                }
                wall[partial][c].push_back((seconds_now() - t0) / iters);
                cpu[partial][c].push_back((cpu_seconds() - c0) / iters);
            }
    double base = *std::min_element(wall[0][0].begin(), wall[0][0].end());
    printf("%-28s n %2d  ms per iteration: least (median; CPU median) and the least's speed-up against the whole "
           "step on 1 thread\n",
           path, st.n);
    for (int partial = 0; partial < 2; partial++) {
        printf("  %-8s", partial ? "partial" : "whole");
        for (int c = 0; c < ncounts; c++) {
            double least = *std::min_element(wall[partial][c].begin(), wall[partial][c].end());
            printf("  %d thread%s %7.1f (%7.1f; %7.1f) %.2fx", counts[c], counts[c] > 1 ? "s" : " ", least * 1e3,
                   median(wall[partial][c]) * 1e3, median(cpu[partial][c]) * 1e3, base / least);
        }
        printf("\n");
    }
    dnn_free(&st);
    free_instance(&inst);
}

static void bench_method(double seconds, const char *path)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    const char *names[] = {"restricted", "admm"};
    double bounds[2][10];
    long iters[2][10];
    for (int m = 0; m < 2; m++) {
        dnn_settings set = dnn_default_settings;
        set.method = m ? DNN_ADMM : DNN_RESTRICTED;
        dnn_state st;
        char err[200];
        if (dnn_init(&st, &inst, &set, err, sizeof err) != 0)
            return;
        // The clock starts after dnn_init, so setting up is not charged to the budget. Marks
        // passed before the first successful certificate record minus infinity.
        double start = seconds_now(), best = -INFINITY;
        int mark = 0;
        while (mark < 10) {
            if (dnn_iterate(&st, 1) != 0)
                break;
            // Certificates are computed inside the timed loop, so their cost counts against the
            // method. A later one may be weaker or fail, hence best keeps the maximum.
            if (st.iter % set.eval_every == 0) {
                dnn_certificate c;
                if (dnn_certify(&st, &c) == 0 && c.bound > best)
                    best = c.bound;
            }
            // A loop rather than a single test, since one slow iteration can pass several marks.
            // With a budget of 10 seconds, an iteration ending at 3.2 seconds as the first to pass
            // a mark fills the entries for 1, 2 and 3 seconds alike.
            while (mark < 10 && seconds_now() - start >= seconds * (mark + 1) / 10) {
                bounds[m][mark] = best;
                iters[m][mark] = st.iter;
                mark++;
            }
        }
        // If the iteration stopped early, the remaining columns repeat the last bound and count,
        // so the table below reads no unset entry.
        for (; mark < 10; mark++) {
            bounds[m][mark] = best;
            iters[m][mark] = st.iter;
        }
        dnn_free(&st);
    }
    printf("%s (%g s each; certified bound before rounding, iterations)\n", path, seconds);
    for (int m = 0; m < 2; m++) {
        printf("  %-10s", names[m]);
        for (int k = 0; k < 10; k++)
            printf(" %12.3f (%5ld)", bounds[m][k], iters[m][k]);
        printf("\n");
    }
    free_instance(&inst);
}

struct run_log {
    const dnn_state *st;
    std::vector<std::string> rows;
};

static void log_report(void *vctx, long iteration, double seconds, double lower, double upper)
{
    run_log *log = (run_log *)vctx;
    char row[200];
    snprintf(row, sizeof row, "[%ld, %.3f, %.17g, %.17g, %.17g]", iteration, seconds, lower, upper, log->st->raw_lower);
    log->rows.push_back(row);
}

static const char *stop_name(dnn_stop s)
{
    switch (s) {
    case DNN_STOP_RESIDUAL: return "residual";
    case DNN_STOP_OPTIMAL: return "optimal";
    case DNN_STOP_STALLED: return "stalled";
    case DNN_STOP_ITERATIONS: return "iterations";
    case DNN_STOP_TIME: return "time";
    case DNN_STOP_DIVERGED: return "diverged";
    case DNN_STOP_ERROR: break;
    }
    return "error";
}

/* The whole run as qapdnn makes it (default settings, its thread count,
   the time limit), with the stall window given (0: the plain rule only),
   as one JSON line: the result, the eigenvectors formed per iteration,
   the peak resident memory against the working-set estimate, and every
   report (iteration, seconds, printed lower bound, upper bound, raw
   certified bound). */
static void bench_run(double seconds, int window, const char *path)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    int threads = dnn_choose_threads(inst.n);
    dnn_settings set = dnn_default_settings;
    set.time_limit = seconds;
    set.stall_window = window;
    dnn_state st;
    char err[700];
    double start = seconds_now();
    if (dnn_init(&st, &inst, &set, err, sizeof err) != 0) {
        fprintf(stderr, "dnn_bench: %s\n", err);
        return;
    }
    run_log log{&st, {}};
    dnn_result res = dnn_run(&st, start, log_report, &log);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    printf("{\"instance\": \"%s\", \"n\": %d, \"threads\": %d, \"stall_window\": %d, \"stop\": \"%s\", "
           "\"iterations\": %ld, \"seconds\": %.3f, \"lower\": %.17g, \"upper\": %.17g, \"lower_seconds\": %.3f, "
           "\"raw_lower\": %.17g, \"vectors_per_iteration\": %.1f, \"K\": %zu, \"whole_steps\": %ld, "
           "\"peak_mb\": %.1f, \"working_set_mb\": %.1f, \"reports\": [",
           path, inst.n, threads, window, stop_name(res.stop), res.iterations, res.seconds, res.lower, res.upper,
           res.lower_seconds, st.raw_lower, res.iterations ? (double)st.vectors_formed / res.iterations : 0.0, st.K,
           st.whole_steps, ru.ru_maxrss / 1024.0, dnn_working_set(inst.n) / 1e6);
    for (size_t k = 0; k < log.rows.size(); k++)
        printf("%s%s", k ? ", " : "", log.rows[k].c_str());
    printf("]}\n");
    fflush(stdout);
    dnn_free(&st);
    free_instance(&inst);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: dnn_bench eig|product INSTANCE... | dnn_bench threads ITERATIONS INSTANCE... | "
                        "dnn_bench method SECONDS INSTANCE... | dnn_bench run SECONDS STALL_WINDOW INSTANCE...\n");
        return 2;
    }
    if (!strcmp(argv[1], "eig"))
        for (int a = 2; a < argc; a++)
            bench_eig(argv[a], 60);
    else if (!strcmp(argv[1], "product"))
        for (int a = 2; a < argc; a++)
            bench_product(argv[a]);
    else if (!strcmp(argv[1], "threads") && argc >= 4)
        for (int a = 3; a < argc; a++)
            bench_threads(atoi(argv[2]), argv[a]);
    else if (!strcmp(argv[1], "threads-at") && argc >= 5) {
        int count = atoi(argv[2]);
        for (int a = 4; a < argc; a++)
            bench_threads_at(atoi(argv[3]), argv[a], &count, 1);
    } else if (!strcmp(argv[1], "run") && argc >= 5)
        for (int a = 4; a < argc; a++)
            bench_run(atof(argv[2]), atoi(argv[3]), argv[a]);
    else if (!strcmp(argv[1], "method") && argc >= 4)
        for (int a = 3; a < argc; a++)
            bench_method(atof(argv[2]), argv[a]);
    else {
        fprintf(stderr, "dnn_bench: unknown mode '%s'\n", argv[1]);
        return 2;
    }
    return 0;
}
