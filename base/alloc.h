/* alloc.h -- allocation that ends the program when memory runs out.

   The programs allocate their arrays once, before their loops; when that
   fails there is nothing sensible to go on with, so the program names what
   the memory was for on standard error and exits with status 2 (never a
   crash on a null pointer). */
#ifndef ALLOC_H
#define ALLOC_H

#include <cstddef>

/* count entries of size bytes, all bits zero; what names the use in the
   message ("the cut pool").  A count of 0 gives a valid pointer. */
void *alloc_or_exit(size_t count, size_t size, const char *what);

/* p (from alloc_or_exit or realloc_or_exit, or null) resized to count
   entries of size bytes, the old contents kept. */
void *realloc_or_exit(void *p, size_t count, size_t size, const char *what);

#endif
