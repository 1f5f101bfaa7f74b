/* solution.cpp -- QAPLIB solution files (solution.h). */
#include "solution.h"

#include "qap.h"
#include "quote.h"
#include "readnum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

/* "token K (what)" and the problem, into err; returns -1. */
static int token_error(char *err, size_t errlen, const char *path, long token, const char *what, const char *tok,
                       const char *problem)
{
    // A null tok means the file ended before this token; problem is then unused.
    if (tok)
        snprintf(err, errlen, "%s: token %ld (%s): '%s' %s", quoted(path), token, what, quoted(tok), problem);
    else
        snprintf(err, errlen, "%s: token %ld (%s) is missing: the file ends early", quoted(path), token, what);
    return -1;
}

int read_solution(const char *file, int n, solution_file *s, char *err, size_t errlen)
{
    FILE *in = open_instance_file(file, "solution file", err, errlen);
    if (!in)
        return -1;
    const char *path = instance_name(file); /* in messages */
    char tok[TOKEN_MAX + 1];
    int rc = -1;
    int sn = 0;
    numstatus st = read_int(in, &sn, tok);
    // Each branch of this chain that reports a problem leaves rc at -1; only the last one, reached
    // with a matching n and a readable objective, sets it to 0.
    if (st != NUM_OK)
        token_error(err, errlen, path, 1, "the dimension n", st == NUM_EOF ? nullptr : tok, numstatus_text(st, 1));
    else if (sn != n)
        snprintf(err, errlen, "%s: the solution is for n = %d, the instance has n = %d", quoted(path), sn, n);
    else if ((st = read_real(in, &s->value, tok)) != NUM_OK)
        token_error(err, errlen, path, 2, "the objective", st == NUM_EOF ? nullptr : tok, numstatus_text(st, 0));
    else {
        s->n = n;
        /* A whole number as written, exactly (a double would round beyond 2^53). */
        const char *t = tok + (*tok == '-' || *tok == '+');
        // At most 18 digits keeps the value below 10^18, well inside long long. "+578" counts as
        // whole, while "578.0" does not and leaves ivalue 0.
        s->integer = *t && strspn(t, "0123456789") == strlen(t) && strlen(t) <= 18;
        s->ivalue = s->integer ? strtoll(tok, nullptr, 10) : 0;
        s->perm.assign((size_t)n, -1);
        // Marks the locations taken. As n entries all lie in 1..n and none repeats, a loop that
        // runs to its end has read a full permutation, with no separate check for gaps.
        std::vector<char> seen((size_t)n, 0);
        char what[64], problem[128];
        rc = 0;
        for (int i = 0; i < n && rc == 0; i++) {
            snprintf(what, sizeof what, "p(%d)", i + 1);
            int loc;
            st = read_int(in, &loc, tok);
            // Tokens count from 1 and two precede the permutation, so p(2), at i = 1, is reported
            // as token 4.
            if (st != NUM_OK)
                rc = token_error(err, errlen, path, 3 + i, what, st == NUM_EOF ? nullptr : tok, numstatus_text(st, 1));
            else if (loc < 1 || loc > n) {
                snprintf(problem, sizeof problem, "is not a location 1..%d", n);
                rc = token_error(err, errlen, path, 3 + i, what, tok, problem);
            } else if (seen[(size_t)loc - 1]++)
                rc = token_error(err, errlen, path, 3 + i, what, tok, "is listed twice: not a permutation");
            else
                s->perm[(size_t)i] = loc - 1;
        }
    }
    // Reached on success and on every parse error alike, so the file is closed exactly once.
    close_instance_file(in);
    return rc;
}

std::vector<int> inverse_permutation(const std::vector<int> &p)
{
    // Entries of p must be distinct and within 0..size-1, since each is used as an index
    // unchecked. For p = {2, 0, 1} the result is {1, 2, 0}.
    std::vector<int> q(p.size());
    for (size_t i = 0; i < p.size(); i++)
        q[(size_t)p[i]] = (int)i;
    return q;
}
