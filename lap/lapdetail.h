/* lapdetail.h -- two switches of the library's solver, for its tests.

   Internal to the library and its tests.  Whether the AVX2 forms may run
   (like base/cpu.h for the programs, kept apart so that the installed
   library needs nothing of base/ and adds no global names): both forms give
   the same bits, and tests turn the wide one off to hold the SSE2 form to
   the same results.  From how many columns on the candidate pairs are
   tried first: tests lower it to take small matrices that way too.  How
   many columns the dense searches scanned: tests count the work a
   matrix takes, which no clock can show on any machine. */
#ifndef LAPDETAIL_H
#define LAPDETAIL_H

namespace lapqap {
namespace detail {

/* The processor has AVX2 and it has not been turned off. */
bool wide_scan();

/* Turns the AVX2 scan off (false) or back on where the processor has it;
   returns what wide_scan() gives from now on. */
bool allow_wide_scan(bool allow);

/* The candidate pairs are tried from this many columns on (0: the
   default; a negative value only asks); returns the setting before. */
int pairs_from(int columns);

/* The columns the dense searches a row at a time (lapcolumns.h) scanned in
   this thread since the last call: what bidding saves them, which tests
   count. */
long long scanned_columns();

} // namespace detail
} // namespace lapqap

#endif
