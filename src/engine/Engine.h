#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/KeptSums.h"

namespace engine {

class Database;
class Dialect;
namespace detail {
class Connection;
class ConnectionPool;
}

// The one engine of the process. It owns the configuration folder (the data folder), the
// configuration database with its `Databases` registry and the engine password hash, and the
// dialect's translation cache that all sessions share.
//
// Files in the configuration folder: "Configuration.hwcfg" (registry and password) and, for each
// database created there, "<Name>.hwdb" (all its tables, the table catalog included).
//
// Connections: the engine keeps a pool of connections per database (file or PostgreSQL server),
// shared by all sessions. A session borrows one for a request, a transaction or a single statement and gives it
// back, so open files and page caches follow the pool size, not the number of sessions.
//
// Thread safety: configure (setConfigPath, setSessionPassword, setDatabaseCreator, setDatabaseServer,
// keepIntervalSum, setConnectionPoolSize, setConnectionWait) before start(); after start() sessions may be created
// and used from any thread, one thread per session.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Folder of the configuration database and of the databases created by the engine.
    void setConfigPath(const std::string& folder);
    const std::string& configPath() const { return configPath_; }

    // Password of "Administrator", hashed into the configuration database when start() creates it.
    void setSessionPassword(const std::string& password);

    // Schema of a database that start() creates in the configuration folder when its file is not
    // there yet; the creator runs in one transaction on a fresh database (CREATE TABLE … in the
    // dialect, `ALTER TABLE "T" VERSION n` to set catalog versions). The new database is recorded
    // in the registry unless the registry already names it.
    using DatabaseCreator = std::function<void(Database&)>;
    void setDatabaseCreator(const std::string& name, DatabaseCreator creator);

    // Keeps, for database `name` in a file, the whole seconds from `start` to `end` summed per
    // value of `key` over the rows of `table`, current with every change this process commits
    // (read afresh when older than a minute, the clock page's refresh, for writers outside it).
    // Sessions read it through Database::KeptIntervalSum; a database on a PostgreSQL server keeps
    // nothing.
    void keepIntervalSum(const std::string& name, const std::string& table, const std::string& key,
                         const std::string& start, const std::string& end);
    // From start() on, reads every kept sum afresh every `period` on a thread of its own at a lower
    // priority, so that requests find them read and current instead of reading them themselves.
    // 0 (the default): a sum is read when a request finds it missing or too old.
    void setKeptSumRefresh(std::chrono::milliseconds period) { keptRefresh_ = period; }
    // The refresher's work, now, on the calling thread; throws Error.
    void refreshKeptSums();

    // Serves database `name` from a PostgreSQL server instead of a file in the configuration folder.
    // `connection` is a libpq connection string or URI; no log or error message shows it. The
    // configuration database (registry and engine password) stays a file of this engine.
    void setDatabaseServer(const std::string& name, const std::string& connection);
    bool servesFromServer(const std::string& name) const;
    // "PostgreSQL database "hw" on db1:5432 as user hourwick" for a database served from a server,
    // for logs: the password is left out. Empty for a database in the configuration folder.
    std::string serverDescription(const std::string& name) const;

    // Creates the folder and the configuration database when missing, then any database that has a
    // creator and no file yet. Throws engine::Error.
    void start();
    // Closes the idle pooled connections; connections lent out close when they come back.
    void stop();
    bool isActive() const { return active_; }

    // SQLite's quick check of a registered database ("Configuration" for the engine's own): the
    // problems it reports, empty when the file is sound. A file that cannot be opened at all is
    // one problem. Never throws for a damaged file; throws Error(kUnknownDatabase) for a name the
    // registry does not know. Empty for a database on a PostgreSQL server.
    std::vector<std::string> quickCheck(const std::string& name);

    // Connections per database file; 0 (the default) means twice the hardware threads, at least 2.
    void setConnectionPoolSize(std::size_t size);
    std::size_t connectionPoolSize() const;
    // How long a session waits for a free connection before the statement fails with kBusy.
    void setConnectionWait(std::chrono::milliseconds wait) { connectionWait_ = wait; }

    // Open and idle connections over every database of the engine (the engine's own included).
    struct ConnectionStats {
        std::size_t open = 0;
        std::size_t idle = 0;
        std::uint64_t borrows = 0;
        std::uint64_t waits = 0;
    };
    ConnectionStats connectionStats() const;

    // Writes a consistent copy of database `name` to `targetFile` while other sessions and
    // processes keep reading and writing it: one read snapshot, copied whole, so the copy holds
    // exactly the transactions committed before the copy began. The copy is a self-contained file
    // (no write-ahead log beside it) that passed an integrity check; it replaces `targetFile` only
    // once complete. Needs the registry in the configuration folder, not start().
    // Throws Error (kUnknownDatabase, kDatabaseFile, kBusy, kGeneral).
    void backupDatabase(const std::string& name, const std::string& targetFile);

    // Internal to the engine layer.
    bool checkPassword(const std::string& user, const std::string& password);
    std::string configurationFile() const;
    std::string databaseFile(const std::string& name);   // throws Error(kUnknownDatabase)
    // A new connection to a registered database or to "Configuration"; throws Error.
    std::unique_ptr<detail::Connection> openConnection(const std::string& name);
    std::string nextSessionName();
    Dialect& dialect() { return *dialect_; }
    // The pool of connections to a registered database or to "Configuration" (created on first
    // use); throws Error (kUnknownDatabase, kDatabaseFile).
    std::shared_ptr<detail::ConnectionPool> pool(const std::string& name);

private:
    static void refreshStatistics(const std::string& file);
    // The engine's own connection to the configuration database, apart from the sessions' pools
    // so that a session holding a connection never waits for the engine.
    detail::ConnectionPool& internalPool();
    void refreshLoop();
    void stopRefresher();

    std::string configPath_;
    std::string sessionPassword_;
    std::map<std::string, DatabaseCreator> creators_;
    std::map<std::string, std::string> servers_;     // database name (upper case) → connection string
    // database name (upper case) → its kept sums
    std::map<std::string, std::vector<detail::IntervalSumDefinition>> keptSums_;
    std::unique_ptr<Dialect> dialect_;
    bool active_ = false;
    std::mutex mutex_;
    std::string verifiedKey_;       // keyed digest of the last verified password
    std::string digestKey_;
    unsigned sessionCounter_ = 0;
    std::size_t poolSize_ = 0;
    std::chrono::milliseconds connectionWait_ = std::chrono::seconds(30);
    mutable std::mutex poolsMutex_;   // guards pools_ and internal_
    std::map<std::string, std::shared_ptr<detail::ConnectionPool>> pools_;
    std::shared_ptr<detail::ConnectionPool> internal_;
    std::chrono::milliseconds keptRefresh_{0};
    std::thread refresher_;
    std::mutex refreshMutex_;   // guards refreshStop_
    std::condition_variable refreshWake_;
    bool refreshStop_ = false;
};

}  // namespace engine
