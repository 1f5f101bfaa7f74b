/* runlimits.cpp -- run limits of the bound programs. */
#include "runlimits.h"

#include <chrono>
#include <cstdio>

double seconds_now(void)
{
    // The clock is monotonic, so a change of the system time cannot shift a limit; only
    // differences between readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void limits_start(run_limits *lim, long max_iter, double time_limit)
{
    lim->max_iter = max_iter;
    lim->time_limit = time_limit;
    lim->start = seconds_now();
    lim->iterations = 0;
    // These three are cleared, so a caller's own values must be set after this call.
    lim->on_report = nullptr;
    lim->on_best = nullptr;
    lim->ctx = nullptr;
}

int limits_step(run_limits *lim)
{
    // Counting precedes the test, so with max_iter = 3 the third call returns LIMIT_ITERATIONS.
    lim->iterations++;
    return limits_reached(lim);
}

int limits_reached(const run_limits *lim)
{
    // A limit of 0 or less is off; when both are reached, the iteration limit is returned.
    if (lim->max_iter > 0 && lim->iterations >= lim->max_iter)
        return LIMIT_ITERATIONS;
    if (lim->time_limit > 0 && seconds_now() - lim->start >= lim->time_limit)
        return LIMIT_TIME;
    return LIMIT_NONE;
}

void report_limit(const char *prog, int which, const run_limits *lim)
{
    if (which == LIMIT_ITERATIONS)
        fprintf(stderr, "%s: stopped at the iteration limit (--max-iter %ld)\n", prog, lim->max_iter);
    else
        fprintf(stderr, "%s: stopped at the time limit (--time-limit %g s) after %ld iterations\n", prog,
                lim->time_limit, lim->iterations);
}
