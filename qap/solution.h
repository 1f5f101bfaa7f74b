/* solution.h -- QAPLIB solution files (NAME.sln): n and a value on the
   first line, then the permutation, the 1-based location of each facility.

   Some published files list the inverse permutation or count from 0
   (the QAPLIB set notes these); a reader that only wants an assignment to start
   from takes any permutation the file holds and computes its cost itself,
   so the value in the file is read but never trusted. */
#ifndef SOLUTION_H
#define SOLUTION_H

#include <cstddef>
#include <vector>

/* Pre:  n >= 1, the size of the instance the solution is for.
   Post: 0, perm[i] = 0-based location of facility i (a permutation of
         0..n-1; a file counting from 0 is taken as it is), *value the value
         the file states; or -1 and a one-line message in err naming the
         file: unreadable, a token that is not an integer, another n, too
         few or too many entries, not a permutation. */
int read_solution(const char *path, int n, std::vector<int> *perm, long long *value, char *err, size_t errlen);

#endif
