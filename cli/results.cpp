/* results.cpp -- the JSON object and the CSV rows of a run (results_file.cpp
   puts the files where they belong). */
#include "results.h"

#include "version.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

// Writes a run's outcome in two text forms: one JSON object from a run_summary, and CSV rows into
// an open trace_file. Values pass through small writers that settle escaping, digits and
// non-finite numbers, so the public routines mostly lay out keys and columns. Both forms share
// put_digits but part ways on infinities and NaN. Write errors are not tested call by call: the
// stream's sticky error flag is read once at the end of the object, at the end of each row and
// again in trace_close.
const char *run_status_name(run_status s)
{
    switch (s) {
    case RUN_CONVERGED: return "converged";
    case RUN_LIMIT: return "limit";
    case RUN_DIVERGED: return "diverged";
    case RUN_OPTIMAL: return "optimal";
    case RUN_STALLED: return "stalled";
    case RUN_TARGET: return "target";
    // Leaves the switch for the shared return, so a value outside the enum also comes out as
    // "error".
    case RUN_ERROR: break;
    }
    return "error";
}

const char *results_version(void) { return lapqap_version(); }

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
    // Starts at 0xc2 because 0xc0 and 0xc1 could only begin overlong forms; they and stray
    // continuation bytes 0x80..0xbf fall through to 0.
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
    // Stops at the first byte out of range, the terminating NUL included, so a sequence cut short
    // by the end of the string is never read past it.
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

/* x in digits: an integer below 2^63 in magnitude as that integer (%.17g
   would print 2^60 as 1.152921504606847e+18, which is not it), anything
   else with 17 significant digits. */
static void put_digits(FILE *out, double x)
{
    // Below 2^63 every integral double prints in at most 19 digits, and %.0f gives its exact
    // value. Callers filter out infinities and NaN first.
    if (x == std::floor(x) && std::fabs(x) < 0x1p63)
        fprintf(out, "%.0f", x + 0.0); /* + 0.0: -0 is written 0 */
    else
        fprintf(out, "%.17g", x);
}

static void put_number(FILE *out, double x)
{
    // JSON has no literal for infinity or NaN, hence null; print_results_json relies on this by
    // passing NAN for values that do not exist.
    if (std::isfinite(x))
        put_digits(out, x);
    else
        fputs("null", out);
}

int print_results_json(FILE *out, const run_summary *s)
{
    // A refused run keeps every key but nulls the values, so a reader finds the same layout for
    // each outcome.
    int ran = !s->refused;
    fputs("{\n  \"program\": ", out);
    put_string(out, s->program);
    fputs(",\n  \"instance\": ", out);
    put_string(out, s->instance);
    if (ran)
        fprintf(out, ",\n  \"n\": %d,\n  \"options\": {", s->n);
    else
        fputs(",\n  \"n\": null,\n  \"options\": null", out);
    for (int k = 0; ran && k < s->noptions; k++) {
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
    // The closing brace pairs with the one opened beside "n", which a refused run never wrote.
    fputs(ran ? "},\n  \"status\": " : ",\n  \"status\": ", out);
    put_string(out, run_status_name(s->status));
    if (ran)
        fprintf(out, ",\n  \"iterations\": %lld", s->iterations);
    else
        fputs(",\n  \"iterations\": null", out);
    fputs(",\n  \"seconds\": ", out);
    put_number(out, ran ? s->seconds : NAN);
    fputs(",\n  \"lower_bound\": ", out);
    put_number(out, ran ? s->lower_bound : NAN);
    fputs(",\n  \"upper_bound\": ", out);
    // The integer is printed directly because a double can lose its last digit: 9007199254740993
    // (2^53 + 1) would come out as 9007199254740992. The bound may differ from the objective of
    // perm, so upper_is_objective is required as well.
    if (ran && s->perm && s->exact && s->upper_is_objective)
        fprintf(out, "%lld", s->objective_int);
    else
        put_number(out, ran ? s->upper_bound : NAN);
    fputs(",\n  \"gap_percent\": ", out);
    put_number(out, ran ? s->gap_percent : NAN);
    fputs(",\n  \"permutation\": ", out);
    if (ran && s->perm) {
        fputc('[', out);
        for (int i = 0; i < s->n; i++)
            fprintf(out, "%s%d", i ? ", " : "", s->perm[i] + 1);
        fputc(']', out);
    } else
        fputs("null", out);
    fputs(",\n  \"permutation_objective\": ", out);
    if (ran && s->perm && s->exact)
        fprintf(out, "%lld", s->objective_int);
    else if (ran && s->perm)
        put_number(out, s->permutation_objective);
    else
        fputs("null", out);
    fputs(",\n  \"stop_reason\": ", out);
    put_string(out, s->stop_reason);
    fputs(",\n  \"seconds_to_lower\": ", out);
    put_number(out, ran ? s->seconds_to_lower : NAN);
    fputs(",\n  \"seconds_to_upper\": ", out);
    put_number(out, ran ? s->seconds_to_upper : NAN);
    fputs(",\n  \"message\": ", out);
    put_string(out, s->message);
    fputs(",\n  \"version\": ", out);
    put_string(out, results_version());
    fputs("\n}\n", out);
    // The error flag stays set once a write fails, so this one test covers all the output above.
    // Bytes still buffered are not covered; a caller writing to a file must also flush and close.
    return ferror(out) ? -1 : 0;
}

static void put_csv(FILE *f, double x)
{
    if (std::isnan(x))
        fputs("nan", f);
    else if (std::isinf(x))
        fputs(x > 0 ? "inf" : "-inf", f);
    else
        put_digits(f, x);
}

/* The row's end: newline and flush. */
static int end_row(trace_file *t, char *err, size_t errlen)
{
    fputc('\n', t->f);
    // The flush pushes the row out of the buffer, so a full disk shows up at this row and not at
    // some later one. errno may still be 0 when only the flag is set, hence the fallback text.
    if (fflush(t->f) != 0 || ferror(t->f)) {
        snprintf(err, errlen, "cannot write trace file '%s': %s", t->path, errno ? strerror(errno) : "write error");
        return -1;
    }
    return 0;
}

int trace_row(trace_file *t, long long iteration, double seconds, double lower_bound, double upper_bound, char *err,
              size_t errlen)
{
    // Cleared before the first write, so that end_row cannot report a stale errno from an
    // unrelated earlier call.
    errno = 0;
    fprintf(t->f, "%lld,", iteration);
    put_csv(t->f, seconds);
    fputc(',', t->f);
    put_csv(t->f, lower_bound);
    fputc(',', t->f);
    put_csv(t->f, upper_bound);
    return end_row(t, err, errlen);
}

int trace_row_exact(trace_file *t, long long iteration, double seconds, double lower_bound, long long upper_bound,
                    char *err, size_t errlen)
{
    errno = 0;
    fprintf(t->f, "%lld,", iteration);
    put_csv(t->f, seconds);
    fputc(',', t->f);
    put_csv(t->f, lower_bound);
    // Only the last column differs from trace_row: the bound skips the conversion to double and
    // keeps every digit.
    fprintf(t->f, ",%lld", upper_bound);
    return end_row(t, err, errlen);
}

int trace_close(trace_file *t, char *err, size_t errlen)
{
    // A trace already closed, or one that failed to open, counts as success, so a repeated call is
    // harmless.
    if (!t->f)
        return 0;
    // Read before fclose, after which the stream may no longer be touched. A row that failed
    // earlier therefore still makes the close fail, even if fclose itself succeeds.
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
