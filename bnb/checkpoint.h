/* checkpoint.h -- the state of a branch-and-bound run in a file, and back.

   A checkpoint is one JSON object (read back with nlohmann-json):
     {"format": "lapqap-bnb-checkpoint", "version": 1,
      "instance": {"n": 12, "hash": "9f0c..."},      FNV-1a of the data
      "incumbent": {"value": 578, "permutation": [12, 7, ...]},
                   value null: none; permutation null: a value given
                   without an assignment (--upper)
      "seconds": 12.5, "done": false,
      "counters": {"nodes": ..., "cut": ..., "leaves": ..., "screened": ...,
                   "classic": ..., "per_depth": [...]},
      "open": [[bound, loc_0, ..., loc_{n-1}], ...]}   loc -1: free,
                   else the 0-based location; bound null: not yet bounded
   It is written whole to a temporary file in the same folder, flushed to
   disk and renamed over the old one, so a run killed at any moment leaves
   the previous checkpoint or the new one, never a part.

   Reading checks everything before anything is used: the format and
   version, the instance (n and hash), every node (n + 1 entries, locations
   in range and distinct), the incumbent's permutation and that it costs
   the value.  A file that is damaged, truncated or of another instance is
   refused with a one-line message. */
#ifndef BNB_CHECKPOINT_H
#define BNB_CHECKPOINT_H

#include "bnb.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

/* FNV-1a over the instance's data (n, A, B, C and the constant; or n,
   the linear and the pair costs), as 16 hex digits. */
std::string instance_hash(const bnb_problem &p);

/* Pre:  st paused or after bnb_run.
   Post: 0 and path replaced by the whole checkpoint; or -1 and err names
         the failure (the old file stays as it was). */
int checkpoint_write(bnb_state *st, const char *path, char *err, size_t errlen);

/* Pre:  st initialised by bnb_init on the same instance.
   Post: 0 and st holds the checkpoint's open nodes, incumbent and counters
         (st->done when the checkpoint's tree was exhausted); or -1, err
         says why, st unchanged. */
int checkpoint_read(bnb_state *st, const char *path, char *err, size_t errlen);

/* The content of a checkpoint, apart from a run: the open nodes in the
   file's order (work units, hand-backs, the MPI coordinator build and read
   these). */
struct checkpoint_data {
    std::vector<bnb_node> open;
    long long value = LLONG_MAX; /* the incumbent's value; LLONG_MAX: none */
    std::vector<int> perm;       /* empty: a value without an assignment */
    bnb_stats stats;
    double seconds = 0;
    bool done = false;
};

/* Pre:  d.stats.per_depth has n + 1 entries, d.perm (if any) costs d.value.
   Post: the checkpoint object; callers may add members of their own
         (reading ignores members it does not know). */
nlohmann::json checkpoint_json(const bnb_problem &p, const checkpoint_data &d);

/* Post: 0 and *d holds the checked content of path (and *whole, when
         given, the whole object, for members of the caller's own); or -1,
         err says why, *d unchanged.  The checks of checkpoint_read. */
int checkpoint_load(const bnb_problem &p, const char *path, checkpoint_data *d, nlohmann::json *whole, char *err,
                    size_t errlen);

/* text written to path whole, then renamed into place (see above). */
int write_file_atomic(const char *path, const std::string &text, char *err, size_t errlen);

#endif
