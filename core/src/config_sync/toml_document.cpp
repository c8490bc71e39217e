#include "config_sync/toml_document.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "common/utf8.hpp"

namespace nb::config_sync {

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Inside strings and comments TOML takes any text but control characters (tab aside; line
// breaks only where a string may span lines). Everywhere else it only ever takes ASCII, which
// the scanner checks by reading only the ASCII it expects there.
bool allowed_in_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return hex_digit(c) >= 0;
}
bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}
bool is_binary_digit(char c) {
    return c == '0' || c == '1';
}

// One or more digits with single underscores between them.
bool digit_run(std::string_view s, bool (*is_digit)(char)) {
    if (s.empty() || !is_digit(s.front()) || !is_digit(s.back())) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_digit(s[i])) continue;
        if (s[i] != '_' || !is_digit(s[i + 1])) return false;
    }
    return true;
}

bool digits_at(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(pos),
                       s.begin() + static_cast<std::ptrdiff_t>(pos + count), is_decimal_digit);
}

bool is_full_date(std::string_view s) {
    return s.size() >= 10 && digits_at(s, 0, 4) && s[4] == '-' && digits_at(s, 5, 2) &&
           s[7] == '-' && digits_at(s, 8, 2);
}

// HH:MM:SS with an optional fraction; answers the length, 0 when there is none at `pos`.
std::size_t partial_time(std::string_view s, std::size_t pos) {
    if (!(digits_at(s, pos, 2) && pos + 8 <= s.size() && s[pos + 2] == ':' &&
          digits_at(s, pos + 3, 2) && s[pos + 5] == ':' && digits_at(s, pos + 6, 2)))
        return 0;
    std::size_t end = pos + 8;
    if (end < s.size() && s[end] == '.') {
        const std::size_t fraction = ++end;
        while (end < s.size() && is_decimal_digit(s[end])) ++end;
        if (end == fraction) return 0;
    }
    return end - pos;
}

// Dates and times in all four forms. The field ranges are the full parser's to judge.
bool is_date_time(std::string_view s) {
    if (!is_full_date(s)) return !s.empty() && partial_time(s, 0) == s.size();
    if (s.size() == 10) return true;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
    const std::size_t time = partial_time(s, 11);
    if (time == 0) return false;
    const std::string_view offset = s.substr(11 + time);
    if (offset.empty() || offset == "Z" || offset == "z") return true;
    return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') &&
           digits_at(offset, 1, 2) && offset[3] == ':' && digits_at(offset, 4, 2);
}

// Integers and floats in every notation TOML 1.0 has.
bool is_number(std::string_view s) {
    if (s.size() > 2 && s[0] == '0') {
        if (s[1] == 'x') return digit_run(s.substr(2), is_hex_digit);
        if (s[1] == 'o') return digit_run(s.substr(2), is_octal_digit);
        if (s[1] == 'b') return digit_run(s.substr(2), is_binary_digit);
    }
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (s == "inf" || s == "nan") return true;
    const std::size_t integer_end = std::min(s.find_first_of(".eE"), s.size());
    const std::string_view integer = s.substr(0, integer_end);
    if (!digit_run(integer, is_decimal_digit) || (integer.size() > 1 && integer[0] == '0'))
        return false;
    s.remove_prefix(integer_end);
    if (s.starts_with('.')) {
        const std::size_t fraction_end = std::min(s.find_first_of("eE"), s.size());
        if (!digit_run(s.substr(1, fraction_end - 1), is_decimal_digit)) return false;
        s.remove_prefix(fraction_end);
    }
    if (s.empty()) return true;
    s.remove_prefix(1);  // the 'e'
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return digit_run(s, is_decimal_digit);
}

bool is_scalar_char(char c) {
    return is_bare_key_char(c) || c == '+' || c == '.' || c == ':';
}

// How deep arrays and inline tables may nest: as deep as toml++ reads them at most, and
// shallow enough that reading them recursively cannot exhaust the stack.
constexpr int max_nesting = 256;

// Reads statements line by line. Values are skipped over, not interpreted: only their extent
// matters, and that is decided by strings (which may hold any bracket, '#' or line break) and
// by brackets. Every byte is looked at on the way, and one that TOML never allows where it
// stands (a control character, or anything but ASCII outside strings and comments) ends the
// scan: such text is refused before any other parser sees it.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}

    std::optional<TomlDocument> run() {
        TomlDocument doc;
        doc.text = s_;
        if (s_.starts_with("\xEF\xBB\xBF")) p_ = 3;
        doc.body_begin = p_;
        if (auto lf = s_.find('\n'); lf != std::string_view::npos && lf > 0 && s_[lf - 1] == '\r')
            doc.newline = "\r\n";

        std::vector<std::string> table;
        std::size_t trivia_begin = p_;
        while (p_ < s_.size()) {
            const std::size_t line_begin = p_;
            skip_blank();
            if (at_line_break()) {
                if (!eat_line_break()) return std::nullopt;
                continue;
            }
            if (peek() == '#') {
                if (!skip_comment() || !eat_line_break()) return std::nullopt;
                continue;
            }
            TomlStatement statement;
            statement.prefix_begin = trivia_begin;
            statement.begin = line_begin;
            if (peek() == '[') {
                if (!header(statement)) return std::nullopt;
                table = statement.path;
            } else {
                statement.path = table;
                statement.table_depth = table.size();
                if (!key(statement.path)) return std::nullopt;
                skip_blank();
                if (peek() != '=') return std::nullopt;
                ++p_;
                skip_blank();
                statement.value_begin = p_;
                if (!value(0)) return std::nullopt;
                statement.value_end = p_;
            }
            if (!finish_line(statement.line_end)) return std::nullopt;
            statement.end = p_;
            trivia_begin = p_;
            doc.statements.push_back(std::move(statement));
        }
        doc.trailer_begin = trivia_begin;
        doc.continued_non_ascii = std::move(continued_non_ascii_);
        return doc;
    }

  private:
    char peek(std::size_t ahead = 0) const {
        return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0';
    }
    bool at_end() const { return p_ >= s_.size(); }
    bool at_line_break() const {
        return at_end() || s_[p_] == '\n' || (s_[p_] == '\r' && peek(1) == '\n');
    }
    bool eat_line_break() {
        if (at_end()) return true;
        if (s_[p_] == '\n') {
            ++p_;
            return true;
        }
        if (s_[p_] == '\r' && peek(1) == '\n') {
            p_ += 2;
            return true;
        }
        return false;
    }
    void skip_blank() {
        while (!at_end() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
    }
    // From '#' to the line break; false at a byte no comment may hold.
    bool skip_comment() {
        while (!at_line_break()) {
            if (!allowed_in_text(s_[p_])) return false;
            ++p_;
        }
        return true;
    }
    // After a statement: blanks, an optional comment, then the line break (or the end).
    bool finish_line(std::size_t& line_end) {
        skip_blank();
        if (peek() == '#' && !skip_comment()) return false;
        line_end = p_;
        return eat_line_break();
    }

    bool header(TomlStatement& statement) {
        ++p_;
        const bool array = peek() == '[';
        if (array) ++p_;
        statement.kind = array ? TomlStatement::Kind::array_table : TomlStatement::Kind::table;
        skip_blank();
        if (!key(statement.path)) return false;
        skip_blank();
        if (peek() != ']') return false;
        ++p_;
        if (array) {
            if (peek() != ']') return false;
            ++p_;
        }
        return true;
    }

    // A dotted key: simple keys separated by dots, blanks allowed around the dots.
    bool key(std::vector<std::string>& path) {
        while (true) {
            std::string part;
            if (!simple_key(part)) return false;
            path.push_back(std::move(part));
            skip_blank();
            if (peek() != '.') return true;
            ++p_;
            skip_blank();
        }
    }

    bool simple_key(std::string& out) {
        const char c = peek();
        if (c == '"') return basic_key(out);
        if (c == '\'') {
            std::size_t close = s_.find('\'', p_ + 1);
            if (close == std::string_view::npos) return false;
            out.assign(s_.substr(p_ + 1, close - p_ - 1));
            if (!std::all_of(out.begin(), out.end(), allowed_in_text)) return false;
            p_ = close + 1;
            return true;
        }
        const std::size_t start = p_;
        while (!at_end() && is_bare_key_char(s_[p_])) ++p_;
        if (p_ == start) return false;
        out.assign(s_.substr(start, p_ - start));
        return true;
    }

    // A quoted key with its escapes decoded, so that "model\u005Fprovider" is model_provider.
    bool basic_key(std::string& out) {
        ++p_;
        while (true) {
            if (at_line_break()) return false;
            const char c = s_[p_++];
            if (c == '"') return true;
            if (!allowed_in_text(c)) return false;
            if (c == '\\') {
                if (!escape(&out, false)) return false;
            } else {
                out += c;
            }
        }
    }

    // What follows a backslash in a basic string (the backslash has been read): one of TOML's
    // escapes, decoded into `out` when one is given. In a multi-line string a backslash may
    // also end its line (blanks may follow it); the line break and the blanks and line breaks
    // after it are skipped, and a character other than ASCII that comes next is noted in
    // `continued_non_ascii_`.
    bool escape(std::string* out, bool multi_line) {
        const char e = peek();
        if (multi_line && (e == ' ' || e == '\t' || at_line_break())) {
            skip_blank();
            if (at_end() || !eat_line_break()) return false;
            while (true) {
                skip_blank();
                if (at_end() || !at_line_break()) break;
                eat_line_break();
            }
            if (!at_end() && static_cast<unsigned char>(s_[p_]) >= 0x80)
                continued_non_ascii_.push_back(p_);
            return true;
        }
        ++p_;
        char decoded = 0;
        switch (e) {
            case 'b':
                decoded = '\b';
                break;
            case 't':
                decoded = '\t';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 'f':
                decoded = '\f';
                break;
            case 'r':
                decoded = '\r';
                break;
            case '"':
            case '\\':
                decoded = e;
                break;
            case 'u':
            case 'U': {
                const int digits = e == 'u' ? 4 : 8;
                std::uint32_t code = 0;
                for (int i = 0; i < digits; ++i) {
                    const int d = hex_digit(peek());
                    if (d < 0) return false;
                    code = code * 16 + static_cast<std::uint32_t>(d);
                    ++p_;
                }
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
                if (out) utf8::append(*out, static_cast<char32_t>(code));
                return true;
            }
            default:
                return false;
        }
        if (out) *out += decoded;
        return true;
    }

    bool value(int depth) {
        const char c = peek();
        if (c == '"' || c == '\'') return string();
        if (depth >= max_nesting) return false;
        if (c == '[') return array(depth + 1);
        if (c == '{') return inline_table(depth + 1);
        return scalar();
    }

    // Any of the four string forms, from its opening quote to just past its closing quote.
    bool string() {
        const char quote = s_[p_];
        const bool basic = quote == '"';
        if (peek(1) == quote && peek(2) == quote) {
            p_ += 3;
            while (!at_end()) {
                const char c = s_[p_];
                if (at_line_break()) {
                    eat_line_break();
                } else if (!allowed_in_text(c)) {
                    return false;
                } else if (basic && c == '\\') {
                    ++p_;
                    if (!escape(nullptr, true)) return false;
                } else if (c == quote) {
                    std::size_t run = 0;
                    while (peek(run) == quote) ++run;
                    p_ += run;
                    // Up to two quotes right before the closing three belong to the content.
                    if (run >= 3) return true;
                } else {
                    ++p_;
                }
            }
            return false;
        }
        ++p_;
        while (!at_line_break()) {
            const char c = s_[p_];
            if (!allowed_in_text(c)) return false;
            ++p_;
            if (basic && c == '\\') {
                if (!escape(nullptr, false)) return false;
            } else if (c == quote) {
                return true;
            }
        }
        return false;
    }

    // Blanks, line breaks and comments, as they may stand between the items of an array.
    bool skip_array_space() {
        while (!at_end()) {
            skip_blank();
            if (peek() == '#' && !skip_comment()) return false;
            if (at_end() || !at_line_break()) return true;
            eat_line_break();
        }
        return true;
    }

    bool array(int depth) {
        ++p_;
        if (!skip_array_space()) return false;
        while (peek() != ']') {
            if (!value(depth) || !skip_array_space()) return false;
            if (peek() == ',') {
                ++p_;
                if (!skip_array_space()) return false;
            } else if (peek() != ']') {
                return false;
            }
        }
        ++p_;
        return true;
    }

    // An inline table: on one line, key/value pairs separated by commas, no trailing comma.
    bool inline_table(int depth) {
        ++p_;
        skip_blank();
        if (peek() == '}') {
            ++p_;
            return true;
        }
        std::vector<std::string> path;
        while (true) {
            path.clear();
            if (!key(path)) return false;
            skip_blank();
            if (peek() != '=') return false;
            ++p_;
            skip_blank();
            if (!value(depth)) return false;
            skip_blank();
            const char c = peek();
            ++p_;
            if (c == '}') return true;
            if (c != ',') return false;
            skip_blank();
        }
    }

    // Numbers, booleans, dates and times. A date and a time may be separated by one space.
    // The full parser gets only values of TOML's forms: toml++ has broken its own assumptions
    // on malformed dates and times.
    bool scalar() {
        const std::size_t start = p_;
        while (!at_end() && is_scalar_char(s_[p_])) ++p_;
        const std::string_view date = s_.substr(start, p_ - start);
        if (date.size() == 10 && is_full_date(date) && peek() == ' ' && partial_time(s_, p_ + 1)) {
            ++p_;
            while (!at_end() && is_scalar_char(s_[p_])) ++p_;
        }
        const std::string_view token = s_.substr(start, p_ - start);
        return token == "true" || token == "false" || is_number(token) || is_date_time(token);
    }

    std::string_view s_;
    std::size_t p_ = 0;
    std::vector<std::size_t> continued_non_ascii_;
};

}  // namespace

std::optional<TomlDocument> scan_toml(std::string_view text) {
    return Scanner(text).run();
}

std::string escape_continued_non_ascii(const TomlDocument& document) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string_view text = document.text;
    std::string out;
    out.reserve(text.size() + 10 * document.continued_non_ascii.size());
    std::size_t copied = 0;
    for (const std::size_t at : document.continued_non_ascii) {
        char32_t code = 0;
        const std::size_t length = utf8::decode(text, at, code);
        // Bytes that are not UTF-8 stay: every parser refuses them before looking further.
        if (length == 0) continue;
        out.append(text.substr(copied, at - copied));
        const int digits = code > 0xFFFF ? 8 : 4;
        out += digits == 8 ? "\\U" : "\\u";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out += hex[(code >> shift) & 0xF];
        copied = at + length;
    }
    out.append(text.substr(copied));
    return out;
}

bool starts_with_path(const std::vector<std::string>& path,
                      const std::vector<std::string>& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string toml_string(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
    return out;
}

TomlEditor::TomlEditor(const TomlDocument& document)
    : document_(document), removed_(document.statements.size(), false) {}

std::size_t TomlEditor::remove(const std::vector<std::string>& path) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < document_.statements.size(); ++i) {
        const auto& statement = document_.statements[i];
        if (removed_[i] || !starts_with_path(statement.path, path)) continue;
        removed_[i] = true;
        edits_.push_back({statement.prefix_begin, statement.end, {}});
        ++count;
    }
    return count;
}

void TomlEditor::replace_value(std::size_t statement, std::string value) {
    const auto& s = document_.statements[statement];
    edits_.push_back({s.value_begin, s.line_end, std::move(value)});
}

void TomlEditor::set_root_value(std::string_view key, std::string value) {
    const std::vector<std::string> path{std::string(key)};
    for (std::size_t i = 0; i < document_.statements.size(); ++i) {
        const auto& s = document_.statements[i];
        if (!removed_[i] && s.kind == TomlStatement::Kind::key_value && s.path == path) {
            replace_value(i, std::move(value));
            return;
        }
    }
    remove(path);
    append_root_key(key, std::move(value));
}

std::size_t TomlEditor::root_insertion_point() const {
    std::size_t point = document_.body_begin;
    for (std::size_t i = 0; i < document_.statements.size(); ++i) {
        const auto& s = document_.statements[i];
        if (s.is_header()) break;
        if (!removed_[i]) point = s.end;
    }
    return point;
}

void TomlEditor::append_root_key(std::string_view key, std::string value) {
    std::string line(key);
    line += " = ";
    line += value;
    insert_lines(root_insertion_point(), {std::move(line)}, false);
}

void TomlEditor::insert_lines(std::size_t offset, std::vector<std::string> lines,
                              bool blank_line_before) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += document_.newline;
    }
    edits_.push_back({offset, offset, std::move(text), true, blank_line_before});
}

std::size_t TomlEditor::section_end(std::size_t statement) const {
    std::size_t end = document_.statements[statement].end;
    for (std::size_t i = statement + 1; i < document_.statements.size(); ++i) {
        const auto& s = document_.statements[i];
        if (s.is_header()) break;
        if (!removed_[i]) end = s.end;
    }
    return end;
}

std::string TomlEditor::render() const {
    std::vector<const Edit*> order;
    order.reserve(edits_.size());
    for (const auto& edit : edits_) order.push_back(&edit);
    // By position; at the same position insertions come before the range that starts there,
    // and insertions keep the order in which they were made, which is their order in edits_.
    // (A plain sort with that last rule, not std::stable_sort: libstdc++ 12's stable_sort calls
    // a deprecated function of its own, which clang then reports in every file that sorts.)
    std::sort(order.begin(), order.end(), [](const Edit* a, const Edit* b) {
        if (a->begin != b->begin) return a->begin < b->begin;
        const bool a_inserts = a->end == a->begin;
        const bool b_inserts = b->end == b->begin;
        if (a_inserts != b_inserts) return a_inserts;
        return std::less<const Edit*>{}(a, b);
    });

    const std::string_view text = document_.text;
    std::string out;
    out.reserve(text.size() + 512);
    std::size_t copied = 0;
    for (const Edit* edit : order) {
        if (edit->begin > copied) out.append(text.substr(copied, edit->begin - copied));
        if (edit->lines) {
            const bool empty = out.size() <= document_.body_begin;
            if (!empty && out.back() != '\n') out += document_.newline;
            if (!empty && edit->blank_line_before) out += document_.newline;
        }
        out += edit->text;
        copied = std::max(copied, edit->end);
    }
    if (copied < text.size()) out.append(text.substr(copied));
    return out;
}

}  // namespace nb::config_sync
