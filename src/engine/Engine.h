#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

class Database;
class Dialect;

// The one engine of the process. It owns the configuration folder (the data folder), the
// configuration database with its `Databases` registry and the engine password hash, and the
// dialect's translation cache that all sessions share.
//
// Files in the configuration folder: "Configuration.hwcfg" (registry and password) and, for each
// database created there, "<Name>.hwdb" (all its tables, the table catalog included).
//
// Thread safety: configure (setConfigPath, setSessionPassword, setDatabaseCreator) before start();
// after start() sessions may be created and used from any thread, one thread per session.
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

    // Creates the folder and the configuration database when missing, then any database that has a
    // creator and no file yet. Throws engine::Error.
    void start();
    void stop();
    bool isActive() const { return active_; }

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
    std::string nextSessionName();
    Dialect& dialect() { return *dialect_; }

private:
    static void refreshStatistics(const std::string& file);

    std::string configPath_;
    std::string sessionPassword_;
    std::map<std::string, DatabaseCreator> creators_;
    std::unique_ptr<Dialect> dialect_;
    bool active_ = false;
    std::mutex mutex_;
    std::string verifiedKey_;       // keyed digest of the last verified password
    std::string digestKey_;
    unsigned sessionCounter_ = 0;
};

}  // namespace engine
