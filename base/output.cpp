/* output.cpp -- checked standard output. */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void output_guard(void)
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int got = open("/dev/null", O_RDONLY);
            if (got >= 0 && got != fd) {
                dup2(got, fd);
                close(got);
            }
        }
}

void output_flush(void)
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return;
    int err = errno;
    fprintf(stderr, "%s: cannot write the standard output: %s\n", program_invocation_short_name,
            err ? strerror(err) : "a write failed");
    exit(EXIT_OUTPUT);
}

int output_done(void)
{
    output_flush();
    return 0;
}
