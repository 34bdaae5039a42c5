#include "engine/SqliteConnection.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <filesystem>
#include <thread>

#include "engine/Error.h"
#include "engine/Query.h"
#include "engine/Tokens.h"

namespace engine::detail {

namespace {

// How long a statement waits for other sessions' write locks before it gives up.
constexpr auto kBusyWaitLimit = std::chrono::minutes(2);
constexpr int kBusyTimeoutMs = 2000;

bool argMs(sqlite3_value* v, std::int64_t& ms) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            if (p == nullptr) return false;   // out of memory while converting
            return parseStampMs(std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))), ms);
        }
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: ms = daysToMs(sqlite3_value_double(v)); return true;
        default: return false;
    }
}

// Intervals come from the stored texts in whole milliseconds, so 1.250 s is exactly 1250 ms.
// Results are floats so that a following /3600 keeps its fraction.
void fnSeconds(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::int64_t a, b;
    if (!argMs(argv[0], a) || !argMs(argv[1], b)) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, static_cast<double>((a - b) / 1000));
}

void fnMseconds(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::int64_t a, b;
    if (!argMs(argv[0], a) || !argMs(argv[1], b)) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, static_cast<double>(a - b));
}

void fnStamp(sqlite3_context* ctx, sqlite3_value* v, bool dateOnly) {
    std::int64_t ms;
    if (!argMs(v, ms)) return sqlite3_result_null(ctx);
    const std::string text = stampText(ms, dateOnly);
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value** argv) { fnStamp(ctx, argv[0], true); }
void fnTimestamp(sqlite3_context* ctx, int, sqlite3_value** argv) { fnStamp(ctx, argv[0], false); }

void fnExtract(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::int64_t ms;
    if (!argMs(argv[1], ms)) return sqlite3_result_null(ctx);
    const auto* partText = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (partText == nullptr) return sqlite3_result_null(ctx);
    const std::string part = partText;
    const std::string text = stampText(ms, false);   // yyyy-MM-dd hh:nn:ss.zzz
    auto num = [&](size_t pos, size_t len) { return std::stoll(text.substr(pos, len)); };
    const std::int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    std::int64_t r;
    if (part == "YEAR") r = num(0, 4);
    else if (part == "MONTH") r = num(5, 2);
    else if (part == "DAY") r = num(8, 2);
    else if (part == "HOUR") r = num(11, 2);
    else if (part == "MINUTE") r = num(14, 2);
    else if (part == "SECOND") r = num(17, 2);
    else if (part == "MSECOND" || part == "MILLISECOND") r = num(20, 3);
    else if (part == "DAYOFWEEK") r = (((days % 7) + 7) % 7 + 6) % 7 + 1;   // 1899-12-30 is a Saturday; 1 = Sunday
    else if (part == "DAYOFYEAR") {
        std::int64_t jan1;
        parseStampMs(text.substr(0, 4) + "-01-01", jan1);
        r = days - jan1 / kMsPerDay + 1;
    } else if (part == "QUARTER") r = (num(5, 2) - 1) / 3 + 1;
    else return sqlite3_result_error(ctx, ("Unknown date part in EXTRACT: " + part).c_str(), -1);
    sqlite3_result_int64(ctx, r);
}

// UPPER and LOWER over all of Unicode, not only ASCII, through the C.UTF-8 tables; the
// process locale stays untouched.
locale_t unicodeLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void fnCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(argv[0]));
    if (p == nullptr) return sqlite3_result_error_nomem(ctx);
    const size_t n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const bool upper = sqlite3_user_data(ctx) != nullptr;
    locale_t loc = unicodeLocale();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        char32_t c = p[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > n) len = 1;
        if (len > 1) {
            c &= (0x7F >> len);
            for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (loc) {
            c = static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(c), loc) : towlower_l(static_cast<wint_t>(c), loc));
        } else if (c < 0x80) {
            c = static_cast<char32_t>(upper ? std::toupper(static_cast<int>(c)) : std::tolower(static_cast<int>(c)));
        }
        appendUtf8(out, c);
        i += len;
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

Value columnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT: return Value(sqlite3_column_double(st, i));
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* p = sqlite3_column_type(st, i) == SQLITE_TEXT
                                ? reinterpret_cast<const char*>(sqlite3_column_text(st, i))
                                : static_cast<const char*>(sqlite3_column_blob(st, i));
            return Value(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i))));
        }
        default: return Value();
    }
}

void bindValue(sqlite3_stmt* st, int i, const Value& v) {
    if (v.isNull()) sqlite3_bind_null(st, i);
    else if (v.isInteger()) sqlite3_bind_int64(st, i, v.integer());
    else if (v.isFloat()) sqlite3_bind_double(st, i, v.real());
    else sqlite3_bind_text(st, i, v.text().data(), static_cast<int>(v.text().size()), SQLITE_TRANSIENT);
}

// True when nothing but white space lies between p and end.
bool blank(const char* p, const char* end) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p == end;
}

bool isDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

}  // namespace

FieldType fieldTypeOfDeclared(const char* declared) {
    if (!declared || !*declared) return FieldType::Unknown;
    std::string t(declared);
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
    if (has("BOOL")) return FieldType::Boolean;
    if (has("TIMESTAMP") || has("DATETIME")) return FieldType::DateTime;
    if (has("DATE")) return FieldType::Date;
    if (has("INT")) return FieldType::Integer;
    if (has("CLOB") || has("MEMO") || t == "TEXT") return FieldType::Memo;
    if (has("CHAR") || has("TEXT")) return FieldType::String;
    if (has("BLOB")) return FieldType::Blob;
    if (has("FLOAT") || has("REAL") || has("DOUB") || has("NUM") || has("DEC") || has("MONEY")) return FieldType::Float;
    return FieldType::Unknown;
}

SqliteConnection::SqliteConnection(const std::string& file, bool create, bool configuration)
    : file_(file), configuration_(configuration) {
    if (!create && !std::filesystem::exists(file)) {
        throw Error("Database file not found: " + file, Error::kDatabaseFile);
    }
    if (create) {
        // A new database file is private to the server's account; SQLite gives its WAL and
        // shared-memory files the same mode.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int err = db_ ? sqlite3_system_errno(db_) : 0;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error("Cannot open database file " + file + ": " + msg + (err ? std::string(" (") + std::strerror(err) + ")" : ""),
                    isDamage(rc) ? Error::kDatabaseFile : Error::kFileAccess);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");   // WAL: a commit survives a crash of the process; no fsync per commit
        exec("PRAGMA foreign_keys=ON");
        exec("PRAGMA cache_size=-2048");
        exec("SELECT count(*) FROM sqlite_schema");
        if (!configuration_) {
            ResultSet rs;
            exec("SELECT 1 FROM sqlite_schema WHERE name='hw_catalog'", {}, &rs);
            if (rs.rows.empty()) {
                exec("CREATE TABLE IF NOT EXISTS hw_catalog (Name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                     "Version FLOAT NOT NULL DEFAULT 0, Encrypted BOOLEAN NOT NULL DEFAULT 0)");
            }
        }
    } catch (const Error& e) {
        const int err = sqlite3_system_errno(db_);
        clearCache();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // A read-only folder or a process out of file descriptors is no damage of the file.
        if (e.code() == Error::kFileAccess || e.code() == Error::kBusy) {
            throw Error("Cannot use database file " + file + ": " + e.what() +
                            (err ? std::string(" (") + std::strerror(err) + ")" : ""),
                        e.code());
        }
        throw Error("Database file is damaged or not a database: " + file + " (" + e.what() + ")", Error::kDatabaseFile);
    }
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db_, "hw_seconds", 2, kFlags, nullptr, fnSeconds, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_mseconds", 2, kFlags, nullptr, fnMseconds, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_date", 1, kFlags, nullptr, fnDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_timestamp", 1, kFlags, nullptr, fnTimestamp, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_extract", 2, kFlags, nullptr, fnExtract, nullptr, nullptr, nullptr);
    static int upperTag = 1;
    sqlite3_create_function_v2(db_, "upper", 1, kFlags, &upperTag, fnCase, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "lower", 1, kFlags, nullptr, fnCase, nullptr, nullptr, nullptr);
}

SqliteConnection::~SqliteConnection() {
    clearCache();
    if (db_) sqlite3_close_v2(db_);
}

void SqliteConnection::clearCache() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
}

void SqliteConnection::fail(int rc, const std::string& sql) {
    const std::string msg = sqlite3_errmsg(db_);
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
            throw Error("The table's data is damaged (" + msg + "); REPAIR TABLE restores its readable rows",
                        Error::kDamagedTable, sql);
        case SQLITE_NOTADB: throw Error("Not a database file: " + file_ + " (" + msg + ")", Error::kDatabaseFile, sql);
        case SQLITE_CONSTRAINT: throw Error(msg, Error::kConstraint, sql);
        case SQLITE_BUSY:
        case SQLITE_LOCKED: throw Error("The database stayed locked by another session: " + msg, Error::kBusy, sql);
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_PERM:
        case SQLITE_FULL:
        case SQLITE_NOLFS: throw Error(msg, Error::kFileAccess, sql);
        default: throw Error(msg, Error::kGeneral, sql);
    }
}

sqlite3_stmt* SqliteConnection::prepare(const std::string& sql, const char** tail, bool cache) {
    if (cache) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            *tail = sql.c_str() + sql.size();
            return it->second;
        }
    }
    sqlite3_stmt* st = nullptr;
    const int length = static_cast<int>(sql.c_str() + sql.size() - *tail);
    const int rc = sqlite3_prepare_v3(db_, *tail, length, cache ? SQLITE_PREPARE_PERSISTENT : 0, &st, tail);
    if (rc != SQLITE_OK) fail(rc, sql);
    return st;
}

std::int64_t SqliteConnection::runText(const std::string& sql, const std::string& original,
                                 const std::map<std::string, Param>* params, const std::vector<Value>* binds,
                                 ResultSet* out) {
    const char* tail = sql.c_str();
    const char* const end = sql.c_str() + sql.size();
    std::int64_t changes = 0;
    bool savepoint = false;
    bool first = true;
    try {
        while (tail && !blank(tail, end)) {
            const char* start = tail;
            // Only a text of one statement is worth keeping prepared.
            sqlite3_stmt* st = prepare(sql, &tail, first);
            const bool cached = first && blank(tail, end);
            if (first && !cached) {
                // More statements follow: the text runs as a whole or not at all.
                sqlite3_finalize(st);
                tail = start;
                if (sqlite3_get_autocommit(db_)) {
                    exec("SAVEPOINT hw_text");
                    savepoint = true;
                }
                first = false;
                continue;
            }
            if (first && cached && !cache_.count(sql)) {
                if (cache_.size() >= 64) clearCache();
                cache_.emplace(sql, st);
            }
            first = false;
            if (!st) continue;   // a comment only
            struct Done {
                sqlite3_stmt* st;
                bool cached;
                ~Done() {
                    if (cached) { sqlite3_reset(st); sqlite3_clear_bindings(st); }
                    else sqlite3_finalize(st);
                }
            } done{st, cached};

            const int nParams = sqlite3_bind_parameter_count(st);
            for (int i = 1; i <= nParams; ++i) {
                const char* name = sqlite3_bind_parameter_name(st, i);
                if (name && params) {
                    for (const auto& [key, p] : *params) {
                        if (iequals(key, name + 1)) { bindValue(st, i, p.AsValue()); break; }
                    }
                } else if (binds && i <= static_cast<int>(binds->size())) {
                    bindValue(st, i, (*binds)[static_cast<size_t>(i - 1)]);
                }
            }

            const int nCols = sqlite3_column_count(st);
            const bool collect = out && nCols > 0 && !out->hasColumns;
            if (collect) {
                out->hasColumns = true;
                for (int i = 0; i < nCols; ++i) {
                    out->columns.push_back({sqlite3_column_name(st, i), fieldTypeOfDeclared(sqlite3_column_decltype(st, i))});
                }
            }
            const auto deadline = std::chrono::steady_clock::now() + kBusyWaitLimit;
            bool anyRow = false;
            for (;;) {
                const int rc = sqlite3_step(st);
                if (rc == SQLITE_ROW) {
                    anyRow = true;
                    if (collect) {
                        std::vector<Value> row;
                        row.reserve(static_cast<size_t>(nCols));
                        for (int i = 0; i < nCols; ++i) row.push_back(columnValue(st, i));
                        out->rows.push_back(std::move(row));
                    }
                    continue;
                }
                if (rc == SQLITE_DONE) break;
                const int primary = rc & 0xff;
                if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && !anyRow &&
                    sqlite3_get_autocommit(db_) && std::chrono::steady_clock::now() < deadline) {
                    // Another session writes: wait and try the statement again.
                    sqlite3_reset(st);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                sqlite3_reset(st);
                fail(rc, original);
            }
            changes += sqlite3_changes64(db_);
        }
        if (savepoint) exec("RELEASE hw_text");
    } catch (...) {
        if (savepoint && !sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK TO hw_text; RELEASE hw_text", nullptr, nullptr, nullptr);
        }
        throw;
    }
    if (out && out->hasColumns) {
        // Columns without a declared type take the type of their first value.
        for (size_t c = 0; c < out->columns.size(); ++c) {
            if (out->columns[c].second != FieldType::Unknown) continue;
            for (const auto& row : out->rows) {
                const Value& v = row[c];
                if (v.isNull()) continue;
                out->columns[c].second = v.isInteger() ? FieldType::Integer : v.isFloat() ? FieldType::Float : FieldType::String;
                break;
            }
        }
    }
    return changes;
}

std::int64_t SqliteConnection::exec(const std::string& sql, const std::vector<Value>& binds, ResultSet* out) {
    return runText(sql, sql, nullptr, &binds, out);
}

std::int64_t SqliteConnection::run(const Translation& tr, const std::string& original,
                             const std::map<std::string, Param>* params, ResultSet* out) {
    using Kind = Translation::Kind;
    switch (tr.kind) {
        case Kind::Sql: {
            const std::int64_t n = runText(tr.sql, original, params, nullptr, out);
            if (out) {
                for (auto& [name, type] : out->columns) {
                    for (const auto& [hint, hintType] : tr.typeHints) {
                        if (iequals(name, hint)) type = hintType;
                    }
                }
            }
            return n;
        }
        case Kind::AlterTable: alterTable(tr, original); return 0;
        case Kind::RepairTable: repairTable(tr.table); return 0;
        case Kind::CreateDatabase:
        case Kind::DropDatabase:
            if (!configuration_) {
                throw Error("CREATE DATABASE and DROP DATABASE run on the configuration database only", Error::kSyntax,
                            original);
            }
            if (tr.kind == Kind::DropDatabase) return exec("DELETE FROM Databases WHERE Name = ?1", {tr.name});
            exec("DELETE FROM Databases WHERE Name = ?1", {tr.name});
            return exec("INSERT INTO Databases (Name, Path) VALUES (?1, ?2)", {tr.name, tr.path});
    }
    return 0;
}

bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void SqliteConnection::begin(const std::vector<std::string>& /*tables*/) {
    if (inTransaction()) throw Error("A transaction is already active", Error::kState);
    exec("BEGIN IMMEDIATE");
}

void SqliteConnection::commit() {
    if (!inTransaction()) throw Error("No transaction is active", Error::kState);
    exec("COMMIT");
}

void SqliteConnection::rollback() {
    if (!inTransaction()) return;
    const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // A connection left inside its transaction would hold the write lock and every change to come.
    if (rc != SQLITE_OK && inTransaction()) fail(rc, "ROLLBACK");
}

std::int64_t SqliteConnection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace engine::detail
