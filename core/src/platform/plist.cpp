#include "platform/plist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/descriptor.hpp"
#include "common/utf8.hpp"

namespace nb::platform {

namespace {

bool scalar_value(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Whether no key repeats, checked once the dictionary is whole: sorted views of the keys, so
// that a dictionary of many keys costs n log n comparisons and one view per key rather
// than a comparison of every key with every other.
bool distinct(const std::vector<std::string>& keys) {
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// The XML form, as far as a property list uses XML: a prolog, one <plist> element holding one
// value. Strings, arrays and dictionaries are read; every other value is skipped whole, however
// deeply nested. Comments and processing instructions may stand anywhere XML allows them, in
// content too; the document type declaration only once, in the prolog.
class XmlReader {
  public:
    explicit XmlReader(std::string_view text) : text_(text) {}

    std::optional<PlistValue> whole_document() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        PlistValue top;
        if (!utf8::valid(text_) || !prolog() || !open_tag("plist") || !misc() || !any(top, 1) ||
            !misc() || !close_tag("plist") || !misc() || pos_ != text_.size())
            return std::nullopt;
        return top;
    }

  private:
    static constexpr int max_depth = 64;

    bool at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

    bool skip_past(std::string_view end) {
        const auto found = text_.find(end, pos_);
        if (found == std::string_view::npos) return false;
        pos_ = found + end.size();
        return true;
    }

    void spaces() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // White space, comments and processing instructions, which may stand between any two
    // elements.
    bool misc() {
        for (;;) {
            spaces();
            if (at("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (at("<?")) {
                if (!skip_past("?>")) return false;
            } else {
                return true;
            }
        }
    }

    // What may come before the root element: misc, and at most one document type declaration
    // (which XML allows nowhere else).
    bool prolog() {
        if (!misc()) return false;
        if (!at("<!DOCTYPE")) return true;
        int brackets = 0;
        for (; pos_ < text_.size(); ++pos_) {
            if (text_[pos_] == '[') ++brackets;
            if (text_[pos_] == ']') --brackets;
            if (text_[pos_] == '>' && brackets == 0) break;
        }
        if (pos_ == text_.size()) return false;
        ++pos_;
        return misc();
    }

    // "<name attributes>" or "<name/>"; answers the name and whether the element is empty.
    bool tag(std::string& name, bool& empty) {
        if (!at("<") || at("</") || at("<!") || at("<?")) return false;
        ++pos_;
        const auto start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '>' && text_[pos_] != '/' &&
               text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\n' &&
               text_[pos_] != '\r')
            ++pos_;
        name = std::string(text_.substr(start, pos_ - start));
        const auto end = text_.find('>', pos_);
        if (name.empty() || end == std::string_view::npos) return false;
        empty = text_[end - 1] == '/';
        pos_ = end + 1;
        return true;
    }

    bool open_tag(std::string_view expected) {
        std::string name;
        bool empty = false;
        return tag(name, empty) && name == expected && !empty;
    }

    bool close_tag(std::string_view name) {
        if (!at("</") || text_.substr(pos_ + 2, name.size()) != name) return false;
        pos_ += 2 + name.size();
        spaces();
        if (!at(">")) return false;
        ++pos_;
        return true;
    }

    // Character data up to the next tag, with entity and character references and CDATA
    // sections resolved; comments and processing instructions inside are dropped.
    std::optional<std::string> text() {
        std::string out;
        while (pos_ < text_.size()) {
            if (at("<![CDATA[")) {
                const auto end = text_.find("]]>", pos_);
                if (end == std::string_view::npos) return std::nullopt;
                out += text_.substr(pos_ + 9, end - pos_ - 9);
                pos_ = end + 3;
            } else if (at("<!--")) {
                if (!skip_past("-->")) return std::nullopt;
            } else if (at("<?")) {
                if (!skip_past("?>")) return std::nullopt;
            } else if (at("<")) {
                return out;
            } else if (at("&")) {
                if (!reference(out)) return std::nullopt;
            } else {
                out += text_[pos_++];
            }
        }
        return std::nullopt;
    }

    bool reference(std::string& out) {
        const auto end = text_.find(';', pos_);
        if (end == std::string_view::npos || end - pos_ > 12) return false;
        const auto name = text_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        static constexpr std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : named) {
            if (name == entity) {
                out += c;
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#') return false;
        const bool hex = name[1] == 'x';
        const auto digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        char32_t code = 0;
        for (char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9') v = d - '0';
            if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
            if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
            if (v < 0) return false;
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(v);
            if (code > 0x10FFFF) return false;
        }
        if (code == 0 || !scalar_value(code)) return false;
        utf8::append(out, code);
        return true;
    }

    // Skips one element whole, its children included.
    bool skip_element(int depth) {
        std::string name;
        bool empty = false;
        if (depth > max_depth || !tag(name, empty)) return false;
        if (empty) return true;
        for (;;) {
            if (!text()) return false;
            if (at("</")) return close_tag(name);
            if (!skip_element(depth + 1)) return false;
        }
    }

    // Any one value, read whole.
    bool any(PlistValue& out, int depth) {
        using Kind = PlistValue::Kind;
        const auto start = pos_;
        std::string name;
        bool empty = false;
        if (depth > max_depth || !tag(name, empty)) return false;
        if (name == "string") {
            out.kind = Kind::string;
            if (empty) return true;
            auto content = text();
            if (!content || !close_tag("string")) return false;
            out.text = std::move(*content);
            return true;
        }
        if (name == "array" || name == "dict") {
            const bool dictionary = name == "dict";
            out.kind = dictionary ? Kind::dictionary : Kind::array;
            if (empty) return true;
            for (;;) {
                if (!misc()) return false;
                if (at("</")) return close_tag(name) && (!dictionary || distinct(out.keys));
                if (dictionary) {
                    if (!open_tag("key")) return false;
                    auto key = text();
                    if (!key || !close_tag("key") || !misc()) return false;
                    out.keys.push_back(std::move(*key));
                }
                PlistValue item;
                if (!any(item, depth + 1)) return false;
                out.values.push_back(std::move(item));
            }
        }
        if (name == "key") return false;  // a key outside a dictionary
        pos_ = start;
        out.kind = Kind::other;
        return skip_element(depth);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The binary form: objects addressed through an offset table described by a 32-byte trailer.
// Only what a top-level dictionary of strings needs is decoded; every offset and length is
// checked against the data before it is used.
class BinaryReader {
  public:
    explicit BinaryReader(std::string_view data) : data_(data) {}

    std::optional<PlistEntries> document() {
        constexpr std::size_t header = 8, trailer = 32;
        if (data_.size() < header + trailer) return std::nullopt;
        const std::size_t t = data_.size() - trailer;
        offset_size_ = byte(t + 6);
        ref_size_ = byte(t + 7);
        const auto count = number(t + 8, 8);
        const auto top = number(t + 16, 8);
        table_ = number(t + 24, 8);
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8 ||
            table_ < header || table_ > t || count == 0 || top >= count ||
            count > (t - table_) / offset_size_)
            return std::nullopt;
        count_ = count;

        auto top_at = object(top);
        if (!top_at || (byte(*top_at) >> 4) != 0xD) return std::nullopt;
        std::size_t pos = *top_at;
        const auto size = length(pos);
        if (!size || *size > (table_ - pos) / (2 * ref_size_)) return std::nullopt;
        PlistEntries entries;
        for (std::uint64_t i = 0; i < *size; ++i) {
            const auto key_ref = number(pos + i * ref_size_, ref_size_);
            const auto value_ref = number(pos + (*size + i) * ref_size_, ref_size_);
            auto key = string_object(key_ref);
            if (!key || !*key) return std::nullopt;
            auto v = string_object(value_ref);
            if (!v || !entries.emplace(std::move(**key), std::move(*v)).second) return std::nullopt;
        }
        return entries;
    }

  private:
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }

    std::uint64_t number(std::size_t at, std::size_t size) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = v << 8 | byte(at + i);
        return v;
    }

    // Where object index i starts; none for an index or offset outside the object area.
    std::optional<std::size_t> object(std::uint64_t index) const {
        if (index >= count_) return std::nullopt;
        const auto at =
            number(static_cast<std::size_t>(table_ + index * offset_size_), offset_size_);
        if (at < 8 || at >= table_) return std::nullopt;
        return static_cast<std::size_t>(at);
    }

    // The element count in a marker's low half, or in the integer object after it when the
    // half is 0xF; pos moves past both.
    std::optional<std::uint64_t> length(std::size_t& pos) const {
        const unsigned low = byte(pos) & 0xF;
        ++pos;
        if (low != 0xF) return low;
        if (pos >= table_ || (byte(pos) >> 4) != 0x1) return std::nullopt;
        const std::size_t size = std::size_t{1} << (byte(pos) & 0xF);
        if (size > 8 || size > table_ - pos - 1) return std::nullopt;
        const auto v = number(pos + 1, size);
        pos += 1 + size;
        return v;
    }

    // The outer none: a malformed object. The inner none: a well-formed object that is not a
    // string.
    std::optional<std::optional<std::string>> string_object(std::uint64_t index) const {
        auto at = object(index);
        if (!at) return std::nullopt;
        std::size_t pos = *at;
        const unsigned kind = byte(pos) >> 4;
        if (kind != 0x5 && kind != 0x6) return std::optional<std::string>();
        const auto size = length(pos);
        const std::uint64_t unit = kind == 0x5 ? 1 : 2;
        if (!size || *size > (table_ - pos) / unit) return std::nullopt;
        std::string out;
        if (kind == 0x5) {
            out = std::string(data_.substr(pos, static_cast<std::size_t>(*size)));
            for (char c : out)
                if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            return std::optional<std::string>(std::move(out));
        }
        for (std::uint64_t i = 0; i < *size; ++i) {
            char32_t c = static_cast<char32_t>(number(pos + 2 * i, 2));
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < *size) {
                const auto low = static_cast<char32_t>(number(pos + 2 * (i + 1), 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            if (!scalar_value(c)) return std::nullopt;
            utf8::append(out, c);
        }
        return std::optional<std::string>(std::move(out));
    }

    std::string_view data_;
    std::size_t offset_size_ = 0;
    std::size_t ref_size_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t table_ = 0;
};

}  // namespace

std::optional<PlistEntries> parse_plist(std::string_view bytes) {
    if (bytes.substr(0, 8) == "bplist00") return BinaryReader(bytes).document();
    // One reader for both uses of the XML form, so that a document one accepts the other does.
    auto top = XmlReader(bytes).whole_document();
    if (!top || top->kind != PlistValue::Kind::dictionary) return std::nullopt;
    PlistEntries entries;
    for (std::size_t i = 0; i < top->keys.size(); ++i) {
        auto& value = top->values[i];
        std::optional<std::string> text;
        if (value.kind == PlistValue::Kind::string) text = std::move(value.text);
        entries.emplace(std::move(top->keys[i]), std::move(text));
    }
    return entries;
}

const PlistValue* PlistValue::member(std::string_view key, Kind wanted) const {
    if (this->kind != Kind::dictionary) return nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return values[i].kind == wanted ? &values[i] : nullptr;
    return nullptr;
}

std::optional<PlistValue> parse_plist_value(std::string_view xml) {
    return XmlReader(xml).whole_document();
}

std::optional<PlistEntries> read_plist(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_plist_bytes)
        return std::nullopt;
    std::string bytes(max_plist_bytes + 1, '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    if (used > max_plist_bytes) return std::nullopt;
    bytes.resize(used);
    return parse_plist(bytes);
}

}  // namespace nb::platform
