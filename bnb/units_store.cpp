/* units_store.cpp -- the folder's files (units_store.h). */
#include "units_store.h"

#include "quote.h"
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

// Reads and writes the files that split, run-unit and merge share in a folder. The manifest is a
// checkpoint with a "units" member added: the checkpoint holds the open nodes in one list, and
// each live unit owns a consecutive range of it. add_units appends such ranges, unit_write copies
// one out as a checkpoint of its own, and manifest_read refuses ranges that do not cover the list
// exactly. Split and merge hold units_lock while they write; run-unit reads the manifest without
// it, relying on the file being replaced whole.
static const char *const UNITS_FORMAT = "lapqap-bnb-units";
static const int UNITS_VERSION = 1;

std::string units_path(const std::string &dir, const std::string &leaf) { return dir + "/" + leaf; }

std::string unit_file_name(int round, long long id)
{
    // The widths are minimums: round 1000 or id 123456 just makes the name longer. The longest
    // numbers of these types still fit, at 39 characters.
    char buf[64];
    snprintf(buf, sizeof buf, "r%03d-u%05lld.unit", round, id);
    return buf;
}

std::string unit_result_name(const std::string &unit_file)
{
    std::string s = unit_file;
    // "r001-u00001.unit" becomes "r001-u00001.result"; a name without the suffix keeps all its
    // characters and gets ".result" appended.
    if (s.size() > 5 && s.compare(s.size() - 5, 5, ".unit") == 0)
        s.resize(s.size() - 5);
    return s + ".result";
}

std::string units_random_key(void)
{
    std::random_device rd;
    // Two 32-bit draws fill the upper and lower half. Zero padding keeps the text at 16 digits for
    // small values too, and the 17th byte holds the terminator.
    unsigned long long x = ((unsigned long long)rd() << 32) ^ rd();
    char buf[17];
    snprintf(buf, sizeof buf, "%016llx", x);
    return buf;
}

int units_read_json(const char *what, const std::string &path, json *j, char *err, size_t errlen)
{
    std::ifstream in(path, std::ios::binary);
    struct stat sb;
    // Opening a directory for reading can succeed, and its lack of text would then be reported as
    // a damaged file; stat tells the two apart.
    if (!in || (stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
        snprintf(err, errlen, "cannot read %s '%s': %s", what, quoted(path.c_str()),
                 in ? "it is a directory" : strerror(errno));
        return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        *j = json::parse(text.str());
        // Thrown inside the try block so that a valid JSON array or number is reported in the same
        // way as text that does not parse.
        if (!j->is_object())
            throw std::runtime_error("not an object");
    } catch (const std::exception &e) {
        snprintf(err, errlen, "%s '%s': damaged or truncated (%.120s)", what, quoted(path.c_str()), e.what());
        return -1;
    }
    return 0;
}

// For use inside manifest_read's try block, whose handler turns the text into err.
static void fail(const std::string &why) { throw std::runtime_error(why); }

int manifest_read(const char *prog, const std::string &dir, solve_setup *s, units_manifest *m, char *err, size_t errlen)
{
    std::string path = units_path(dir, "units.json");
    json j;
    if (units_read_json("manifest", path, &j, err, errlen) != 0)
        return -1;
    // Everything is gathered in out and moved to *m at the very end, so a failure leaves *m as it
    // was; *s may already be loaded by then.
    units_manifest out;
    try {
        if (!j.contains("units") || !j["units"].is_object() || j["units"].value("format", "") != UNITS_FORMAT)
            fail("not a work-unit folder's manifest");
        const json &u = j["units"];
        if (u.value("version", 0) != UNITS_VERSION)
            fail("a manifest of another version");
        // A missing member or one of the wrong type throws here and ends in the handler below.
        out.run = u.at("run").get<std::string>();
        out.round = u.at("round").get<int>();
        out.next_id = u.at("next_id").get<long long>();
        out.name = u.at("name").get<std::string>();
        out.settings = u.at("settings").get<std::vector<std::string>>();
        out.threads = u.at("threads").get<int>();
        for (const json &e : u.at("live")) {
            unit_entry x;
            x.id = e.at("id").get<long long>();
            x.key = e.at("key").get<std::string>();
            x.file = e.at("file").get<std::string>();
            x.first = e.at("first").get<size_t>();
            x.count = e.at("count").get<size_t>();
            // The file name is later joined to the folder and may be rewritten, so it must not
            // lead into another one. Ids run from 1 to next_id - 1; a larger one could be given
            // out again by add_units.
            if (x.file.find('/') != std::string::npos || x.id <= 0 || x.id >= out.next_id)
                fail("a live unit is not of this folder");
            out.live.push_back(x);
        }
    } catch (const std::exception &e) {
        snprintf(err, errlen, "manifest '%s': %.200s", quoted(path.c_str()), e.what());
        return -1;
    }
    // The instance has to be loaded first, since checkpoint_load checks the nodes against s->pb.
    if (solve_load_instance(prog, units_path(dir, "instance.dat").c_str(), s, err, errlen) != 0)
        return -1;
    if (checkpoint_load(s->pb, path.c_str(), &out.data, nullptr, err, errlen) != 0)
        return -1;
    // Counts of 3, 2 and 4 need first values 0, 3 and 5 and a list of 9 nodes. A gap would lose
    // nodes and an overlap would explore them twice.
    size_t at = 0;
    for (const unit_entry &e : out.live) {
        if (e.first != at || e.count == 0) {
            snprintf(err, errlen, "manifest '%s': its live units do not cover its open nodes", quoted(path.c_str()));
            return -1;
        }
        at += e.count;
    }
    if (at != out.data.open.size()) {
        snprintf(err, errlen, "manifest '%s': its live units do not cover its open nodes", quoted(path.c_str()));
        return -1;
    }
    // Each setting is tried on throwaway defaults, which lets units_merge apply them later without
    // looking at the return value.
    for (const std::string &t : out.settings) {
        bnb_settings probe = bnb_default_settings;
        char why[256];
        if (bnb_setting_apply(&probe, t.c_str(), why, sizeof why) != 0) {
            snprintf(err, errlen, "manifest '%s': %s", quoted(path.c_str()), why);
            return -1;
        }
    }
    *m = std::move(out);
    return 0;
}

int manifest_write(const std::string &dir, const bnb_problem &pb, const units_manifest &m, char *err, size_t errlen)
{
    json j = checkpoint_json(pb, m.data);
    json live = json::array();
    for (const unit_entry &e : m.live)
        live.push_back({{"id", e.id}, {"key", e.key}, {"file", e.file}, {"first", e.first}, {"count", e.count}});
    j["units"] = {{"format", UNITS_FORMAT}, {"version", UNITS_VERSION}, {"run", m.run},
                  {"round", m.round},       {"next_id", m.next_id},     {"name", m.name},
                  {"settings", m.settings}, {"threads", m.threads},     {"live", live}};
    // The manifest goes first because it decides which units are live; units.list is derived from
    // it, and is empty when no unit is live.
    if (write_file_atomic(units_path(dir, "units.json").c_str(), j.dump() + "\n", err, errlen) != 0)
        return -1;
    std::string list;
    for (const unit_entry &e : m.live)
        list += units_path(dir, e.file) + "\n";
    return write_file_atomic(units_path(dir, "units.list").c_str(), list, err, errlen);
}

json unit_member(const units_manifest &m, const unit_entry &e)
{
    // The instance is named relative to the folder, and units_run looks for it beside the unit
    // file.
    return {{"run", m.run},          {"id", e.id}, {"key", e.key}, {"round", m.round}, {"instance", "instance.dat"},
            {"settings", m.settings}};
}

int unit_write(const std::string &dir, const bnb_problem &pb, const units_manifest &m, const unit_entry &e, char *err,
               size_t errlen)
{
    checkpoint_data d;
    // The nodes are copied, not moved: the manifest must still list them until a result for the
    // unit is merged.
    d.open.assign(m.data.open.begin() + (long)e.first, m.data.open.begin() + (long)(e.first + e.count));
    d.value = m.data.value;
    d.perm = m.data.perm;
    // The counters start at zero, one for each depth 0 to n, so that a merge adds just the work
    // done on this unit.
    d.stats.per_depth.assign((size_t)pb.n + 1, 0);
    json j = checkpoint_json(pb, d);
    j["unit"] = unit_member(m, e);
    return write_file_atomic(units_path(dir, e.file).c_str(), j.dump() + "\n", err, errlen);
}

static int depth_of(const bnb_node &x)
{
    // Entries of 0 or more are counted: loc = {2, -1, 0, -1} has depth 2.
    int d = 0;
    for (int16_t l : x.loc)
        d += l >= 0;
    return d;
}

static std::vector<std::vector<bnb_node>> deal_nodes(std::vector<bnb_node> &&nodes, size_t k)
{
    // Shallow nodes come first, and among equal depths the lower bound; the stable sort leaves
    // remaining ties in their given order, so the same list is dealt the same way.
    std::stable_sort(nodes.begin(), nodes.end(), [](const bnb_node &x, const bnb_node &y) {
        int dx = depth_of(x), dy = depth_of(y);
        return dx != dy ? dx < dy : x.bound < y.bound;
    });
    // k is brought into 1 .. number of nodes, so no list stays empty. Seven nodes for three units
    // are dealt as 0, 3, 6 then 1, 4 then 2, 5 of the sorted order; no nodes give no lists at all.
    k = std::max<size_t>(1, std::min(k, nodes.size()));
    std::vector<std::vector<bnb_node>> out(nodes.empty() ? 0 : k);
    for (size_t t = 0; t < nodes.size(); t++)
        out[t % k].push_back(std::move(nodes[t]));
    return out;
}

void add_units(units_manifest *m, std::vector<bnb_node> &&nodes, size_t k)
{
    for (std::vector<bnb_node> &list : deal_nodes(std::move(nodes), k)) {
        unit_entry e;
        e.id = m->next_id++;
        e.key = units_random_key();
        e.file = unit_file_name(m->round, e.id);
        // Read before the nodes are appended, so the range begins at the present end of the list
        // and continues the previous unit's.
        e.first = m->data.open.size();
        e.count = list.size();
        for (bnb_node &x : list)
            m->data.open.push_back(std::move(x));
        m->live.push_back(e);
    }
    // Units that were live before the call count too: a merge that adds nothing is not done while
    // older units wait.
    m->data.done = m->live.empty();
}

int units_lock(const std::string &dir, char *err, size_t errlen)
{
    std::string path = units_path(dir, "units.lock");
    // The file itself carries no state and may stay behind; the system drops the lock when the
    // process ends, however it ends.
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        snprintf(err, errlen, "cannot lock '%s': %s", quoted(path.c_str()), strerror(errno));
        return -1;
    }
    return 0; /* the descriptor stays open: the lock holds until the process ends */
}
