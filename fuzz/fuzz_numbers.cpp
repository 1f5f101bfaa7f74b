/* Fuzz target: the number tokens that asgbench reads from the keyboard
   (and the instance reader from files).  Reading must stop at the end of
   input, and every verdict must be right: an accepted integer prints back
   as its token in canonical form, an out-of-range one is a run of digits
   whose value does not fit, a token refused as too long was cut at the
   limit, an accepted real is finite and is strtod's
   value of the token. */
#include "memfile.h"
#include "readnum.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool canonical_int(const char *tok, char *out, size_t len)
{
    const char *p = tok;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    while (*p == '0' && p[1])
        p++;
    if (!*p)
        return false;
    for (const char *q = p; *q; q++)
        if (*q < '0' || *q > '9')
            return false;
    snprintf(out, len, "%s%s", neg && strcmp(p, "0") ? "-" : "", p);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *buf;
    FILE *in = open_bytes(data, size, &buf);
    if (!in)
        return 0;
    char tok[TOKEN_MAX + 1];
    for (int round = 0; round < 64; round++) {
        int value;
        numstatus s = read_int(in, &value, tok);
        if (s == NUM_EOF)
            break;
        char canon[TOKEN_MAX + 2], back[32];
        bool digits = canonical_int(tok, canon, sizeof canon);
        if (s == NUM_OK) {
            snprintf(back, sizeof back, "%d", value);
            if (!digits || strcmp(back, canon))
                abort();
        } else if (s == NUM_RANGE) {
            if (!digits)
                abort();
            errno = 0;
            long long x = strtoll(canon, nullptr, 10);
            if (errno != ERANGE && x >= INT_MIN && x <= INT_MAX)
                abort();
        } else if (s == NUM_BAD && digits) {
            abort();
        } else if (s == NUM_LONG && strlen(tok) != TOKEN_MAX) {
            abort();
        }
        double real;
        if (parse_real(tok, &real) == NUM_OK) {
            if (!std::isfinite(real) || strtod(tok, nullptr) != real)
                abort();
        }
    }
    fclose(in);
    free(buf);
    return 0;
}
