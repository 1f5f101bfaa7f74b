/* alloc.cpp -- allocation or an orderly end. */
#include "alloc.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Both allocators send a failed request to one function that prints it and exits, so callers never
// receive null.
static void out_of_memory(size_t count, size_t size, const char *what)
{
    fprintf(stderr, "%s: out of memory for %s (%zu x %zu bytes)\n", program_invocation_short_name, what, count, size);
    exit(2);
}

void *alloc_or_exit(size_t count, size_t size, const char *what)
{
    void *p = calloc(count ? count : 1, size ? size : 1);
    if (!p)
        out_of_memory(count, size, what);
    return p;
}

void *realloc_or_exit(void *p, size_t count, size_t size, const char *what)
{
    // Division avoids wrap-around: in 64 bits, 2^61 times 8 is 0.
    if (size && count > SIZE_MAX / size)
        out_of_memory(count, size, what);
    size_t bytes = count * size;
    // A request for 0 bytes may return null, which would look like failure.
    void *q = realloc(p, bytes ? bytes : 1);
    if (!q)
        out_of_memory(count, size, what);
    return q;
}
