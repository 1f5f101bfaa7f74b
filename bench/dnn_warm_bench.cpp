/* dnn_warm_bench -- the DNN bound of a tree's children started cold and
   from their parent's iterate (dnn/warm.h), side by side.

   usage: dnn_warm_bench [-i ITERATIONS] [-c CHILDREN] [-d DEPTH] INSTANCE.dat

   The root runs ITERATIONS (default 300); then for the first CHILDREN
   children of facility 0 (location 0, 1, ...), at depth 1 (or, with -d 2,
   the children of the first child), two runs of ITERATIONS each: cold
   (the barycentre) and from the parent's multiplier.  Printed: the certified bound
   (with the node's constant) after 10, 20, 50, 100, 200 and 300
   iterations, and the milliseconds of each run. */
#include "dnn.h"
#include "fd.h"
#include "runlimits.h"
#include "warm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const int marks[] = {10, 20, 50, 100, 200, 300, 500, 1000};

static int run(const fd_instance &node, int iters, const dnn_warm *warm, int a, int b, dnn_warm *save,
               double *bounds, double *ms)
{
    qap_instance inst;
    char err[256];
    if (fd_to_four_index(node, &inst, "node", err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        return -1;
    }
    dnn_settings ds = dnn_default_settings;
    dnn_state st;
    if (dnn_init(&st, &inst, &ds, err, sizeof err) != 0) {
        fprintf(stderr, "%s\n", err);
        return -1;
    }
    if (warm && dnn_warm_start(&st, *warm, a, b) != 0)
        fprintf(stderr, "warm start refused\n");
    double t0 = seconds_now(), best = -INFINITY;
    int mk = 0;
    for (int it = 1; it <= iters; it++) {
        if (dnn_iterate(&st, 1) != 0)
            break;
        if (it % 10 == 0) {
            dnn_certificate c;
            if (dnn_certify(&st, &c) == 0 && std::isfinite(c.bound))
                best = std::fmax(best, std::ceil(c.bound) + (double)node.constant);
        }
        while (mk < 8 && marks[mk] == it)
            bounds[mk++] = best;
    }
    while (mk < 8)
        bounds[mk++] = best;
    *ms = (seconds_now() - t0) * 1e3;
    if (save)
        dnn_save_warm(&st, save);
    dnn_free(&st);
    free_instance(&inst);
    return 0;
}

static void print(const char *what, const double *b, double ms, int iters)
{
    printf("  %-14s", what);
    for (int k = 0; k < 8 && marks[k] <= iters; k++)
        printf(" %12.0f", b[k]);
    printf("  %8.0f ms\n", ms);
}

int main(int argc, char **argv)
{
    int iters = 300, children = 4, depth = 1, opt;
    while ((opt = getopt(argc, argv, "i:c:d:")) != -1)
        switch (opt) {
        case 'i': iters = atoi(optarg); break;
        case 'c': children = atoi(optarg); break;
        case 'd': depth = atoi(optarg); break;
        default: fprintf(stderr, "usage: dnn_warm_bench [-i ITERATIONS] [-c CHILDREN] [-d 1|2] INSTANCE.dat\n"); return 2;
        }
    if (optind + 1 != argc || iters < 10 || children < 1 || depth < 1 || depth > 2) {
        fprintf(stderr, "usage: dnn_warm_bench [-i ITERATIONS] [-c CHILDREN] [-d 1|2] INSTANCE.dat\n");
        return 2;
    }
    fd_instance root, parent;
    qap_instance four;
    int form;
    char err[256];
    if (read_problem(argv[optind], &root, &four, &form, err, sizeof err) != 0 || form != QAP_FORM_QAPLIB) {
        fprintf(stderr, "dnn_warm_bench: %s\n", form != QAP_FORM_QAPLIB ? "a flow-distance instance is needed" : err);
        return 2;
    }
    parent = root;
    if (depth == 2)
        fd_fix(root, 0, 0, &parent);
    double b[8], ms;
    dnn_warm w;
    if (run(parent, iters, nullptr, 0, 0, &w, b, &ms) != 0)
        return 1;
    printf("%s: parent (depth %d, m = %d), bound after", argv[optind], depth - 1, parent.n);
    for (int k = 0; k < 8 && marks[k] <= iters; k++)
        printf(" %12d", marks[k]);
    printf(" iterations\n");
    print("parent", b, ms, iters);
    for (int c = 0; c < children && c < parent.n; c++) {
        fd_instance child;
        fd_fix(parent, 0, c, &child);
        printf(" child: facility 0 on location %d\n", c);
        run(child, iters, nullptr, 0, 0, nullptr, b, &ms);
        print("cold", b, ms, iters);
        run(child, iters, &w, 0, c, nullptr, b, &ms);
        print("warm", b, ms, iters);
    }
    return 0;
}
