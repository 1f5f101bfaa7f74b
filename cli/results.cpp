/* results.cpp -- the JSON results file and the CSV trace of a run. */
#include "results.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

const char *run_status_name(run_status s)
{
    switch (s) {
    case RUN_CONVERGED: return "converged";
    case RUN_LIMIT: return "limit";
    case RUN_DIVERGED: return "diverged";
    case RUN_TARGET: return "target";
    case RUN_ERROR: break;
    }
    return "error";
}

run_option option_null(const char *name) { return run_option{name, OPTION_NULL, 0, 0, nullptr}; }
run_option option_integer(const char *name, long long value)
{
    return run_option{name, OPTION_INTEGER, value, 0, nullptr};
}
run_option option_number(const char *name, double value) { return run_option{name, OPTION_NUMBER, 0, value, nullptr}; }
run_option option_string(const char *name, const char *value) { return run_option{name, OPTION_STRING, 0, 0, value}; }

/* Length of the valid UTF-8 sequence at s (1..4), or 0 when the bytes there
   are not one: a stray continuation byte, a truncated sequence, an overlong
   form, a surrogate or a code point above U+10FFFF. */
static int utf8_length(const unsigned char *s)
{
    unsigned c = s[0];
    int len;
    unsigned lo = 0x80, hi = 0xbf; /* allowed range of the second byte */
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        len = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0)
            lo = 0xa0; /* overlong below */
        if (c == 0xed)
            hi = 0x9f; /* surrogates above */
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0)
            lo = 0x90;
        if (c == 0xf4)
            hi = 0x8f;
    } else
        return 0;
    if (s[1] < lo || s[1] > hi)
        return 0; /* also stops at the terminating NUL */
    for (int k = 2; k < len; k++)
        if (s[k] < 0x80 || s[k] > 0xbf)
            return 0;
    return len;
}

static void put_string(FILE *out, const char *text)
{
    if (!text) {
        fputs("null", out);
        return;
    }
    const unsigned char *s = (const unsigned char *)text;
    fputc('"', out);
    while (*s) {
        unsigned c = *s;
        if (c == '"' || c == '\\') {
            fputc('\\', out);
            fputc((int)c, out);
            s++;
        } else if (c == '\n') {
            fputs("\\n", out);
            s++;
        } else if (c == '\t') {
            fputs("\\t", out);
            s++;
        } else if (c < 0x20 || c == 0x7f) {
            fprintf(out, "\\u%04x", c);
            s++;
        } else {
            int len = utf8_length(s);
            if (len == 0) {
                /* Not UTF-8: the byte as the Latin-1 character it would be. */
                fprintf(out, "\\u%04x", c);
                s++;
            } else {
                fwrite(s, 1, (size_t)len, out);
                s += len;
            }
        }
    }
    fputc('"', out);
}

static void put_number(FILE *out, double x)
{
    if (std::isfinite(x))
        fprintf(out, "%.17g", x);
    else
        fputs("null", out);
}

int print_results_json(FILE *out, const run_summary *s)
{
    fputs("{\n  \"program\": ", out);
    put_string(out, s->program);
    fputs(",\n  \"instance\": ", out);
    put_string(out, s->instance);
    fprintf(out, ",\n  \"n\": %d,\n  \"options\": {", s->n);
    for (int k = 0; k < s->noptions; k++) {
        const run_option *o = &s->options[k];
        fputs(k ? ", " : "", out);
        put_string(out, o->name);
        fputs(": ", out);
        switch (o->kind) {
        case OPTION_NULL: fputs("null", out); break;
        case OPTION_INTEGER: fprintf(out, "%lld", o->integer); break;
        case OPTION_NUMBER: put_number(out, o->number); break;
        case OPTION_STRING: put_string(out, o->text); break;
        }
    }
    fputs("},\n  \"status\": ", out);
    put_string(out, run_status_name(s->status));
    fprintf(out, ",\n  \"iterations\": %lld,\n  \"seconds\": ", s->iterations);
    put_number(out, s->seconds);
    fputs(",\n  \"lower_bound\": ", out);
    put_number(out, s->lower_bound);
    fputs(",\n  \"upper_bound\": ", out);
    put_number(out, s->upper_bound);
    fputs(",\n  \"gap_percent\": ", out);
    put_number(out, s->gap_percent);
    fputs(",\n  \"permutation\": ", out);
    if (s->perm) {
        fputc('[', out);
        for (int i = 0; i < s->n; i++)
            fprintf(out, "%s%d", i ? ", " : "", s->perm[i] + 1);
        fputc(']', out);
    } else
        fputs("null", out);
    fputs(",\n  \"permutation_objective\": ", out);
    if (s->perm)
        put_number(out, s->permutation_objective);
    else
        fputs("null", out);
    fputs("\n}\n", out);
    return ferror(out) ? -1 : 0;
}

/* "dir/.name.tmp.PID.K": beside the target, so the rename stays within one
   file system and is atomic. */
static std::string temp_name(const char *path, int k)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    return dir + "." + base + ".tmp." + std::to_string((long)getpid()) + "." + std::to_string(k);
}

int write_results(const char *path, const run_summary *s, char *err, size_t errlen)
{
    std::string tmp;
    int fd = -1;
    for (int k = 0; k < 100 && fd < 0; k++) {
        tmp = temp_name(path, k);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        snprintf(err, errlen, "cannot create a temporary file for results file '%s': %s", path, strerror(errno));
        return -1;
    }
    FILE *f = fdopen(fd, "w");
    if (!f) {
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        snprintf(err, errlen, "cannot write results file '%s': %s", path, strerror(e));
        return -1;
    }
    errno = 0;
    int bad = print_results_json(f, s) != 0 || fflush(f) != 0;
    int e = errno;
    if (fclose(f) != 0 && !bad) {
        bad = 1;
        e = errno;
    }
    if (bad) {
        unlink(tmp.c_str());
        snprintf(err, errlen, "cannot write results file '%s': %s", path, e ? strerror(e) : "write error");
        return -1;
    }
    if (rename(tmp.c_str(), path) != 0) {
        e = errno;
        unlink(tmp.c_str());
        snprintf(err, errlen, "cannot write results file '%s': %s", path, strerror(e));
        return -1;
    }
    return 0;
}

int trace_open(trace_file *t, const char *path, char *err, size_t errlen)
{
    t->path = path;
    t->f = fopen(path, "w");
    if (!t->f) {
        snprintf(err, errlen, "cannot open trace file '%s': %s", path, strerror(errno));
        return -1;
    }
    errno = 0;
    if (fputs("iteration,seconds,lower_bound,upper_bound\n", t->f) < 0 || fflush(t->f) != 0) {
        snprintf(err, errlen, "cannot write trace file '%s': %s", path, errno ? strerror(errno) : "write error");
        fclose(t->f);
        t->f = nullptr;
        return -1;
    }
    return 0;
}

static void put_csv(FILE *f, double x)
{
    if (std::isnan(x))
        fputs("nan", f);
    else if (std::isinf(x))
        fputs(x > 0 ? "inf" : "-inf", f);
    else
        fprintf(f, "%.17g", x);
}

int trace_row(trace_file *t, long long iteration, double seconds, double lower_bound, double upper_bound, char *err,
              size_t errlen)
{
    errno = 0;
    fprintf(t->f, "%lld,", iteration);
    put_csv(t->f, seconds);
    fputc(',', t->f);
    put_csv(t->f, lower_bound);
    fputc(',', t->f);
    put_csv(t->f, upper_bound);
    fputc('\n', t->f);
    if (fflush(t->f) != 0 || ferror(t->f)) {
        snprintf(err, errlen, "cannot write trace file '%s': %s", t->path, errno ? strerror(errno) : "write error");
        return -1;
    }
    return 0;
}

int trace_close(trace_file *t, char *err, size_t errlen)
{
    if (!t->f)
        return 0;
    int bad = ferror(t->f);
    errno = 0;
    if (fclose(t->f) != 0)
        bad = 1;
    t->f = nullptr;
    if (bad) {
        snprintf(err, errlen, "cannot write trace file '%s': %s", t->path, errno ? strerror(errno) : "write error");
        return -1;
    }
    return 0;
}
