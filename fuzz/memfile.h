/* memfile.h -- the fuzz bytes as a read-only stream. */
#ifndef MEMFILE_H
#define MEMFILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* A stream over a copy of data (*copy, to be freed after fclose); one byte
   of white space is added, since fmemopen refuses an empty buffer.  Null
   when the stream cannot be made. */
static inline FILE *open_bytes(const uint8_t *data, size_t size, char **copy)
{
    *copy = (char *)malloc(size + 1);
    memcpy(*copy, data, size);
    (*copy)[size] = ' ';
    FILE *in = fmemopen(*copy, size + 1, "r");
    if (!in)
        free(*copy);
    return in;
}

#endif
