/* dnn_bench -- the choices inside qapdnn measured side by side, in one run:

     dnn_bench eig INSTANCE...      the eigensolvers on the reduced matrix of a
                                    live iterate: dsyevd, dsyevr (all), dsyevr
                                    (above the simplex threshold)
     dnn_bench product INSTANCE...  Vhat^T A Vhat and Vhat R Vhat^T by running
                                    sums against two dense BLAS products
     dnn_bench threads ITERATIONS INSTANCE...
                                    iterations with 1, 4 and all BLAS threads
     dnn_bench method SECONDS INSTANCE...
                                    the restricted splitting method against the
                                    alternating directions, same time budget:
                                    certified bound after each tenth of it

   Times are medians of alternating repetitions (the machine is shared). */
#include "dnn.h"
#include "lift.h"
#include "runlimits.h"
#include "eigen.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

static void bench_eig(const char *path)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    dnn_state st;
    if (warm_state(&inst, 60, dnn_default_settings, &st)) {
        fprintf(stderr, "dnn_bench: the iteration failed on %s\n", path);
        return;
    }
    int K = (int)st.K;
    size_t NN = st.N * st.N, KK = (size_t)K * K;
    std::vector<double> A(NN), W(KK), work(KK), w(K), U(KK), d(K), scratch(lift_scratch_size(st.n));
    std::vector<int> isuppz(2 * K);
    for (size_t t = 0; t < NN; t++)
        A[t] = st.Y[t] + st.Z[t] / st.beta;
    lift_down(st.n, A.data(), W.data(), scratch.data());
    // This first solve is not timed. It supplies the eigenvalues from which the threshold tau is
    // found, and the range solver needs tau for its lower limit.
    std::copy(W.begin(), W.end(), work.begin());
    eig_all(K, work.data(), w.data());
    double tau = simplex_projection(w.data(), K, st.n + 1, d.data());
    int above = 0;
    for (int k = 0; k < K; k++)
        above += w[k] > tau;
    // The lower limit lies 5 percent of |tau| below tau, so eigenvalues just above the threshold
    // are not lost to rounding. Taking the absolute value keeps it below for either sign: tau = 2
    // gives 1.9 and tau = -2 gives -2.1.
    double vl = tau - 0.05 * std::fabs(tau), vu = 1e300;
    // The 1e300 only marks the first pass, where it is replaced by 0; from then on vu is the
    // largest absolute entry of W.
    for (double x : W)
        vu = std::max(vu == 1e300 ? 0 : vu, std::fabs(x));
    // No eigenvalue exceeds the largest absolute row sum, which is at most K times the largest
    // entry. With K = 3 and a largest entry of 2 the limit is 7, above the possible 6.
    vu = vu * K + 1;
    std::vector<double> t_dsyevd, t_rrr, t_range;
    for (int rep = 0; rep < 7; rep++) {
        // Each solver gets a new copy of W, because the LAPACK drivers overwrite their input
        // matrix. The copy is made before the clock is read and so does not count.
        std::copy(W.begin(), W.end(), work.begin());
        double t0 = seconds_now();
        eig_all(K, work.data(), w.data());
        t_dsyevd.push_back(seconds_now() - t0);
        std::copy(W.begin(), W.end(), work.begin());
        t0 = seconds_now();
        eig_all_rrr(K, work.data(), w.data(), U.data(), isuppz.data());
        t_rrr.push_back(seconds_now() - t0);
        std::copy(W.begin(), W.end(), work.begin());
        int m;
        t0 = seconds_now();
        eig_range(K, work.data(), vl, vu, w.data(), U.data(), &m, isuppz.data());
        t_range.push_back(seconds_now() - t0);
    }
    // Both ratios are relative to dsyevd, so a value above 1 means slower: 15 ms against 10 ms
    // prints 1.50x.
    double a = median(t_dsyevd), b = median(t_rrr), c = median(t_range);
    printf("%-28s K %4d  kept %4d of %4d  dsyevd %8.2f ms  dsyevr-all %8.2f ms (%.2fx)  dsyevr-range %8.2f ms "
           "(%.2fx)\n",
           path, K, above, K, a * 1e3, b * 1e3, b / a, c * 1e3, c / a);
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

static void bench_threads(int iters, const char *path)
{
    qap_instance inst;
    if (load(path, &inst))
        return;
    int all = openblas_get_num_procs();
    int counts[3] = {1, 4, all};
    std::vector<double> t[3];
    // The thread counts alternate inside each repetition, so a slow change in the machine's load
    // touches all three alike.
    for (int rep = 0; rep < 3; rep++)
        for (int c = 0; c < 3; c++) {
            // The setting holds for the whole process until it is changed, so it is made anew
            // before each run.
            openblas_set_num_threads(counts[c]);
            // A fresh state per run makes each thread count time the same first iterations.
            dnn_state st;
            char err[200];
            if (dnn_init(&st, &inst, &dnn_default_settings, err, sizeof err) != 0)
                return;
            double t0 = seconds_now();
            for (int k = 0; k < iters; k++)
                if (dnn_iterate(&st, 1) != 0)
                    break;
            t[c].push_back((seconds_now() - t0) / iters);
            dnn_free(&st);
        }
    double one = median(t[0]);
    printf("%-28s per iteration: 1 thread %8.2f ms, 4 threads %8.2f ms (speed-up %.2f), %d threads %8.2f ms "
           "(speed-up %.2f)\n",
           path, one * 1e3, median(t[1]) * 1e3, one / median(t[1]), all, median(t[2]) * 1e3, one / median(t[2]));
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

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: dnn_bench eig|product INSTANCE... | dnn_bench threads ITERATIONS INSTANCE... | "
                        "dnn_bench method SECONDS INSTANCE...\n");
        return 2;
    }
    if (!strcmp(argv[1], "eig"))
        for (int a = 2; a < argc; a++)
            bench_eig(argv[a]);
    else if (!strcmp(argv[1], "product"))
        for (int a = 2; a < argc; a++)
            bench_product(argv[a]);
    else if (!strcmp(argv[1], "threads") && argc >= 4)
        for (int a = 3; a < argc; a++)
            bench_threads(atoi(argv[2]), argv[a]);
    else if (!strcmp(argv[1], "method") && argc >= 4)
        for (int a = 3; a < argc; a++)
            bench_method(atof(argv[2]), argv[a]);
    else {
        fprintf(stderr, "dnn_bench: unknown mode '%s'\n", argv[1]);
        return 2;
    }
    return 0;
}
