/* solve_report.h -- what qapsolve prints and leaves for scripts.

   Standard output:
     qapsolve: INSTANCE, n = 12, 4 threads
     start: incumbent 578 (local search, 0.01 s)
          time        nodes    nodes/s       open   lower bound     incumbent     gap %
         0.0 s            0          0          1             -           578         -
     ...   (a live line every --report seconds, flushed)
     optimal: 578                           (or: stopped at ...: lower bound L, incumbent U, gap G %)
     permutation (location of each facility, 1-based): ...
     nodes: ... ; nodes per depth: ... ; bounds computed: ...
   The lower bound of a line is the least bound over the open nodes (none
   is being worked on when the line is made): no assignment costs less.

   --trace FILE: CSV, iteration,seconds,lower_bound,upper_bound,open,nodes_per_second,
   nodes_left_estimate
   (iteration = nodes evaluated), a row per live line, flushed.
   --results FILE: one JSON object (keys in solve_report.cpp), written whole
   and renamed into place. */
#ifndef BNB_SOLVE_REPORT_H
#define BNB_SOLVE_REPORT_H

#include "bnb.h"
#include "solve_cli.h"

#include <cstdio>
#include <string>

/* How a run ended. */
enum solve_status { SOLVE_OPTIMAL, SOLVE_NO_BETTER, SOLVE_LIMIT, SOLVE_INTERRUPTED };

const char *solve_status_name(solve_status s);

/* Columns after the live line's own, on standard output only (the MPI
   run's ranks busy and idle); none unless set.  row fills buf with the
   columns of this moment. */
struct live_extra {
    const char *head;
    void (*row)(void *ctx, char *buf, size_t len);
    void *ctx;
};
void set_live_extra(const live_extra *x); /* null: none */

/* The live line's table head. */
void print_live_head(FILE *out);

/* One live line from a snapshot, and its trace row when trace is open. */
void print_live_line(FILE *out, const bnb_snapshot &snap, long long incumbent, double estimate, FILE *trace);

/* The trace file's head; returns the open file or null (errno set). */
FILE *open_trace(const char *path);

/* The closing lines. why: the limit or signal's text, or null. */
void print_summary(FILE *out, const bnb_problem &pb, solve_status status, const bnb_snapshot &snap,
                   long long incumbent, const std::vector<int> &perm, int threads, const char *why);

/* The results object as text. */
std::string results_json(const solve_args &a, const bnb_problem &pb, solve_status status, const char *why,
                         const bnb_snapshot &snap, long long incumbent, const std::vector<int> &perm, int threads);

/* (upper - lower) * 100 / |upper|, 0 when equal. */
double solve_gap(long long lower, long long upper);

#endif
