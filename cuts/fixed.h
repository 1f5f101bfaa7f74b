/* fixed.h -- the text that printf's "%W.Pf" and "%d" give, formed without
   the C library's general conversion, for the report lines of the cut
   programs (a qapcuts run prints some hundred thousand of them).

   The fixed conversion is exact: a finite double below 1e8 in magnitude
   is m * 2^e with m < 2^53, so x * 10^P (P <= 10) is the integer m * 10^P
   (below 2^87) shifted right by -e; that quotient, rounded to nearest with
   ties to even on the remainder, is what printf prints in the default
   rounding mode (which the programs never change).  Every other value
   (larger, an infinity, a NaN) goes to snprintf itself. */
#ifndef FIXED_H
#define FIXED_H

/* Longest text format_fixed writes for the widths and precisions the
   programs use, with room to spare (1e308 to ten places, a sign, a
   point). */
enum { FIXED_MAX = 340 };

/* Pre:  out has FIXED_MAX bytes; 0 <= width <= 40; 0 <= prec <= 10.
   Post: out holds what snprintf(out, FIXED_MAX, "%*.*f", width, prec, x)
         writes, without the final 0 byte; returns its length. */
int format_fixed(char *out, double x, int width, int prec);

/* Pre:  out has 12 bytes.
   Post: out holds the decimal text of v (what "%d" prints) without a
         final 0 byte; returns its length. */
int format_int(char *out, int v);

#endif
