/* Fuzz target: arbitrary bytes as an instance file.  The reader must either
   read an instance whose every field is in range or give one line of
   message; never crash, read out of bounds or leak. */
#include "memfile.h"
#include "qap.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *buf;
    FILE *in = open_bytes(data, size, &buf);
    if (!in)
        return 0;
    qap_instance inst;
    char err[512];
    err[0] = '\0';
    int status = read_instance_stream(in, "fuzz", &inst, err, sizeof err);
    fclose(in);
    if (status == 0) {
        if (inst.n < 1 || inst.n4 != inst.n * inst.n * inst.n * inst.n)
            abort();
        for (int i = 0; i < inst.n; i++)
            for (int j = 0; j < inst.n; j++)
                if (!std::isfinite(inst.lincost[i][j]))
                    abort();
        long long sum = 0;
        for (int t = 0; t < inst.n4; t++)
            sum += inst.quadcost[t]; /* reads every entry: MSan-style check that all were written */
        if (sum == 0x7fffffffffffffffLL)
            abort();
        free_instance(&inst);
    } else if (err[0] == '\0' || strchr(err, '\n')) {
        abort(); /* the message must be one line */
    }
    free(buf);
    return 0;
}
