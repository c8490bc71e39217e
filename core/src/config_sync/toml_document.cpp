#include "config_sync/toml_document.hpp"

#include <algorithm>
#include <cstdint>

namespace nb::config_sync {

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Inside strings and comments TOML takes any text but control characters (tab aside; line
// breaks only where a string may span lines). Everywhere else it only ever takes ASCII.
bool allowed_in_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

bool allowed_outside_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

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
                if (!value()) return std::nullopt;
                statement.value_end = p_;
            }
            if (!finish_line(statement.line_end)) return std::nullopt;
            statement.end = p_;
            trivia_begin = p_;
            doc.statements.push_back(std::move(statement));
        }
        doc.trailer_begin = trivia_begin;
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
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = peek();
            ++p_;
            switch (e) {
                case 'b':
                    out += '\b';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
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
                    append_utf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    bool value() {
        const char c = peek();
        if (c == '"' || c == '\'') return string();
        if (c == '[' || c == '{') return brackets();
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
                    // The escaped byte is content too; a line break after the backslash is
                    // left to the next round.
                    ++p_;
                    if (!at_line_break()) {
                        if (!allowed_in_text(s_[p_])) return false;
                        ++p_;
                    }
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
            if (basic && c == '\\') {
                ++p_;
                if (at_line_break() || !allowed_in_text(s_[p_])) return false;
                ++p_;
            } else {
                ++p_;
                if (c == quote) return true;
            }
        }
        return false;
    }

    // An array or inline table, nesting included, up to its matching closing bracket.
    bool brackets() {
        std::size_t depth = 0;
        while (!at_end()) {
            const char c = s_[p_];
            if (c == '"' || c == '\'') {
                if (!string()) return false;
                continue;
            }
            if (c == '#') {
                if (!skip_comment()) return false;
                continue;
            }
            if (at_line_break()) {
                eat_line_break();
                continue;
            }
            if (!allowed_outside_text(c)) return false;
            ++p_;
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0) return false;
                if (--depth == 0) return true;
            }
        }
        return false;
    }

    // Numbers, booleans, dates and times: up to a comment or the line break, without the
    // blanks before those (a date and a time may be separated by one space).
    bool scalar() {
        const std::size_t start = p_;
        while (!at_line_break() && s_[p_] != '#') {
            if (!allowed_outside_text(s_[p_])) return false;
            ++p_;
        }
        while (p_ > start && (s_[p_ - 1] == ' ' || s_[p_ - 1] == '\t')) --p_;
        return p_ > start;
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

}  // namespace

std::optional<TomlDocument> scan_toml(std::string_view text) {
    return Scanner(text).run();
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
    // and insertions keep the order in which they were made.
    std::stable_sort(order.begin(), order.end(), [](const Edit* a, const Edit* b) {
        if (a->begin != b->begin) return a->begin < b->begin;
        return (a->end == a->begin) > (b->end == b->begin);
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
