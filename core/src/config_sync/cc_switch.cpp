#include "config_sync/cc_switch.hpp"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <set>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "file_access/file_access.hpp"

namespace nb::config_sync {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view cannot_open = "无法打开 CC Switch 配置数据库。";
constexpr std::string_view cannot_lock = "无法锁定 CC Switch 配置。";
constexpr std::string_view cannot_check = "无法检查 CC Switch 配置。";
constexpr std::string_view cannot_check_takeover = "无法检查 CC Switch 接管设置。";
constexpr std::string_view takeover_on = "请先关闭 CC Switch 的 Codex 路由接管，再保存 NB 设置。";
constexpr std::string_view pending_write =
    "请先打开并退出一次 CC Switch，让它完成未完成的 Codex 配置写入，再保存 NB 设置。";
constexpr std::string_view incompatible_version = "CC Switch 数据库版本不兼容。";
constexpr std::string_view incompatible_format = "CC Switch 数据库格式不兼容。";
constexpr std::string_view cannot_backup = "无法备份 CC Switch 数据库。";
constexpr std::string_view quit_and_retry = "请退出 CC Switch 后重试。";
constexpr std::string_view cannot_switch = "无法切换 CC Switch 供应商。";
constexpr std::string_view cannot_save = "无法保存 CC Switch 供应商。";
constexpr std::string_view cannot_commit = "无法提交 CC Switch 设置。";
constexpr std::string_view settings_unsaved = "CC Switch 设置无法保存。";

constexpr int busy_timeout_ms = 3000;

constexpr const char* proxy_table_query =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='proxy_config')";
constexpr const char* live_backup_table_query =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='proxy_live_backup')";
constexpr const char* per_app_column_query =
    "SELECT EXISTS(SELECT 1 FROM pragma_table_info('proxy_config') WHERE name='enabled')";
constexpr const char* takeover_column_query =
    "SELECT EXISTS(SELECT 1 FROM pragma_table_info('proxy_config') WHERE "
    "name='live_takeover_active')";
// Which flags mean "CC Switch routes Codex through its proxy", by the columns the table has
// ([has `enabled`][has `live_takeover_active`]). Where the per-app `enabled` exists it is the
// switch, and `proxy_enabled` is only CC Switch's global "proxy server running" mark, copied
// onto every row and left at 1 by a crash, which routes nothing by itself. Tables without it
// are judged on proxy_enabled. live_takeover_active counts wherever it exists: CC Switch no
// longer writes it, so it is 1 only where an older CC Switch left its takeover on.
constexpr const char* takeover_queries[2][2] = {
    {"SELECT proxy_enabled FROM proxy_config WHERE app_type='codex'",
     "SELECT (proxy_enabled OR live_takeover_active) FROM proxy_config WHERE app_type='codex'"},
    {"SELECT enabled FROM proxy_config WHERE app_type='codex'",
     "SELECT (enabled OR live_takeover_active) FROM proxy_config WHERE app_type='codex'"},
};
// A Codex row here is the live configuration CC Switch saved when its takeover began and did
// not get to put back (it was killed meanwhile); its next start writes it over config.toml.
constexpr const char* live_backup_query =
    "SELECT EXISTS(SELECT 1 FROM proxy_live_backup WHERE app_type='codex')";
// CC Switch's own routing switch for Codex, as CC Switch itself reads it when it settles the
// mode at start-up: a NULL or missing value counts as off there.
constexpr const char* codex_switch_column_query =
    "SELECT EXISTS(SELECT 1 FROM pragma_table_info('proxy_config') WHERE name='enabled')";
constexpr const char* codex_switch_on_query =
    "SELECT EXISTS(SELECT 1 FROM proxy_config WHERE app_type='codex' AND enabled<>0)";
constexpr const char* provider_table_query =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='providers')";
constexpr const char* current_settings_query =
    "SELECT settings_config FROM providers WHERE id=?1 AND app_type='codex' AND is_current=1";
constexpr const char* create_tables =
    "CREATE TABLE IF NOT EXISTS providers ("
    "id TEXT NOT NULL, "
    "app_type TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "settings_config TEXT NOT NULL, "
    "website_url TEXT, "
    "category TEXT, "
    "created_at INTEGER, "
    "sort_index INTEGER, "
    "notes TEXT, "
    "icon TEXT, "
    "icon_color TEXT, "
    "meta TEXT NOT NULL DEFAULT '{}', "
    "is_current BOOLEAN NOT NULL DEFAULT 0, "
    "in_failover_queue BOOLEAN NOT NULL DEFAULT 0, "
    "PRIMARY KEY (id, app_type)); "
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT);";
constexpr const char* demote_codex = "UPDATE providers SET is_current=0 WHERE app_type='codex'";
// Only the columns the launcher owns change on an existing row; CC Switch's own bookkeeping
// (category, meta, creation time, order, notes, icon, failover) stays as the user left it.
constexpr const char* upsert_provider =
    "INSERT INTO providers (id, app_type, name, settings_config, website_url, category, "
    "is_current, meta) VALUES (?1, 'codex', 'Nimbara', ?2, ?3, 'custom', 1, '{}') "
    "ON CONFLICT(id, app_type) DO UPDATE SET name=excluded.name, "
    "settings_config=excluded.settings_config, website_url=excluded.website_url, is_current=1";

// Whether a result code says that another connection holds the database past the busy
// timeout. Such a lock is CC Switch's (or another program's) own, whichever statement meets it
// and in whichever journal mode, so the user is told the one thing that helps.
bool locked(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A prepared statement, finalized when the owner goes away. Preparing reads the schema, so it
// can already meet another program's lock.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
        if (prepared_ != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ready() const { return statement_ != nullptr; }
    bool lock_held() const { return locked(prepared_); }
    sqlite3_stmt* get() const { return statement_; }

    bool bind_text(int index, std::string_view text) {
        return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int prepared_ = SQLITE_OK;
};

// Runs a single-row query: true when it produced a row, whose values then stay readable
// through the statement until it is finalized; false without one. A database that stays
// locked gives the message to quit CC Switch, any other failure `failure`.
Result<bool> query_row(Statement& statement, std::string_view failure) {
    if (!statement.ready()) return fail(statement.lock_held() ? quit_and_retry : failure);
    const int stepped = sqlite3_step(statement.get());
    if (stepped == SQLITE_ROW) return true;
    if (stepped == SQLITE_DONE) return false;
    return fail(locked(stepped) ? quit_and_retry : failure);
}

// The integer in the first column of the query's first row, or nothing when there is no row.
// A value of another type gives `failure`, like every other failure but a lasting lock.
Result<std::optional<sqlite3_int64>> integer_result(sqlite3* db, const char* sql,
                                                    std::string_view failure) {
    Statement statement(db, sql);
    auto row = query_row(statement, failure);
    if (!row) return fail(row.error());
    if (!*row) return std::nullopt;
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) return fail(failure);
    return sqlite3_column_int64(statement.get(), 0);
}

// The answer of a "SELECT EXISTS(...)" query.
Result<bool> exists(sqlite3* db, const char* sql, std::string_view failure) {
    auto value = integer_result(db, sql, failure);
    if (!value) return fail(value.error());
    return value->value_or(0) != 0;
}

bool execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs a statement that returns no rows after binding the texts as ?1, ?2, ...
bool execute_with(sqlite3* db, const char* sql, std::initializer_list<std::string_view> texts) {
    Statement statement(db, sql);
    if (!statement.ready()) return false;
    int index = 1;
    for (std::string_view text : texts)
        if (!statement.bind_text(index++, text)) return false;
    return sqlite3_step(statement.get()) == SQLITE_DONE;
}

}  // namespace

Database::~Database() {
    sqlite3_close_v2(handle_);
}

Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

ProviderTransaction::~ProviderTransaction() {
    rollback();
}

ProviderTransaction::ProviderTransaction(ProviderTransaction&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

void ProviderTransaction::rollback() {
    sqlite3* db = std::exchange(handle_, nullptr);
    // SQLite may already have rolled back by itself (after an I/O error, for one); a ROLLBACK
    // outside a transaction would only fail.
    if (db != nullptr && sqlite3_get_autocommit(db) == 0) execute(db, "ROLLBACK");
}

namespace {

// Opens read-write, creating the file when missing. SQLite falls back to a read-only
// connection, without an error, when the file itself may not be written.
Result<Database> open_connection(const fs::path& path) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Even a failed open hands back a handle that must be closed.
    Database database(raw);
    if (opened != SQLITE_OK) return fail(cannot_open);
    return database;
}

bool read_only(const Database& database) {
    return sqlite3_db_readonly(database.handle(), "main") == 1;
}

}  // namespace

Result<Database> open_database(const fs::path& path) {
    auto database = open_connection(path);
    if (!database) return fail(database.error());
    if (auto secured = file_access::private_mode(path, false); !secured)
        return fail(secured.error());
    // A file the user had made read-only (mode 0444) was opened read-only and would fail the
    // first write; with its mode now 0600 it opens for writing.
    if (read_only(*database)) {
        database = open_connection(path);
        if (!database || read_only(*database)) return fail(cannot_open);
    }
    if (sqlite3_busy_timeout(database->handle(), busy_timeout_ms) != SQLITE_OK)
        return fail(cannot_lock);
    return database;
}

namespace {

// The state file's JSON, or a discarded value where CC Switch's reader would not take the text:
// not JSON, or a member named twice in one object (its reader refuses a field given twice).
nlohmann::json parse_state(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    std::vector<std::set<std::string>> open_objects;
    bool repeated = false;
    auto track = [&](int, Event event, nlohmann::json& parsed) {
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty()) {
            if (!open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
        }
        return true;
    };
    nlohmann::json value = nb::parse_json(text, track);
    if (repeated) return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

bool null_or_absent(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    return member == object.end() || member->is_null();
}

}  // namespace

Result<CodexRouting> codex_routing(const std::optional<std::string>& state_text) {
    if (!state_text) return CodexRouting::from_database;
    const nlohmann::json state = parse_state(*state_text);
    // CC Switch moves a file it cannot read aside and starts from an empty state, settling the
    // mode from its database again: the same as having no file.
    if (!state.is_object()) return CodexRouting::from_database;
    const auto apps = state.find("apps");
    if (apps == state.end() || !apps->is_object()) return CodexRouting::from_database;
    const auto codex = apps->find("codex");
    if (codex == apps->end() || !codex->is_object()) return CodexRouting::from_database;

    const auto mode = codex->find("mode");
    const bool no_mode = null_or_absent(*codex, "mode");
    const bool proxy = !no_mode && *mode == "proxy";
    const bool direct = !no_mode && *mode == "direct";
    const bool no_pending = null_or_absent(*codex, "pending");
    const bool pending = !no_pending && codex->at("pending").is_object();
    // A mode or a pending entry of another kind makes the whole file unreadable to CC Switch.
    if ((!no_mode && !proxy && !direct) || (!no_pending && !pending))
        return CodexRouting::from_database;

    // Its next start finishes that write, current provider and mode included, or drops it;
    // either way it decides what Codex's files and its own pointer end up as.
    if (pending) return fail(pending_write);
    // The version of the file does not matter, nor whether the proxy is attached: quitting
    // CC Switch detaches but keeps the mode, and its next start attaches again.
    if (proxy) return fail(takeover_on);
    return direct ? CodexRouting::direct : CodexRouting::from_database;
}

Result<CodexRouting> read_codex_routing(const fs::path& cc_switch_dir) {
    auto text = file_access::read_optional(cc_switch_dir / live_state_file_name);
    if (!text) return fail(text.error());
    return codex_routing(*text);
}

namespace {

// With the mode settled as direct, CC Switch still goes by its database once: a crash backup
// left by an older CC Switch makes it take its Codex routing switch over the state file, and
// with the switch on it routes Codex through its proxy again.
Status check_backup_with_switch_on(sqlite3* db) {
    auto has_backup_table = exists(db, live_backup_table_query, cannot_check);
    if (!has_backup_table) return fail(has_backup_table.error());
    if (!*has_backup_table) return {};
    auto waiting = exists(db, live_backup_query, incompatible_version);
    if (!waiting) return fail(waiting.error());
    if (!*waiting) return {};
    auto has_proxy_table = exists(db, proxy_table_query, cannot_check);
    if (!has_proxy_table) return fail(has_proxy_table.error());
    if (!*has_proxy_table) return {};
    auto has_switch = exists(db, codex_switch_column_query, cannot_check_takeover);
    if (!has_switch) return fail(has_switch.error());
    if (!*has_switch) return {};
    auto on = exists(db, codex_switch_on_query, incompatible_version);
    if (!on) return fail(on.error());
    if (*on) return fail(takeover_on);
    return {};
}

}  // namespace

Status check_routing_takeover(const Database& database, CodexRouting routing) {
    sqlite3* db = database.handle();
    if (routing == CodexRouting::direct) return check_backup_with_switch_on(db);
    auto has_proxy_table = exists(db, proxy_table_query, cannot_check);
    if (!has_proxy_table) return fail(has_proxy_table.error());
    auto has_backup_table = exists(db, live_backup_table_query, cannot_check);
    if (!has_backup_table) return fail(has_backup_table.error());

    if (*has_proxy_table) {
        auto per_app = exists(db, per_app_column_query, cannot_check_takeover);
        if (!per_app) return fail(per_app.error());
        auto takeover_column = exists(db, takeover_column_query, cannot_check_takeover);
        if (!takeover_column) return fail(takeover_column.error());
        auto on =
            integer_result(db, takeover_queries[*per_app][*takeover_column], incompatible_version);
        if (!on) return fail(on.error());
        if (*on && **on != 0) return fail(takeover_on);
    }
    if (*has_backup_table) {
        auto waiting = exists(db, live_backup_query, incompatible_version);
        if (!waiting) return fail(waiting.error());
        if (*waiting) return fail(takeover_on);
    }
    return {};
}

Result<std::optional<std::string>> current_provider_settings(const Database& database) {
    Statement statement(database.handle(), current_settings_query);
    if (statement.ready() && !statement.bind_text(1, provider_id)) return fail(incompatible_format);
    auto row = query_row(statement, incompatible_format);
    if (!row) return fail(row.error());
    if (!*row) return std::nullopt;
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) return fail(incompatible_format);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    const int size = sqlite3_column_bytes(statement.get(), 0);
    return std::string(text, static_cast<std::size_t>(size));
}

Result<bool> has_provider_table(const Database& database) {
    return exists(database.handle(), provider_table_query, incompatible_format);
}

bool already_applied(std::string_view stored, const nlohmann::json& provider_settings) {
    const auto value = nb::parse_json(stored);
    return !value.is_discarded() && value == provider_settings;
}

Status backup_database(const Database& database, const fs::path& destination) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(destination.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database copy(raw);
    if (opened != SQLITE_OK) return fail(cannot_backup);
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", database.handle(), "main");
    if (backup == nullptr) return fail(cannot_backup);
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) return fail(cannot_backup);
    return {};
}

Result<ProviderTransaction> save_provider(const Database& database,
                                          const nlohmann::json& provider_settings,
                                          std::string_view service_address) {
    sqlite3* db = database.handle();
    auto text = compact_settings(provider_settings);
    if (!text) return fail(text.error());
    // The write lock is taken by BEGIN itself, where the busy timeout covers the wait for
    // another writer. Taken later, by the first write after the table creation has read the
    // schema, SQLite could not wait without risking a deadlock and would fail at once.
    if (!execute(db, "BEGIN IMMEDIATE")) return fail(quit_and_retry);
    ProviderTransaction transaction(db);
    if (!execute(db, create_tables)) return fail(incompatible_format);
    if (!execute(db, demote_codex)) return fail(cannot_switch);
    if (!execute_with(db, upsert_provider, {provider_id, *text, service_address}))
        return fail(cannot_save);
    return transaction;
}

Status commit(ProviderTransaction& transaction) {
    sqlite3* db = transaction.handle_;
    if (db != nullptr && execute(db, "COMMIT")) {
        transaction.handle_ = nullptr;
        return {};
    }
    transaction.rollback();
    return fail(cannot_commit);
}

nlohmann::json provider_settings(std::string_view api_key, std::string_view codex_text,
                                 const std::optional<nlohmann::json>& model_catalog) {
    nlohmann::json settings = {
        {"auth", {{"OPENAI_API_KEY", std::string(api_key)}}},
        {"config", std::string(codex_text)},
    };
    if (model_catalog) settings["modelCatalog"] = *model_catalog;
    return settings;
}

Result<std::string> compact_settings(const nlohmann::json& provider_settings) {
    try {
        return provider_settings.dump();
    } catch (const nlohmann::json::exception&) {
        return fail(cannot_save);
    }
}

std::optional<std::string> render_sorted(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

Result<std::string> settings_file_content(nlohmann::json settings) {
    if (!settings.is_object()) return fail(settings_unsaved);
    settings["currentProviderCodex"] = std::string(provider_id);
    settings["preserveCodexOfficialAuthOnSwitch"] = true;
    auto text = render_sorted(settings);
    if (!text) return fail(settings_unsaved);
    return std::move(*text);
}

}  // namespace nb::config_sync
