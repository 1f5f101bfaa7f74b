/* output.cpp -- checked standard output. */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Standard input, output and error as output_guard found them. */
static int closed_std[3];

void output_guard(void)
{
    // Going upward matters: open gives the lowest free descriptor, so with 0 and 1 both closed the
    // first round gets 0 and the second gets 1, each landing in its own slot.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            closed_std[fd] = 1;
            int got = open("/dev/null", O_RDONLY);
            // When got equals fd the slot is already filled, and closing got would empty it again.
            if (got >= 0 && got != fd) {
                dup2(got, fd);
                close(got);
            }
        }
}

int output_closed_at_start(int fd)
{
    if (fd >= 0 && fd <= 2)
        return closed_std[fd];
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

/* "/proc/PID/fd" or "/proc/PID/task/TID/fd" of this process (a resolved
   folder: /proc/self and /dev/fd resolve to the first). */
static int own_descriptor_folder(const std::string &dir)
{
    std::string own = "/proc/" + std::to_string((long)getpid());
    // A longer process number also passes this prefix test: for process 12, "/proc/123/fd" leaves
    // "3/fd", which the comparisons below refuse.
    if (dir.compare(0, own.size(), own) != 0)
        return 0;
    std::string rest = dir.substr(own.size());
    if (rest == "/fd")
        return 1;
    // The shortest match, "/task/7/fd", has 10 characters; the length test keeps the subtraction
    // of 9 below from wrapping around.
    if (rest.compare(0, 6, "/task/") != 0 || rest.size() < 10 || rest.compare(rest.size() - 3, 3, "/fd") != 0)
        return 0;
    std::string tid = rest.substr(6, rest.size() - 9);
    return !tid.empty() && tid.find_first_not_of("0123456789") == std::string::npos;
}

int path_descriptor(const char *path)
{
    std::string p(path);
    /* Each round resolves the folder and, when the last part is a link,
       follows it; 40 links at most, as the kernel allows. */
    for (int hops = 0; hops < 40 && !p.empty(); hops++) {
        size_t slash = p.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
        std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
        char real[PATH_MAX];
        // Only the folder is resolved. Resolving the whole path would follow the descriptor's own
        // link to the file it holds and lose the number.
        if (!realpath(dir.c_str(), real))
            return -1;
        std::string d(real);
        // At most 8 digits, so atoi cannot overflow.
        if (own_descriptor_folder(d) && !base.empty() && base.size() < 9 &&
            base.find_first_not_of("0123456789") == std::string::npos)
            return atoi(base.c_str());
        std::string full = (d == "/" ? "" : d) + "/" + base;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return -1;
        char link[PATH_MAX];
        ssize_t len = readlink(full.c_str(), link, sizeof link - 1);
        if (len <= 0)
            return -1;
        link[len] = '\0';
        // A relative link counts from the folder that holds it. If /dev/stdout links to
        // /proc/self/fd/1, the next round resolves that folder to /proc/PID/fd and returns 1.
        p = link[0] == '/' ? std::string(link) : d + "/" + link;
    }
    return -1;
}

static void (*failure_hook)(const char *what);

void output_on_failure(void (*hook)(const char *what)) { failure_hook = hook; }

void output_failed(const char *what)
{
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    void (*hook)(const char *) = failure_hook;
    failure_hook = nullptr; /* once, even if the hook fails in turn */
    if (hook)
        hook(what);
    exit(EXIT_OUTPUT);
}

void output_flush(void)
{
    // Cleared so that a stale code is not reported: when fflush succeeds but ferror remembers an
    // earlier failed write, errno stays 0 and the general text is used.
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
    // Comes back only on success, since a failure exits inside.
    output_flush();
    return 0;
}
