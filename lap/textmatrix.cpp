/* textmatrix.cpp -- a typed cost matrix from the records of its text: the
   header, the label column, the cells (see textmatrix.h). */
#include "textmatrix.h"

#include "textfields.h"
#include "textnumber.h"

#include <cmath>
#include <cstring>

namespace {

/* Longest text of a field shown in a message; longer ones are cut. */
const size_t shown_max = 40;

std::string where(long row, long col, long line)
{
    return "row " + std::to_string(row) + ", column " + std::to_string(col) + " (line " + std::to_string(line) + ")";
}

/* A field's text in a message: quoted, cut, every byte outside printable
   ASCII escaped. */
std::string shown(const std::string &text)
{
    std::string s = "'";
    for (size_t k = 0; k < text.size() && k < shown_max; k++) {
        unsigned char c = (unsigned char)text[k];
        if (c < 32 || c > 126) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        } else {
            s.push_back((char)c);
        }
    }
    return s + (text.size() > shown_max ? "...'" : "'");
}

/* A field that holds a number or an infinity (its value may still be
   refused: it is a cell, not a label). */
bool numeric(const text_field &f, bool decimal_comma) { return number_form(f.text, decimal_comma); }

/* Text that is not a number: a label or a column's name. */
bool text_word(const text_field &f, bool decimal_comma) { return !f.text.empty() && !numeric(f, decimal_comma); }

/* A row's label, found rather than asked for: text that does not begin
   as a number does (a digit, a sign or a point), so that a mistyped first
   entry is named as an error rather than taken for a label. */
bool label_word(const text_field &f, bool decimal_comma)
{
    const char c = f.text.empty() ? '0' : f.text[0];
    return text_word(f, decimal_comma) && !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

/* A first record that names the columns: no number after its first field,
   and text in one of them (or in its only field). */
bool looks_like_header(const std::vector<text_field> &f, bool decimal_comma)
{
    if (f.size() == 1)
        return text_word(f[0], decimal_comma);
    bool named = false;
    for (size_t k = 1; k < f.size(); k++) {
        if (numeric(f[k], decimal_comma))
            return false;
        named = named || text_word(f[k], decimal_comma);
    }
    return named;
}

/* Where the first integer that double cannot hold, and the first real, were. */
struct place {
    long row = 0, col = 0, line = 0;
    std::string text;
    bool found() const { return row > 0; }
};

std::string rounding_refused(const place &integer, const place &real)
{
    return where(integer.row, integer.col, integer.line) + ": the integer " + shown(integer.text) +
           " would be rounded in a matrix of reals (" + where(real.row, real.col, real.line) + " holds " +
           shown(real.text) + "); write it with an exponent to accept the rounding, or every entry as an integer";
}

class assembler {
  public:
    assembler(const text_options &o, text_matrix *m, char sep) : o_(o), m_(m), comma_(sep == ';') {}

    bool header(const std::vector<text_field> &f)
    {
        header_ = f;
        return true;
    }
    bool row(const std::vector<text_field> &f, std::string *error);
    bool finish(std::string *error);

  private:
    bool cell(const text_field &f, long row, long col, std::string *error);

    const text_options &o_;
    text_matrix *m_;
    const bool comma_;
    std::vector<text_field> header_;
    int labels_ = -1; /* the first field is the row's label: 1, or 0; -1 undecided */
    bool labels_found_ = false;
    text_field first_label_; /* the first row's label, when found rather than asked for */
    long width_ = -1, first_line_ = 0;
    place inexact_, real_;
};

bool assembler::cell(const text_field &f, long row, long col, std::string *error)
{
    std::string text = f.text, why;
    if (text.empty()) {
        if (!o_.missing_given) {
            *error = where(row, col, f.line) + " is empty (--missing inf makes an empty cell a forbidden pair)";
            return false;
        }
        text = o_.missing;
    }
    cell_value v;
    if (f.text.empty() && o_.missing == "inf") {
        v.kind = cell_kind::infinity;
        v.real = o_.maximize ? -INFINITY : INFINITY;
    } else if (!read_cell(text, comma_, &v, &why)) {
        *error = where(row, col, f.line) + ": " + shown(text) + " " + why;
        return false;
    }
    const place here = {row, col, f.line, text};
    if (v.kind == cell_kind::real && m_->integer) {
        m_->integer = false;
        real_ = here;
        if (inexact_.found()) {
            *error = rounding_refused(inexact_, real_);
            return false;
        }
        m_->whole = std::vector<int64_t>();
        m_->wide = std::vector<std::pair<size_t, __int128>>();
    }
    if (v.kind == cell_kind::integer && !v.exact) {
        if (!m_->integer) {
            *error = rounding_refused(here, real_);
            return false;
        }
        if (!inexact_.found())
            inexact_ = here;
    }
    if (m_->integer) {
        const bool fits = v.kind == cell_kind::integer && v.whole >= INT64_MIN && v.whole <= INT64_MAX;
        if (v.kind == cell_kind::integer && !fits)
            m_->wide.emplace_back(m_->real.size(), v.whole);
        m_->whole.push_back(fits ? (int64_t)v.whole : 0);
    }
    m_->real.push_back(v.real);
    return true;
}

bool assembler::row(const std::vector<text_field> &f, std::string *error)
{
    const long r = m_->rows + 1;
    if (labels_ < 0) {
        labels_found_ = !o_.index_column && f.size() >= 2 && label_word(f[0], comma_);
        labels_ = o_.index_column || labels_found_ ? 1 : 0;
        first_label_ = f[0];
        first_line_ = f[0].line;
        width_ = (long)f.size();
    }
    const long entries = (long)f.size() - labels_;
    if ((long)f.size() != width_) {
        *error = "row " + std::to_string(r) + " (line " + std::to_string(f[0].line) + ") has " +
                 std::to_string(entries) + (entries == 1 ? " entry" : " entries") + ", row 1 (line " +
                 std::to_string(first_line_) + ") has " + std::to_string(width_ - labels_);
        return false;
    }
    if (labels_ == 1) {
        if (labels_found_ && !label_word(f[0], comma_)) {
            *error = where(1, 1, first_label_.line) + ": " + shown(first_label_.text) + " is not a number, but row " +
                     std::to_string(r) + " (line " + std::to_string(f[0].line) +
                     ") starts with one: label every row, or give --index-column";
            return false;
        }
        m_->row_labels.push_back(f[0].text);
    }
    for (long k = labels_; k < (long)f.size(); k++)
        if (!cell(f[k], r, k - labels_ + 1, error))
            return false;
    m_->rows++;
    return true;
}

bool assembler::finish(std::string *error)
{
    if (m_->rows == 0) {
        *error = "no matrix: the input has no row of numbers";
        return false;
    }
    m_->cols = width_ - labels_;
    if (m_->cols == 0) {
        *error = "no matrix: the rows hold labels only";
        return false;
    }
    if (!header_.empty()) {
        const long names = (long)header_.size();
        if (names != width_ && !(labels_ == 1 && names == width_ - 1)) {
            *error = "the header (line " + std::to_string(header_[0].line) + ") has " + std::to_string(names) +
                     (names == 1 ? " name" : " names") + ", the rows have " + std::to_string(m_->cols) +
                     (m_->cols == 1 ? " entry" : " entries") + (labels_ == 1 ? " after their label" : "");
            return false;
        }
        for (long k = names - m_->cols; k < names; k++)
            m_->col_labels.push_back(header_[k].text);
    }
    return true;
}

} // namespace

bool read_text_matrix(FILE *in, const text_options &o, text_matrix *m, std::string *error)
{
    *m = text_matrix();
    field_reader reader(in, o.sep);
    m->sep = reader.separator();
    assembler build(o, m, m->sep);
    std::vector<text_field> f;
    std::string why;
    long line = 0;
    bool first = true;
    while (reader.next(&f, &why, &line)) {
        if (first && (o.header || looks_like_header(f, m->sep == ';'))) {
            build.header(f);
        } else if (!build.row(f, error)) {
            return false;
        }
        first = false;
    }
    if (!why.empty()) {
        const long col = (long)f.size() + 1 - (o.index_column ? 1 : 0);
        *error = why.compare(0, 10, "read error") == 0 ? why : where(m->rows + 1, col < 1 ? 1 : col, line) + " " + why;
        return false;
    }
    return build.finish(error);
}
