/* output.h -- standard output that is known to have reached its place.

   A program whose output cannot be written (a full disk, a closed or
   unwritable standard output) must not end as if all were well: every
   flush of the reports is checked, and so is the last one at the end of
   the run.  Such a failure is named on standard error in one line and ends
   the program with status EXIT_OUTPUT.  (A reader that closes a pipe
   still ends the program by SIGPIPE, as usual.) */
#ifndef OUTPUT_H
#define OUTPUT_H

enum { EXIT_OUTPUT = 3 };

/* Called first in main: standard input, output and error that are not
   open at all are opened on /dev/null for reading, so that no file the
   program opens later takes their place (output written there would land
   in that file) and writes to them fail, as they should. */
void output_guard(void);

/* Whether descriptor fd was closed when the program started: for 0, 1 and
   2 as output_guard found them (it puts /dev/null there), for any other
   descriptor whether it is not open now.  Call it before the program
   opens files of its own. */
int output_closed_at_start(int fd);

/* The descriptor of this process that path reaches through a folder of
   descriptors (/dev/fd/N, /dev/stdout, /proc/self/fd/N, /proc/PID/fd/N or
   a link to one of them), or -1.  Opening such a path opens whatever the
   descriptor holds now: after output_guard, /dev/null in place of a closed
   standard output, so output sent there would vanish. */
int path_descriptor(const char *path);

/* hook runs once, just before the program ends for an output that could
   not be written (the bound programs write their results file there),
   with the one-line text that names the failure. */
void output_on_failure(void (*hook)(const char *what));

/* The failure of some output other than standard output (a file of the
   run's): names it on standard error (what, a one-line text), runs the
   hook and exits with EXIT_OUTPUT. */
[[noreturn]] void output_failed(const char *what);

/* Flushes standard output.  When it or any earlier write to it failed,
   names the problem on standard error and exits with EXIT_OUTPUT. */
void output_flush(void);

/* output_flush, then 0: the exit status of a run whose output is written. */
int output_done(void);

#endif
