/*
 * Runs SQL texts on one SQLite file and returns rows and change counts, turning SQLite's result
 * codes into engine errors. Texts enter through exec or run, which may swap literals for shared
 * values; runText then finds or prepares the statement, binds, steps and collects. A held read
 * snapshot is a real SQLite transaction, so code that looks at autocommit must end it or allow for
 * it first. With KeptSums attached, a hook queues row changes in pending_, which are published
 * after the commit and dropped on a rollback; the gate keeps commit and publication together for
 * sessions reading those sums.
 */
#include "engine/SqliteConnection.h"

// The pre-update hook (Debian's SQLite is built with it) follows the rows behind the kept sums.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <clocale>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/Error.h"
#include "engine/Query.h"
#include "engine/Tokens.h"
#include "util/Utf8.h"

namespace engine::detail {

namespace {

// How long a statement waits for other sessions' write locks before it gives up.
constexpr auto kBusyWaitLimit = std::chrono::minutes(2);
// SQLite's own wait inside one step. runText repeats the step on top of this until kBusyWaitLimit,
// and since the limit is checked between steps, the last wait can run past it by about this much.
constexpr int kBusyTimeoutMs = 2000;
// A held read snapshot older than this is renewed by the next read: a long request (a report)
// neither reads stale figures nor keeps the write-ahead log from being checkpointed for long.
constexpr auto kSnapshotAge = std::chrono::milliseconds(50);
// Prepared statements kept per connection: SELECTs, INSERTs and UPDATEs share one per form
// (parameterize), so this holds the forms of every page with room to spare.
constexpr std::size_t kStatementCacheSize = 256;

// Reads a moment from an SQL argument: text as a stamp, a number as a count of days. NULL and
// blobs give false, which the callers turn into SQL NULL. The text must be fetched before its byte
// count, because fetching may convert the value and change its length.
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
    // The division truncates toward zero for each row: 1999 ms gives 1 and -1999 ms gives -1.
    // rowChanging repeats this same arithmetic, so a change here must be made there too, or kept
    // sums drift from freshly read ones.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes; text is gone when this function returns.
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value** argv) { fnStamp(ctx, argv[0], true); }
void fnTimestamp(sqlite3_context* ctx, int, sqlite3_value** argv) { fnStamp(ctx, argv[0], false); }

// Cuts most parts out of the fixed-width stamp text by position, so it depends on the exact layout
// stampText produces. The weekday and the day of the year are counted from the day number instead.
void fnExtract(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::int64_t ms;
    if (!argMs(argv[1], ms)) return sqlite3_result_null(ctx);
    const auto* partText = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (partText == nullptr) return sqlite3_result_null(ctx);
    const std::string part = partText;
    const std::string text = stampText(ms, false);   // yyyy-MM-dd hh:nn:ss.zzz
    auto num = [&](size_t pos, size_t len) { return std::stoll(text.substr(pos, len)); };
    // Floor division, so that moments before day 0 fall on the right day: -1 ms gives day -1,
    // where plain division would give 0. DAYOFWEEK builds on it: day 0 gives (0 + 6) % 7 + 1 = 7,
    // a Saturday, and day 1 gives 7 % 7 + 1 = 1, a Sunday.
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
        // January 1 is a midnight, so its division leaves no remainder and needs no flooring, even
        // before day 0. For February 1 the difference is 31 days and the result 32.
        r = days - jan1 / kMsPerDay + 1;
    } else if (part == "QUARTER") r = (num(5, 2) - 1) / 3 + 1;
    else return sqlite3_result_error(ctx, ("Unknown date part in EXTRACT: " + part).c_str(), -1);
    sqlite3_result_int64(ctx, r);
}

// UPPER and LOWER over all of Unicode, not only ASCII, through the C.UTF-8 tables; the
// process locale stays untouched.
locale_t unicodeLocale() {
    // Created on the first call, once even with several threads, and kept for the life of the
    // process. It is null when the system lacks C.UTF-8; fnCase then changes ASCII letters alone.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}


// Serves both upper and lower: the user data given at registration is non-null for upper and null
// for lower. The text is decoded to code points, mapped one by one and encoded again, so the
// result may differ in byte length from the input.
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
        // The lead byte tells the length of the sequence: 0xC3 >> 5 is 6, hence two bytes. A byte
        // that can't lead a sequence is taken alone, so the loop moves on whatever the input.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is read as a single byte; otherwise the loop
        // below would read past the buffer.
        if (i + len > n) len = 1;
        if (len > 1) {
            // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0x1F, which leaves 3;
            // then (3 << 6) | 0x29 gives 0xE9, and upper makes it 0xC9.
            c &= (0x7F >> len);
            for (size_t k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (loc) {
            c = static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(c), loc) : towlower_l(static_cast<wint_t>(c), loc));
        } else if (c < 0x80) {
            c = static_cast<char32_t>(upper ? std::toupper(static_cast<int>(c)) : std::tolower(static_cast<int>(c)));
        }
        hw::AppendUtf8(out, c);
        i += len;
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// Copies one result column into a Value. The copy is needed because SQLite's pointers expire with
// the next step or reset. Text and blobs both end up as strings, with their length taken from
// SQLite, so embedded zero bytes survive; an empty blob has a null pointer and becomes "".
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

// Indexes start at 1, as in SQLite. The text is bound with SQLITE_TRANSIENT, so v need not outlive
// the call.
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

// The low byte is the primary code, so extended codes count as well: SQLITE_CORRUPT with a detail
// in the higher bits still masks to SQLITE_CORRUPT.
bool isDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

}  // namespace

// sqlite3_config has an effect only before SQLite is initialized, so this must come ahead of the
// process's first open; the constructor calls it there, and call_once settles concurrent
// constructors.
void configureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without the library's allocation statistics (which nothing reads) no allocation takes
        // its global lock, which the connections of concurrent requests would otherwise contend for.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

// Matches words inside the declared type, so the order of the tests decides: DATETIME also
// contains DATE and has to be tested first. Expressions have no declared type and give Unknown,
// which runText later replaces by the type of the first value.
FieldType fieldTypeOfDeclared(const char* declared) {
    if (!declared || !*declared) return FieldType::Unknown;
    std::string t(declared);
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
    if (has("BOOL")) return FieldType::Boolean;
    if (has("TIMESTAMP") || has("DATETIME")) return FieldType::DateTime;
    if (has("DATE")) return FieldType::Date;
    if (has("INT")) return FieldType::Integer;
    // A bare TEXT is a Memo, while TEXT(40) fails the exact comparison and becomes a String on the
    // next line.
    if (has("CLOB") || has("MEMO") || t == "TEXT") return FieldType::Memo;
    if (has("CHAR") || has("TEXT")) return FieldType::String;
    if (has("BLOB")) return FieldType::Blob;
    if (has("FLOAT") || has("REAL") || has("DOUB") || has("NUM") || has("DEC") || has("MONEY")) return FieldType::Float;
    return FieldType::Unknown;
}

// Opens the file, sets it up and registers the SQL functions. A constructor that throws runs no
// destructor, so each failure path after the open closes the handle itself. The hw_ functions are
// registered last and are not available to the set-up statements.
SqliteConnection::SqliteConnection(const std::string& file, bool create, bool configuration)
    : file_(file), configuration_(configuration) {
    if (!create && !std::filesystem::exists(file)) {
        throw Error("Database file not found: " + file, Error::kDatabaseFile);
    }
    if (create) {
        // A new database file is private to the server's account; SQLite gives its WAL and
        // shared-memory files the same mode.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes the call fail on an existing file, which keeps its mode and content. Other
        // failures are left for sqlite3_open_v2 to meet and report.
        if (fd >= 0) ::close(fd);
    }
    configureSqlite();
    // With NOMUTEX SQLite does no locking on the handle, so a connection may be used by one thread
    // at a time.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open normally still yields a handle, which carries the message and must be
        // closed. It is null when there was no memory for it, and then the text comes from the
        // code alone.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int err = db_ ? sqlite3_system_errno(db_) : 0;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error("Cannot open database file " + file + ": " + msg + (err ? std::string(" (") + std::strerror(err) + ")" : ""),
                    isDamage(rc) ? Error::kDatabaseFile : Error::kFileAccess);
    }
    // From here on result codes may carry detail in their higher bits; comparisons with primary
    // codes have to mask with 0xff, as fail and runText do.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");   // WAL: a commit survives a crash of the process; no fsync per commit
        exec("PRAGMA foreign_keys=ON");
        // A negative size is in KiB, so each connection may cache 2 MiB of pages.
        exec("PRAGMA cache_size=-2048");
        // SQLite opens files lazily. Reading the schema makes a damaged or foreign file fail here,
        // where the catch block can name it, and not at some later statement.
        exec("SELECT count(*) FROM sqlite_schema");
        if (!configuration_) {
            ResultSet rs;
            exec("SELECT 1 FROM sqlite_schema WHERE name='hw_catalog'", {}, &rs);
            if (rs.rows.empty()) {
                // IF NOT EXISTS matters even after the look above, because another connection may
                // create the table in between.
                exec("CREATE TABLE IF NOT EXISTS hw_catalog (Name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                     "Version FLOAT NOT NULL DEFAULT 0, Encrypted BOOLEAN NOT NULL DEFAULT 0)");
            }
        }
    } catch (const Error& e) {
        // Fetched first, since the handle is gone after the close. The cached statements are
        // finalized before closing, as open ones would keep the handle alive inside SQLite.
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
    // DETERMINISTIC promises equal results for equal arguments, which lets SQLite evaluate a
    // constant call once. A function that looked at the clock or at other state could not be
    // registered with these flags.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db_, "hw_seconds", 2, kFlags, nullptr, fnSeconds, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_mseconds", 2, kFlags, nullptr, fnMseconds, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_date", 1, kFlags, nullptr, fnDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_timestamp", 1, kFlags, nullptr, fnTimestamp, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "hw_extract", 2, kFlags, nullptr, fnExtract, nullptr, nullptr, nullptr);
    // Just the address is used, as the non-null mark fnCase looks for. These registrations take
    // the place of the built-in upper and lower on this connection.
    static int upperTag = 1;
    sqlite3_create_function_v2(db_, "upper", 1, kFlags, &upperTag, fnCase, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "lower", 1, kFlags, nullptr, fnCase, nullptr, nullptr, nullptr);
}

SqliteConnection::~SqliteConnection() {
    clearCache();
    if (db_) sqlite3_close_v2(db_);
}

// Finalizing a null statement does nothing, so this also works on a half-built connection. cache_
// holds iterators into statements_, so the two have to be emptied together; BEGIN and COMMIT are
// prepared again on demand.
void SqliteConnection::clearCache() {
    sqlite3_finalize(beginSt_);
    sqlite3_finalize(commitSt_);
    beginSt_ = commitSt_ = nullptr;
    for (auto& p : statements_) sqlite3_finalize(p.st);
    cache_.clear();
    statements_.clear();
}

// Throws in every case. The message is copied first, because the next call on the handle may
// replace it. The primary code picks the engine's error code, and sql is the text attached to the
// error.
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

// Prepares the first statement found at *tail, which must point into sql, and moves *tail behind
// it. The caller owns the result, which is null when just a comment or white space was there.
sqlite3_stmt* SqliteConnection::prepare(const std::string& sql, const char** tail, bool persistent) {
    sqlite3_stmt* st = nullptr;
    const int length = static_cast<int>(sql.c_str() + sql.size() - *tail);
    const int rc = sqlite3_prepare_v3(db_, *tail, length, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &st, tail);
    if (rc != SQLITE_OK) fail(rc, sql);
    return st;
}

// Notes how each parameter is to be filled, slot i - 1 for SQLite's parameter i. For @hw2 hwIndex
// is 2; a name like @hwx yields 0, which matches no shared value. SQLite reports a name for ?1
// too, so such a slot counts as named, and a plain ? doesn't.
void SqliteConnection::readParams(Prepared& p) {
    const int n = p.st ? sqlite3_bind_parameter_count(p.st) : 0;
    p.params.resize(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        auto& slot = p.params[static_cast<size_t>(i - 1)];
        const char* name = sqlite3_bind_parameter_name(p.st, i);
        slot.named = name != nullptr;
        slot.name = name ? name : "";
        slot.hw = name && std::strncmp(name, "@hw", 3) == 0;
        slot.hwIndex = slot.hw ? std::atoi(name + 3) : 0;
    }
}

const std::vector<std::pair<std::string, FieldType>>& SqliteConnection::columnsOf(Prepared& p) {
    // SQLite prepares a kept statement afresh in sqlite3_step when the schema changed since; its
    // columns may have changed with it.
    const int prepared = sqlite3_stmt_status(p.st, SQLITE_STMTSTATUS_REPREPARE, 0);
    // columnsRead holds the re-prepare count at which the columns were last read, so an unchanged
    // count costs no new look at the names and types. The caller has to step the statement first,
    // as the step is what may prepare it again.
    if (p.columnsRead != prepared) {
        const int n = sqlite3_column_count(p.st);
        p.columns.clear();
        p.columns.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            p.columns.emplace_back(sqlite3_column_name(p.st, i), fieldTypeOfDeclared(sqlite3_column_decltype(p.st, i)));
        }
        p.columnsRead = prepared;
    }
    return p.columns;
}

SqliteConnection::Prepared* SqliteConnection::cached(const std::string& sql) {
    const auto it = cache_.find(sql);
    if (it == cache_.end()) return nullptr;
    // Moves the entry to the front, the most recently used end. splice leaves list iterators
    // valid, so the one stored in cache_ still points at it.
    statements_.splice(statements_.begin(), statements_, it->second);
    return &*it->second;
}

// Takes over st, which may be null for a text holding just a comment. The text must not be in the
// cache yet: the caller looks with cached first. The returned reference lasts until the entry is
// evicted or the cache cleared.
SqliteConnection::Prepared& SqliteConnection::keep(const std::string& sql, sqlite3_stmt* st) {
    if (cache_.size() >= kStatementCacheSize) {
        // The statement used least recently makes room.
        Prepared& victim = statements_.back();
        sqlite3_finalize(victim.st);
        // victim.sql lives in the list node, so the map entry has to go before pop_back destroys
        // it.
        cache_.erase(victim.sql);
        statements_.pop_back();
    }
    statements_.emplace_front();
    Prepared& p = statements_.front();
    p.sql = sql;
    p.st = st;
    readParams(p);
    cache_.emplace(p.sql, statements_.begin());
    return p;
}

// Runs every statement of sql and returns the summed change counts. Values come from three places:
// shared fills @hw parameters by number, params fills named ones, binds goes by position. Errors
// quote original, the text the caller wrote. literal is the same text with its values still in
// place, used when the shared form can't be prepared.
std::int64_t SqliteConnection::runText(const std::string& sql, const std::vector<Value>* shared,
                                       const std::string& original, const std::map<std::string, Param>* params,
                                       const std::vector<Value>* binds, ResultSet* out, const std::string* literal) {
    const bool parameterized = shared && !shared->empty();
    const char* tail = sql.c_str();
    const char* const end = sql.c_str() + sql.size();
    std::int64_t changes = 0;
    bool savepoint = false;
    bool first = true;
    // Brings the followed columns up to date before a row can change. followLayout itself runs
    // statements through here, and following_ stops it from calling itself again.
    if (kept_ && !following_) followLayout();
    // Declared outside the try block, so it is released after publishKept, or after the catch
    // block has trimmed pending_.
    GateHold gate(*this);
    // Followed changes that a failure undoes: those of the whole text under its savepoint, else
    // those of the failing statement.
    std::size_t undoMark = pending_.size();
    try {
        while (tail && !blank(tail, end)) {
            const char* start = tail;
            // Without a savepoint the mark moves on with each statement. If the third statement
            // fails inside a caller's transaction, the queued changes of the first two stay, as
            // their rows do.
            if (!savepoint) undoMark = pending_.size();
            // Only a text of one statement is worth keeping prepared.
            Prepared* p = nullptr;
            Prepared single;   // a statement of a text of several, finalized after its run
            if (first) {
                p = cached(sql);
                // Only texts of a single statement are kept, so a hit means the whole text is
                // consumed.
                if (p) {
                    tail = end;
                } else {
                    sqlite3_stmt* st = nullptr;
                    if (literal) {
                        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                                          SQLITE_PREPARE_PERSISTENT, &st, &tail);
                        if (rc != SQLITE_OK) {
                            // Nothing ran yet: the literal text runs and fails (or not) as it would.
                            return runText(*literal, nullptr, original, params, binds, out);
                        }
                    } else {
                        st = prepare(sql, &tail, true);
                    }
                    if (!blank(tail, end)) {
                        // More statements follow: the text runs as a whole or not at all.
                        endReadSnapshot();
                        sqlite3_finalize(st);
                        // Goes back to the first statement, which the next turn prepares again as
                        // one of several.
                        tail = start;
                        // The held snapshot had to end before this test: its BEGIN would look like
                        // a caller's transaction and no savepoint would be set. In a real caller's
                        // transaction the undoing is left to the caller.
                        if (sqlite3_get_autocommit(db_)) {
                            exec("SAVEPOINT hw_text");
                            savepoint = true;
                        }
                        first = false;
                        continue;
                    }
                    p = &keep(sql, st);
                }
            } else {
                single.st = prepare(sql, &tail, false);
                readParams(single);
                p = &single;
            }
            first = false;
            sqlite3_stmt* const st = p->st;
            // Leaves before Done exists, which is fine as there is nothing to reset or finalize.
            if (!st) continue;   // a comment only
            const bool whole = p != &single;   // the text is this one statement
            bool began = aroundStatement(st, whole);
            struct Done {
                sqlite3_stmt* st;
                bool cached;
                ~Done() {
                    // Resetting ends the statement's read, which would otherwise stay open and
                    // hold its lock. Clearing the bindings matters for the next use: a parameter
                    // nobody binds then is NULL, not the previous caller's value.
                    if (cached) { sqlite3_reset(st); sqlite3_clear_bindings(st); }
                    else sqlite3_finalize(st);
                }
            } done{st, whole};

            // The first matching source wins: @hw2 takes (*shared)[1], a named slot is looked up
            // in params without its prefix character, and the rest go by position. exec passes no
            // params, which is how its ?1 gets past the named branch to binds. Parameters without
            // a value stay NULL.
            for (size_t i = 0; i < p->params.size(); ++i) {
                const auto& slot = p->params[i];
                const int index = static_cast<int>(i + 1);
                if (parameterized && slot.hw) {
                    const auto k = static_cast<size_t>(slot.hwIndex);
                    if (k >= 1 && k <= shared->size()) bindValue(st, index, (*shared)[k - 1]);
                } else if (slot.named && params) {
                    const std::string_view name = std::string_view(slot.name).substr(1);
                    for (const auto& [key, param] : *params) {
                        if (iequals(key, name)) { bindValue(st, index, param.AsValue()); break; }
                    }
                } else if (binds && i < binds->size()) {
                    bindValue(st, index, (*binds)[i]);
                }
            }

            if (kept_) {
                // A statement that may commit followed changes holds the gate until they are published.
                const bool autocommit = sqlite3_get_autocommit(db_) != 0;
                // In autocommit any writing statement commits as it ends; inside a transaction the
                // gate is needed once changes are queued, which covers COMMIT and RELEASE. Without
                // it, another session could start its snapshot between commit and publication, see
                // the new row and then have its change added a second time.
                if (autocommit ? !sqlite3_stmt_readonly(st) : (!pending_.empty() || missed_)) gate.take();
            }
            // A retried step fires the hook again for the same rows. Cutting back to this mark
            // keeps those changes from being counted twice.
            const std::size_t statementMark = pending_.size();
            const auto deadline = std::chrono::steady_clock::now() + kBusyWaitLimit;
            bool anyRow = false;
            bool stepped = false;
            bool collect = false;
            int nCols = 0;
            for (;;) {
                const int rc = sqlite3_step(st);
                if (!stepped && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
                    // The columns as the step found them (after a schema change, the new ones).
                    stepped = true;
                    const auto& columns = columnsOf(*p);
                    nCols = static_cast<int>(columns.size());
                    // Just the first statement with columns fills out; the rows of later ones are
                    // stepped through and dropped.
                    collect = out && nCols > 0 && !out->hasColumns;
                    if (collect) {
                        out->hasColumns = true;
                        out->columns.insert(out->columns.end(), columns.begin(), columns.end());
                    }
                }
                if (rc == SQLITE_ROW) {
                    anyRow = true;
                    if (collect) {
                        auto& row = out->rows.emplace_back();
                        row.reserve(static_cast<size_t>(nCols));
                        for (int i = 0; i < nCols; ++i) row.push_back(columnValue(st, i));
                        // Tested after the row is added, so at least one row is returned even for
                        // a limit of 0. Done then resets the unfinished statement.
                        if (out->rows.size() >= out->maxRows) break;   // the caller wants no more
                    }
                    continue;
                }
                if (rc == SQLITE_DONE) break;
                const int primary = rc & 0xff;
                // A retry is possible only before the first row, since rows already collected
                // would appear twice. Inside a caller's transaction it is refused: waiting there
                // would keep that transaction's locks and its old snapshot, which may be the very
                // obstacle.
                if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && !anyRow &&
                    (sqlite3_get_autocommit(db_) || began) && std::chrono::steady_clock::now() < deadline) {
                    // Another session writes: wait and try the statement again (a snapshot it
                    // began is begun anew).
                    sqlite3_reset(st);
                    pending_.resize(statementMark);
                    if (began) endReadSnapshot();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (began) began = aroundStatement(st, whole);
                    continue;
                }
                sqlite3_reset(st);
                fail(rc, original);
            }
            changes += sqlite3_changes64(db_);
        }
        // SAVEPOINT opened the transaction, so releasing it commits. The nested exec takes the
        // gate if needed and publishes the changes itself; it stands inside the try block so that
        // a failed commit is rolled back.
        if (savepoint) exec("RELEASE hw_text");
        publishKept();
    } catch (...) {
        // Some errors make SQLite roll back the whole transaction by itself, and then no savepoint
        // is left to undo. ROLLBACK TO keeps the savepoint open, so RELEASE must follow.
        // sqlite3_exec is used directly because exec could throw here and hide the first error.
        if (savepoint && !sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK TO hw_text; RELEASE hw_text", nullptr, nullptr, nullptr);
        }
        if (sqlite3_get_autocommit(db_)) {
            // The whole transaction is undone.
            pending_.clear();
            missed_ = false;
        } else if (pending_.size() > undoMark) {
            pending_.resize(undoMark);
        }
        throw;
    }
    if (out && out->hasColumns) {
        // Columns without a declared type take the type of their first value.
        for (size_t c = 0; c < out->columns.size(); ++c) {
            // Declared types win. A column with nothing but NULL, or without rows, stays Unknown.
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

// Texts that differ only in their literals become one shared form, so they use one prepared
// statement. sql is passed on both as the text for errors and as the fallback.
std::int64_t SqliteConnection::exec(const std::string& sql, const std::vector<Value>& binds, ResultSet* out) {
    std::string shared;
    std::vector<Value> values;
    if (parameterize(sql, shared, values)) return runText(shared, &values, sql, nullptr, &binds, out, &sql);
    return runText(sql, nullptr, sql, nullptr, &binds, out);
}

// Carries out a translated statement according to its kind. Statements that rebuild tables or edit
// the list of databases report their own count or 0 instead of going through the common path.
std::int64_t SqliteConnection::run(const Translation& tr, const std::string& original,
                             const std::map<std::string, Param>* params, ResultSet* out) {
    using Kind = Translation::Kind;
    switch (tr.kind) {
        case Kind::Sql: {
            const bool shared = !tr.sharedSql.empty();
            const std::int64_t n =
                shared ? runText(tr.sharedSql, &tr.sharedValues, original, params, nullptr, out, &tr.sql)
                       : runText(tr.sql, nullptr, original, params, nullptr, out);
            // Hints come after runText has settled the column types and override them, for every
            // column whose name matches regardless of case.
            if (out && !tr.typeHints.empty()) {
                for (auto& [name, type] : out->columns) {
                    for (const auto& [hint, hintType] : tr.typeHints) {
                        if (iequals(name, hint)) type = hintType;
                    }
                }
            }
            return n;
        }
        case Kind::AlterTable:
        case Kind::RepairTable: {
            // The rebuild must start outside a held snapshot, whose open transaction would
            // otherwise enclose it.
            endReadSnapshot();
            // A rebuilt table is new to the followed sums: they are read afresh.
            struct Relayout {
                KeptSums* kept;
                ~Relayout() { if (kept) kept->layoutChanged(); }
            } relayout{kept_.get()};
            // relayout reports the change in its destructor, so also when the rebuild throws
            // halfway.
            if (tr.kind == Kind::AlterTable) alterTable(tr, original);
            else repairTable(tr.table);
            return 0;
        }
        case Kind::CreateDatabase:
        case Kind::DropDatabase:
            if (!configuration_) {
                throw Error("CREATE DATABASE and DROP DATABASE run on the configuration database only", Error::kSyntax,
                            original);
            }
            if (tr.kind == Kind::DropDatabase) return exec("DELETE FROM Databases WHERE Name = ?1", {tr.name});
            // Deleting first lets CREATE DATABASE replace an entry of the same name.
            exec("DELETE FROM Databases WHERE Name = ?1", {tr.name});
            return exec("INSERT INTO Databases (Name, Path) VALUES (?1, ?2)", {tr.name, tr.path});
    }
    return 0;
}

// A held read snapshot also turns autocommit off, but it belongs to the connection and not to the
// caller, so it doesn't count.
bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0 && !snapshotOpen_; }

void SqliteConnection::holdReadSnapshots(bool on) {
    if (!on) endReadSnapshot();
    snapshots_ = on;
}

// Opens, reuses or ends the read snapshot before a statement runs, and returns true when it opened
// one for this statement, which allows runText to retry. Requiring result columns leaves out BEGIN
// and COMMIT, which SQLite also reports as read-only.
bool SqliteConnection::aroundStatement(sqlite3_stmt* st, bool single) {
    const bool reads = snapshots_ && single && sqlite3_stmt_readonly(st) && sqlite3_column_count(st) > 0;
    if (snapshotOpen_) {
        // The age counts from the opening, and reuse doesn't extend it. With reads at 0, 20 and 60
        // ms the first opens a snapshot, the second shares it and the third starts a new one. A
        // write ends the snapshot at any age, since it would otherwise stay uncommitted inside it.
        if (reads && std::chrono::steady_clock::now() - snapshotSince_ < kSnapshotAge) return false;
        endReadSnapshot();
    }
    if (!reads || !sqlite3_get_autocommit(db_)) return false;
    if (!beginSt_ && sqlite3_prepare_v3(db_, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &beginSt_, nullptr) != SQLITE_OK) {
        return false;   // the statement runs on its own, as without a snapshot
    }
    // A plain BEGIN takes no lock yet; the view of the data is fixed by the first read that
    // follows.
    const int rc = sqlite3_step(beginSt_);
    sqlite3_reset(beginSt_);
    if (rc != SQLITE_DONE) return false;
    snapshotOpen_ = true;
    snapshotSince_ = std::chrono::steady_clock::now();
    return true;
}

// Leaves the connection in autocommit by one of two ways: COMMIT, or ROLLBACK if that could not be
// prepared or run. It goes to SQLite directly and reports nothing, so it can be called from any
// path.
void SqliteConnection::endReadSnapshot() noexcept {
    if (!snapshotOpen_) return;
    snapshotOpen_ = false;
    if (sqlite3_get_autocommit(db_)) return;   // SQLite ended it already (an error)
    // Nothing was written in it: ending it only gives the read lock back.
    if (commitSt_ || sqlite3_prepare_v3(db_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commitSt_, nullptr) == SQLITE_OK) {
        sqlite3_step(commitSt_);
        sqlite3_reset(commitSt_);
    }
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// IMMEDIATE takes the write lock at once. Waiting for other writers thus happens here, still in
// autocommit, where runText may retry; at the first write inside the transaction it would not.
void SqliteConnection::begin(const std::vector<std::string>& /*tables*/) {
    endReadSnapshot();
    if (inTransaction()) throw Error("A transaction is already active", Error::kState);
    exec("BEGIN IMMEDIATE");
}

void SqliteConnection::commit() {
    if (!inTransaction()) throw Error("No transaction is active", Error::kState);
    // Has to go through exec: runText takes the gate for queued changes and publishes them once
    // the commit is done.
    exec("COMMIT");
}

// Does nothing without an open transaction, so error paths may call it freely. The queued changes
// are dropped with the rows they describe, after the rollback is known to have worked.
void SqliteConnection::rollback() {
    endReadSnapshot();
    if (!inTransaction()) return;
    const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // A connection left inside its transaction would hold the write lock and every change to come.
    if (rc != SQLITE_OK && inTransaction()) fail(rc, "ROLLBACK");
    pending_.clear();
    missed_ = false;
}

// ---- Kept sums ---------------------------------------------------------------------------------

namespace {

// Called by SQLite from within sqlite3_step, before the row changes, with the connection as self.
// No SQL may run on the connection here, and no exception may pass through SQLite's C code, hence
// the noexcept target.
void preupdate(void* self, sqlite3*, int op, const char* database, const char* table, sqlite3_int64, sqlite3_int64) {
    static_cast<SqliteConnection*>(self)->rowChanging(op, database, table);
}

}  // namespace

SqliteConnection::GateHold::~GateHold() {
    // Nested texts share one lock through gateHeld_; mine_ marks the holder that took it, and that
    // one gives it back.
    if (mine_) {
        c_.kept_->gate().unlock_shared();
        c_.gateHeld_ = false;
    }
}

// Takes the gate shared, so several connections can commit at the same time; readInKeptSnapshot
// takes it exclusively and shuts them out for a moment.
void SqliteConnection::GateHold::take() {
    if (c_.gateHeld_) return;   // an outer statement text of this connection holds it
    c_.kept_->gate().lock_shared();
    c_.gateHeld_ = true;
    mine_ = true;
}

void SqliteConnection::keepSums(std::shared_ptr<KeptSums> sums) {
    kept_ = std::move(sums);
    // With the epoch back at 0, the next text compares it with the new object's epoch and reads
    // the columns if they differ.
    followedEpoch_ = 0;
    installHook();
}

void SqliteConnection::installHook() {
    // SQLite keeps the raw this pointer, so the connection must stay at its address while the
    // handle is open.
    if (kept_ && db_) sqlite3_preupdate_hook(db_, preupdate, this);
}

void SqliteConnection::followLayout() {
    // Read before the columns are, so a layout change during the reading leaves an older epoch
    // stored and the next text reads them again.
    const std::uint64_t epoch = kept_->layoutEpoch();
    if (epoch == followedEpoch_) return;
    following_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{following_};
    std::vector<Followed> followed;
    const auto& definitions = kept_->definitions();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& d = definitions[i];
        Followed f;
        f.definition = i;
        f.table = d.table;
        ResultSet info;
        // The rows come in column order, so the row number c is the column index rowChanging hands
        // to SQLite.
        exec("SELECT name FROM pragma_table_info(?1)", {d.table}, &info);
        for (std::size_t c = 0; c < info.rows.size(); ++c) {
            const std::string& name = info.rows[c][0].text();
            if (iequals(name, d.key)) f.key = static_cast<int>(c);
            if (iequals(name, d.start)) f.start = static_cast<int>(c);
            if (iequals(name, d.end)) f.end = static_cast<int>(c);
        }
        // A table without those columns (or none yet) is followed as unknown: its changes drop the sums.
        if (f.key >= 0 && f.start >= 0 && f.end >= 0) f.count = static_cast<int>(info.rows.size());
        followed.push_back(std::move(f));
    }
    // Replaced in one go at the end. If a query above throws, the old list and epoch stay and the
    // next text tries again.
    followed_ = std::move(followed);
    followedEpoch_ = epoch;
}

// Queues what a row change does to the kept sums: the old row's seconds are subtracted and the new
// row's added. Moving an end from 5 s to 9 s after the start queues -5 and +9; changing the key
// from A to B queues -5 for A and +5 for B. Whatever can't be worked out sets missed_, which
// discards sums instead of leaving them wrong.
void SqliteConnection::rowChanging(int op, const char* database, const char* table) noexcept {
    // Temporary and attached databases may have a table of the same name; their rows don't belong
    // to the sums.
    if (following_ || database == nullptr || table == nullptr || std::strcmp(database, "main") != 0) return;
    try {
        for (const auto& f : followed_) {
            if (!iequals(f.table, table)) continue;
            // A differing column count means the table no longer has the layout that was read, so
            // the stored indexes can't be relied on.
            if (f.count == 0 || sqlite3_preupdate_count(db_) != f.count) {
                missed_ = true;
                continue;
            }
            auto side = [&](bool before) {
                auto value = before ? sqlite3_preupdate_old : sqlite3_preupdate_new;
                sqlite3_value *key = nullptr, *start = nullptr, *end = nullptr;
                if (value(db_, f.key, &key) != SQLITE_OK || value(db_, f.start, &start) != SQLITE_OK ||
                    value(db_, f.end, &end) != SQLITE_OK || key == nullptr || start == nullptr || end == nullptr) {
                    missed_ = true;
                    return;
                }
                // As hw_seconds counts: whole seconds of two readable moments; a row without one adds nothing.
                std::int64_t a, b;
                if (sqlite3_value_type(key) != SQLITE_TEXT || !argMs(end, a) || !argMs(start, b)) return;
                // Truncated row by row, like SUM over hw_seconds. Two rows of 1.5 s count 1 + 1 =
                // 2; truncating their total would give 3.
                const std::int64_t seconds = (a - b) / 1000;
                if (seconds == 0) return;
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(key));
                if (text == nullptr) {
                    missed_ = true;
                    return;
                }
                // The key is copied because SQLite's values are valid just during the hook.
                pending_.push_back({f.definition, std::string(text, static_cast<size_t>(sqlite3_value_bytes(key))),
                                    before ? -seconds : seconds});
            };
            // An insert has no old row and a delete no new one; an update needs both sides.
            if (op != SQLITE_INSERT) side(true);
            if (op != SQLITE_DELETE) side(false);
        }
    } catch (...) {
        missed_ = true;   // out of memory
    }
}

// Acts only once the transaction has ended, so changes inside an open one wait for its commit. If
// one change was missed, the queue is incomplete, and the sums are invalidated instead of
// adjusted.
void SqliteConnection::publishKept() noexcept {
    if (!kept_ || !sqlite3_get_autocommit(db_)) return;
    if (missed_) kept_->layoutChanged();
    else kept_->publish(pending_);
    pending_.clear();
    missed_ = false;
}

namespace {

// A SUM of hw_seconds in whole seconds; Null (no rows) is nothing.
std::int64_t wholeSeconds(const Value& sum) {
    // hw_seconds returns floats, so the sum is usually a float holding a whole number; llround
    // turns it into an integer without cutting 6.9999 down to 6.
    return sum.isNull() ? 0 : sum.isInteger() ? sum.integer() : std::llround(sum.real());
}

}  // namespace

// Reads sums in a snapshot of known position relative to other sessions' commits. registerRead
// runs at the moment the snapshot is fixed, finish gets the rows, and abandon is called on any
// failure after BEGIN, even if registerRead hasn't run. The caller must not be in a transaction.
void SqliteConnection::readInKeptSnapshot(const std::string& sql, const std::vector<Value>& binds,
                                          const std::function<void()>& registerRead,
                                          const std::function<void(const ResultSet&)>& finish,
                                          const std::function<void()>& abandon) {
    exec("BEGIN");
    try {
        {
            // Held exclusively while the snapshot starts and the read is registered: every commit
            // is then either in the snapshot and already published, or in neither. The long query
            // runs after the release, so writers wait only briefly.
            std::unique_lock gate(kept_->gate());
            exec("SELECT count(*) FROM sqlite_schema");   // the read snapshot starts here
            registerRead();
        }
        ResultSet rs;
        exec(sql, binds, &rs);
        exec("COMMIT");
        finish(rs);
    } catch (...) {
        abandon();
        try {
            // Does nothing if COMMIT had already gone through and finish was what threw.
            rollback();
        } catch (const Error&) {
            // The error that brought us here is the one to report.
        }
        throw;
    }
}

// Gives the sum of whole seconds for one key, from memory if known, else by reading and storing
// it. nullopt means the sum isn't kept or a transaction is open, whose own uncommitted changes the
// shared sums don't contain; the caller then needs another way.
std::optional<std::int64_t> SqliteConnection::keptIntervalSum(const std::string& table, const std::string& key,
                                                              const std::string& start, const std::string& end,
                                                              const std::string& keyValue) {
    if (!kept_ || inTransaction()) return std::nullopt;
    const auto definition = kept_->find(table, key, start, end);
    if (!definition) return std::nullopt;
    if (auto seconds = kept_->known(*definition, keyValue)) return seconds;

    KeptSums::Ticket ticket;
    std::int64_t seconds = 0;
    readInKeptSnapshot(
        "SELECT SUM(hw_seconds(" + quoteName(end) + "," + quoteName(start) + ")) FROM " + quoteName(table) +
            " WHERE " + quoteName(key) + " = ?1",
        {keyValue}, [&] { ticket = kept_->startReading(*definition, keyValue); },
        [&](const ResultSet& rs) {
            // SUM without GROUP BY returns one row even if nothing matches, so the access holds
            // and the NULL becomes 0.
            seconds = wholeSeconds(rs.rows.at(0).at(0));
            kept_->finishReading(*definition, keyValue, seconds, ticket);
        },
        [&] { kept_->abandonReading(*definition, keyValue, ticket); });
    return seconds;
}

// Fills the sums of all keys, one definition at a time, each in a snapshot of its own so that none
// is held for the whole run. It does nothing inside a transaction.
void SqliteConnection::readAllKeptSums() {
    if (!kept_ || inTransaction()) return;
    for (std::size_t definition = 0; definition < kept_->definitions().size(); ++definition) {
        const auto& d = kept_->definitions()[definition];
        KeptSums::Ticket ticket;
        readInKeptSnapshot(
            "SELECT " + quoteName(d.key) + ", SUM(hw_seconds(" + quoteName(d.end) + "," + quoteName(d.start) +
                ")) FROM " + quoteName(d.table) + " GROUP BY " + quoteName(d.key),
            {}, [&] { ticket = kept_->startReadingAll(definition); },
            [&](const ResultSet& rs) {
                std::map<std::string, std::int64_t> sums;
                for (const auto& row : rs.rows) {
                    // Only text keys are followed (see rowChanging).
                    if (row.at(0).isText()) sums[row[0].text()] = wholeSeconds(row.at(1));
                }
                kept_->finishReadingAll(definition, sums, ticket);
            },
            [&] { kept_->abandonReadingAll(definition, ticket); });
    }
}

// The value belongs to this connection, so inserts by other sessions don't affect it; it is 0
// before the first insert.
std::int64_t SqliteConnection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace engine::detail
