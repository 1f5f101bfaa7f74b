/* checkpoint.cpp -- writing and reading the state of a run (checkpoint.h). */
#include "checkpoint.h"

#include "quote.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

// Turns the state of a branch-and-bound run into one JSON text and back. On the way out,
// checkpoint_write gathers open nodes, incumbent and counters into a checkpoint_data,
// checkpoint_json lays that out and write_file_atomic puts the text in place. On the way in,
// checkpoint_load parses and checks the file into local variables, and checkpoint_read hands the
// result to the run. Both directions call instance_hash, which ties a file to the costs it was
// made from. The keys written here must stay in step with those checkpoint_load asks for.
static const char *const FORMAT = "lapqap-bnb-checkpoint";
// Compared for equality on reading, so raising it makes every file written before unreadable.
static const int VERSION = 1;

std::string instance_hash(const bnb_problem &p)
{
    uint64_t h = 1469598103934665603ULL;
    // Feeds the eight bytes of x, lowest first, by shifting rather than through memory, so the
    // hash does not depend on the machine's byte order. For 12 it takes the byte 0x0c and then
    // seven zeros, each of which still multiplies h.
    auto mix = [&h](long long x) {
        for (int k = 0; k < 8; k++) {
            h ^= (uint64_t)((unsigned long long)x >> (8 * k)) & 0xff;
            h *= 1099511628211ULL;
        }
    };
    // The order of these calls and the constants above are part of the file format: with any
    // change, existing checkpoints are refused as those of another instance.
    mix(p.n);
    if (p.fd) {
        for (long long x : p.fd->a)
            mix(x);
        for (long long x : p.fd->b)
            mix(x);
        for (long long x : p.fd->c)
            mix(x);
        mix(p.fd->constant);
    } else {
        mix(-1); /* the four-index form */
        for (int i = 0; i < p.n; i++)
            for (int j = 0; j < p.n; j++)
                mix((long long)p.four->lincost[i][j]);
        for (int t = 0; t < p.four->n4; t++)
            mix(p.four->quadcost[t]);
    }
    char buf[17];
    // Leading zeros are kept, so the text always has 16 digits and fills buf with its terminator.
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return buf;
}

// Writes under a temporary name beside path, then renames. The process id in that name keeps two
// processes from writing into the same temporary file, and staying in the same folder keeps the
// rename within one file system.
int write_file_atomic(const char *path, const std::string &text, char *err, size_t errlen)
{
    std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        snprintf(err, errlen, "cannot create '%s': %s", quoted(tmp.c_str()), strerror(errno));
        return -1;
    }
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from done until all of it is
        // handed over.
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            // The message is made before close and unlink, since either may change errno.
            snprintf(err, errlen, "cannot write '%s': %s", quoted(tmp.c_str()), strerror(errno));
            close(fd);
            unlink(tmp.c_str());
            return -1;
        }
        done += (size_t)w;
    }
    // The data must reach the disk before the rename; otherwise the new name could survive a crash
    // with its content missing.
    if (fsync(fd) != 0 || close(fd) != 0) {
        snprintf(err, errlen, "cannot write '%s': %s", quoted(tmp.c_str()), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), path) != 0) {
        snprintf(err, errlen, "cannot rename '%s' to '%s': %s", quoted(tmp.c_str()), quoted(path), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// checkpoint_load fetches each of these keys with at(), which throws when one is missing, so a
// counter added or renamed here has to change there too.
static json counters_json(const bnb_stats &s)
{
    return json{{"nodes", s.nodes},       {"cut", s.cut},         {"leaves", s.leaves},
                {"screened", s.screened}, {"classic", s.classic}, {"symmetric", s.symmetric},
                {"qpb", s.qpb},           {"qpb_cut", s.qpb_cut},   {"qpb_iterations", s.qpb_iterations},
                {"dnn", s.dnn},           {"dnn_cut", s.dnn_cut},   {"dnn_iterations", s.dnn_iterations},
                {"per_depth", s.per_depth}};
}

json checkpoint_json(const bnb_problem &p, const checkpoint_data &d)
{
    json j;
    j["format"] = FORMAT;
    j["version"] = VERSION;
    j["instance"] = {{"n", p.n}, {"hash", instance_hash(p)}};
    json inc;
    // The in-memory marker for "none" becomes null, so it cannot be taken for a real cost;
    // checkpoint_load maps it back.
    inc["value"] = d.value == LLONG_MAX ? json(nullptr) : json(d.value);
    inc["permutation"] = d.perm.empty() ? json(nullptr) : json(d.perm);
    j["incumbent"] = inc;
    j["seconds"] = d.seconds;
    j["done"] = d.done;
    j["counters"] = counters_json(d.stats);
    json open = json::array();
    for (const bnb_node &x : d.open) {
        json row = json::array();
        row.push_back(x.bound == LLONG_MIN ? json(nullptr) : json(x.bound));
        for (int16_t l : x.loc)
            row.push_back((int)l);
        open.push_back(std::move(row));
    }
    j["open"] = std::move(open);
    return j;
}

int checkpoint_write(bnb_state *st, const char *path, char *err, size_t errlen)
{
    bnb_snapshot snap;
    bnb_snapshot_take(st, &snap, true);
    checkpoint_data d;
    d.open = std::move(snap.open);
    {
        // Value and permutation are copied under one lock so that they belong together:
        // checkpoint_load refuses a permutation that does not cost the stored value.
        std::lock_guard<std::mutex> g(st->inc.lock);
        d.value = st->inc.value.load();
        d.perm = st->inc.perm;
    }
    d.stats = snap.stats;
    d.seconds = snap.seconds;
    d.done = st->done;
    return write_file_atomic(path, checkpoint_json(st->prob, d).dump() + "\n", err, errlen);
}

/* The reading, with every check; throws std::runtime_error(message). */
static void fail(const std::string &why) { throw std::runtime_error(why); }

// Refuses a number such as 3.0 or 2.5, which get would otherwise convert silently. The name in
// what ends up in the message the user sees.
static long long get_integer(const json &v, const char *what)
{
    if (!v.is_number_integer())
        fail(std::string(what) + " is not an integer");
    return v.get<long long>();
}

// Every failed check throws, either through fail or from the JSON library, and the one handler at
// the end turns it into err and -1. Results stay in locals until the last check has passed.
int checkpoint_load(const bnb_problem &prob, const char *path, checkpoint_data *d, json *whole, char *err,
                    size_t errlen)
{
    std::ifstream in(path, std::ios::binary);
    struct stat sb;
    // A directory can be opened as a stream on some systems, hence the separate test. When the
    // open itself failed, stat is not called, so errno still tells why.
    if (!in || (stat(path, &sb) == 0 && S_ISDIR(sb.st_mode))) {
        snprintf(err, errlen, "cannot read checkpoint '%s': %s", quoted(path),
                 in ? "it is a directory" : strerror(errno));
        return -1;
    }
    std::stringstream text;
    // An empty file gives an empty text, which the parser below rejects like any other damaged
    // file.
    text << in.rdbuf();
    int n = prob.n;
    try {
        json j = json::parse(text.str());
        // These keys are tested with contains before use, so a foreign JSON file gets this message
        // and not the one for a damaged checkpoint.
        if (!j.is_object() || !j.contains("format") || j["format"] != FORMAT)
            fail("not a checkpoint of this program");
        if (!j.contains("version") || j["version"] != VERSION)
            fail("a checkpoint of another version");
        const json &ij = j.at("instance");
        // n is compared first, which spares hashing all the costs when the sizes already differ.
        if (get_integer(ij.at("n"), "n") != n || ij.at("hash") != instance_hash(prob))
            fail("a checkpoint of another instance");
        std::vector<bnb_node> open;
        std::vector<char> seen((size_t)n);
        for (const json &row : j.at("open")) {
            if (!row.is_array() || (int)row.size() != n + 1)
                fail("an open node has the wrong length");
            bnb_node x;
            x.bound = row[0].is_null() ? LLONG_MIN : get_integer(row[0], "a node's bound");
            x.loc.resize((size_t)n);
            std::fill(seen.begin(), seen.end(), 0);
            for (int i = 0; i < n; i++) {
                long long l = get_integer(row[(size_t)i + 1], "a location");
                // The increment yields the old mark, so the second use of a location fails while
                // -1 may repeat. With n = 3, [40, 2, -1, 0] passes and [40, 2, -1, 2] is refused.
                if (l < -1 || l >= n || (l >= 0 && seen[(size_t)l]++))
                    fail("an open node is not a partial assignment");
                x.loc[(size_t)i] = (int16_t)l;
            }
            open.push_back(std::move(x));
        }
        const json &inc = j.at("incumbent");
        long long value = inc.at("value").is_null() ? LLONG_MAX : get_integer(inc.at("value"), "the incumbent");
        std::vector<int> perm;
        if (!inc.at("permutation").is_null()) {
            for (const json &p : inc.at("permutation"))
                perm.push_back((int)get_integer(p, "a location"));
            std::vector<char> used((size_t)n, 0);
            if ((int)perm.size() != n)
                fail("the incumbent is not a permutation");
            for (int p : perm)
                if (p < 0 || p >= n || used[(size_t)p]++)
                    fail("the incumbent is not a permutation");
            // Comes after the range and duplicate tests because the objective looks up costs by
            // these locations.
            if (bnb_objective(prob, perm.data()) != value)
                fail("the incumbent does not cost its value");
        }
        const json &c = j.at("counters");
        bnb_stats s;
        s.nodes = get_integer(c.at("nodes"), "a counter");
        s.cut = get_integer(c.at("cut"), "a counter");
        s.leaves = get_integer(c.at("leaves"), "a counter");
        s.screened = get_integer(c.at("screened"), "a counter");
        s.classic = get_integer(c.at("classic"), "a counter");
        s.symmetric = get_integer(c.at("symmetric"), "a counter");
        s.qpb = get_integer(c.at("qpb"), "a counter");
        s.qpb_cut = get_integer(c.at("qpb_cut"), "a counter");
        s.qpb_iterations = get_integer(c.at("qpb_iterations"), "a counter");
        s.dnn = get_integer(c.at("dnn"), "a counter");
        s.dnn_cut = get_integer(c.at("dnn_cut"), "a counter");
        s.dnn_iterations = get_integer(c.at("dnn_iterations"), "a counter");
        for (const json &d : c.at("per_depth"))
            s.per_depth.push_back(get_integer(d, "a counter"));
        if ((int)s.per_depth.size() != n + 1)
            fail("the counters per depth have the wrong length");
        const json &secs = j.at("seconds");
        if (!secs.is_number() || !(secs.get<double>() >= 0))
            fail("the seconds are not a number");
        bool done = j.at("done").get<bool>();
        // The converse is accepted: no open nodes with done false.
        if (done && !open.empty())
            fail("a finished run with open nodes");
        /* All checked: take it. */
        d->open = std::move(open);
        d->value = value;
        d->perm = perm;
        d->stats = s;
        d->seconds = secs.get<double>();
        d->done = done;
        // Must stay last: inc, c and secs are references into j, and moving it away empties what
        // they refer to.
        if (whole)
            *whole = std::move(j);
    } catch (const std::exception &e) {
        std::string why = e.what();
        // Library errors, such as a syntax error, a missing key or a wrong type, are worded as
        // damage and cut to 120 characters; messages from fail pass unchanged.
        if (dynamic_cast<const json::exception *>(&e))
            why = "damaged or truncated (" + why.substr(0, 120) + ")";
        snprintf(err, errlen, "checkpoint '%s': %s", quoted(path), why.c_str());
        return -1;
    }
    return 0;
}

// Loads into a local first, so st is touched only after every check has passed.
int checkpoint_read(bnb_state *st, const char *path, char *err, size_t errlen)
{
    checkpoint_data d;
    if (checkpoint_load(st->prob, path, &d, nullptr, err, errlen) != 0)
        return -1;
    bnb_set_open(st, std::move(d.open));
    st->inc.value = d.value;
    st->inc.perm = d.perm;
    // The old counters and seconds are kept as the part from before, to which the continued run
    // adds its own.
    st->before = d.stats;
    st->seconds_before = d.seconds;
    st->done = d.done;
    return 0;
}
