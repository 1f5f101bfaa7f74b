/* read_instance.cpp -- the instance file in either of its two forms, read
   strictly. */
#include "fd.h"
#include "qap.h"
#include "quote.h"
#include "readnum.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

FILE *open_instance_file(const char *path, const char *what, char *err, size_t errlen)
{
    static bool stdin_taken = false;
    if (!strcmp(path, "-")) {
        if (stdin_taken) {
            snprintf(err, errlen, "cannot read %s '-' from standard input: it is read already (for another file)",
                     what);
            return nullptr;
        }
        stdin_taken = true;
        return stdin;
    }
    FILE *in = fopen(path, "r");
    if (!in) {
        snprintf(err, errlen, "cannot open %s '%s': %s", what, quoted(path), strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
        snprintf(err, errlen, "cannot read %s '%s': it is a directory", what, quoted(path));
        fclose(in);
        return nullptr;
    }
    return in;
}

void close_instance_file(FILE *in)
{
    if (in && in != stdin)
        fclose(in);
}

const char *instance_name(const char *path) { return strcmp(path, "-") ? path : "standard input"; }

int read_instance(const char *path, qap_instance *inst, char *err, size_t errlen)
{
    memset(inst, 0, sizeof *inst);
    FILE *in = open_instance_file(path, "instance file", err, errlen);
    if (!in)
        return -1;
    int status = read_instance_forms(in, instance_name(path), QAP_FORM_ANY, inst, nullptr, err, errlen);
    close_instance_file(in);
    return status;
}

int read_instance_stream(FILE *in, const char *name, qap_instance *inst, char *err, size_t errlen)
{
    return read_instance_forms(in, name, QAP_FORM_ANY, inst, nullptr, err, errlen);
}

/* Where the reader is, for its messages. */
struct reader {
    FILE *in;
    const char *name;
    int n;
    long numbers; /* numbers read after n so far */
    char *err;
    size_t errlen;
};

/* The message of a token that is not what its place wants; token counts
   from 1 (n is token 1). */
static int bad_token(reader *r, long token, const char *where, numstatus s, const char *text, int integer)
{
    snprintf(r->err, r->errlen, "%s: token %ld (%s): '%s' %s", quoted(r->name), token, where, quoted(text),
             numstatus_text(s, integer));
    return -1;
}

/* How many numbers each form wants after n, for the messages of a file
   that ends early. */
static void sizes_text(const reader *r, char *buf, size_t len)
{
    long long n2 = (long long)r->n * r->n;
    snprintf(buf, len,
             "it holds %ld numbers after n = %d; a four-index file holds %lld (linear costs, then pair costs), a "
             "QAPLIB file %lld (A, then B)",
             r->numbers, r->n, n2 + n2 * n2, 2 * n2);
}

/* The message of the end of input where token `token` should be: a read
   error, or a file too short for its form. */
static int missing_token(reader *r, long token, const char *where)
{
    if (ferror(r->in)) {
        snprintf(r->err, r->errlen, "%s: cannot read token %ld (%s): %s", quoted(r->name), token, where,
                 strerror(errno ? errno : EIO));
        return -1;
    }
    if (token == 1) {
        snprintf(r->err, r->errlen, "%s: token 1 (%s) is missing: the file is empty", quoted(r->name), where);
        return -1;
    }
    char sizes[192];
    sizes_text(r, sizes, sizeof sizes);
    snprintf(r->err, r->errlen, "%s: token %ld (%s) is missing: the file ends early (%s)", quoted(r->name), token,
             where, sizes);
    return -1;
}

/* A linear cost, checked to be finite and exact enough. */
static int linear_token(reader *r, long token, const char *where, const char *text, double *value)
{
    numstatus s = parse_real(text, value);
    if (s != NUM_OK)
        return bad_token(r, token, where, s, text, 0);
    if (std::fabs(*value) > QAP_MAX_LINEAR) {
        snprintf(r->err, r->errlen,
                 "%s: token %ld (%s): '%s' is beyond 2^53 in magnitude, too large for the bounds to be exact",
                 quoted(r->name), token, where, quoted(text));
        return -1;
    }
    return 0;
}

/* What the pair cost at flat position t is, for messages. */
static const char *pair_where(int n, int t, char *buf, size_t len)
{
    snprintf(buf, len, "pair cost q(%d,%d,%d,%d)", t / (n * n * n) + 1, t / (n * n) % n + 1, t / n % n + 1,
             t % n + 1);
    return buf;
}

/* One token as text; 0 at the end of input or on a read error.  *s tells
   a token that cannot be a number as it stands (too long to keep, or with
   a NUL byte); the rest of a token too long is never read. */
static int next_token(reader *r, char *tok, numstatus *s)
{
    *s = read_number_token(r->in, tok);
    if (*s == NUM_EOF)
        return 0;
    r->numbers++;
    return 1;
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

static bool alloc_linear(qap_instance *inst, int n)
{
    inst->n = n;
    inst->n2 = n * n;
    inst->n3 = inst->n2 * n;
    inst->n4 = inst->n3 * n;
    inst->lincost = (double **)calloc((size_t)n, sizeof(double *));
    if (!inst->lincost)
        return false;
    for (int i = 0; i < n; i++)
        if (!(inst->lincost[i] = (double *)malloc((size_t)n * sizeof(double))))
            return false;
    return true;
}

static int out_of_memory(reader *r, qap_instance *inst)
{
    free_instance(inst);
    snprintf(r->err, r->errlen, "%s: out of memory for an instance of dimension %d", quoted(r->name), r->n);
    return -1;
}

/* The four-index form: the tokens read so far are in head, the rest still
   in the stream. */
static int read_four_index(reader *r, const std::vector<std::string> &head, qap_instance *inst)
{
    int n = r->n, n2 = n * n;
    char where[96], tok[TOKEN_MAX + 1];
    if (!alloc_linear(inst, n))
        return out_of_memory(r, inst);
    for (int t = 0; t < n2; t++) {
        snprintf(where, sizeof where, "linear cost of facility %d on location %d", t / n + 1, t % n + 1);
        int status = (size_t)t < head.size()
                         ? linear_token(r, t + 2, where, head[t].c_str(), &inst->lincost[t / n][t % n])
                         : missing_token(r, t + 2, where);
        if (status != 0) {
            free_instance(inst);
            return -1;
        }
    }
    int cap = inst->n4 < 4096 ? inst->n4 : 4096;
    if (!(inst->quadcost = (int *)malloc((size_t)cap * sizeof(int))))
        return out_of_memory(r, inst);
    for (int t = 0; t < inst->n4; t++) {
        if (!room_for(inst, t, &cap))
            return out_of_memory(r, inst);
        long token = (long)t + n2 + 2;
        const char *text = tok;
        numstatus s = NUM_OK;
        if ((size_t)(n2 + t) < head.size())
            text = head[n2 + t].c_str();
        else if (!next_token(r, tok, &s)) {
            int status = missing_token(r, token, pair_where(n, t, where, sizeof where));
            free_instance(inst);
            return status;
        }
        if (s == NUM_OK)
            s = parse_int(text, &inst->quadcost[t]);
        if (s != NUM_OK) {
            bad_token(r, token, pair_where(n, t, where, sizeof where), s, text, 1);
            free_instance(inst);
            return -1;
        }
    }
    return 0;
}

/* The QAPLIB form: the tokens read are in head (all 2 n^2 of them, unless
   the file ends early). */
static int read_qaplib(reader *r, const std::vector<std::string> &head, qap_instance *inst)
{
    int n = r->n, n2 = n * n;
    std::vector<int> a((size_t)n2), b((size_t)n2);
    for (int t = 0; t < 2 * n2; t++) {
        int e = t % n2, value = 0;
        char where[64];
        snprintf(where, sizeof where, "%s(%d,%d)", t < n2 ? "A" : "B", e / n + 1, e % n + 1);
        if ((size_t)t >= head.size())
            return missing_token(r, t + 2, where);
        numstatus s = parse_int(head[t].c_str(), &value);
        if (s != NUM_OK)
            return bad_token(r, t + 2, where, s, head[t].c_str(), 1);
        (t < n2 ? a : b)[e] = value;
    }
    return qaplib_instance(n, a.data(), b.data(), r->name, inst, r->err, r->errlen);
}

/* The QAPLIB form into a flow-distance instance, at any n. */
static int read_qaplib_fd(reader *r, const std::vector<std::string> &head, fd_instance *fd)
{
    int n = r->n;
    size_t n2 = (size_t)n * n;
    fd_instance k;
    k.n = n;
    k.a.resize(n2);
    k.b.resize(n2);
    k.c.assign(n2, 0);
    for (size_t t = 0; t < 2 * n2; t++) {
        size_t e = t % n2;
        int value = 0;
        char where[64];
        snprintf(where, sizeof where, "%s(%zu,%zu)", t < n2 ? "A" : "B", e / n + 1, e % n + 1);
        if (t >= head.size())
            return missing_token(r, (long)t + 2, where);
        numstatus s = parse_int(head[t].c_str(), &value);
        if (s != NUM_OK)
            return bad_token(r, (long)t + 2, where, s, head[t].c_str(), 1);
        (t < n2 ? k.a : k.b)[e] = value;
    }
    if (!fd_fits(&k)) {
        snprintf(r->err, r->errlen,
                 "%s: the entries of A and B are too large for objectives to be exact in 64 bits "
                 "(n^2 max|A| max|B| must stay below 2^62)",
                 quoted(r->name));
        return -1;
    }
    fd_classify(&k);
    *fd = std::move(k);
    return 0;
}

static int read_forms(FILE *in, const char *name, int forms, qap_instance *inst, fd_instance *fd, int *form,
                      char *err, size_t errlen);

/* Whether a file too short for an instance is a QAPLIB solution file:
   after n, exactly a value and a permutation of 1..n; or any short file
   whose name ends in ".sln". */
static bool solution_like(const char *name, const std::vector<std::string> &head, int n)
{
    size_t len = strlen(name);
    if (len >= 4 && !strcmp(name + len - 4, ".sln"))
        return true;
    if (n < 2 || (int)head.size() != n + 1)
        return false;
    std::vector<char> seen((size_t)n, 0);
    for (int i = 1; i <= n; i++) {
        int loc = 0;
        if (parse_int(head[(size_t)i].c_str(), &loc) != NUM_OK || loc < 1 || loc > n || seen[(size_t)loc - 1]++)
            return false;
    }
    return true;
}

int read_instance_forms(FILE *in, const char *name, int forms, qap_instance *inst, int *form, char *err, size_t errlen)
{
    return read_forms(in, name, forms, inst, nullptr, form, err, errlen);
}

int read_problem_stream(FILE *in, const char *name, fd_instance *fd, qap_instance *four, int *form, char *err,
                        size_t errlen)
{
    int f = 0;
    int status = read_forms(in, name, QAP_FORM_ANY, four, fd, &f, err, errlen);
    if (status == 0 && form)
        *form = f;
    return status;
}

int read_problem(const char *path, fd_instance *fd, qap_instance *four, int *form, char *err, size_t errlen)
{
    memset(four, 0, sizeof *four);
    FILE *in = open_instance_file(path, "instance file", err, errlen);
    if (!in)
        return -1;
    int status = read_problem_stream(in, instance_name(path), fd, four, form, err, errlen);
    close_instance_file(in);
    return status;
}

/* fd null: both forms into inst.  fd given: a QAPLIB file into fd (n up to
   FD_MAX_N), a four-index file into inst. */
static int read_forms(FILE *in, const char *name, int forms, qap_instance *inst, fd_instance *fd, int *form,
                      char *err, size_t errlen)
{
    memset(inst, 0, sizeof *inst);
    reader r = {in, name, 0, 0, err, errlen};
    char tok[TOKEN_MAX + 1];
    numstatus s = NUM_OK;
    if (!next_token(&r, tok, &s))
        return missing_token(&r, 1, "the dimension n");
    r.numbers = 0;
    int n = 0;
    if (s == NUM_OK)
        s = parse_int(tok, &n);
    if (s != NUM_OK)
        return bad_token(&r, 1, "the dimension n", s, tok, 1);
    if (n < 1) {
        snprintf(err, errlen, "%s: the dimension n = %d must be at least 1", quoted(name), n);
        return -1;
    }
    if (n > (fd ? (int)FD_MAX_N : (int)QAP_MAX_N)) {
        if (fd)
            snprintf(err, errlen, "%s: the dimension n = %d is too large (at most %d)", quoted(name), n,
                     (int)FD_MAX_N);
        else
            snprintf(err, errlen,
                     "%s: the dimension n = %d is too large (n^4 pair costs must fit in int, so n <= %d)",
                     quoted(name), n, QAP_MAX_N);
        return -1;
    }
    r.n = n;

    /* The first 2 n^2 numbers fit either form; one more tells which.  A
       token that is no number in either form ends the read at once. */
    int n2 = n * n;
    std::vector<std::string> head;
    head.reserve((size_t)2 * n2 + 1);
    while ((int)head.size() < 2 * n2 + (n > 1) && next_token(&r, tok, &s)) {
        if (s != NUM_OK)
            return bad_token(&r, (long)head.size() + 2, "a cost", s, tok, 0);
        head.emplace_back(tok);
    }
    if (ferror(in))
        return missing_token(&r, (long)head.size() + 2, "a cost");
    if ((int)head.size() < 2 * n2 && solution_like(name, head, n)) {
        snprintf(err, errlen,
                 "%s: a QAPLIB solution file (n = %d, the objective, then the location of each facility), not an "
                 "instance: give the instance file (.dat), A and B",
                 quoted(name), n);
        return -1;
    }
    bool four = (int)head.size() > 2 * n2 || (forms & QAP_FORM_FOUR_INDEX);
    if ((int)head.size() == 2 * n2 && n > 1 && (forms & QAP_FORM_QAPLIB))
        four = false; /* exactly a QAPLIB file */
    if (four && !(forms & QAP_FORM_FOUR_INDEX)) {
        snprintf(err, errlen,
                 "%s: holds more than the %d numbers of a QAPLIB file of n = %d (A, then B): it looks like a "
                 "four-index instance file already",
                 quoted(name), 2 * n2, n);
        return -1;
    }
    if (form)
        *form = four ? QAP_FORM_FOUR_INDEX : QAP_FORM_QAPLIB;
    if (fd && !four)
        return read_qaplib_fd(&r, head, fd);
    if (four && n > QAP_MAX_N) {
        snprintf(err, errlen,
                 "%s: holds more than the %d numbers of a QAPLIB file of n = %d; as a four-index file n is too "
                 "large (n^4 pair costs must fit in int, so n <= %d)",
                 quoted(name), 2 * n2, n, QAP_MAX_N);
        return -1;
    }
    return four ? read_four_index(&r, head, inst) : read_qaplib(&r, head, inst);
}

int qaplib_instance(int n, const int *a, const int *b, const char *name, qap_instance *inst, char *err, size_t errlen)
{
    memset(inst, 0, sizeof *inst);
    reader r = {nullptr, name, n, 0, err, errlen};
    if (!alloc_linear(inst, n) || !(inst->quadcost = (int *)calloc((size_t)inst->n4, sizeof(int))))
        return out_of_memory(&r, inst);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            long long c = (long long)a[i * n + i] * b[j * n + j];
            if (std::fabs((double)c) > QAP_MAX_LINEAR) {
                snprintf(err, errlen,
                         "%s: the linear cost A(%d,%d) * B(%d,%d) = %lld is too large to be held exactly",
                         quoted(name), i + 1, i + 1, j + 1, j + 1, c);
                free_instance(inst);
                return -1;
            }
            inst->lincost[i][j] = (double)c;
        }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                if (k == i)
                    continue; /* one facility twice: stays 0 */
                for (int l = 0; l < n; l++) {
                    long long q = (long long)a[i * n + k] * b[j * n + l];
                    if (q > INT_MAX || q < INT_MIN) {
                        snprintf(err, errlen, "%s: the pair cost A(%d,%d) * B(%d,%d) = %lld does not fit in int",
                                 quoted(name), i + 1, k + 1, j + 1, l + 1, q);
                        free_instance(inst);
                        return -1;
                    }
                    inst->quadcost[i * inst->n3 + j * inst->n2 + k * n + l] = (int)q;
                }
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
