/* settings.h -- the tuning settings of the branch and bound by name, for
   `qapsolve --set NAME=VALUE` and its list of settings (`--settings`):
   one table (settings.cpp) of every setting with its range and meaning.
   The run's own options (threads, limits, reports) are not in it. */
#ifndef BNB_SETTINGS_H
#define BNB_SETTINGS_H

#include "bnb.h"

#include <cstddef>
#include <cstdio>

/* Pre:  text is "NAME=VALUE".
   Post: 0 and the setting changed in *set; or -1 and err names the
         problem (an unknown name, a value that is not a number of the
         setting's kind or lies outside its range). */
int bnb_setting_apply(bnb_settings *set, const char *text, char *err, size_t errlen);

/* The table: name, default, range, meaning; one line each. */
void bnb_settings_print(FILE *out);

#endif
