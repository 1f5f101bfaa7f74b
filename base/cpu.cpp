/* cpu.cpp -- the processor test of the vector forms. */
#include "cpu.h"

// A switch, on at the start, is combined with a processor test whose answer is kept after the
// first query.
static int allowed = 1;

static int has_avx2(void)
{
#if defined(__x86_64__) || defined(__i386__)
    static int known = -1;
    if (known < 0)
        known = __builtin_cpu_supports("avx2") ? 1 : 0;
    return known;
#else
    return 0;
#endif
}

int cpu_wide(void) { return allowed && has_avx2(); }

int cpu_allow_wide(int allow)
{
    allowed = allow != 0;
    return cpu_wide();
}
