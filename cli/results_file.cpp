/* results_file.cpp -- where the results file and the trace go: renamed
   into place, or written into what the path names (results.h). */
#include "quote.h"
#include "results.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/* A regular file that is the program's standard input, output or error:
   renaming over it would cut the report off from its name, and writing it
   from the start would overwrite the report. */
static int is_standard_stream(const struct stat *st)
{
    for (int fd = 0; fd <= 2; fd++) {
        struct stat s;
        if (fstat(fd, &s) == 0 && s.st_dev == st->st_dev && s.st_ino == st->st_ino)
            return 1;
    }
    return 0;
}

/* How a file of the run is written at path. */
enum target_way {
    TARGET_REPLACE,  /* a temporary file renamed over *replace */
    TARGET_IN_PLACE, /* opened and written as it is */
    TARGET_APPEND    /* a regular file that is a standard stream: appended to */
};

static target_way target_of(const char *path, std::string *replace)
{
    struct stat st, ls;
    if (stat(path, &st) != 0) {
        if (lstat(path, &ls) == 0)
            return TARGET_IN_PLACE; /* a dangling link: its target is created through it */
        *replace = path;
        return TARGET_REPLACE;
    }
    if (!S_ISREG(st.st_mode))
        return TARGET_IN_PLACE;
    if (is_standard_stream(&st))
        return TARGET_APPEND;
    *replace = path;
    if (lstat(path, &ls) == 0 && S_ISLNK(ls.st_mode)) {
        /* The file the link names is replaced, the link kept. */
        char real[PATH_MAX];
        if (!realpath(path, real))
            return TARGET_IN_PLACE;
        *replace = real;
    }
    return TARGET_REPLACE;
}

/* A new temporary file beside target, or -1 (errno set). */
static int create_temp(const std::string &target, std::string *tmp)
{
    int fd = -1;
    for (int k = 0; k < 100 && fd < 0; k++) {
        *tmp = temp_name(target.c_str(), k);
        fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

/* The JSON object into the open descriptor fd, closed either way.
   Returns 0, or -1 with errno's value in *e (0: a write error without one). */
static int write_and_close(int fd, const run_summary *s, int *e)
{
    FILE *f = fdopen(fd, "w");
    if (!f) {
        *e = errno;
        close(fd);
        return -1;
    }
    errno = 0;
    int bad = print_results_json(f, s) != 0 || fflush(f) != 0;
    *e = errno;
    if (fclose(f) != 0 && !bad) {
        bad = 1;
        *e = errno;
    }
    return bad ? -1 : 0;
}

int write_results(const char *path, const run_summary *s, char *err, size_t errlen)
{
    std::string target, tmp;
    target_way way = target_of(path, &target);
    int e = 0;
    if (way != TARGET_REPLACE) {
        int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | (way == TARGET_APPEND ? O_APPEND : 0), 0666);
        if (fd < 0 || write_and_close(fd, s, &e) != 0) {
            if (fd < 0)
                e = errno;
            snprintf(err, errlen, "cannot write results file '%s': %s", quoted(path), e ? strerror(e) : "write error");
            return -1;
        }
        return 0;
    }
    int fd = create_temp(target, &tmp);
    if (fd < 0) {
        snprintf(err, errlen, "cannot create a temporary file for results file '%s': %s", quoted(path), strerror(errno));
        return -1;
    }
    if (write_and_close(fd, s, &e) != 0) {
        unlink(tmp.c_str());
        snprintf(err, errlen, "cannot write results file '%s': %s", quoted(path), e ? strerror(e) : "write error");
        return -1;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        e = errno;
        unlink(tmp.c_str());
        snprintf(err, errlen, "cannot write results file '%s': %s", quoted(path), strerror(e));
        return -1;
    }
    return 0;
}

int output_file_writable(const char *path, int in_place, char *err, size_t errlen)
{
    const char *what = in_place ? "trace file" : "results file";
    std::string target, tmp;
    target_way way = target_of(path, &target);
    struct stat st;
    int exists = stat(path, &st) == 0;
    if (way == TARGET_REPLACE && !(in_place && exists)) {
        int fd = create_temp(target, &tmp);
        if (fd < 0) {
            snprintf(err, errlen, "cannot create %s '%s' in its folder: %s", what, quoted(path), strerror(errno));
            return -1;
        }
        close(fd);
        unlink(tmp.c_str());
        return 0;
    }
    if (exists && S_ISFIFO(st.st_mode))
        return 0;
    /* Opened as it is and closed again: no O_CREAT, no truncation. */
    int fd = exists ? open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK) : -1;
    if (fd < 0) {
        if (!exists) /* a dangling link: its target is created through it at the end */
            return 0;
        snprintf(err, errlen, "cannot write %s '%s': %s", what, quoted(path), strerror(errno));
        return -1;
    }
    close(fd);
    return 0;
}

int trace_open(trace_file *t, const char *path, char *err, size_t errlen)
{
    t->path = path;
    std::string target;
    t->f = fopen(path, target_of(path, &target) == TARGET_APPEND ? "a" : "w");
    if (!t->f) {
        snprintf(err, errlen, "cannot open trace file '%s': %s", quoted(path), strerror(errno));
        return -1;
    }
    errno = 0;
    if (fputs("iteration,seconds,lower_bound,upper_bound\n", t->f) < 0 || fflush(t->f) != 0) {
        snprintf(err, errlen, "cannot write trace file '%s': %s", quoted(path), errno ? strerror(errno) : "write error");
        fclose(t->f);
        t->f = nullptr;
        return -1;
    }
    return 0;
}
