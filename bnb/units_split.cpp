/* units_split.cpp -- qapsolve split: the first round of units (units.h). */
#include "units_cmd.h"

#include "quote.h"
#include "remote.h"
#include "units_store.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

// Turns one instance into the first round of a unit folder. The search is prepared as for a solve,
// then the folder is created if needed and locked, and one that already has a manifest is refused.
// split_largest works towards the wanted number of open nodes, and add_units deals them out. The
// instance copy and the unit files are written before the manifest, so the manifest never names a
// unit whose file was not written first. If splitting exhausts the tree, the answer is reported at
// once.
int units_split(const char *prog, const solve_args &a, const char *dir_arg, int units)
{
    char err[1024 + QUOTE_SIZE];
    std::string dir = dir_arg;
    struct stat sb;
    bool exists = stat(dir.c_str(), &sb) == 0;
    if (exists && !S_ISDIR(sb.st_mode)) {
        snprintf(err, sizeof err, "--out '%s' is not a folder", quoted(dir_arg));
        return units_fail(prog, err);
    }
    // The file's bytes are kept as read and later written unchanged as instance.dat, which every
    // unit names as its instance.
    std::ifstream in(a.instance, std::ios::binary);
    std::stringstream bytes;
    if (in)
        bytes << in.rdbuf();
    solve_setup s;
    bnb_state st;
    std::string what = "into " + std::to_string(units) + " unit" + (units != 1 ? "s" : "");
    solve_prepare(prog, a, &s, &st, what.c_str());
    if (!exists && mkdir(dir.c_str(), 0777) != 0) {
        snprintf(err, sizeof err, "--out: cannot create the folder '%s': %s", quoted(dir_arg), strerror(errno));
        return units_fail(prog, err);
    }
    if (units_lock(dir, err, sizeof err) != 0)
        return units_fail(prog, err);
    // Tested under the lock, so of two splits into the same folder the later one sees the manifest
    // of the earlier.
    if (stat(units_path(dir, "units.json").c_str(), &sb) == 0) {
        snprintf(err, sizeof err, "--out '%s' holds a run of units already (merge it, or split into another folder)",
                 quoted(dir_arg));
        return units_fail(prog, err);
    }
    /* The folder is all a job needs: the instance goes with the units. */
    if (write_file_atomic(units_path(dir, "instance.dat").c_str(), bytes.str(), err, sizeof err) != 0)
        output_failed(err);

    // One counter for each depth from 0 to n: an instance with n = 12 needs 13. This must hold
    // before split_largest counts into st.before.
    if (st.before.per_depth.size() != (size_t)s.pb.n + 1)
        st.before.per_depth.resize((size_t)s.pb.n + 1, 0);
    // Nodes counted earlier are subtracted in the message below, which reports the work of the
    // split alone.
    long long before = st.before.nodes;
    split_largest(&st, (size_t)units, LLONG_MAX, &st.before);

    units_manifest m;
    m.run = units_random_key();
    m.round = 1;
    m.name = a.instance;
    for (const char *t : a.sets)
        m.settings.push_back(t);
    {
        // Value and permutation are taken under one lock so that they belong together.
        std::lock_guard<std::mutex> g(st.inc.lock);
        m.data.value = st.inc.value.load();
        m.data.perm = st.inc.perm;
    }
    m.data.stats = st.before;
    m.data.seconds = st.seconds_before;
    std::vector<bnb_node> open = std::move(st.pool);
    st.pool.clear();
    abandon_experiments(&open);
    add_units(&m, std::move(open), (size_t)units);
    for (const unit_entry &e : m.live)
        if (unit_write(dir, s.pb, m, e, err, sizeof err) != 0)
            output_failed(err);
    if (manifest_write(dir, s.pb, m, err, sizeof err) != 0)
        output_failed(err);
    printf("split: %zu unit%s in %s (%zu open nodes; %lld nodes evaluated to split), listed in %s\n", m.live.size(),
           m.live.size() != 1 ? "s" : "", quoted(dir_arg), m.data.open.size(), st.before.nodes - before,
           quoted(units_path(dir, "units.list").c_str()));
    // No unit is live, so no merge is needed: the state is marked finished and reported here.
    if (m.data.done) {
        printf("the tree was exhausted while splitting: no unit to run\n");
        st.done = true;
        st.seconds_before = m.data.seconds;
        st.start = seconds_now();
        return solve_finish(prog, a, s.pb, &st, 1, 0);
    }
    return output_done();
}
