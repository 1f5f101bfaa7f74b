/* units_merge.cpp -- qapsolve merge: the results gathered into the next
   round's units, or the answer (units.h). */
#include "units_cmd.h"

#include "quote.h"
#include "remote.h"
#include "settings.h"
#include "solve_report.h"
#include "units_store.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <set>
#include <unistd.h>

using nlohmann::json;

// Folds the results of a round into the folder's manifest and prepares the next round. Under the
// folder's lock, each result that names a live unit adds its counters and seconds, may improve the
// incumbent, and hands over the nodes it left open. Units without a result carry over with their
// nodes; the collected nodes are pruned, split further when too few, and dealt into new units.
// Unit files are written first, then the manifest, and then files that no live unit owns are
// deleted. When no unit stays live, the stored incumbent and totals go through solve_finish as the
// answer.
static bool ends_with(const std::string &s, const char *tail)
{
    size_t k = strlen(tail);
    return s.size() >= k && s.compare(s.size() - k, k, tail) == 0;
}

/* The files of the folder that no live unit owns (old units and results,
   merged or left by a merge that did not finish). */
static void remove_stale(const std::string &dir, const units_manifest &m)
{
    // Both names of a live unit are kept, so a result that a job writes for it, or one that was
    // left out as unreadable, survives the clean-up.
    std::set<std::string> keep;
    for (const unit_entry &e : m.live) {
        keep.insert(e.file);
        keep.insert(unit_result_name(e.file));
    }
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    // Names are gathered first and unlinked after closedir, so the folder does not change while it
    // is being read. The two suffixes leave instance.dat, units.json, units.list and units.lock
    // alone.
    std::vector<std::string> drop;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if ((ends_with(name, ".unit") || ends_with(name, ".result")) && !keep.count(name))
            drop.push_back(name);
    }
    closedir(d);
    for (const std::string &name : drop)
        unlink(units_path(dir, name).c_str());
}

/* The least bound of the open nodes, capped at the incumbent. */
static long long least_bound(const units_manifest &m)
{
    // Starting from the incumbent gives an empty list a meaning: with value 100 and bounds 90 and
    // 120 the result is 90, and with no open node it is 100.
    long long least = m.data.value;
    for (const bnb_node &x : m.data.open)
        least = std::min(least, x.bound);
    return least;
}

/* The answer of a finished run, as a threaded run gives it. */
static int answer(const char *prog, const merge_args &g, solve_setup *s, const units_manifest &m)
{
    bnb_settings set = bnb_default_settings;
    set.estimate_sample = 0;
    bnb_state st;
    bnb_init(&st, s->pb, &set);
    // The manifest has no open node at this point, so the state must hold none either, and done is
    // set by hand below because no search runs here.
    st.pool.clear();
    st.inc.value = m.data.value;
    st.inc.perm = m.data.perm;
    // The merged totals enter as work done before this process, and the clock starts now.
    st.before = m.data.stats;
    st.seconds_before = m.data.seconds;
    st.start = seconds_now();
    st.done = true;
    solve_args a;
    a.instance = m.name.c_str();
    a.results = g.results;
    printf("merge: every unit is merged and no node is left open\n");
    // m.threads is still 0 when no merged result named a thread count, hence the floor of 1.
    return solve_finish(prog, a, s->pb, &st, std::max(1, m.threads), 0);
}

int units_merge(const char *prog, const merge_args &g)
{
    char err[1024 + QUOTE_SIZE];
    std::string dir = g.dir;
    // "out//" becomes "out", so joined paths have one slash; the size test keeps "/" itself.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // The lock comes before the manifest is read: two merges at once would otherwise start from
    // the same round and each write its own successor.
    if (units_lock(dir, err, sizeof err) != 0)
        return units_fail(prog, err);
    solve_setup s;
    units_manifest m;
    if (manifest_read(prog, dir, &s, &m, err, sizeof err) != 0)
        return units_fail(prog, err);
    const bnb_problem &pb = s.pb;
    int n = pb.n;

    /* The results that name a live unit. */
    long long held = m.data.value; /* the incumbent the live units hold */
    std::vector<char> merged(m.live.size(), 0);
    std::vector<bnb_node> left;
    size_t count = 0;
    for (size_t k = 0; k < m.live.size(); k++) {
        const unit_entry &e = m.live[k];
        std::string rpath = units_path(dir, unit_result_name(e.file));
        // A unit without a result stays live and is carried over below.
        if (access(rpath.c_str(), F_OK) != 0)
            continue;
        checkpoint_data d;
        json rj;
        // An unreadable result does not end the merge: its unit stays live with its nodes, so it
        // can be run again.
        if (checkpoint_load(pb, rpath.c_str(), &d, &rj, err, sizeof err) != 0) {
            fprintf(stderr, "%s: merge: left out: %s\n", prog, err);
            continue;
        }
        const json &u = rj.contains("unit") ? rj["unit"] : json();
        // The defaults cannot match a live unit's id, since manifest_read accepts only ids above
        // 0.
        if (!u.is_object() || u.value("run", "") != m.run || u.value("id", -1LL) != e.id || u.value("key", "") != e.key)
            continue; /* a result of another unit under this name: stale */
        merged[k] = 1;
        count++;
        m.data.stats.add(d.stats);
        m.data.seconds += d.seconds;
        if (rj.contains("result") && rj["result"].is_object())
            m.threads = std::max(m.threads, rj["result"].value("threads", 0));
        // On a tie the permutation already held stays.
        if (d.value < m.data.value) {
            m.data.value = d.value;
            m.data.perm = d.perm;
        }
        for (bnb_node &x : d.open)
            left.push_back(std::move(x));
    }
    // The manifest is left as it is, but the clean-up still runs, because an earlier merge may
    // have stopped after writing its manifest. Merging a finished run again ends here and prints
    // its answer once more.
    if (count == 0) {
        remove_stale(dir, m);
        if (m.live.empty())
            return answer(prog, g, &s, m);
        printf("merge: no new result; %zu unit%s to run (listed in %s), %zu open nodes, lower bound %lld, "
               "incumbent %s\n",
               m.live.size(), m.live.size() != 1 ? "s" : "", quoted(units_path(dir, "units.list").c_str()),
               m.data.open.size(), least_bound(m),
               m.data.value == LLONG_MAX ? "-" : std::to_string(m.data.value).c_str());
        return output_done();
    }

    /* The units that stay, then the new ones from what was left open. */
    units_manifest next = m;
    next.round = m.round + 1;
    next.live.clear();
    next.data.open.clear();
    long long z = m.data.value;
    for (size_t k = 0; k < m.live.size(); k++) {
        if (merged[k])
            continue;
        unit_entry e = m.live[k];
        // The ranges must follow one another without gaps, or manifest_read refuses the manifest.
        // With units of 3, 2 and 4 nodes and the second merged, the first values 0 and 5 of the
        // others become 0 and 3.
        e.first = next.data.open.size();
        for (size_t t = 0; t < e.count; t++)
            next.data.open.push_back(m.data.open[m.live[k].first + t]);
        next.live.push_back(e);
    }
    size_t kept = next.live.size();
    std::vector<bnb_node> pool;
    // A result may have been written under a worse incumbent than the merged one, so its nodes are
    // pruned again here: a bound equal to z cannot lead to an improvement.
    for (bnb_node &x : left)
        if (x.bound < z)
            pool.push_back(std::move(x));
    // With 10 units asked for and 3 kept, 7 new ones are wanted; with 2 asked for and 5 kept,
    // still 1, so that the collected nodes have a unit to go to.
    size_t want = g.units > 0 ? (size_t)std::max(1, g.units - (int)kept) : count;
    // add_units makes at most one unit per node, so a pool smaller than want is split first.
    if (!pool.empty() && pool.size() < want) {
        bnb_settings set = bnb_default_settings;
        set.estimate_sample = 0;
        for (const std::string &t : m.settings)
            bnb_setting_apply(&set, t.c_str(), err, sizeof err); /* checked when read */
        bnb_state st;
        bnb_init(&st, pb, &set);
        st.inc.value = m.data.value;
        st.inc.perm = m.data.perm;
        bnb_set_open(&st, std::move(pool));
        // Only the work of this split is counted here; next already holds the totals of the merged
        // results.
        bnb_stats split = zero_stats(n);
        split_largest(&st, want, LLONG_MAX, &split);
        next.data.stats.add(split);
        {
            // The split may have improved the incumbent; value and permutation are read under one
            // lock so that they belong together.
            std::lock_guard<std::mutex> lk(st.inc.lock);
            next.data.value = st.inc.value.load();
            next.data.perm = st.inc.perm;
        }
        pool = std::move(st.pool);
        st.pool.clear();
        abandon_experiments(&pool);
    }
    add_units(&next, std::move(pool), want);

    /* The new units first, the units that stay with the better incumbent,
       then the manifest (the moment the merge takes effect), then the old
       files go. */
    for (size_t k = 0; k < next.live.size(); k++)
        if ((k >= kept || next.data.value < held) && unit_write(dir, pb, next, next.live[k], err, sizeof err) != 0)
            output_failed(err);
    if (manifest_write(dir, pb, next, err, sizeof err) != 0)
        output_failed(err);
    remove_stale(dir, next);
    printf("merge: %zu result%s merged into %zu new unit%s (round %d); %zu unit%s to run (listed in %s), %zu open "
           "nodes, lower bound %lld, incumbent %s\n",
           count, count != 1 ? "s" : "", next.live.size() - kept, next.live.size() - kept != 1 ? "s" : "", next.round,
           next.live.size(), next.live.size() != 1 ? "s" : "", quoted(units_path(dir, "units.list").c_str()),
           next.data.open.size(), least_bound(next),
           next.data.value == LLONG_MAX ? "-" : std::to_string(next.data.value).c_str());
    if (next.data.done)
        return answer(prog, g, &s, next);
    return output_done();
}
