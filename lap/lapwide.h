/* lapwide.h -- whether the library's solver may use its AVX2 scan.

   Internal to the library and its tests, like base/cpu.h for the programs
   (kept apart so that the installed library needs nothing of base/ and
   adds no global names): both forms give the same bits, and tests turn the
   wide one off to hold the SSE2 form to the same results. */
#ifndef LAPWIDE_H
#define LAPWIDE_H

namespace lapqap {
namespace detail {

/* The processor has AVX2 and it has not been turned off. */
bool wide_scan();

/* Turns the AVX2 scan off (false) or back on where the processor has it;
   returns what wide_scan() gives from now on. */
bool allow_wide_scan(bool allow);

} // namespace detail
} // namespace lapqap

#endif
