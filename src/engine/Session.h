#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Error.h"

namespace engine {

namespace detail {
class Connection;
}
class Session;
using detail::Connection;

// A connection to one database ("HW", or "Configuration" for the configuration database) on a
// session. Owned by its session; opened on first use. SQL runs in the engine's dialect.
class Database {
public:
    Database(Session& session, std::string name);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& DatabaseName() const { return name_; }
    Session& OwnerSession() { return session_; }

    void Open();                    // connects; throws Error (kUnknownDatabase, kDatabaseFile, …)
    void Close();
    bool Connected() const;

    // Runs one or more statements. A failing statement undoes the whole text (outside an explicit
    // transaction) and throws Error carrying the statement.
    void Execute(const std::string& sql);
    std::int64_t RowsAffected() const { return rowsAffected_; }

    // Transactions over named tables: StartTransaction waits for the other writers of the tables
    // without a time limit (SQLite: of the whole database); Commit makes the changes durable.
    void StartTransaction(const std::vector<std::string>& tables = {});
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Internal to the engine layer.
    void attach(std::unique_ptr<Connection> connection);
    Connection& connection();
    void setRowsAffected(std::int64_t n) { rowsAffected_ = n; }

private:
    Session& session_;
    std::string name_;
    std::unique_ptr<Connection> conn_;
    std::int64_t rowsAffected_ = 0;
};

// Commits on commit(); rolls back in its destructor otherwise.
class Transaction {
public:
    explicit Transaction(Database& db, const std::vector<std::string>& tables = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();

private:
    Database& db_;
    bool open_ = true;
};

// One engine session per browser session: its sign-in and its own SQLite connections.
// Use from one thread at a time; the engine must outlive it.
class Session {
public:
    explicit Session(Engine& engine);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Engine& OwnerEngine() { return engine_; }
    const std::string& SessionName() const { return sessionName_; }   // unique per engine

    void SetUserName(const std::string& user) { user_ = user; }
    void SetPassword(const std::string& password) { password_ = password; }

    // Signs in; throws Error(kSignIn) on a wrong user or password or a stopped engine.
    void Open();
    void Close();                      // closes every database of the session
    bool Active() const { return signedIn_; }

    // The session's connection to a database, created on first request (not yet opened).
    // "Configuration" names the configuration database.
    Database& database(const std::string& name = "HW");

private:
    Engine& engine_;
    std::string sessionName_;
    std::string user_ = "Administrator";
    std::string password_;
    bool signedIn_ = false;
    std::map<std::string, std::unique_ptr<Database>> databases_;
};

}  // namespace engine
