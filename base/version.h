/* version.h -- what `PROG --version` prints: the project's version (one
   source: lapqap/version.h, from CMake's project version) and what this
   build of the program uses on this machine.

       qapdnn (lapqap) 1.0.0
       AVX2: yes (this processor has it; the vector kernels are chosen at run time)
       BLAS: OpenBLAS 0.3.21 NO_LAPACKE DYNAMIC_ARCH NO_AFFINITY Haswell MAX_THREADS=64
       [MORE lines of the program's own, such as qapsolve's MPI line]

   The BLAS line names the library the running program has loaded (asked
   of OpenBLAS itself), "none" for a program that links no BLAS. */
#ifndef BASE_VERSION_H
#define BASE_VERSION_H

#include <cstdio>

/* The project's version, "MAJOR.MINOR.PATCH". */
const char *lapqap_version(void);

/* Pre:  more is null or whole lines, each ending in '\n'.
   Post: the text above on out. */
void print_version(FILE *out, const char *prog, const char *more);

/* Whether argv[1 .. argc-1] holds "--version" before a "--": for a main
   whose own parser would call it an unknown option or an instance. */
int asks_version(int argc, char **argv);

#endif
