// The property-list reader: XML as bundles ship it, the binary form, and damaged or hostile
// files, which never yield a value.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/fake_macos_tools.hpp"
#include "platform/plist.hpp"
#include "support/temp_dir.hpp"

namespace nb::platform {
namespace {

namespace fs = std::filesystem;
using Entries = PlistEntries;

std::string xml(const std::string& dict_body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           dict_body + "</dict>\n</plist>\n";
}

TEST(Plist, XmlDocuments) {
    const auto good = xml(
        "<!-- written by hand -->\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>com.openai.codex</string>\n"
        "\t<key>LSArchitecturePriority</key>\n\t<array>\n\t\t<string>x86_64</string>\n\t</array>\n"
        "\t<key>Nested</key>\n\t<dict><key>CFBundleExecutable</key><string>no</string></dict>\n"
        "\t<key>Flag</key><true/>\n\t<key>Count</key><integer>3</integer>\n"
        "\t<key>Empty</key><string/>\n\t<key>Also empty</key><string></string>\n"
        "\t<key>Escapes &amp; more</key>\n"
        "\t<string>a &lt;b&gt; &quot;c&quot; &apos;d&apos; &#xE9;&#x4E2D;&#25991; "
        "<![CDATA[<x>&]]></string>\n");
    const Entries expected{
        {"CFBundleIdentifier", "com.openai.codex"},
        {"LSArchitecturePriority", std::nullopt},
        {"Nested", std::nullopt},
        {"Flag", std::nullopt},
        {"Count", std::nullopt},
        {"Empty", ""},
        {"Also empty", ""},
        {"Escapes & more", "a <b> \"c\" 'd' é中文 <x>&"},
    };
    EXPECT_EQ(parse_plist(good), expected);
    EXPECT_EQ(parse_plist("\xEF\xBB\xBF" + good), expected);
    EXPECT_EQ(parse_plist("<plist><dict/></plist>"), Entries{});

    std::string deep = "<key>deep</key>";
    for (int i = 0; i < 100; ++i) deep += "<array>";
    for (int i = 0; i < 100; ++i) deep += "</array>";
    const std::pair<const char*, std::string> refused[] = {
        {"no closing dict", "<plist><dict><key>a</key><string>b</string></plist>"},
        {"key without value", xml("<key>a</key><key>b</key><string>c</string>")},
        {"key at the end without value", xml("<key>a</key>")},
        {"key given twice", xml("<key>a</key><string>1</string><key>a</key><string>2</string>")},
        {"top level is an array", "<plist><array><string>a</string></array></plist>"},
        {"text between entries", xml("junk<key>a</key><string>b</string>")},
        {"unknown entity", xml("<key>a</key><string>&nbsp;</string>")},
        {"character reference to nothing", xml("<key>a</key><string>&#0;</string>")},
        {"character reference to a surrogate", xml("<key>a</key><string>&#xD800;</string>")},
        {"not UTF-8", xml("<key>a</key><string>\xff\xfe</string>")},
        {"unclosed comment", "<!-- <plist><dict/></plist>"},
        {"mismatched end tag", xml("<key>a</key><string>b</strin>")},
        {"nesting without end", xml(deep)},
        {"content after the document", "<plist><dict/></plist><plist/>"},
        {"no plist element", "<dict><key>a</key><string>b</string></dict>"},
        {"JSON", R"({"CFBundleIdentifier": "com.openai.codex"})"},
        {"old-style text", "{ CFBundleIdentifier = com.openai.codex; }"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : refused) EXPECT_EQ(parse_plist(bytes), std::nullopt) << name;
}

// The entries reader and the whole-document reader accept the same XML documents, and read
// the same text: comments and processing instructions wherever XML allows them (content
// included), the document type declaration once and only in the prolog, and no key twice in
// any dictionary.
TEST(Plist, BothXmlReadersAcceptTheSameDocuments) {
    auto in_dict = [](const std::string& entries) {
        return "<plist><dict>" + entries + "</dict></plist>";
    };
    const struct {
        const char* name;
        std::string document;
        bool accepted;
    } cases[] = {
        {"processing instructions in an array",
         in_dict("<key>a</key><array><?pi x?><string>b</string><?pi?></array>"), true},
        {"processing instructions between entries",
         in_dict("<?pi?><key>a</key><?pi?><string>b</string><?pi?>"), true},
        {"a processing instruction and a comment in a string",
         in_dict("<key>a</key><string>b<?pi x?>c<!-- d -->e</string>"), true},
        {"processing instructions around the root",
         "<?xml version=\"1.0\"?><?pi?><plist><?pi?><dict><key>a</key><string>b</string>"
         "</dict><?pi?></plist><?pi?>",
         true},
        {"the document type in the prolog", xml("<key>a</key><string>b</string>"), true},
        {"the document type with an internal subset",
         "<!DOCTYPE plist [<!ENTITY x \"y\">]>" + in_dict("<key>a</key><string>b</string>"), true},
        {"one key in two dictionaries",
         in_dict("<key>a</key><dict><key>k</key><string/></dict>"
                 "<key>b</key><dict><key>k</key><string/></dict>"),
         true},
        {"a document type in an array", in_dict("<key>a</key><array><!DOCTYPE plist></array>"),
         false},
        {"a document type between entries",
         in_dict("<!DOCTYPE plist><key>a</key><string>b</string>"), false},
        {"a document type in a string", in_dict("<key>a</key><string><!DOCTYPE plist></string>"),
         false},
        {"a document type after the root's start tag",
         "<plist><!DOCTYPE plist><dict><key>a</key><string>b</string></dict></plist>", false},
        {"a document type after the root",
         in_dict("<key>a</key><string>b</string>") + "<!DOCTYPE plist>", false},
        {"two document types",
         "<!DOCTYPE plist><!DOCTYPE plist>" + in_dict("<key>a</key><string>b</string>"), false},
        {"a key again after another, top level",
         in_dict("<key>a</key><string/><key>b</key><string/><key>a</key><string/>"), false},
        {"a key again after another, nested",
         in_dict("<key>a</key><dict><key>k</key><string/><key>j</key><string/>"
                 "<key>k</key><string/></dict>"),
         false},
        {"text in an array", in_dict("<key>a</key><array>junk<string/></array>"), false},
        {"a key in an array", in_dict("<key>a</key><array><key>k</key></array>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = parse_plist(c.document);
        const auto whole = parse_plist_value(c.document);
        EXPECT_EQ(entries.has_value(), c.accepted);
        EXPECT_EQ(whole.has_value(), c.accepted);
        if (!entries || !whole) continue;
        const auto* text = whole->member("a", PlistValue::Kind::string);
        EXPECT_EQ(entries->at("a"), text ? std::optional<std::string>(text->text) : std::nullopt);
    }
    EXPECT_EQ(parse_plist(in_dict("<key>a</key><string>b<?pi x?>c<!-- d -->e</string>")),
              (Entries{{"a", "bce"}}));
}

// A binary property list from its objects, with one-byte references and offsets unless the
// objects need two-byte offsets.
std::string bplist(const std::vector<std::string>& objects, std::uint8_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::size_t width = out.size() < 256 ? 1 : 2;
    const std::size_t table = out.size();
    for (auto offset : offsets) {
        if (width == 2) out += static_cast<char>(offset >> 8);
        out += static_cast<char>(offset & 0xff);
    }
    auto be64 = [&](std::uint64_t v) {
        for (int i = 7; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xff);
    };
    out += std::string(6, '\0');
    out += static_cast<char>(width);
    out += '\x01';
    be64(objects.size());
    be64(top);
    be64(table);
    return out;
}

std::string ascii(const std::string& text) {
    if (text.size() < 15) return static_cast<char>(0x50 | text.size()) + text;
    return std::string("\x5f\x10", 2) + static_cast<char>(text.size()) + text;
}

std::string utf16(const std::u16string& text) {
    std::string out(1, static_cast<char>(0x60 | text.size()));
    for (char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xff);
    }
    return out;
}

// A dictionary object over the objects that follow it: keys at 1..n, values at n+1..2n.
std::string dict(std::size_t n) {
    std::string out(1, static_cast<char>(0xD0 | n));
    for (std::size_t i = 1; i <= 2 * n; ++i) out += static_cast<char>(i);
    return out;
}

TEST(Plist, BinaryDocuments) {
    const std::string long_value = "com.example.a-rather-long-identifier";
    const auto good =
        bplist({dict(4), ascii("CFBundleIdentifier"), ascii("Name"), ascii("Flag"), ascii("Long"),
                ascii("com.openai.codex"), utf16(u"中文 \U0001F600"), "\x09", ascii(long_value)});
    EXPECT_EQ(parse_plist(good), (Entries{{"CFBundleIdentifier", "com.openai.codex"},
                                          {"Name", "中文 \U0001F600"},
                                          {"Flag", std::nullopt},
                                          {"Long", long_value}}));

    auto edited = [&](std::size_t at, char byte) {
        auto b = good;
        b[at] = byte;
        return b;
    };
    const std::size_t trailer = good.size() - 32;
    const std::pair<const char*, std::string> refused[] = {
        {"offset table past the trailer", edited(trailer + 31, '\x7f')},
        {"object count past the table", edited(trailer + 15, '\x40')},
        {"top object out of range", edited(trailer + 23, '\x40')},
        {"top object not a dictionary", edited(trailer + 23, '\x01')},
        {"reference out of range", edited(9, '\x30')},
        {"offset into the table", edited(trailer - 9, static_cast<char>(trailer - 5))},
        {"key that is not a string", bplist({dict(1), "\x09", ascii("v")})},
        {"string longer than the data", bplist({dict(1), ascii("k"),
                                                "\x5e"
                                                "abc"})},
        {"unpaired surrogate", bplist({dict(1), ascii("k"),
                                       utf16(u"a\xD800"
                                             "b")})},
        {"non-ASCII byte in an ASCII string", bplist({dict(1), ascii("k"), "\x52\xc3\xa9"})},
        {"key given twice",
         bplist({"\xD2\x01\x02\x03\x04", ascii("k"), ascii("k"), ascii("a"), ascii("b")})},
        {"trailer only", "bplist00" + std::string(32, '\0')},
        {"cut short", good.substr(0, good.size() - 1)},
    };
    for (const auto& [name, bytes] : refused) EXPECT_EQ(parse_plist(bytes), std::nullopt) << name;
}

TEST(Plist, ReadsOnlyARegularFileOfBoundedSize) {
    test::TempDir tmp;
    const auto text = test::xml_plist({{"CFBundleExecutable", "Codex"}});
    test::write_file(tmp / "Info.plist", text);
    EXPECT_EQ(read_plist(tmp / "Info.plist"), (Entries{{"CFBundleExecutable", "Codex"}}));
    fs::create_symlink(tmp / "Info.plist", tmp / "link.plist");
    fs::create_directories(tmp / "folder.plist");
    test::write_file(tmp / "big.plist", text.substr(0, text.size() - 17) +
                                            std::string(max_plist_bytes, ' ') +
                                            text.substr(text.size() - 17));
    for (const auto* name : {"link.plist", "folder.plist", "big.plist", "missing.plist"})
        EXPECT_EQ(read_plist(tmp / name), std::nullopt) << name;
}

}  // namespace
}  // namespace nb::platform
