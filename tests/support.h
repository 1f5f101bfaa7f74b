/* support.h -- what every test (and benchmark) of the suite shares:
     rng             a small seeded generator (splitmix64), so that no test
                     depends on the C library's rand;
     matrix<T>       a dim x dim matrix in the row-pointer shape of the
                     solver and of assignment matrices;
     same_bits,      doubles compared by their bits (the fast forms must
     same_value      give the plain forms' results exactly), or by value
                     with every NaN alike;
     capture_stdout  what a call printed on standard output;
     in_child        the same for a call that ends the process, run in a
                     child, with its exit status. */
#ifndef SUPPORT_H
#define SUPPORT_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed) {}
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return (int)(next() % (uint64_t)n); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    double unit() { return (double)(next() >> 11) / 9007199254740992.0; } /* [0, 1) */
};

/* A dim x dim matrix, each row its own allocation as the programs make
   it; ptr() is the row-pointer form the solver and the QAP code take. */
template <typename T> struct matrix {
    int dim;
    std::vector<std::vector<T>> cells;
    std::vector<T *> rows;
    explicit matrix(int n, T fill = T()) : dim(n), cells(n, std::vector<T>(n, fill)), rows(n) { bind(); }
    matrix(const matrix &o) : dim(o.dim), cells(o.cells), rows(o.dim) { bind(); }
    matrix &operator=(const matrix &o)
    {
        dim = o.dim;
        cells = o.cells;
        rows.resize(dim);
        bind();
        return *this;
    }
    void bind()
    {
        for (int i = 0; i < dim; i++)
            rows[i] = cells[i].data();
    }
    T **ptr() { return rows.data(); }
    T &at(int i, int j) { return cells[i][j]; }
};

inline bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/* Equal bits, or both NaN.  The sign and payload of a NaN depend on which
   operand the compiler puts first in a commutative operation, so two
   compilations of one expression may differ there; where no NaN can reach
   the printed numbers, that difference does not matter. */
inline bool same_value(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return same_bits(a, b);
}

inline bool same_value(const double *a, const double *b, size_t count)
{
    for (size_t t = 0; t < count; t++)
        if (!same_value(a[t], b[t]))
            return false;
    return true;
}

/* What fn printed on standard output (both printf and std::cout). */
template <class F> std::string capture_stdout(F fn)
{
    fflush(stdout);
    std::cout.flush();
    char path[] = "/tmp/capture_stdout_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    fflush(stdout);
    std::cout.flush();
    dup2(saved, 1);
    close(saved);
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, (size_t)got);
    close(fd);
    unlink(path);
    return out;
}

/* fn run in a child process: what it printed on standard output and its
   exit status (-1 if it did not exit normally; 99 if fn returned). */
template <class F> std::string in_child(F fn, int *status)
{
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        fn();
        fflush(stdout);
        _exit(99);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)got);
    close(fds[0]);
    int ws;
    waitpid(pid, &ws, 0);
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return out;
}

#endif
