/* gnrl.h -- the flag type shared by the solver and the programs. */
#ifndef GNRL_H
#define GNRL_H

typedef int boolean; /* 1 true, 0 false */

#define TRUE 1
#define FALSE 0

#endif
