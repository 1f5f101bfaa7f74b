/* version.cpp -- the --version text (version.h). */
#include "version.h"

#include "cpu.h"

#include <lapqap/version.h>

#include <cstring>
#include <dlfcn.h>

const char *lapqap_version(void) { return LAPQAP_VERSION; }

/* The configuration OpenBLAS reports, where the program has it loaded; the
   symbol is looked up so that programs without BLAS need not link it. */
static const char *blas_text(void)
{
    typedef char *(*config_fn)(void);
    config_fn config = (config_fn)dlsym(RTLD_DEFAULT, "openblas_get_config");
    if (config) {
        const char *text = config();
        return text && *text ? text : "OpenBLAS";
    }
    if (dlsym(RTLD_DEFAULT, "cblas_dgemm") || dlsym(RTLD_DEFAULT, "dgemm_"))
        return "a BLAS other than OpenBLAS";
    return "none (this program uses no BLAS)";
}

void print_version(FILE *out, const char *prog, const char *more)
{
    int had = cpu_wide();
    fprintf(out, "%s (lapqap) %s\n", prog, LAPQAP_VERSION);
    fprintf(out, "AVX2: %s\n",
            had ? "yes (this processor has it; the vector kernels are chosen at run time)"
                : "no (this processor lacks it: the SSE2 forms run; the build targets plain x86-64)");
    fprintf(out, "BLAS: %s\n", blas_text());
    if (more)
        fputs(more, out);
}

int asks_version(int argc, char **argv)
{
    for (int a = 1; a < argc && strcmp(argv[a], "--"); a++)
        if (!strcmp(argv[a], "--version"))
            return 1;
    return 0;
}
