/* cpu.h -- which vector width the hot loops may use on this processor.

   The build targets plain x86-64 (SSE2).  Loops that gain from 256-bit
   vectors also have a form compiled for AVX2 alone, and every engine asks
   here, once per run, whether to use it.  Both forms give the same bits
   (the same IEEE operations in the same order, no fused multiply-add), so
   the choice changes speed only.  Tests and benchmarks turn the wide forms
   off to hold the SSE2 forms to the same results and to time one against
   the other. */
#ifndef CPU_H
#define CPU_H

/* Whether the AVX2 forms are to be used: the processor has AVX2 and they
   have not been turned off. */
int cpu_wide(void);

/* Turns the AVX2 forms off (allow = 0) or back on where the processor has
   them; returns what cpu_wide() gives from now on. */
int cpu_allow_wide(int allow);

#endif
