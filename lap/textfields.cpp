/* textfields.cpp -- the text of a typed matrix split into records of
   fields (see textfields.h). */
#include "textfields.h"

#include "textnumber.h"

#include <cerrno>
#include <cstring>

namespace {

/* Settings of the separator's detection: the lines of the sample at most,
   and its bytes at most. */
const int sample_lines = 50;
const size_t sample_bytes = 1 << 20;

/* The candidates, in the order they win: semicolons before commas (a
   semicolon file's decimal commas), tabs before commas (commas inside a
   tab-separated file's labels). */
const char candidates[] = {';', '\t', ','};

bool blank(int c, char sep) { return (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') && c != sep; }

/* Fields of a line split at c outside quotes. */
std::vector<std::string> split(const std::string &line, char c)
{
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char ch : line) {
        if (ch == '"')
            quoted = !quoted;
        if (ch == c && !quoted)
            out.emplace_back();
        else
            out.back().push_back(ch);
    }
    return out;
}

/* Two or more numbers separated by white space, such as "2 3": a field
   that shows the white space to be the separator. */
bool several_numbers(const std::string &field)
{
    std::vector<std::string> words(1);
    for (char ch : field) {
        if (blank(ch, 0)) {
            if (!words.back().empty())
                words.emplace_back();
        } else {
            words.back().push_back(ch);
        }
    }
    if (words.back().empty())
        words.pop_back();
    if (words.size() < 2)
        return false;
    for (const std::string &w : words) {
        cell_value v;
        std::string why;
        if (!read_cell(w, false, &v, &why))
            return false;
    }
    return true;
}

std::string too_long()
{
    return "is too long to be a number or a label (over " + std::to_string(field_max) + " characters)";
}

bool data_line(const std::string &line)
{
    for (char ch : line)
        if (!blank(ch, 0))
            return ch != '#';
    return false;
}

} // namespace

field_reader::field_reader(FILE *in, char sep) : in_(in), sep_(sep)
{
    /* A UTF-8 byte order mark (EF BB BF) is not part of the first field;
       the first bytes are handed back unless they are the whole mark. */
    for (int k = 0; k < 3; k++) {
        int c = getc(in_);
        if (c == EOF)
            break;
        ahead_.push_back((char)c);
    }
    if (ahead_ == "\xEF\xBB\xBF")
        ahead_.clear();
    if (!sep_)
        sep_ = detect_separator();
}

/* The first data lines (sample_lines, at most sample_bytes) decide: a
   candidate wins when every line of the sample has as many fields at it,
   two or more (the first line may have one fewer: a header without the
   corner over a label column), in the order of candidates; else a
   semicolon or a comma on the first line (the rows' lengths then tell
   what is wrong); else runs of white space.  A tab that would leave
   numbers separated by spaces in one field is white space too. */
char field_reader::detect_separator()
{
    int lines = 0;
    for (size_t k = 0; k < ahead_.size(); k++)
        lines += ahead_[k] == '\n';
    int c = 0;
    while (lines < sample_lines && ahead_.size() < sample_bytes && (c = getc(in_)) != EOF) {
        ahead_.push_back((char)c);
        lines += c == '\n';
    }
    const bool whole = c == EOF || lines >= sample_lines;
    std::vector<std::string> sample;
    size_t from = 0;
    for (size_t k = 0; k <= ahead_.size(); k++)
        if (k == ahead_.size() || ahead_[k] == '\n') {
            std::string line = ahead_.substr(from, k - from);
            from = k + 1;
            if (k == ahead_.size() && !whole)
                break; /* a line cut by the sample's size */
            if (data_line(line))
                sample.push_back(line);
        }
    if (sample.empty())
        return white_space;
    for (char cand : candidates) {
        size_t first = split(sample[0], cand).size(), rest = sample.size() > 1 ? split(sample[1], cand).size() : first;
        bool same = rest >= 2 && (first == rest || first + 1 == rest);
        bool spaced = false;
        for (size_t k = 1; k < sample.size() && same; k++)
            same = split(sample[k], cand).size() == rest;
        for (size_t k = 0; k < sample.size() && same && cand == '\t'; k++)
            for (const std::string &f : split(sample[k], cand))
                spaced = spaced || several_numbers(f);
        if (same && !spaced)
            return cand;
    }
    for (char cand : {';', ','})
        if (split(sample[0], cand).size() >= 2)
            return cand;
    return white_space;
}

int field_reader::get()
{
    if (back_ != -2) {
        int c = back_;
        back_ = -2;
        return c;
    }
    if (at_ < ahead_.size())
        return (unsigned char)ahead_[at_++];
    return getc(in_);
}

void field_reader::unget(int c) { back_ = c; }

/* After the opening quote: the field up to the closing one, "" a quote. */
bool field_reader::quoted_field(text_field *f, std::string *why)
{
    f->quoted = true;
    for (;;) {
        int c = get();
        if (c == EOF) {
            *why = "has a quote that is never closed";
            return false;
        }
        if (c == '"') {
            int d = get();
            if (d != '"') {
                unget(d);
                return true;
            }
        }
        if (c == '\n')
            line_++;
        if (f->text.size() == field_max) {
            *why = too_long();
            return false;
        }
        f->text.push_back((char)c);
    }
}

bool field_reader::next(std::vector<text_field> *fields, std::string *why, long *line)
{
    const bool spaced = sep_ == white_space;
    for (;;) {
        fields->clear();
        why->clear();
        bool separated = false; /* a separator seen: an empty last field counts */
        int c = get();
        if (c == EOF) {
            if (ferror(in_))
                *why = std::string("read error: ") + strerror(errno);
            *line = line_;
            return false;
        }
        unget(c);
        for (;;) {
            do
                c = get();
            while (blank(c, sep_));
            text_field f;
            f.line = *line = line_;
            bool comment = false;
            if (c == '#') {
                comment = true;
            } else if (c == '\n' || c == EOF) {
                if (separated)
                    fields->push_back(f);
            } else if (c == '"') {
                if (!quoted_field(&f, why))
                    return false;
                do
                    c = get();
                while (blank(c, sep_));
                if (c != '\n' && c != EOF && c != '#' && (spaced || c != sep_)) {
                    *why = "has text after its closing quote";
                    return false;
                }
                comment = c == '#';
                fields->push_back(f);
            } else if (!spaced && c == sep_) {
                fields->push_back(f);
            } else {
                /* Unquoted: up to the separator, the end of the line, or a
                   '#' after white space; white space at its end is not part
                   of it. */
                size_t kept = 0;
                for (; c != EOF && c != '\n' && (spaced ? !blank(c, 0) : c != sep_); c = get()) {
                    if (c == '#' && kept < f.text.size()) {
                        comment = true;
                        break;
                    }
                    if (f.text.size() == field_max) {
                        *why = too_long();
                        return false;
                    }
                    f.text.push_back((char)c);
                    if (!blank(c, sep_))
                        kept = f.text.size();
                }
                f.text.resize(kept);
                fields->push_back(f);
            }
            if (comment) {
                do
                    c = get();
                while (c != '\n' && c != EOF);
            }
            if (c == '\n')
                line_++;
            if (c == '\n' || c == EOF)
                break;
            if (!spaced && c == sep_)
                separated = true;
        }
        bool empty = true;
        for (const text_field &f : *fields)
            empty = empty && f.text.empty() && !f.quoted;
        if (!empty)
            return true;
    }
}
