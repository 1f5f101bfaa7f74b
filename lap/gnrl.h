/* gnrl.h -- the flag type shared by the solver and its checker. */
#ifndef GNRL_H
#define GNRL_H

typedef int boolean; /* 1 true, 0 false */

#endif
