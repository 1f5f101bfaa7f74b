/* output.cpp -- checked standard output. */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Descriptors are put in order first; later a flush that fails ends in output_failed, which
// prints, empties the hook's slot, calls the hook and exits.
void output_guard(void)
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int got = open("/dev/null", O_RDONLY);
            // open gives the lowest free descriptor, so got usually equals fd and needs no move.
            if (got >= 0 && got != fd) {
                dup2(got, fd);
                close(got);
            }
        }
}

static void (*failure_hook)(void);

void output_on_failure(void (*hook)(void)) { failure_hook = hook; }

void output_failed(const char *what)
{
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    void (*hook)(void) = failure_hook;
    failure_hook = nullptr; /* once, even if the hook fails in turn */
    if (hook)
        hook();
    exit(EXIT_OUTPUT);
}

void output_flush(void)
{
    // Cleared so that an older error, remembered only by ferror, is not explained by an unrelated
    // errno.
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return;
    int err = errno;
    char what[160];
    snprintf(what, sizeof what, "cannot write the standard output: %s", err ? strerror(err) : "a write failed");
    output_failed(what);
}

int output_done(void)
{
    output_flush();
    return 0;
}
