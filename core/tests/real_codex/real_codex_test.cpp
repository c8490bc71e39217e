// The real Codex CLI, at every release scripts/codex pins (the oldest supported one and the
// newest stable one), started on the files that the launcher's apply writes into a throwaway
// home, against the development service's routes on loopback over TLS (Codex trusts the
// development CA through CODEX_CA_CERTIFICATE). Any request of Codex's to another host goes to a
// proxy address where nothing listens, so nothing leaves the machine.
//
// Every row runs once per release. NB_CODEX_NEXT names one more Codex executable to run the
// rows on, as the release under trial (scripts/codex-next.sh installs one and runs them);
// NB_CODEX_NEXT_VERSION says which release it is, for the messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config_sync/apply.hpp"
#include "nb_build_settings.hpp"
#include "optional_models/codex_catalog.hpp"
#include "optional_models/policy.hpp"
#include "service/dev_routes.hpp"
#include "support/codex_catalogs.hpp"
#include "support/https_service.hpp"
#include "support/temp_dir.hpp"

namespace nb::real_codex {
namespace {

namespace fs = std::filesystem;

constexpr const char* key = "sk-nb-real-codex-0001";

struct Seen {
    std::string method;
    std::string path;
    std::string target;  // with the query
    std::string authorization;
    std::string body;
};

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// The development service's routes on a free loopback port over TLS, recording every request.
class LoopbackService {
  public:
    LoopbackService() = default;
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;
    ~LoopbackService() {
        server.stop();
        if (thread.joinable()) thread.join();
    }

    ::testing::AssertionResult start(dev_service::ModelList model_list) {
        // After the route has answered and before the answer is sent, so that every request is
        // recorded by the time Codex ends.
        server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex);
            seen.push_back({req.method, req.path, req.target, req.get_header_value("Authorization"),
                            req.body});
        });
        if (!server.is_valid()) return ::testing::AssertionFailure() << "no server certificate";
        if (!dev_service::add_routes(server, {}, {}, model_list))
            return ::testing::AssertionFailure() << "the routes were refused";
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) return ::testing::AssertionFailure() << "no free port";
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ::testing::AssertionSuccess();
    }

    std::string address() const { return "https://localhost:" + std::to_string(port); }

    std::vector<Seen> requests(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        std::vector<Seen> found;
        for (const auto& s : seen)
            if (s.method == method && s.path == path) found.push_back(s);
        return found;
    }

  private:
    httplib::SSLServer server{(test::dev_keys_dir() / "server.pem").c_str(),
                              (test::dev_keys_dir() / "server.key").c_str()};
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::vector<Seen> seen;
};

// Codex with these arguments in a throwaway home (CODEX_HOME its .codex), from its work
// folder, with only the environment given here (through env -i); stopped after a minute.
Ran run_codex(const fs::path& codex, const fs::path& home,
              const std::vector<std::string>& arguments) {
    const fs::path out = home / "codex.out";
    const fs::path err = home / "codex.err";
    const char* path = std::getenv("PATH");
    const std::string dead_proxy = "http://127.0.0.1:9";
    std::vector<std::string> argv = {
        "/usr/bin/env",
        "-i",
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + home.string(),
        "CODEX_HOME=" + (home / ".codex").string(),
        "CODEX_CA_CERTIFICATE=" + (test::dev_keys_dir() / "ca.pem").string(),
        "HTTPS_PROXY=" + dead_proxy,
        "HTTP_PROXY=" + dead_proxy,
        "ALL_PROXY=" + dead_proxy,
        "NO_PROXY=localhost,127.0.0.1",
        "TERM=dumb",
        "NO_COLOR=1",
        codex.string(),
    };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv_c;
    for (auto& a : argv) argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    const std::string work = (home / "work").string();

    // Only calls that are safe between fork and exec in the child: the test runs threads.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int to_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int to_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || to_out < 0 || to_err < 0 || ::dup2(in, 0) < 0 || ::dup2(to_out, 1) < 0 ||
            ::dup2(to_err, 2) < 0 || ::chdir(work.c_str()) != 0)
            ::_exit(126);
        ::execv(argv_c[0], argv_c.data());
        ::_exit(127);
    }
    Ran ran;
    if (pid < 0) {
        ran.err = "cannot start " + argv[0];
        return ran;
    }
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const pid_t ended = ::waitpid(pid, &wait_status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ran.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    ran.out = test::read_file(out);
    ran.err = test::read_file(err);
    return ran;
}

// One Codex the rows run on.
struct Release {
    std::string version;  // as Codex's --version answers it
    fs::path codex;       // the executable
    std::string row;      // the test name's suffix
};
void PrintTo(const Release& release, std::ostream* out) {
    *out << "Codex " << release.version;
}

// The versions in a.b.c order, so that the last one is the newest.
std::vector<int> version_numbers(const std::string& version) {
    std::vector<int> numbers;
    int n = 0;
    bool digits = false;
    for (const char c : version) {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            digits = true;
        } else {
            if (digits) numbers.push_back(n);
            n = 0;
            digits = false;
            if (c != '.') break;
        }
    }
    if (digits) numbers.push_back(n);
    return numbers;
}

std::string row_name(const std::string& version) {
    std::string row = "v" + version;
    for (char& c : row)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return row;
}

// This processor's build of Codex: the npm package that carries it and the folder it is in.
struct CodexBuild {
    const char* package;
    const char* target;
};
constexpr CodexBuild this_build =
#if defined(__APPLE__) && defined(__aarch64__)
    {"@openai/codex-darwin-arm64", "aarch64-apple-darwin"};
#elif defined(__APPLE__)
    {"@openai/codex-darwin-x64", "x86_64-apple-darwin"};
#elif defined(__aarch64__)
    {"@openai/codex-linux-arm64", "aarch64-unknown-linux-musl"};
#else
    {"@openai/codex-linux-x64", "x86_64-unknown-linux-musl"};
#endif

// The executable of the pinned release `alias` (at `version`). npm's launcher, bin/codex.js,
// only finds this processor's build, as Node finds a package (in the alias's own node_modules,
// then in the one above), and starts it; the rows start that build directly, as the desktop app
// starts the one in its bundle. Node's own start cost about 60 ms of processor time a run, four
// fifths of what `codex debug models` takes on a catalog, and the rows run Codex some five
// hundred times. A build that is not the alias's own version is passed over; with none, the
// launcher is run, and the row that checks each release's version says what is wrong.
fs::path pinned_executable(const fs::path& modules, const std::string& alias,
                           const std::string& version) {
    for (const fs::path& dir : {modules / alias / "node_modules", modules}) {
        const fs::path build = dir / this_build.package;
        std::ifstream in(build / "package.json");
        const auto package = nlohmann::json::parse(in, nullptr, false);
        const fs::path executable = build / "vendor" / this_build.target / "bin" / "codex";
        const bool own = package.is_object() && package.contains("version") &&
                         package["version"].is_string() &&
                         package["version"].get<std::string>().starts_with(version + "-");
        if (own && fs::is_regular_file(executable)) return executable;
    }
    return modules / alias / "bin/codex.js";
}

// The releases that scripts/codex/package.json pins, each as a dependency "codex-<version>"
// (an alias of @openai/codex at that version), oldest first; then the release under trial.
std::vector<Release> releases() {
    std::vector<Release> found;
    const fs::path folder = NB_CODEX_PINS;
    std::ifstream in(folder / "package.json");
    const auto package = nlohmann::json::parse(in, nullptr, false);
    if (package.is_object() && package.contains("dependencies"))
        for (const auto& [name, _] : package["dependencies"].items())
            if (name.starts_with("codex-")) {
                const std::string version = name.substr(6);
                found.push_back({version, pinned_executable(folder / "node_modules", name, version),
                                 row_name(version)});
            }
    std::sort(found.begin(), found.end(), [](const Release& a, const Release& b) {
        return version_numbers(a.version) < version_numbers(b.version);
    });
    if (const char* next = std::getenv("NB_CODEX_NEXT"); next && *next) {
        const char* version = std::getenv("NB_CODEX_NEXT_VERSION");
        found.push_back({version && *version ? version : "next", next, "next"});
    }
    return found;
}

// The newest pinned release, whose marks the release under trial is held to.
std::string_view newest_pin() {
    return optional_models::codex_catalog_version.back();
}

// The release whose marks a row is held to: its own, or the newest pin's for the release under
// trial.
std::string marks_of(const Release& release) {
    return release.row == "next" ? std::string(newest_pin()) : release.version;
}

// Whether `codex debug models` read the catalog file.
bool reads_the_catalog(const Ran& listed) {
    return listed.status == 0 && listed.err.find("model_catalog_json") == std::string::npos;
}

// Why Codex stopped: the last line it wrote, from what it says it could not read in the file.
std::string why_it_stopped(const std::string& err) {
    std::string line = err.substr(0, err.find_last_not_of('\n') + 1);
    line.erase(0, line.rfind('\n') + 1);
    const auto reason = line.find(" as JSON: ");
    return reason == std::string::npos ? line : line.substr(reason + 10);
}

// A policy that passes every rule of this build, with a catalog of these entries.
optional_models::Policy policy_of(nlohmann::json catalog) {
    optional_models::Policy policy;
    policy.schema = 1;
    policy.service_url = std::string(build::service_address);
    policy.codex_base_url = std::string(build::service_base_url);
    policy.default_model = "gpt-5.1-codex";
    policy.catalog = std::move(catalog);
    policy.revision = std::string(64, 'c');
    return policy;
}

nlohmann::json codex_form_catalog() {
    return {
        {"models", {test::codex_model("gpt-5.1-codex"), test::codex_model("gpt-5.1-codex-mini")}}};
}

class RealCodex : public ::testing::TestWithParam<Release> {
  protected:
    void SetUp() override {
        codex = GetParam().codex;
        ASSERT_TRUE(fs::exists(codex))
            << codex << " is missing: the pinned releases are installed by scripts/setup.sh codex";
        ASSERT_TRUE(service.start(dev_service::ModelList::openai_list));
        address = service.address();
        base_url = address + "/v1";
        fs::create_directories(codex_dir());
        fs::create_directories(home / "work");
    }

    fs::path codex_dir() const { return home / ".codex"; }

    // The configuration of a launch without a policy, its model_catalog_json naming the file
    // catalog_name in codex_dir(), which the test writes itself as a launcher without the check
    // would write it.
    void name_the_catalog_file() {
        ASSERT_TRUE(apply(key, std::nullopt));
        const std::string prepared = test::read_file(codex_dir() / "config.toml");
        test::write_file(
            codex_dir() / "config.toml",
            "model_catalog_json = \"" + (codex_dir() / catalog_name).string() + "\"\n" + prepared);
    }
    static constexpr const char* catalog_name = "nimbara-models.json";

    Status apply(const std::string& api_key, const std::optional<optional_models::Policy>& policy) {
        return config_sync::apply_configuration_with_policy(home.path(), codex_dir(), api_key,
                                                            policy, {address, base_url});
    }

    Ran run(const std::vector<std::string>& arguments) {
        return run_codex(codex, home.path(), arguments);
    }

    std::vector<Seen> requests(const std::string& method, const std::string& path) {
        return service.requests(method, path);
    }

    // The slugs of the catalog that Codex reads from the configuration.
    std::set<std::string> slugs_codex_reads() {
        const Ran listed = run({"debug", "models"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::set<std::string> slugs;
        const auto list = nlohmann::json::parse(listed.out, nullptr, false);
        if (list.is_object() && list.contains("models"))
            for (const auto& model : list["models"]) slugs.insert(model.value("slug", ""));
        return slugs;
    }

    // What every row asks of Codex: `codex exec --strict-config` starts, sends its request to
    // the service with the key (and the policy's default model when one is given) and prints
    // the service's answer; `codex doctor --json` reports the configuration loaded with the
    // provider `custom`.
    void expect_codex_answers(const std::string& api_key, const std::optional<std::string>& model) {
        const Ran turn = run({"exec", "--strict-config", "--skip-git-repo-check", "Say hello"});
        EXPECT_EQ(turn.status, 0) << turn.err;
        const auto posts = requests("POST", "/v1/responses");
        ASSERT_FALSE(posts.empty()) << turn.err;
        EXPECT_EQ(posts.back().authorization, "Bearer " + api_key);
        const auto body = nlohmann::json::parse(posts.back().body, nullptr, false);
        ASSERT_TRUE(body.is_object() && body.contains("model")) << posts.back().body;
        const std::string asked = body["model"];
        if (model) {
            EXPECT_EQ(asked, *model);
        }
        EXPECT_NE(turn.out.find(dev_service::answer_text(asked)), std::string::npos)
            << turn.out << turn.err;

        const Ran doctor = run({"doctor", "--json"});
        EXPECT_EQ(doctor.status, 0) << doctor.err;
        const auto report = nlohmann::json::parse(doctor.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << doctor.out << doctor.err;
        const auto& load = report["checks"]["config.load"];
        EXPECT_EQ(load["status"], "ok") << load.dump();
        EXPECT_EQ(load["details"]["model provider"], "custom") << load.dump();
        if (model) {
            EXPECT_EQ(load["details"]["model"], *model) << load.dump();
        }
    }

    fs::path codex;
    test::TempDir home;
    LoopbackService service;
    std::string address;
    std::string base_url;
};

// The row's executable is the release it is named for: each pinned release finds its own
// processor's build among the packages that npm laid out side by side.
TEST_P(RealCodex, IsTheReleaseItIsNamedFor) {
    const Ran version = run({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    if (GetParam().version != "next") {
        EXPECT_EQ(version.out, "codex-cli " + GetParam().version + "\n") << version.err;
    }
}

TEST_P(RealCodex, WithoutAPolicy) {
    ASSERT_TRUE(apply(key, std::nullopt));
    EXPECT_EQ(test::read_file(codex_dir() / "config.toml").find("model_catalog_json"),
              std::string::npos);
    expect_codex_answers(key, std::nullopt);
}

TEST_P(RealCodex, WithAPolicyInCodexForm) {
    ASSERT_TRUE(apply(key, policy_of(codex_form_catalog())));
    EXPECT_EQ(slugs_codex_reads(), (std::set<std::string>{"gpt-5.1-codex", "gpt-5.1-codex-mini"}));
    expect_codex_answers(key, "gpt-5.1-codex");
}

// What a Nimbara deployment publishes, fetched as the launcher fetches it.
TEST_P(RealCodex, WithTheDevelopmentServicesOwnPolicy) {
    auto policy = optional_models::parse(dev_service::policy_answer().dump());
    ASSERT_TRUE(policy);
    ASSERT_TRUE(optional_models::validate(*policy));
    ASSERT_TRUE(apply(key, policy));
    EXPECT_EQ(slugs_codex_reads(),
              (std::set<std::string>{"gpt-5.1-codex", "gpt-5.1-codex-mini", "gpt-5.1"}));
    expect_codex_answers(key, policy->default_model);
}

// The catalog that stopped Codex from starting: entries with slugs and names only.
TEST_P(RealCodex, ACatalogCodexCannotReadIsNotWrittenAndCodexStarts) {
    nlohmann::json catalog = codex_form_catalog();
    catalog["models"][0].erase("supported_reasoning_levels");
    ASSERT_TRUE(apply(key, policy_of(catalog)));
    EXPECT_FALSE(fs::exists(codex_dir() / "nimbara-models.json"));
    const std::string config = test::read_file(codex_dir() / "config.toml");
    EXPECT_EQ(config.find("model_catalog_json"), std::string::npos) << config;
    EXPECT_EQ(config.find("model = "), std::string::npos) << config;
    expect_codex_answers(key, std::nullopt);
}

TEST_P(RealCodex, AKeyWithAQuoteAndABackslash) {
    const std::string quoted = R"(sk-nb-"quoted\key-0001)";
    ASSERT_TRUE(apply(quoted, std::nullopt));
    expect_codex_answers(quoted, std::nullopt);
}

TEST_P(RealCodex, AnExistingConfigurationWithOtherProvidersServersAndTables) {
    test::write_file(codex_dir() / "config.toml", R"(# My Codex settings
model_provider = "office" # the relay at work
approval_policy = "on-request"
model_reasoning_effort = "high"

[model_providers.office]
name = "Office relay"
base_url = "http://localhost:11434/v1"
wire_api = "responses"

[model_providers.custom]
name = "Old relay"
base_url = "https://old.example/v1"
env_key = "OLD_KEY"

[mcp_servers.docs]
command = "/bin/true"
args = ["--stdio"]
enabled = false

[mcp_servers.docs.env]
DOCS_TOKEN = "t"

[projects."/srv/work"]
trust_level = "trusted"

[tui]
notifications = true

[shell_environment_policy]
inherit = "core"
)");
    ASSERT_TRUE(apply(key, policy_of(codex_form_catalog())));
    const std::string config = test::read_file(codex_dir() / "config.toml");
    for (const char* kept : {"[model_providers.office]", "[mcp_servers.docs.env]", "[tui]",
                             "[projects.\"/srv/work\"]", "approval_policy = \"on-request\""})
        EXPECT_NE(config.find(kept), std::string::npos) << kept << "\n" << config;
    expect_codex_answers(key, "gpt-5.1-codex");
}

// Every catalog the check accepts, this release starts with; every one the table marks as
// refused by it, it refuses, and every other one it reads. Across the pinned releases, that is:
// the check accepts no catalog that one of them refuses, and refuses none that all of them read.
// The release under trial is held to the newest pin's marks, so that each catalog where its
// reader differs is named. The catalog file is written here directly, as a launcher without the
// check would write it. Each fault is one line that begins with the catalog's name in quotes.
TEST_P(RealCodex, TheCatalogCheckAndCodexAgree) {
    ASSERT_NO_FATAL_FAILURE(name_the_catalog_file());
    const fs::path catalog_file = codex_dir() / catalog_name;
    const std::string marks = marks_of(GetParam());
    for (const auto& c : test::codex_catalog_cases()) {
        test::write_file(catalog_file, c.catalog.dump(2));
        const Ran listed = run({"debug", "models"});
        const bool codex_reads = reads_the_catalog(listed);
        const bool marked_read =
            c.codex_reads ||
            std::find(c.also_read_by.begin(), c.also_read_by.end(), marks) != c.also_read_by.end();
        // The whole policy check, as a launch makes it, with the first entry as the default.
        auto policy = policy_of(c.catalog);
        const auto& models = c.catalog["models"];
        if (!models.empty() && models[0].is_object() && models[0].contains("slug"))
            policy.default_model = models[0]["slug"];
        const bool accepted = static_cast<bool>(optional_models::validate(policy));
        const std::string said = codex_reads ? "" : ": " + why_it_stopped(listed.err);
        if (accepted && !codex_reads)
            ADD_FAILURE() << '"' << c.name << "\" the check accepts, Codex " << GetParam().version
                          << " refuses" << said;
        else if (codex_reads != marked_read)
            ADD_FAILURE() << '"' << c.name << "\" Codex " << GetParam().version
                          << (codex_reads ? " reads" : " refuses") << ", the table marks it "
                          << (marked_read ? "read" : "refused") << " by " << marks << said;
        if (accepted != c.codex_reads)
            ADD_FAILURE() << '"' << c.name << "\" the check " << (accepted ? "accepts" : "refuses")
                          << ", the table marks it "
                          << (c.codex_reads ? "read by every supported release"
                                            : "refused by a supported release")
                          << ": "
                          << optional_models::codex_catalog_fault(c.catalog).value_or("no fault");
    }
}

// Each record the check looks into has as many members as the release's reader knows, members
// that only another release reads left out: written as an array too long for it, the record
// makes Codex name the number of members it expects. A member that a new release adds fails
// here, on its own, even where no catalog of the agreement table touches it; a record the
// release does not read at all, it passes over. Each fault is one line that begins with the
// record's path in quotes.
TEST_P(RealCodex, TheCheckKnowsEveryMemberOfEachRecord) {
    ASSERT_NO_FATAL_FAILURE(name_the_catalog_file());
    const fs::path catalog_file = codex_dir() / catalog_name;
    const std::string marks = marks_of(GetParam());
    for (const auto& record : test::codex_records()) {
        nlohmann::json values = record.head;
        values.insert(values.end(), 64 - values.size(), nullptr);
        nlohmann::json entry = test::codex_model("gpt-5.1-codex");
        entry[nlohmann::json::json_pointer(record.at)] = values;
        test::write_file(catalog_file, nlohmann::json{{"models", {entry}}}.dump());
        const Ran listed = run({"debug", "models"});
        const bool codex_reads = reads_the_catalog(listed);
        const auto known = optional_models::codex_catalog_record_members(record.path, marks);
        const std::string row = '"' + record.path + "\" Codex " + GetParam().version;
        if (!known) {
            if (!codex_reads)
                ADD_FAILURE() << row << " reads the record, the check does not know it as " << marks
                              << " reads it: " << why_it_stopped(listed.err);
            continue;
        }
        // "invalid length 64, expected 11 elements in sequence", or "1 element".
        const std::string said = codex_reads ? "" : why_it_stopped(listed.err);
        const auto count_at = said.find(", expected ");
        const auto count_end = said.find(" element", count_at);
        if (codex_reads || count_at == std::string::npos || count_end == std::string::npos) {
            ADD_FAILURE() << row << " gives no member count (" << known->size()
                          << " known to the check): " << (codex_reads ? "reads it" : said);
            continue;
        }
        const std::string count = said.substr(count_at + 11, count_end - count_at - 11);
        if (count != std::to_string(known->size())) {
            std::string names;
            for (const auto name : *known) names += (names.empty() ? "" : ", ") + std::string(name);
            ADD_FAILURE() << row << " knows " << count << " members, the check " << known->size()
                          << " as " << marks << " reads them: " << names;
        }
    }
}

// What the service's answer to Codex's request for the provider's model list (GET /v1/models)
// does to Codex, in the three configurations a launch leaves. docs/service-model-list.md gives
// the service's operators this table.
enum class Configuration { policy, no_policy, own_model };
enum class Outcome {
    policy_model,
    own_model,
    list_model,
    bundled_model,
    other_model,
    refuses,
    fails
};

const char* outcome_text(Outcome outcome) {
    constexpr const char* texts[] = {"starts with the policy's model",
                                     "starts with the user's model",
                                     "starts with the service's model of the lowest priority",
                                     "starts with a model of its own",
                                     "starts with another model",
                                     "refuses: no models are available",
                                     "fails otherwise"};
    return texts[static_cast<int>(outcome)];
}

// Whether a release asks the provider for its model list: 0.169.0 does not, 0.177.4 does (the
// releases between them were never pinned). The release under trial is held to the newest pin.
bool asks_for_the_model_list(const Release& release) {
    const std::string version = marks_of(release);
    return version_numbers(version) >= std::vector<int>{0, 177, 4};
}

struct ListAnswer {
    const char* name;
    dev_service::ModelList answer;
    // Without a policy, on a release that asks for the list. Whatever the answer, a release
    // starts with the policy's model where the policy's catalog is written, with the user's
    // model where they chose one, and with its own model where it does not ask.
    Outcome without_policy;
    bool with_own_model;  // also run with a model the user chose and no policy
};

constexpr ListAnswer list_answers[] = {
    {"OpenAI's list", dev_service::ModelList::openai_list, Outcome::bundled_model, false},
    {"Codex's form", dev_service::ModelList::codex_form, Outcome::list_model, false},
    {"Codex's form with no models", dev_service::ModelList::codex_form_empty, Outcome::refuses,
     true},
    {"Codex's form with no model for an API key", dev_service::ModelList::codex_form_not_in_api,
     Outcome::refuses, true},
    {"404", dev_service::ModelList::not_found, Outcome::bundled_model, false},
    {"500", dev_service::ModelList::server_error, Outcome::bundled_model, false},
    {"a page that is not JSON", dev_service::ModelList::not_json, Outcome::bundled_model, false},
};

TEST_P(RealCodex, TheServicesModelListAndCodex) {
    const bool asks = asks_for_the_model_list(GetParam());
    const std::string own = "gpt-5.1-codex-max";
    auto policy = policy_of(codex_form_catalog());
    policy.default_model = "gpt-5.1-codex-mini";
    const auto served = dev_service::policy_answer()["catalog"]["models"];
    // The served entry of the lowest priority, which the service does not list first.
    const std::string lowest_served =
        (*std::min_element(served.begin(), served.end(), [](const auto& a, const auto& b) {
            return a["priority"] < b["priority"];
        }))["slug"];

    struct Launch {
        const ListAnswer* list;
        Configuration setup;
        Outcome expected;
        test::TempDir home;
        LoopbackService service;
        Ran turn;
    };
    std::vector<std::unique_ptr<Launch>> launches;
    for (const auto& list : list_answers)
        for (const Configuration setup :
             {Configuration::policy, Configuration::no_policy, Configuration::own_model}) {
            if (setup == Configuration::own_model && !list.with_own_model) continue;
            const Outcome expected = setup == Configuration::policy      ? Outcome::policy_model
                                     : setup == Configuration::own_model ? Outcome::own_model
                                     : asks                              ? list.without_policy
                                                                         : Outcome::bundled_model;
            launches.push_back(std::make_unique<Launch>(&list, setup, expected));
        }
    for (auto& launch : launches) {
        ASSERT_TRUE(launch->service.start(launch->list->answer));
        const fs::path codex_home = launch->home / ".codex";
        fs::create_directories(launch->home / "work");
        if (launch->setup == Configuration::own_model)
            test::write_file(codex_home / "config.toml", "model = \"" + own + "\"\n");
        const std::string address = launch->service.address();
        ASSERT_TRUE(config_sync::apply_configuration_with_policy(
            launch->home.path(), codex_home, key,
            launch->setup == Configuration::policy ? std::optional(policy) : std::nullopt,
            {address, address + "/v1"}));
    }

    // The launches run side by side, those Codex retries first so that its waiting overlaps the
    // others.
    std::partition(launches.begin(), launches.end(), [](const auto& launch) {
        return launch->list->answer == dev_service::ModelList::server_error;
    });
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned width = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned i = 0; i < width; ++i)
        workers.emplace_back([&] {
            for (std::size_t at = next++; at < launches.size(); at = next++)
                launches[at]->turn =
                    run_codex(codex, launches[at]->home.path(),
                              {"exec", "--strict-config", "--skip-git-repo-check", "Say hello"});
        });
    for (auto& worker : workers) worker.join();

    // Each fault is one line that begins with the row's name in quotes.
    const std::string marks = marks_of(GetParam());
    std::string whole;  // the version Codex sends: 0.181.0 for 0.181.0-alpha.2
    for (const int n : version_numbers(GetParam().version))
        whole += (whole.empty() ? "" : ".") + std::to_string(n);
    for (auto& launch : launches) {
        const char* setup_names[] = {"with the policy", "without a policy",
                                     "with the user's model"};
        const std::string row = '"' + std::string(launch->list->name) + ", " +
                                setup_names[static_cast<int>(launch->setup)] + "\" Codex " +
                                GetParam().version;
        const Ran& turn = launch->turn;
        const auto posts = launch->service.requests("POST", "/v1/responses");
        Outcome seen = Outcome::fails;
        if (turn.status != 0) {
            if (posts.empty() && turn.err.find("No models are available") != std::string::npos)
                seen = Outcome::refuses;
        } else if (!posts.empty()) {
            const auto body = nlohmann::json::parse(posts.back().body, nullptr, false);
            const std::string model = body.is_object() ? body.value("model", "") : "";
            const bool served_model =
                std::any_of(served.begin(), served.end(),
                            [&](const auto& entry) { return entry["slug"] == model; });
            seen = model == policy.default_model   ? Outcome::policy_model
                   : model == own                  ? Outcome::own_model
                   : model == lowest_served        ? Outcome::list_model
                   : served_model || model.empty() ? Outcome::other_model
                                                   : Outcome::bundled_model;
            if (turn.out.find(dev_service::answer_text(model)) == std::string::npos)
                ADD_FAILURE() << row << " does not print the service's answer: " << turn.out;
        }
        if (seen != launch->expected)
            ADD_FAILURE() << row << ' ' << outcome_text(seen) << ", the table says it "
                          << outcome_text(launch->expected) << " as " << marks << " does"
                          << (turn.status != 0 ? ": " + why_it_stopped(turn.err) : "");

        const auto lists = launch->service.requests("GET", "/v1/models");
        const bool told = asks && launch->setup != Configuration::policy;
        if (lists.empty() == told)
            ADD_FAILURE() << row << (told ? " does not ask" : " asks")
                          << " for the model list, the table says it "
                          << (told ? "does" : "does not") << " as " << marks << " does";
        for (const auto& list : lists) {
            if (list.authorization != std::string("Bearer ") + key)
                ADD_FAILURE() << row << " asks for the model list without the key";
            if (!whole.empty() && list.target != "/v1/models?client_version=" + whole)
                ADD_FAILURE() << row << " asks for " << list.target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codex, RealCodex, ::testing::ValuesIn(releases()),
                         [](const auto& param_info) { return param_info.param.row; });

}  // namespace
}  // namespace nb::real_codex
