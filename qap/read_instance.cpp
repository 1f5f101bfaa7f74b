/* read_instance.cpp -- the instance file, read strictly. */
#include "qap.h"
#include "readnum.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static int fail_token(char *err, size_t errlen, const char *path, long token, const char *where, numstatus s,
                      const char *text, int integer)
{
    if (s == NUM_EOF)
        snprintf(err, errlen, "%s: token %ld (%s) is missing: the file ends early", path, token, where);
    else
        snprintf(err, errlen, "%s: token %ld (%s): '%s' %s", path, token, where, text, numstatus_text(s, integer));
    return -1;
}

int read_instance(const char *path, qap_instance *inst, char *err, size_t errlen)
{
    memset(inst, 0, sizeof *inst);
    FILE *in = fopen(path, "r");
    if (!in) {
        snprintf(err, errlen, "cannot open instance file '%s': %s", path, strerror(errno));
        return -1;
    }
    int status = read_instance_stream(in, path, inst, err, errlen);
    fclose(in);
    return status;
}

/* Room for pair costs grows with the tokens actually read, so that a short
   file that claims a large n is refused without first taking n^4 ints of
   memory. */
static bool room_for(qap_instance *inst, int t, int *cap)
{
    if (t < *cap)
        return true;
    int grown = *cap > inst->n4 / 2 ? inst->n4 : 2 * *cap;
    int *p = (int *)realloc(inst->quadcost, (size_t)grown * sizeof(int));
    if (!p)
        return false;
    inst->quadcost = p;
    *cap = grown;
    return true;
}

int read_instance_stream(FILE *in, const char *name, qap_instance *inst, char *err, size_t errlen)
{
    memset(inst, 0, sizeof *inst);
    char tok[TOKEN_MAX + 1];
    int n = 0;
    numstatus s = read_int(in, &n, tok);
    if (s != NUM_OK)
        return fail_token(err, errlen, name, 1, "the dimension n", s, tok, 1);
    if (n < 1) {
        snprintf(err, errlen, "%s: the dimension n = %d must be at least 1", name, n);
        return -1;
    }
    if (n > QAP_MAX_N) {
        snprintf(err, errlen, "%s: the dimension n = %d is too large (n^4 must fit in int, so n <= %d)", name, n,
                 QAP_MAX_N);
        return -1;
    }

    inst->n = n;
    inst->n2 = n * n;
    inst->n3 = inst->n2 * n;
    inst->n4 = inst->n3 * n;
    int cap = inst->n4 < 4096 ? inst->n4 : 4096;
    inst->lincost = (double **)calloc((size_t)n, sizeof(double *));
    inst->quadcost = (int *)malloc((size_t)cap * sizeof(int));
    bool ok = inst->lincost && inst->quadcost;
    for (int i = 0; ok && i < n; i++)
        ok = (inst->lincost[i] = (double *)malloc((size_t)n * sizeof(double))) != nullptr;

    long token = 1;
    char where[96];
    for (int i = 0; ok && i < n; i++)
        for (int j = 0; j < n; j++) {
            token++;
            s = read_real(in, &inst->lincost[i][j], tok);
            if (s != NUM_OK) {
                snprintf(where, sizeof where, "linear cost of facility %d on location %d", i, j);
                free_instance(inst);
                return fail_token(err, errlen, name, token, where, s, tok, 0);
            }
        }
    for (int t = 0; ok && t < inst->n4; t++) {
        token++;
        if (!(ok = room_for(inst, t, &cap)))
            break;
        s = read_int(in, &inst->quadcost[t], tok);
        if (s != NUM_OK) {
            int i = t / inst->n3, j = t / inst->n2 % n, k = t / n % n, l = t % n;
            snprintf(where, sizeof where, "pair cost q(%d,%d,%d,%d)", i, j, k, l);
            free_instance(inst);
            return fail_token(err, errlen, name, token, where, s, tok, 1);
        }
    }
    if (!ok) {
        free_instance(inst);
        snprintf(err, errlen, "%s: out of memory for an instance of dimension %d", name, n);
        return -1;
    }
    return 0;
}

void free_instance(qap_instance *inst)
{
    if (inst->lincost)
        for (int i = 0; i < inst->n; i++)
            free(inst->lincost[i]);
    free(inst->lincost);
    free(inst->quadcost);
    inst->lincost = nullptr;
    inst->quadcost = nullptr;
}
