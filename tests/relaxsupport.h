/* relaxsupport.h -- helpers for the tests of the relaxation: a state bound
   to a test instance, started as qaprelax starts it, and bitwise
   comparison of doubles. */
#ifndef RELAXSUPPORT_H
#define RELAXSUPPORT_H

#include "cpu.h"
#include "qapsupport.h"
#include "relax.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

/* The state of a run, allocated for inst and freed with the object. */
struct relax_run {
    relax_state st;
    relax_run(const qap_instance *inst, int with_plain) { relax_alloc(inst, with_plain, &st); }
    ~relax_run() { relax_free(&st); }
    relax_run(const relax_run &) = delete;
    relax_run &operator=(const relax_run &) = delete;
};

/* The vector forms on (where the processor has them) or off for the life
   of the object, then on again: the fused form's SSE2 and AVX2 procedures
   are each held to the plain form. */
struct wide_forms {
    explicit wide_forms(int on) { cpu_allow_wide(on); }
    ~wide_forms() { cpu_allow_wide(1); }
    wide_forms(const wide_forms &) = delete;
    wide_forms &operator=(const wide_forms &) = delete;
};

/* The start-up step as qaprelax runs it, without its printing. */
inline void start_like_program(const qap_instance *inst, relax_state *st, double lambda)
{
    double best_lb, best_ub;
    startup_lower(inst, st->X, &best_lb, &best_ub);
    double candidate = qap_objective(inst, st->X);
    if (candidate < best_ub)
        best_ub = candidate;
    relax_start(st, lambda, best_lb, best_ub, qap_gap(best_lb, best_ub));
}

#endif
