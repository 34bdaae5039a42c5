#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/Engine.h"
#include "engine/Error.h"
#include "engine/SqliteConnection.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// How long the copy waits for a read snapshot while writers hold the database.
constexpr auto kSnapshotWaitLimit = std::chrono::minutes(2);

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle openFile(const std::string& file, int flags) {
    sqlite3* raw = nullptr;
    detail::configureSqlite();
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        throw Error("Cannot open database file " + file + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                    Error::kDatabaseFile);
    }
    sqlite3_busy_timeout(raw, 2000);
    return db;
}

// The single text of a one-row pragma, or the error text when it fails.
std::string pragmaText(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string text;
    if (sqlite3_step(st) == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        text = p ? p : "";
    } else {
        text = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return text;
}

void copyWhole(sqlite3* source, sqlite3* target, const std::string& name) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) throw Error("Cannot start the backup of " + name + ": " + sqlite3_errmsg(target), Error::kGeneral);
    const auto deadline = std::chrono::steady_clock::now() + kSnapshotWaitLimit;
    int rc;
    // All pages in one step: the copy is one read snapshot, and writers (WAL) never wait for it.
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        throw Error("The database " + name + " stayed locked; no backup was written", Error::kBusy);
    }
    if (rc != SQLITE_DONE) {
        throw Error("The backup of " + name + " failed: " + sqlite3_errstr(rc), Error::kGeneral);
    }
}

}  // namespace

void Engine::backupDatabase(const std::string& name, const std::string& targetFile) {
    // A file left in the data folder from before would be an old copy, not the database.
    if (servesFromServer(name)) {
        throw Error("Database " + name + " is the " + serverDescription(name) + ": back it up with pg_dump",
                    Error::kGeneral);
    }
    const std::string sourceFile = databaseFile(name);
    if (!fs::exists(sourceFile)) throw Error("Database file not found: " + sourceFile, Error::kDatabaseFile);

    const fs::path target = fs::absolute(targetFile);
    std::error_code ec;
    if (!fs::is_directory(target.parent_path(), ec)) {
        throw Error("The folder of the backup does not exist: " + target.parent_path().string(), Error::kDatabaseFile);
    }
    const fs::path partial = target.string() + ".part" + std::to_string(::getpid());
    fs::remove(partial, ec);
    try {
        // Read-write without create: a reader of a WAL database must be able to map its -shm file.
        DbHandle source = openFile(sourceFile, SQLITE_OPEN_READWRITE);
        DbHandle copy = openFile(partial.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        copyWhole(source.get(), copy.get(), name);
        source.reset();
        // The copy carries the source's WAL mode in its header; a backup is one file on its own.
        pragmaText(copy.get(), "PRAGMA journal_mode=DELETE");
        const std::string check = pragmaText(copy.get(), "PRAGMA integrity_check");
        if (check != "ok") throw Error("The backup of " + name + " failed its integrity check: " + check, Error::kGeneral);
        copy.reset();
        fs::rename(partial, target);
    } catch (const fs::filesystem_error& e) {
        fs::remove(partial, ec);
        throw Error("Cannot write the backup " + target.string() + ": " + e.code().message(), Error::kDatabaseFile);
    } catch (...) {
        fs::remove(partial, ec);
        throw;
    }
}

}  // namespace engine
