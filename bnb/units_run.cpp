/* units_run.cpp -- qapsolve run-unit: one unit explored, its result
   written beside it (units.h). */
#include "units_cmd.h"

#include "quote.h"
#include "remote.h"
#include "settings.h"
#include "units_store.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>

using nlohmann::json;

// Explores the open nodes of one unit file and writes what is left of them as a result beside it.
// The unit is first compared with the folder's manifest and with a result already there, so a
// repeated job ends without work. Then the folder's instance, the unit's nodes and its settings
// are loaded, and task_run explores under the given limits. The signal handler reaches the search
// through running, which is set before the handlers are installed and cleared once task_run has
// returned.
static bnb_state *running;
static volatile sig_atomic_t got_signal;

/* A job's time limit (Slurm sends SIGTERM first): stop at once and write
   what is left, so that nothing done is lost. */
static void on_signal(int sig)
{
    // The handler only stores two values; the result is written by units_run in normal flow after
    // task_run returns.
    got_signal = sig;
    if (running)
        running->stop = 1;
}

static bool names_unit(const json &u, const json &mine)
{
    // The two id defaults differ, so two objects that both lack an id do not match.
    return u.is_object() && u.value("run", "") == mine.value("run", "") &&
           u.value("id", -1LL) == mine.value("id", -2LL) && u.value("key", "") == mine.value("key", "");
}

int units_run(const char *prog, const run_unit_args &r)
{
    char err[1024 + QUOTE_SIZE];
    std::string path = r.unit;
    size_t slash = path.rfind('/');
    // "a.unit" gives ".", "/a.unit" gives "/", and "out/a.unit" gives "out".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    json j;
    if (units_read_json("unit", path, &j, err, sizeof err) != 0)
        return units_fail(prog, err);
    json unit = j.contains("unit") ? j["unit"] : json();
    // Indexing a missing "settings" yields null, which is not an array, so its absence is refused
    // too.
    if (!unit.is_object() || !unit.contains("run") || !unit.contains("id") || !unit.contains("key") ||
        !unit["settings"].is_array()) {
        snprintf(err, sizeof err, "'%s' is not a work unit", quoted(r.unit));
        return units_fail(prog, err);
    }
    /* Nothing to do when the unit was merged already, or has its result. */
    std::string mpath = units_path(dir, "units.json");
    struct stat sb;
    // Without a units.json beside the unit this check is skipped, and the unit runs from its own
    // file and the instance.
    if (stat(mpath.c_str(), &sb) == 0) {
        json mj;
        if (units_read_json("manifest", mpath, &mj, err, sizeof err) != 0)
            return units_fail(prog, err);
        const json &mu = mj.contains("units") ? mj["units"] : json();
        if (!mu.is_object() || mu.value("run", "") != unit.value("run", "")) {
            snprintf(err, sizeof err, "unit '%s' is not of the run in '%s'", quoted(r.unit), quoted(mpath.c_str()));
            return units_fail(prog, err);
        }
        bool live = false;
        // The key must match as well as the id, so a unit file of another origin with the same
        // number does not count as live.
        for (const json &e : mu.value("live", json::array()))
            live |= e.value("id", -1LL) == unit.value("id", -2LL) && e.value("key", "") == unit.value("key", "");
        if (!live) {
            printf("run-unit: %s was merged already: nothing to do\n", quoted(leaf.c_str()));
            return output_done();
        }
    }
    std::string rpath = units_path(dir, unit_result_name(leaf));
    // A result that cannot be read or that names another unit does not stop the run; the new
    // result replaces it at the end.
    if (stat(rpath.c_str(), &sb) == 0) {
        json rj;
        if (units_read_json("result", rpath, &rj, err, sizeof err) == 0 && rj.contains("unit") &&
            names_unit(rj["unit"], unit)) {
            printf("run-unit: %s has its result already: nothing to do\n", quoted(leaf.c_str()));
            return output_done();
        }
    }
    solve_setup s;
    std::string inst = units_path(dir, unit.value("instance", "instance.dat"));
    if (solve_load_instance(prog, inst.c_str(), &s, err, sizeof err) != 0)
        return units_fail(prog, err);
    checkpoint_data d;
    if (checkpoint_load(s.pb, r.unit, &d, nullptr, err, sizeof err) != 0)
        return units_fail(prog, err);
    bnb_settings set = bnb_default_settings;
    set.threads = r.threads > 0 ? r.threads : usable_cores();
    set.estimate_sample = 0;
    for (const json &t : unit["settings"]) {
        std::string text = t.is_string() ? t.get<std::string>() : std::string("?");
        char why[256];
        if (bnb_setting_apply(&set, text.c_str(), why, sizeof why) != 0) {
            snprintf(err, sizeof err, "unit '%s': %s", quoted(r.unit), why);
            return units_fail(prog, err);
        }
    }
    bnb_state st;
    bnb_init(&st, s.pb, &set);
    // The incumbent stored in the unit lets the search prune from its first node.
    st.inc.value = d.value;
    st.inc.perm = d.perm;
    running = &st;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Taken before the move, which hands the nodes to task_run.
    size_t given = d.open.size();
    task_result res;
    task_run(&st, std::move(d.open), r.time_limit, r.node_limit, &res);
    // st is local to this function; a signal that arrives from here on only records its number.
    running = nullptr;

    checkpoint_data out;
    out.open = std::move(res.left);
    {
        // Value and permutation are copied under the lock so that they form a pair.
        std::lock_guard<std::mutex> g(st.inc.lock);
        out.value = st.inc.value.load();
        out.perm = st.inc.perm;
    }
    out.stats = res.stats;
    out.seconds = res.seconds;
    out.done = res.done;
    json rj = checkpoint_json(s.pb, out);
    // The unit's member is copied unchanged: units_merge accepts a result by its run, id and key.
    rj["unit"] = unit;
    rj["result"] = {{"threads", set.threads}, {"nodes_given", given}};
    if (write_file_atomic(rpath.c_str(), rj.dump() + "\n", err, sizeof err) != 0)
        output_failed(err);
    printf("run-unit: %s: %lld nodes in %.2f s; %zu open nodes given, %zu left; incumbent %s%s\n", quoted(leaf.c_str()),
           res.stats.nodes, res.seconds, given, out.open.size(),
           out.value == LLONG_MAX ? "-" : std::to_string(out.value).c_str(),
           got_signal ? " (stopped by a signal)" : "");
    int code = output_done();
    // The shell's convention for signals: SIGTERM, 15, gives 143. A failure to write the output
    // keeps its own status instead.
    if (code == 0 && got_signal)
        code = 128 + (int)got_signal;
    return code;
}
