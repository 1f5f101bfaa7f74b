/* quote.cpp -- outside text in messages. */
#include "quote.h"

#include <cstdio>

/* The escape of byte c, or c itself. */
static void escape_byte(unsigned c, char piece[8])
{
    if (c == '\n')
        snprintf(piece, 8, "\\n");
    else if (c == '\t')
        snprintf(piece, 8, "\\t");
    else if (c == '\r')
        snprintf(piece, 8, "\\r");
    else if (c < 0x20 || c >= 0x7f)
        snprintf(piece, 8, "\\x%02x", c);
    else {
        piece[0] = (char)c;
        piece[1] = '\0';
    }
}

std::string escaped(const char *text)
{
    std::string out;
    char piece[8];
    // Read as unsigned char, because a negative char would turn into a huge unsigned value and
    // print more than two hex digits.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        escape_byte(*p, piece);
        out += piece;
    }
    return out;
}

const char *quote_text(const char *text, char *buf, size_t size)
{
    size_t at = 0;
    int shown = 0;
    const unsigned char *p = (const unsigned char *)text;
    // The limit counts bytes of text, not characters written: 60 bytes at up to 4 characters each,
    // plus "..." and the NUL, make 244, which is QUOTE_SIZE.
    for (; *p && shown < QUOTE_CHARS; p++, shown++) {
        char piece[8];
        escape_byte(*p, piece);
        for (const char *q = piece; *q; q++)
            if (at + 1 < size)
                buf[at++] = *q;
    }
    // Text of exactly 60 bytes ends here at its NUL and gets no dots.
    if (*p)
        for (const char *q = "..."; *q; q++)
            if (at + 1 < size)
                buf[at++] = *q;
    // With size 0 nothing is written, not even the NUL.
    if (size > 0)
        buf[at] = '\0';
    return buf;
}

const char *quoted(const char *text)
{
    static char bufs[4][QUOTE_SIZE];
    static int next = 0;
    char *buf = bufs[next];
    // Four buffers let one printf take up to four quoted arguments; a fifth call overwrites the
    // first.
    next = (next + 1) % 4;
    return quote_text(text, buf, sizeof bufs[0]);
}
