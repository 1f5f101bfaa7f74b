/* quote.h -- text from outside (arguments, file names, tokens of a file)
   shown safely in a one-line message.

   Such text may hold a newline, which would split the message, escape
   sequences that a terminal would obey, bytes that are not text in the
   reader's encoding, or be very long.  A message shows at most QUOTE_CHARS
   of its bytes, every byte outside printable ASCII escaped (\n, \t, \r,
   \xHH: control bytes, DEL and every byte from 0x80 on, so UTF-8 shows
   as its bytes), and "..." where it was cut. */
#ifndef QUOTE_H
#define QUOTE_H

#include <cstddef>
#include <string>

enum {
    QUOTE_CHARS = 60, /* bytes of the text shown at most */
    QUOTE_SIZE = 4 * QUOTE_CHARS + 4
}; /* room that always suffices */

/* Pre:  buf has room for size bytes (QUOTE_SIZE always suffices).
   Post: buf holds the shown form of text (NUL-terminated, cut further if
         size is smaller); returns buf. */
const char *quote_text(const char *text, char *buf, size_t size);

/* The shown form of text in one of a few rotating static buffers, for use
   as a printf argument; valid until the same buffer comes round again
   (four calls later). */
const char *quoted(const char *text);

/* The same escapes without the cut, for a name a report line shows whole
   (the instance in a program's first line). */
std::string escaped(const char *text);

#endif
