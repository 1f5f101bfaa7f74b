/* textprint.cpp -- a solved typed matrix printed (see textprint.h). */
#include "textprint.h"

#include <string>

namespace {

/* The length of the UTF-8 sequence at p (n bytes left), 0 if it is not
   one (overlong forms, surrogates and values beyond U+10FFFF included). */
size_t utf8_length(const unsigned char *p, size_t n)
{
    // Reads a byte before looking at n, so n must be at least 1; the loops below call it only
    // while k is inside the string.
    unsigned c = p[0];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    // The lead byte's payload bits, to which each continuation byte adds six: C3 A9 gives 3, then
    // 3 << 6 | 0x29 = 0xE9.
    unsigned v = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < len; k++) {
        if ((p[k] >> 6) != 2)
            return 0;
        v = v << 6 | (p[k] & 0x3f);
    }
    // The smallest value that needs each length, indexed by len. C0 AF decodes to 0x2F, below
    // 0x80, and is refused as overlong.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
        return 0;
    return len;
}

std::string json_string(const std::string &s)
{
    std::string out = "\"";
    const unsigned char *p = (const unsigned char *)s.data();
    for (size_t k = 0; k < s.size();) {
        unsigned c = p[k];
        size_t len = utf8_length(p + k, s.size() - k);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (len == 0) {
            out += "\\ufffd";
            len = 1;
        } else {
            out.append(s, k, len);
        }
        k += len ? len : 1;
    }
    return out + "\"";
}

/* A label as the text output shows it. */
std::string label_text(const std::string &s)
{
    // A label stays bare only if it cannot be mistaken on a line of two names parted by a space:
    // an empty one, or one with a space, a quote or a '#', is quoted.
    bool plain = !s.empty();
    const unsigned char *p = (const unsigned char *)s.data();
    for (size_t k = 0; k < s.size() && plain;) {
        size_t len = utf8_length(p + k, s.size() - k);
        plain = len > 0 && p[k] > 0x20 && p[k] != 0x7f && p[k] != '"' && p[k] != '#';
        k += len ? len : 1;
    }
    if (plain)
        return s;
    std::string out = "\"";
    for (size_t k = 0; k < s.size();) {
        size_t len = utf8_length(p + k, s.size() - k);
        if (p[k] == '"') {
            // A quote is doubled, the form field_reader takes inside a quoted field: a"b is
            // written "a""b".
            out += "\"\"";
        } else if (len == 0 || p[k] < 0x20 || p[k] == 0x7f) {
            // Control bytes are escaped too, so a label that held a line break still prints on one
            // line, with \x0a in its place.
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", p[k]);
            out += buf;
            len = 1;
        } else {
            out.append(s, k, len);
        }
        k += len;
    }
    return out + "\"";
}

std::string list_of(const std::vector<text_number> &xs)
{
    std::string out = "[";
    for (size_t k = 0; k < xs.size(); k++)
        out += (k ? ", " : "") + number_text(xs[k]);
    return out + "]";
}

std::string list_of(const std::vector<std::string> &xs)
{
    std::string out = "[";
    for (size_t k = 0; k < xs.size(); k++)
        out += (k ? ", " : "") + json_string(xs[k]);
    return out + "]";
}

} // namespace

void print_solution(FILE *out, const text_matrix &m, const text_solution &s, const print_options &o)
{
    // Added only to the indices as printed; s.row and s.col count from 0 and are used unshifted to
    // look up labels.
    const long base = o.one_based ? 1 : 0;
    if (o.json) {
        fprintf(out, "{\"rows\": %ld, \"columns\": %ld, \"maximize\": %s, \"one_based\": %s, \"pairs\": [", m.rows,
                m.cols, o.maximize ? "true" : "false", o.one_based ? "true" : "false");
        for (size_t k = 0; k < s.row.size(); k++)
            fprintf(out, "%s[%ld, %ld]", k ? ", " : "", s.row[k] + base, s.col[k] + base);
        fprintf(out, "], \"costs\": %s, \"total\": %s", list_of(s.cost).c_str(), number_text(s.total).c_str());
        // The dual keys are written in either case, as null without duals, while the label keys
        // below are left out when there are no labels.
        if (s.duals)
            fprintf(out, ", \"row_duals\": %s, \"column_duals\": %s", list_of(s.u).c_str(), list_of(s.v).c_str());
        else
            fputs(", \"row_duals\": null, \"column_duals\": null", out);
        if (!m.row_labels.empty())
            fprintf(out, ", \"row_labels\": %s", list_of(m.row_labels).c_str());
        if (!m.col_labels.empty())
            fprintf(out, ", \"column_labels\": %s", list_of(m.col_labels).c_str());
        fputs("}\n", out);
        return;
    }
    for (size_t k = 0; k < s.row.size(); k++) {
        // Row and column are decided separately, so a matrix with only row labels prints a label
        // followed by a column number.
        std::string r = m.row_labels.empty() ? std::to_string(s.row[k] + base) : label_text(m.row_labels[s.row[k]]);
        std::string c = m.col_labels.empty() ? std::to_string(s.col[k] + base) : label_text(m.col_labels[s.col[k]]);
        fprintf(out, "%s %s\n", r.c_str(), c.c_str());
    }
    fprintf(out, "total %s\n", number_text(s.total).c_str());
}
