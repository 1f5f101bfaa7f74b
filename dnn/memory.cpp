/* memory.cpp -- the memory a run needs and the memory the process may
   still take, so that a size that cannot fit is refused before anything
   is allocated (the kernel would otherwise end the process once the pages
   are touched, with no message: allocations succeed beyond the memory
   there is). */
#include "dnn.h"
#include "lift.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>

double dnn_working_set(int n)
{
    double N = (double)lift_dim(n), K = (double)reduced_dim(n);
    double doubles = 5 * N * N                      /* L, Y, Z, Q, A */
                     + 4 * K * K                    /* W, W0, S, H */
                     + N * K                        /* G */
                     + (double)lift_scratch_size(n) /* the running sums' two n^4 arrays */
                     + 2 * K * K                    /* LAPACK's work: divide and conquer K^2, dsyevd 2K^2 */
                     + 64 * K + 8 * N;              /* vectors */
    return 8 * doubles;
}

const dnn_memory_files dnn_system_memory_files = {"/proc/meminfo", "/proc/self/cgroup", "/sys/fs/cgroup",
                                                  "/proc/self/status"};

/* The first number of a file (or of the line after `key` in it), in
   bytes times `unit`; -1 when absent or not a number ("max"). */
static double number_in(const std::string &path, const char *key, double unit)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[512];
    double v = -1;
    while (fgets(line, sizeof line, f)) {
        const char *p = line;
        if (key) {
            size_t k = strlen(key);
            if (strncmp(line, key, k) != 0)
                continue;
            p += k;
        }
        char *end;
        double x = strtod(p, &end);
        if (end != p)
            v = x * unit;
        break;
    }
    fclose(f);
    return v;
}

static void take(double bytes, const char *why, dnn_available *a)
{
    if (bytes >= 0 && bytes < a->bytes) {
        a->bytes = bytes;
        snprintf(a->source, sizeof a->source, "%s", why);
    }
}

/* A memory cgroup's limit less its use, for the group at `rel` (below
   the hierarchy's root `root`) and each group above it: v2 memory.max and
   memory.current, v1 memory.limit_in_bytes and memory.usage_in_bytes
   (a v1 limit of 2^63 rounded to pages stands for none). */
static void cgroup_room(const std::string &root, std::string rel, int v2, dnn_available *a)
{
    for (;;) {
        std::string dir = root + rel;
        double limit = number_in(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), nullptr, 1);
        double used = number_in(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), nullptr, 1);
        if (limit >= 0 && limit < 0x1p62 && used >= 0)
            take(limit > used ? limit - used : 0, "the memory cgroup's limit less its use", a);
        if (rel.empty() || rel == "/")
            break;
        size_t slash = rel.find_last_of('/');
        rel = slash == std::string::npos ? "" : rel.substr(0, slash);
    }
}

dnn_available dnn_available_memory(const dnn_memory_files *files)
{
    dnn_available a;
    a.bytes = INFINITY;
    snprintf(a.source, sizeof a.source, "no limit found");
    take(number_in(files->meminfo, "MemAvailable:", 1024), "the system's available memory", &a);

    /* The process's groups: "0::/path" (v2), "N:...memory...:/path" (v1). */
    FILE *f = fopen(files->cgroup, "r");
    if (f) {
        char line[4096];
        while (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\n")] = 0;
            char *c1 = strchr(line, ':'), *c2 = c1 ? strchr(c1 + 1, ':') : nullptr;
            if (!c2)
                continue;
            std::string controllers(c1 + 1, c2), rel(c2 + 1);
            if (rel == "/")
                rel = "";
            std::string root = files->cgroup_root;
            if (controllers.empty())
                cgroup_room(root, rel, 1, &a);
            else if (("," + controllers + ",").find(",memory,") != std::string::npos)
                cgroup_room(root + "/memory", rel, 0, &a);
        }
        fclose(f);
    }

    /* The process's own limits: ulimit -v against the address space in
       use, ulimit -d against the data segment. */
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        double used = number_in(files->status, "VmSize:", 1024);
        take((double)rl.rlim_cur - (used > 0 ? used : 0), "the address-space limit (ulimit -v) less what is mapped",
             &a);
    }
    if (getrlimit(RLIMIT_DATA, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        double used = number_in(files->status, "VmData:", 1024);
        take((double)rl.rlim_cur - (used > 0 ? used : 0), "the data-segment limit (ulimit -d) less what is in use", &a);
    }
    if (a.bytes < 0)
        a.bytes = 0;
    return a;
}

/* Bytes as text: "512 MB", "45.3 GB". */
static void bytes_text(double b, char *out, size_t len)
{
    if (b >= 1e9)
        snprintf(out, len, "%.1f GB", b / 1e9);
    else
        snprintf(out, len, "%.0f MB", b / 1e6);
}

int dnn_memory_check(int n, const dnn_memory_files *files, char *err, size_t errlen)
{
    double need = dnn_working_set(n);
    dnn_available a = dnn_available_memory(files);
    if (need <= a.bytes)
        return 0;
    char nt[32], at[32];
    bytes_text(need, nt, sizeof nt);
    bytes_text(a.bytes, at, sizeof at);
    snprintf(err, errlen,
             "n = %d needs about %s for the lifted matrices of dimension %zu, more than the %s available (%s)", n, nt,
             lift_dim(n), at, a.source);
    return -1;
}
