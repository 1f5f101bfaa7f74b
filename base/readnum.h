/* readnum.h -- strict reading of numbers from whitespace-separated text.

   Every program reads its numbers through these routines, so that a token
   that is not a number, does not fit, or is missing is told apart from a
   good one (formatted extraction would silently read "3.5" as 3, or an
   overflowing integer as some other value). */
#ifndef READNUM_H
#define READNUM_H

#include <cstddef>
#include <cstdio>

enum numstatus {
    NUM_OK = 0,
    NUM_EOF,       /* no token before the end of input */
    NUM_BAD,       /* the token is not a number of the kind asked for */
    NUM_RANGE,     /* an integer token that does not fit in int */
    NUM_NONFINITE, /* a real token that is infinite or not a number */
    NUM_LONG       /* a token longer than TOKEN_MAX, not read as a number */
};

/* Longest token kept; longer ones are cut to this length for messages and
   never parse as numbers. */
enum { TOKEN_MAX = 255 };

/* Flags of a token that cannot be read as a number as it stands. */
enum {
    TOKEN_LONG = 1, /* longer than TOKEN_MAX: cut, the rest unread */
    TOKEN_NUL = 2   /* holds a NUL byte: shown as '?' */
};

/* Skips white space and reads one token into tok (NUL-terminated, at most
   TOKEN_MAX bytes).  A longer token is cut there, flagged TOKEN_LONG, and
   the rest of it is left unread: such a token is refused at once, and a
   stream without white space might never end.  *flags gets the TOKEN_
   flags that apply.  Returns 0 at end of input (or a read error, which
   ferror tells) before any token, else 1. */
int read_token(FILE *in, char *tok, int *flags);

/* One token for a number, or the status that refuses it before any
   conversion: NUM_EOF (none at all), NUM_LONG (too long to be kept whole:
   refused rather than read in part), NUM_BAD (it holds a NUL byte). */
numstatus read_number_token(FILE *in, char *tok);

/* Whole-token conversions: decimal integer with optional sign / a finite
   real in decimal or exponent notation. */
numstatus parse_int(const char *tok, int *value);
numstatus parse_real(const char *tok, double *value);

/* One token from in, converted; tok receives the text for messages. */
numstatus read_int(FILE *in, int *value, char *tok);
numstatus read_real(FILE *in, double *value, char *tok);

/* A short phrase for a status, for messages: "is not an integer", ... */
const char *numstatus_text(numstatus s, int integer);

#endif
