/* units_store.h -- the files of a work-unit folder (units.h). */
#ifndef BNB_UNITS_STORE_H
#define BNB_UNITS_STORE_H

#include "checkpoint.h"
#include "solve_run.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

/* A live unit: the manifest's open nodes [first, first + count). */
struct unit_entry {
    long long id = 0;
    std::string key;  /* random, 16 hex digits */
    std::string file; /* its name in the folder */
    size_t first = 0, count = 0;
};

struct units_manifest {
    std::string run; /* random id of the split */
    int round = 0;
    long long next_id = 1;
    std::string name; /* the instance as given to split */
    std::vector<std::string> settings;
    int threads = 0; /* the most threads a unit ran with */
    std::vector<unit_entry> live;
    checkpoint_data data; /* every open node of the live units, in their order; incumbent, counters, seconds */
};

/* dir + "/" + leaf. */
std::string units_path(const std::string &dir, const std::string &leaf);

/* "r003-u00017.unit" for round 3, id 17; the result's name beside it. */
std::string unit_file_name(int round, long long id);
std::string unit_result_name(const std::string &unit_file);

/* 16 random hex digits. */
std::string units_random_key(void);

/* The JSON object of path, not yet checked against an instance (to learn
   which instance it needs).  0, or -1 and err. */
int units_read_json(const char *what, const std::string &path, nlohmann::json *j, char *err, size_t errlen);

/* Post: 0, s holds DIR's instance and m its manifest, both checked (the
         manifest by checkpoint_load, its live list against its nodes);
         or -1 and err. */
int manifest_read(const char *prog, const std::string &dir, solve_setup *s, units_manifest *m, char *err,
                  size_t errlen);

/* The manifest written whole and renamed into place, then units.list. */
int manifest_write(const std::string &dir, const bnb_problem &pb, const units_manifest &m, char *err, size_t errlen);

/* The unit file of entry e: its nodes m.data.open[e.first ..], the
   manifest's incumbent, zero counters. */
int unit_write(const std::string &dir, const bnb_problem &pb, const units_manifest &m, const unit_entry &e, char *err,
               size_t errlen);

/* The "unit" member that names e (written into units and results). */
nlohmann::json unit_member(const units_manifest &m, const unit_entry &e);

/* Deals nodes out into k new live units of m's round (at most one per
   node), the shallowest (largest) first, each unit in turn, so that every
   unit gets its share of large subtrees: their nodes appended to
   m->data.open, their entries (new ids and keys) to m->live.
   Post: m->data.done when no unit is live. */
void add_units(units_manifest *m, std::vector<bnb_node> &&nodes, size_t k);

/* An exclusive lock on DIR/units.lock, held until the process ends
   (waits for another holder).  0, or -1 and err. */
int units_lock(const std::string &dir, char *err, size_t errlen);

#endif
