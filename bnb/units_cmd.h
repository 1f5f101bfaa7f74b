/* units_cmd.h -- the three commands of the work units (units.h), each
   called with its parsed command line. */
#ifndef BNB_UNITS_CMD_H
#define BNB_UNITS_CMD_H

#include "output.h"
#include "runlimits.h"
#include "solve_cli.h"

/* One line on standard error; returns 2. */
int units_fail(const char *prog, const char *msg);

int units_split(const char *prog, const solve_args &a, const char *dir, int units);

struct run_unit_args {
    const char *unit = nullptr;
    double time_limit = 0;
    long long node_limit = 0;
    int threads = 0; /* 0: every usable core */
};
int units_run(const char *prog, const run_unit_args &r);

struct merge_args {
    const char *dir = nullptr;
    const char *results = nullptr;
    int units = 0; /* 0: as many new units as units merged */
};
int units_merge(const char *prog, const merge_args &m);

#endif
