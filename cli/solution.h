/* solution.h -- an assignment read from a file in QAPLIB's solution format:

       n  VALUE
       p(1) p(2) ... p(n)

   n and the objective VALUE the file claims, then the location of each
   facility, 1-based (white space of any kind between the numbers; what
   follows them is ignored).  Some published files list the inverse
   (location -> facility): the caller compares VALUE with both. */
#ifndef SOLUTION_H
#define SOLUTION_H

#include <cstddef>
#include <vector>

struct solution_file {
    int n;
    double value; /* VALUE as read (a finite number) */
    int integer;  /* VALUE is a whole number of at most 18 digits: ivalue holds it */
    long long ivalue;
    std::vector<int> perm; /* 0-based: perm[i] the location of facility i */
};

/* Pre:  n >= 1, the instance's size.
   Post: 0 and *s filled, perm a permutation of 0..n-1; or -1 and a
         one-line message in err naming the file and the token (the file
         cannot be opened, a token is missing or not a number, n differs
         from the instance's, a location is out of 1..n or listed twice). */
int read_solution(const char *path, int n, solution_file *s, char *err, size_t errlen);

/* The inverse permutation of p. */
std::vector<int> inverse_permutation(const std::vector<int> &p);

#endif
