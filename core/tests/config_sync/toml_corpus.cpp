#include "config_sync/toml_corpus.hpp"

#include <algorithm>
#include <random>
#include <string_view>

namespace nb::test {

namespace {

const std::vector<std::string> scalars = {
    "0",
    "42",
    "+17",
    "-3",
    "1_000",
    "0xDEAD_beef",
    "0o755",
    "0b1010",
    "3.14",
    "-0.01",
    "5e+22",
    "1e06",
    "-2E-2",
    "inf",
    "-inf",
    "nan",
    "+nan",
    "224_617.445_991",
    "true",
    "false",
    "1979-05-27T07:32:00Z",
    "1979-05-27 07:32:00-07:00",
    "1979-05-27T00:32:00.999999",
    "1979-05-27",
    "07:32:00",
    "00:32:00.5",
};

const std::vector<std::string> strings = {
    "\"plain\"",
    "\"\"",
    "\"esc \\\" \\\\ \\t \\u00E9 \\U0001F600 # not a comment [x] = 'y'\"",
    "'C:\\Users\\me # literal, not a comment'",
    "\"中文 = 值\"",
    "\"\"\"\nline one\n[model_providers.custom]\nmodel_provider = \"x\"  # inside\n\"\"\"",
    "\"\"\"trimmed \\\n   continuation\"\"\"",
    "\"\"\"quotes \"\" inside\"\"\"",
    "\"\"\"ends with a quote\"\"\"\"",
    "'''\n# not a comment\n[not.a.table]\n'''",
    "'''it''s fine'''",
    "''''quoted at the start'''",
};

const std::vector<std::string> compounds = {
    "[]",
    "[1, 2, 3]",
    "[ \"a\", 'b', \"\"\"c\"\"\" ]",
    "[\n  1, # one ]\n  2,\n  # a comment line with \"quote {\n]",
    "[[1, 2], [\"a\", [true]]]",
    "[ { a = 1 }, { b = \"}\" } ]",
    "{}",
    "{ a = 1, \"b c\" = 'd', e.f = [1, 2] }",
    "{ x = { y = \"#{]\" } }",
    "[\n\"multi\",\n\"\"\"line\n]\"\"\",\n]",
};

const std::vector<std::string> trivia_lines = {
    "",
    "# comment",
    "   # indented comment \"with a quote",
    "#",
    "\t",
    "# [model_providers.custom]",
    "# model_provider = \"fake\"",
    "#   model_catalog_json = \"nimbara-models.json\"",
};

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string document() {
        counter_ = 0;
        root_lines_.clear();
        blocks_.clear();

        for (int i = range(0, 5); i > 0; --i) root_lines_.push_back(plain_key_value());
        if (chance(0.15)) {  // a dotted table at the root, extended later
            const std::string table = name();
            root_lines_.push_back(line(table + "." + name(), value()));
            root_lines_.push_back(line(table + "." + key(name()), value()));
        }
        if (chance(0.4)) root_lines_.push_back(model_provider());
        if (chance(0.4)) root_lines_.push_back(catalog());
        if (chance(0.3)) root_lines_.push_back(line("model", "\"o3\""));
        if (chance(0.04)) root_lines_.push_back(line(key("profile"), pick(strings)));

        for (int i = range(0, 4); i > 0; --i) table_blocks();
        if (chance(0.2))
            blocks_.push_back("[profiles." + name() + "]\n" + line("profile", "\"fast\""));
        if (chance(0.75)) providers();

        std::shuffle(root_lines_.begin(), root_lines_.end(), rng_);
        std::shuffle(blocks_.begin(), blocks_.end(), rng_);
        std::string text = chance(0.03) ? "\xEF\xBB\xBF" : "";
        for (const auto& l : root_lines_) text += trivia() + l;
        for (const auto& b : blocks_) text += trivia() + b;
        text += trivia();
        if (chance(0.1) && text.ends_with('\n')) text.pop_back();
        if (chance(0.25)) {
            std::string crlf;
            for (char c : text) {
                if (c == '\n') crlf += '\r';
                crlf += c;
            }
            text = std::move(crlf);
        }
        return text;
    }

  private:
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    int range(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    const std::string& pick(const std::vector<std::string>& list) {
        return list[static_cast<std::size_t>(range(0, static_cast<int>(list.size()) - 1))];
    }

    std::string name() { return "k" + std::to_string(counter_++); }
    // The same key written bare, quoted or as a literal.
    std::string key(const std::string& bare) {
        switch (range(0, 5)) {
            case 0:
                return "\"" + bare + "\"";
            case 1:
                return "'" + bare + "'";
            default:
                return bare;
        }
    }
    std::string value() {
        switch (range(0, 2)) {
            case 0:
                return pick(scalars);
            case 1:
                return pick(strings);
            default:
                return pick(compounds);
        }
    }
    std::string trivia() {
        std::string out;
        for (int i = chance(0.5) ? range(1, 3) : 0; i > 0; --i) out += pick(trivia_lines) + "\n";
        return out;
    }
    std::string line(const std::string& k, const std::string& v) {
        static const std::vector<std::string> indents = {"", "", "", "  ", "\t"};
        static const std::vector<std::string> equals = {" = ", " = ", "=", "  =  ", "\t= "};
        static const std::vector<std::string> trailers = {"",  "", "", "  # note", " #[x] = \"y\"",
                                                          "\t"};
        return pick(indents) + k + pick(equals) + v + pick(trailers) + "\n";
    }
    std::string plain_key_value() {
        if (chance(0.15)) return line("\"q" + std::to_string(counter_++) + " .x\"", value());
        return line(key(name()), value());
    }
    std::string model_provider() {
        static const std::vector<std::string> values = {
            "\"openai\"", "'ollama'",       "\"custom\"", "\"\"\"\nmulti\"\"\"",
            "42",         "[\"a\", \"b\"]", "{ a = 1 }"};
        return line(key("model_provider"), pick(values));
    }
    std::string catalog() {
        static const std::vector<std::string> values = {"\"/Users/me/.codex/nimbara-models.json\"",
                                                        "'C:\\Users\\me\\nimbara-models.json'",
                                                        "\"nimbara-models.json\"",
                                                        "\"\"\"nimbara-models.json\"\"\"",
                                                        "\"/x/other.json\"",
                                                        "7",
                                                        "\"nimbara-models.json.bak\"",
                                                        "[\"nimbara-models.json\"]"};
        return line(key("model_catalog_json"), pick(values));
    }
    std::string body(int low, int high) {
        std::string out;
        for (int i = range(low, high); i > 0; --i) out += trivia() + plain_key_value();
        return out;
    }
    std::string header(const std::string& path, bool array = false) {
        static const std::vector<std::string> trailers = {"", "", "  # header comment", " "};
        std::string out = array ? "[[" + path + "]]" : "[" + path + "]";
        if (chance(0.15)) out = array ? "[[ " + path + " ]]" : "[ " + path + " ]";
        return out + pick(trailers) + "\n";
    }

    void table_blocks() {
        const std::string table = name();
        switch (range(0, 3)) {
            case 0:
                blocks_.push_back(header(table) + body(0, 4));
                break;
            case 1:  // a sub-table, its parent defined elsewhere or not at all
                blocks_.push_back(header(table + "." + key(name())) + body(0, 3));
                if (chance(0.5)) blocks_.push_back(header(table) + body(0, 2));
                break;
            case 2: {
                std::string block;
                for (int i = range(1, 3); i > 0; --i) block += header(table, true) + body(0, 2);
                if (chance(0.4)) block += header(table + ".sub") + body(1, 2);
                blocks_.push_back(block);
                break;
            }
            default:
                blocks_.push_back(header(table + " . \"with space\"") + body(0, 3));
                break;
        }
    }

    std::string custom_section() {
        std::string block =
            header("model_providers." + key("custom")) + line("name", "\"Old\"") + body(0, 2);
        if (chance(0.3))
            block +=
                trivia() + header("model_providers.custom.http_headers") + line("X-Extra", "\"1\"");
        if (chance(0.2))
            for (int i = range(1, 2); i > 0; --i)
                block += header("model_providers.custom.list", true) + body(1, 1);
        return block;
    }

    void providers() {
        if (chance(0.1)) {  // shapes that must be refused
            switch (range(0, 2)) {
                case 0:
                    root_lines_.push_back(
                        line("model_providers", "{ custom = { name = \"x\" }, o = {} }"));
                    break;
                case 1:
                    root_lines_.push_back(line("model_providers", pick(strings)));
                    break;
                default:
                    blocks_.push_back(header("model_providers", true) + body(1, 2) +
                                      header("model_providers", true));
            }
            return;
        }
        enum { explicit_header, implicit, dotted } mode = static_cast<decltype(mode)>(range(0, 2));
        std::vector<std::string> entries;
        for (int i = range(0, 3); i > 0; --i) {
            const std::string entry = "model_providers." + name();
            std::string block = header(entry) + line("name", "\"Other\"") + body(0, 2);
            if (chance(0.3)) block += header(entry + ".http_headers") + line("X", "\"1\"");
            entries.push_back(block);
        }
        std::string header_block;
        if (mode == explicit_header) header_block = header("model_providers") + body(0, 2);
        if (chance(0.65)) {
            const int style = range(0, 2);
            if (style == 1 && mode == explicit_header) {
                header_block += trivia() + line("custom", "{ name = \"x\", extra = [1, 2] }");
            } else if (style == 2 && mode != explicit_header) {
                root_lines_.push_back(line("model_providers.custom.name", "\"x\""));
                if (chance(0.5)) root_lines_.push_back(line("model_providers." + name(), "1"));
            } else {
                const auto at =
                    static_cast<std::size_t>(range(0, static_cast<int>(entries.size())));
                entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), custom_section());
            }
        }
        if (mode == explicit_header) blocks_.push_back(header_block);
        // Entries keep their order most of the time, as people write them.
        if (chance(0.7)) {
            std::string together;
            for (const auto& e : entries) together += trivia() + e;
            if (!together.empty()) blocks_.push_back(together);
        } else {
            for (const auto& e : entries) blocks_.push_back(e);
        }
    }

    std::mt19937 rng_;
    int counter_ = 0;
    std::vector<std::string> root_lines_;
    std::vector<std::string> blocks_;
};

}  // namespace

std::vector<std::string> generated_toml_corpus(std::uint32_t seed, int count) {
    Generator generator(seed);
    std::vector<std::string> corpus;
    for (int i = 0; i < count; ++i) corpus.push_back(generator.document());
    return corpus;
}

std::vector<std::string> gathered_toml_corpus() {
    return {
        // A typical Codex configuration.
        "model = \"gpt-5-codex\"\n"
        "model_reasoning_effort = \"high\"\n"
        "approval_policy = \"on-request\"\n"
        "sandbox_mode = \"workspace-write\"\n"
        "\n"
        "[sandbox_workspace_write]\n"
        "network_access = true\n"
        "\n"
        "[projects.\"/Users/me/src/app\"]\n"
        "trust_level = \"trusted\"\n"
        "\n"
        "[mcp_servers.docs]\n"
        "command = \"npx\"\n"
        "args = [\"-y\", \"@example/docs-mcp\"]\n"
        "env = { \"API_KEY\" = \"value\" }\n"
        "\n"
        "[tui]\n"
        "notifications = [\"agent-turn-complete\", \"approval-requested\"]\n",
        // Written by an older version of the launcher, then edited by hand.
        "model_provider = \"custom\"\n"
        "model_catalog_json = \"/Users/me/.codex/nimbara-models.json\"\n"
        "model = \"nimbara-large\"\n"
        "\n"
        "[model_providers]\n"
        "\n"
        "[model_providers.custom]\n"
        "name = \"Nimbara\"\n"
        "base_url = \"https://old.example/v1\"\n"
        "wire_api = \"responses\"\n"
        "experimental_bearer_token = \"sk-old\"\n"
        "supports_websockets = false\n"
        "request_max_retries = 4\n"
        "\n"
        "[model_providers.ollama]\n"
        "name = \"Ollama\"\n"
        "base_url = \"http://localhost:11434/v1\"\n",
        // Profiles defined but none selected.
        "model = \"o3\"\n"
        "\n"
        "[profiles.fast]\n"
        "model = \"gpt-4.1-mini\"\n"
        "model_provider = \"openai\"\n"
        "\n"
        "[profiles.deep]\n"
        "model = \"o3\"\n"
        "model_reasoning_effort = \"high\"\n",
        // Azure provider with query parameters in an inline table, Windows line ends.
        "model = \"gpt-5\"\r\n"
        "model_provider = \"azure\"\r\n"
        "\r\n"
        "[model_providers.azure]\r\n"
        "name = \"Azure\"\r\n"
        "base_url = \"https://me.openai.azure.com/openai\"\r\n"
        "env_key = \"AZURE_OPENAI_API_KEY\"\r\n"
        "query_params = { api-version = \"2025-04-01-preview\" }\r\n"
        "wire_api = \"responses\"\r\n",
        // Everything commented out.
        "# model = \"o3\"\n"
        "# [model_providers.custom]\n"
        "# name = \"x\"\n",
        // Notice table and shell environment policy with arrays of tables.
        "[shell_environment_policy]\n"
        "inherit = \"core\"\n"
        "exclude = [\"AWS_*\", \"AZURE_*\"]\n"
        "\n"
        "[[skills]]\n"
        "name = \"one\"\n"
        "\n"
        "[[skills]]\n"
        "name = \"two\"\n"
        "\n"
        "[notice]\n"
        "hide_full_access_warning = true\n",
    };
}

}  // namespace nb::test
