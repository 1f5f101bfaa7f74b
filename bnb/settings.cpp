/* settings.cpp -- the table of tuning settings (settings.h). */
#include "settings.h"

#include "quote.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Changes and lists the members of a bnb_settings by name, driven by one static table. Each row
// ties a name to a member's byte offset, type and permitted range, so the code that parses,
// checks, stores and prints names no setting itself. Applying a setting finds its row, checks the
// value and only then writes through the offset; printing walks the same rows and reads the
// defaults through the same offsets. A further kind would need a case in both switches and a
// decision in the integer test.
enum kind { K_INT, K_LONG, K_DOUBLE };

struct setting {
    const char *name;
    // Must match the member's declared type: the member is read and written through a pointer cast
    // that k alone selects.
    kind k;
    size_t offset;
    // Both limits are inclusive. For an integer row they must also fit the member's type, since
    // the cast that stores the value relies on this check; a double holds even 1e12, the largest
    // limit here, exactly.
    double least, most;
    const char *help;
};

#define AT(f) offsetof(bnb_settings, f)

static const setting table[] = {
    {"leaf_size", K_INT, AT(leaf_size), 1, 8, "free facilities at or below which every completion is enumerated"},
    {"share_below", K_INT, AT(share_below), 1, 1000, "the pool is refilled while it holds fewer nodes than this per idle thread"},
    {"qpb_rule", K_INT, AT(qpb_rule), 0, 2, "the convex quadratic bound: 0 never, 1 where measured to pay, 2 always"},
    {"qpb_min", K_INT, AT(qpb_min), 0, 1e6, "free facilities below which the convex quadratic bound is never tried"},
    {"qpb_iter", K_INT, AT(qpb_iter), 1, 1e6, "iterations of the convex quadratic bound at a node, at most"},
    {"qpb_warm", K_INT, AT(qpb_warm), 0, 1, "1: the convex quadratic bound starts from its parent's final iterate"},
    {"qpb_warmup", K_INT, AT(qpb_warmup), 0, 1e9, "rule 1: finished experiments of each way per level before it decides"},
    {"qpb_explore", K_INT, AT(qpb_explore), 1, 1e9, "rule 1: afterwards one node in this many is an experiment"},
    {"dnn_depth", K_INT, AT(dnn_depth), -1, 1e4, "the DNN bound at nodes of at most this depth (-1: never)"},
    {"dnn_min", K_INT, AT(dnn_min), 2, 1e4, "... and of at least so many free facilities"},
    {"dnn_gap", K_DOUBLE, AT(dnn_gap), 0, 1e9, "... whose bound lies within this share of the incumbent"},
    {"dnn_iter", K_INT, AT(dnn_iter), 10, 1e7, "iterations of the DNN bound at a node, at most"},
    {"dnn_ratio", K_DOUBLE, AT(dnn_ratio), 0, 1e12, "... where the subtree is expected to take this many times its cost"},
    {"dnn_all_depth", K_INT, AT(dnn_all_depth), -1, 1e4, "... except at depths up to this one: there at every node"},
    {"dnn_all_min", K_INT, AT(dnn_all_min), 2, 1e4, "... of at least so many free facilities"},
    {"dnn_warm", K_INT, AT(dnn_warm), 0, 1, "1: a node's DNN bound starts from its parent's multiplier"},
    {"dnn_warm_mb", K_INT, AT(dnn_warm_mb), 0, 1e6, "... the multipliers kept for that take at most so many MB"},
    {"strong_depth", K_INT, AT(strong_depth), -1, 1e4, "strong branching at nodes of at most this depth (-1: never)"},
    {"strong_lines", K_INT, AT(strong_lines), 1, 1e4, "... among so many candidate lines"},
    {"strong_iter", K_INT, AT(strong_iter), 1, 1e6, "... each child's convex quadratic bound with so many iterations"},
    {"symmetry", K_INT, AT(symmetry), 0, 1, "1: children equivalent under an automorphism are merged"},
    {"symmetry_elements", K_INT, AT(symmetry_elements), 0, 1e6, "automorphisms of each kind kept, at most"},
    {"symmetry_steps", K_LONG, AT(symmetry_steps), 0, 1e12, "steps of the search for automorphisms, at most"},
    {"estimate_sample", K_INT, AT(estimate_sample), 0, 1e4, "open nodes dived from after each live line (0: no estimate)"},
    {"estimate_share", K_DOUBLE, AT(estimate_share), 0, 1, "share of the live-line interval the dives may take"},
};

static std::string value_text(const setting &s, const bnb_settings *set)
{
    const char *p = (const char *)set + s.offset;
    char buf[64];
    switch (s.k) {
    case K_INT: snprintf(buf, sizeof buf, "%d", *(const int *)p); break;
    case K_LONG: snprintf(buf, sizeof buf, "%ld", *(const long *)p); break;
    case K_DOUBLE: snprintf(buf, sizeof buf, "%g", *(const double *)p); break;
    }
    return buf;
}

int bnb_setting_apply(bnb_settings *set, const char *text, char *err, size_t errlen)
{
    const char *eq = strchr(text, '=');
    std::string name = eq ? std::string(text, (size_t)(eq - text)) : std::string(text);
    for (const setting &s : table) {
        if (name != s.name)
            continue;
        // Tested after the name has matched, so an unknown name without a value is reported as
        // unknown. Both "leaf_size" and "leaf_size=" end here.
        if (!eq || !eq[1]) {
            snprintf(err, errlen, "--set %s needs a value (%s=VALUE)", s.name, s.name);
            return -1;
        }
        // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
        // would reject a good value.
        errno = 0;
        char *end = nullptr;
        double v = strtod(eq + 1, &end);
        bool integral = s.k != K_DOUBLE;
        // Integers are read as doubles too: for leaf_size "4" and "4e0" both give 4, "2.5" fails
        // the floor test and "9" exceeds the limit of 8. The isfinite test is what stops "nan" for
        // a K_DOUBLE row, because NaN compares false with both limits.
        if (*end || errno == ERANGE || !std::isfinite(v) || (integral && v != std::floor(v)) || v < s.least ||
            v > s.most) {
            snprintf(err, errlen, "--set %s: '%s' is not %s from %g to %g", s.name, quoted(eq + 1),
                     integral ? "an integer" : "a number", s.least, s.most);
            return -1;
        }
        // Reached only when every check has passed, so a call that returns -1 leaves *set as it
        // was.
        char *p = (char *)set + s.offset;
        switch (s.k) {
        case K_INT: *(int *)p = (int)v; break;
        case K_LONG: *(long *)p = (long)v; break;
        case K_DOUBLE: *(double *)p = v; break;
        }
        return 0;
    }
    snprintf(err, errlen, "--set: unknown setting '%s' (qapsolve --settings lists them)", quoted(name.c_str()));
    return -1;
}

void bnb_settings_print(FILE *out)
{
    fprintf(out, "%-18s %10s  %s\n", "setting", "default", "meaning");
    for (const setting &s : table)
        fprintf(out, "%-18s %10s  %s\n", s.name, value_text(s, &bnb_default_settings).c_str(), s.help);
}
