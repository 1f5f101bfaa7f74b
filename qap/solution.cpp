/* solution.cpp -- reading a QAPLIB solution file (solution.h). */
#include "solution.h"

#include "qap.h"
#include "quote.h"
#include "readnum.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* A whole-token integer of 64 bits. */
static bool parse_ll(const char *t, long long *v)
{
    // An empty token must be refused here: strtoll would return 0 with end at the terminator, and
    // it would pass as the number 0.
    if (!*t)
        return false;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    char *end = nullptr;
    long long x = strtoll(t, &end, 10);
    if (*end || errno == ERANGE)
        return false;
    *v = x;
    return true;
}

// Returns 0 with perm[i] the location of facility i counted from 0, or -1 with err filled; perm
// and value may already be overwritten when the permutation check fails.
int read_solution(const char *path, int n, std::vector<int> *perm, long long *value, char *err, size_t errlen)
{
    FILE *in = open_instance_file(path, "solution file", err, errlen);
    if (!in)
        return -1;
    std::vector<long long> t;
    char tok[TOKEN_MAX + 1];
    int flags = 0;
    int status = 0;
    while (read_token(in, tok, &flags)) {
        long long v = 0;
        /* Commas between the numbers (one published file has them). */
        for (char *c = tok; *c; c++)
            if (*c == ',')
                *c = 0;
        if (flags || !parse_ll(tok, &v)) {
            snprintf(err, errlen, "solution file '%s': token %zu '%s' is not an integer", quoted(path), t.size() + 1,
                     quoted(tok));
            status = -1;
            break;
        }
        t.push_back(v);
        // One token too many is enough to refuse the file: for n = 3 five are wanted and reading
        // stops at the sixth.
        if ((long long)t.size() > (long long)n + 2)
            break;
    }
    if (status == 0 && ferror(in)) {
        snprintf(err, errlen, "cannot read solution file '%s': %s", quoted(path), strerror(errno ? errno : EIO));
        status = -1;
    }
    fclose(in);
    if (status != 0)
        return -1;
    if (t.size() < 2 || t[0] != n) {
        snprintf(err, errlen, "solution file '%s' is for n = %s, the instance has n = %d", quoted(path),
                 t.empty() ? "(nothing)" : std::to_string(t[0]).c_str(), n);
        return -1;
    }
    if ((long long)t.size() != (long long)n + 2) {
        snprintf(err, errlen, "solution file '%s' holds %s entries after n and the value, expected %d", quoted(path),
                 (long long)t.size() > (long long)n + 2 ? "more" : std::to_string(t.size() - 2).c_str(), n);
        return -1;
    }
    *value = t[1];
    bool zero_based = false;
    // A 0 cannot occur in 1..n, so a single one marks the entries as counted from 0. For n = 3, 3
    // 1 2 becomes 2 0 1, while 2 0 1 is kept.
    for (int i = 0; i < n; i++)
        zero_based = zero_based || t[(size_t)i + 2] == 0;
    perm->assign((size_t)n, 0);
    std::vector<char> used((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        long long l = t[(size_t)i + 2] - (zero_based ? 0 : 1);
        // The range test comes first because l indexes used. With n entries in range and none
        // repeated, every location is taken once.
        if (l < 0 || l >= n || used[(size_t)l]++) {
            snprintf(err, errlen, "solution file '%s': the entries after n and the value are not a permutation of 1..%d",
                     quoted(path), n);
            return -1;
        }
        (*perm)[(size_t)i] = (int)l;
    }
    return 0;
}
