#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Error.h"

namespace engine {

namespace detail {
class Connection;
class ConnectionPool;
}
class Session;
using detail::Connection;

// A connection to one database ("HW", or "Configuration" for the configuration database) on a
// session. Owned by its session. SQL runs in the engine's dialect.
//
// The connection itself (SQLite or PostgreSQL) is borrowed from the engine's pool: for one statement, for a
// transaction (from StartTransaction to Commit or Rollback), or, while the session serves a
// request (Session::BeginRequest), until the request ends. Between these the database holds no
// connection, so a transaction never outlives the request that started it.
class Database {
public:
    Database(Session& session, std::string name);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& DatabaseName() const { return name_; }
    Session& OwnerSession() { return session_; }

    // Resolves the database and checks that its file opens; throws Error (kUnknownDatabase,
    // kDatabaseFile, …). Holds no connection afterwards unless a request or transaction does.
    void Open();
    void Close();                   // rolls back an open transaction and gives the connection back
    bool Connected() const;         // opened (whether or not it holds a connection right now)
    bool HoldsConnection() const { return conn_ != nullptr; }

    // Runs one or more statements. A failing statement undoes the whole text (outside an explicit
    // transaction) and throws Error carrying the statement.
    void Execute(const std::string& sql);
    std::int64_t RowsAffected() const { return rowsAffected_; }

    // The whole seconds from `start` to `end` summed over the rows of `table` whose `key` is
    // `keyValue`, when the engine keeps that sum (Engine::keepIntervalSum) and no transaction of
    // this database is open; nullopt otherwise, and the caller runs its own statement. Throws Error.
    std::optional<std::int64_t> KeptIntervalSum(const std::string& table, const std::string& key,
                                                const std::string& start, const std::string& end,
                                                const std::string& keyValue);

    // Transactions over named tables: StartTransaction waits for the other writers of the tables
    // without a time limit (SQLite: of the whole database); Commit makes the changes durable.
    void StartTransaction(const std::vector<std::string>& tables = {});
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Internal to the engine layer: the connection for the lifetime of the lease. Leases nest;
    // the connection goes back to the pool when the last one ends, unless a transaction or the
    // session's request still holds it.
    class Lease {
    public:
        explicit Lease(Database& db);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() { return *db_.conn_; }
        Connection* operator->() { return db_.conn_.get(); }

    private:
        Database& db_;
    };
    // A private connection, outside any pool (the engine creating a database).
    void attach(std::unique_ptr<Connection> connection);
    void setRowsAffected(std::int64_t n) { rowsAffected_ = n; }
    // Gives the connection back unless a lease or a transaction holds it. With `endRequest`, an
    // open transaction is rolled back first; returns true when there was one.
    bool releaseConnection(bool endRequest);

private:
    void borrow();
    Session& session_;
    std::string name_;
    std::shared_ptr<detail::ConnectionPool> pool_;   // null until opened, or for a private connection
    std::unique_ptr<Connection> conn_;
    bool private_ = false;
    int leases_ = 0;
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

// One engine session per browser session: its sign-in and its databases, which borrow their
// connections from the engine. Use from one thread at a time; the engine must outlive it.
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

    // Between these, a connection once borrowed stays with the session. EndRequest rolls back a
    // transaction left open and gives every connection back; it returns true when it rolled back.
    void BeginRequest() { inRequest_ = true; }
    bool EndRequest();
    bool InRequest() const { return inRequest_; }

    // The session's connection to a database, created on first request (not yet opened).
    // "Configuration" names the configuration database.
    Database& database(const std::string& name = "HW");

private:
    Engine& engine_;
    std::string sessionName_;
    std::string user_ = "Administrator";
    std::string password_;
    bool signedIn_ = false;
    bool inRequest_ = false;
    std::map<std::string, std::unique_ptr<Database>> databases_;
};

}  // namespace engine
