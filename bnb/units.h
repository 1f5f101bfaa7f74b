/* units.h -- work units: a proof cut into files that a batch cluster runs
   as independent jobs (a job array), round after round.

     qapsolve split --units K --out DIR [--upper V] [--start F] [--resume F] [--set N=V] INSTANCE
     qapsolve run-unit UNIT [--time-limit S] [--node-limit N] [--threads N]
     qapsolve merge DIR [--results FILE] [--units K]

   The folder DIR:
     instance.dat          a copy of the instance (DIR is all a job needs)
     units.json            the manifest: a checkpoint of the whole run (every
                           open node of the live units, the incumbent, the
                           counters of the work merged so far: qapsolve
                           --resume DIR/units.json DIR/instance.dat goes on
                           with threads or MPI) with the member "units":
                           {"format": "lapqap-bnb-units", "version": 1,
                            "run": random id, "round": r, "next_id": k,
                            "name": the instance as given to split,
                            "settings": [--set texts], "threads": most seen,
                            "live": [{"id", "key", "file", "first", "count"}]}
                           (the live unit with that id and key holds the
                           manifest's open nodes first .. first+count-1)
     units.list            the live units' files, one a line (job arrays)
     rRRR-uIIIII.unit      a live unit: a checkpoint of its open nodes and
                           the incumbent, with the member "unit": {"run",
                           "id", "key", "round", "instance", "settings"}
     rRRR-uIIIII.result    what run-unit left beside it: a checkpoint of the
                           nodes left open, its incumbent, counters and
                           seconds, with the unit's "unit" member
   Every file is written whole and renamed into place; units.json is
   written last, so a merge stopped at any moment leaves the folder as it
   was or as it is after.

   Idempotent.  A result is merged only when its run, id and key are those
   of a live unit; merging makes the unit's id no longer live, so a result
   merged twice, a result of a unit run twice, or an old result put back
   is never counted again (it is removed).  run-unit does nothing when the
   unit has a result already or is no longer live.  New units get new ids
   and random keys, so a result of a unit written by a merge that did not
   finish never matches a later unit.  Merges are serialised by a lock on
   DIR/units.lock. */
#ifndef BNB_UNITS_H
#define BNB_UNITS_H

/* "split", "run-unit" or "merge". */
bool units_command(const char *word);

/* argv[0] is the command.  Returns the exit status (2: a bad command line
   or file, 3: an output not written). */
int units_main(const char *prog, int argc, char **argv);

#endif
