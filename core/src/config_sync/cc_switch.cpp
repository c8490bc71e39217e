#include "config_sync/cc_switch.hpp"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <utility>

#include "file_access/file_access.hpp"

namespace nb::config_sync {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view cannot_open = "无法打开 CC Switch 配置数据库。";
constexpr std::string_view cannot_lock = "无法锁定 CC Switch 配置。";
constexpr std::string_view cannot_check = "无法检查 CC Switch 配置。";
constexpr std::string_view cannot_check_takeover = "无法检查 CC Switch 接管设置。";
constexpr std::string_view takeover_on = "请先关闭 CC Switch 的 Codex 路由接管，再保存 NB 设置。";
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
constexpr const char* takeover_column_query =
    "SELECT EXISTS(SELECT 1 FROM pragma_table_info('proxy_config') WHERE "
    "name='live_takeover_active')";
constexpr const char* takeover_query =
    "SELECT (proxy_enabled OR live_takeover_active) FROM proxy_config WHERE app_type='codex'";
constexpr const char* proxy_enabled_query =
    "SELECT proxy_enabled FROM proxy_config WHERE app_type='codex'";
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

// A prepared statement, finalized when the owner goes away.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ready() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }

    bool bind_text(int index, std::string_view text) {
        return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

enum class Row { value, none, failed };

// Runs a single-row query and tells whether it produced a row. The value stays readable
// through the statement until it is finalized.
Row first_row(Statement& statement) {
    if (!statement.ready()) return Row::failed;
    switch (sqlite3_step(statement.get())) {
        case SQLITE_ROW:
            return Row::value;
        case SQLITE_DONE:
            return Row::none;
        default:
            return Row::failed;
    }
}

// The integer in the first column of the query's first row; nothing on any failure, including
// no row or a value of another type.
std::optional<sqlite3_int64> integer_result(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    if (first_row(statement) != Row::value) return std::nullopt;
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0);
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

Result<Database> open_database(const fs::path& path) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Even a failed open hands back a handle that must be closed.
    Database database(raw);
    if (opened != SQLITE_OK) return fail(cannot_open);
    if (auto secured = file_access::private_mode(path, false); !secured)
        return fail(secured.error());
    if (sqlite3_busy_timeout(database.handle(), busy_timeout_ms) != SQLITE_OK)
        return fail(cannot_lock);
    return database;
}

Status check_routing_takeover(const Database& database) {
    sqlite3* db = database.handle();
    const auto has_table = integer_result(db, proxy_table_query);
    if (!has_table) return fail(cannot_check);
    if (*has_table == 0) return {};

    const auto has_column = integer_result(db, takeover_column_query);
    if (!has_column) return fail(cannot_check_takeover);

    Statement statement(db, *has_column != 0 ? takeover_query : proxy_enabled_query);
    switch (first_row(statement)) {
        case Row::none:
            return {};
        case Row::failed:
            return fail(incompatible_version);
        case Row::value:
            break;
    }
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER)
        return fail(incompatible_version);
    if (sqlite3_column_int64(statement.get(), 0) != 0) return fail(takeover_on);
    return {};
}

Result<std::optional<std::string>> current_provider_settings(const Database& database) {
    Statement statement(database.handle(), current_settings_query);
    if (!statement.ready() || !statement.bind_text(1, provider_id))
        return fail(incompatible_format);
    switch (first_row(statement)) {
        case Row::none:
            return std::nullopt;
        case Row::failed:
            return fail(incompatible_format);
        case Row::value:
            break;
    }
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) return fail(incompatible_format);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    const int size = sqlite3_column_bytes(statement.get(), 0);
    return std::string(text, static_cast<std::size_t>(size));
}

Result<bool> has_provider_table(const Database& database) {
    const auto exists = integer_result(database.handle(), provider_table_query);
    if (!exists) return fail(incompatible_format);
    return *exists != 0;
}

bool already_applied(std::string_view stored, const nlohmann::json& provider_settings) {
    const auto value = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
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
