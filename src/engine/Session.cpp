/*
 * Lends pooled connections to a session's databases and takes them back once nothing needs them.
 * Each statement creates a Lease, which borrows a connection on demand, and the end of the lease
 * offers it back through releaseConnection. That call keeps the connection while another lease, an
 * open transaction or the session's request still holds it. Transaction wraps StartTransaction and
 * Commit so that leaving a scope early rolls back, and Session signs in, owns the databases and
 * ends the request for all of them.
 */
#include "engine/Session.h"

#include "engine/Connection.h"
#include "engine/ConnectionPool.h"
#include "engine/Tokens.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(Session& session, std::string name) : session_(session), name_(std::move(name)) {}

Database::~Database() { Close(); }

void Database::Open() {
    if (pool_ || private_) return;
    if (!session_.Active()) session_.Open();
    pool_ = session_.OwnerEngine().pool(name_);
    try {
        // pool_ must be set before this lease, because borrow() calls Open() again when there is
        // no pool.
        Lease check(*this);   // opens a connection when the pool has none: a damaged file fails here
    } catch (...) {
        // Without the pool, Connected() stays false and the next Open() tries again from the
        // start.
        pool_.reset();
        throw;
    }
}

void Database::attach(std::unique_ptr<Connection> connection) {
    Close();
    conn_ = std::move(connection);
    private_ = true;
}

void Database::Close() {
    if (conn_) {
        if (private_) {
            try {
                conn_->rollback();
            } catch (const Error&) {
                // Closing the connection below discards the transaction all the same.
            }
            conn_.reset();
        } else {
            pool_->release(std::move(conn_));   // rolls back, or closes a connection that cannot
        }
    }
    pool_.reset();
    private_ = false;
}

bool Database::Connected() const { return pool_ != nullptr || private_; }

void Database::borrow() {
    if (conn_) return;
    if (!pool_) {
        if (private_) throw Error("The database connection is closed", Error::kState);
        Open();
        // Within a request, the lease taken by Open() leaves its connection in conn_; acquiring
        // here as well would replace it with a second one.
        if (conn_) return;
    }
    conn_ = pool_->acquire();
    // Within a request the reads share a snapshot until something writes (Connection).
    conn_->holdReadSnapshots(session_.InRequest());
}

bool Database::releaseConnection(bool endRequest) {
    if (!conn_ || private_) return false;
    bool rolledBack = false;
    if (endRequest && conn_->inTransaction()) {
        rolledBack = true;
        try {
            conn_->rollback();
        } catch (const Error&) {
            pool_->release(std::move(conn_));   // the pool closes a connection it cannot roll back
            return rolledBack;
        }
    }
    // For two nested leases the inner one ends with leases_ at 1 and returns here; the outer one
    // reaches 0 and gives the connection back.
    if (leases_ > 0 || session_.InRequest() || conn_->inTransaction()) return rolledBack;
    pool_->release(std::move(conn_));
    return rolledBack;
}

Database::Lease::Lease(Database& db) : db_(db) {
    db_.borrow();
    // Counted only after borrow() succeeds: when it throws, the destructor does not run and
    // nothing would lower the count.
    ++db_.leases_;
}

Database::Lease::~Lease() {
    --db_.leases_;
    db_.releaseConnection(false);
}

void Database::Execute(const std::string& sql) {
    Lease c(*this);
    const auto tr = session_.OwnerEngine().dialect().translate(sql, c->target());
    rowsAffected_ = c->run(*tr, sql, nullptr, nullptr);
}

std::optional<std::int64_t> Database::KeptIntervalSum(const std::string& table, const std::string& key,
                                                      const std::string& start, const std::string& end,
                                                      const std::string& keyValue) {
    Lease c(*this);
    return c->keptIntervalSum(table, key, start, end, keyValue);
}

void Database::StartTransaction(const std::vector<std::string>& tables) {
    Lease c(*this);
    // The transaction begun here keeps the connection when the lease ends, so later statements run
    // on the same one.
    c->begin(tables);
}

void Database::Commit() {
    Lease c(*this);
    c->commit();
}

void Database::Rollback() {
    if (!conn_) return;
    conn_->rollback();
    // No lease is taken here, so the connection has to be offered back explicitly.
    releaseConnection(false);
}

bool Database::InTransaction() const { return conn_ && conn_->inTransaction(); }

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& db, const std::vector<std::string>& tables) : db_(db) {
    db_.StartTransaction(tables);
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        db_.Rollback();
    } catch (const Error&) {
        // A destructor cannot report it: the connection goes, which discards the transaction,
        // and the next statement opens a fresh one.
        db_.Close();
    }
}

void Transaction::commit() {
    db_.Commit();
    // Reached only when Commit() did not throw; after a failed commit the destructor still rolls
    // back.
    open_ = false;
}

void Transaction::rollback() {
    db_.Rollback();
    open_ = false;
}

// ---------------------------------------------------------------------------------------------
// Session

Session::Session(Engine& engine) : engine_(engine), sessionName_(engine.nextSessionName()) {}

Session::~Session() { Close(); }

void Session::Open() {
    if (signedIn_) return;
    if (!engine_.checkPassword(user_, password_)) {
        throw Error("Sign-in to the database engine failed for user \"" + user_ + "\"", Error::kSignIn);
    }
    signedIn_ = true;
}

void Session::Close() {
    for (auto& [name, db] : databases_) db->Close();
    signedIn_ = false;
    inRequest_ = false;
}

bool Session::EndRequest() {
    // Cleared first, since releaseConnection keeps the connection while InRequest() is true.
    inRequest_ = false;
    bool rolledBack = false;
    // The call stands left of ||, so a rollback in one database does not skip the release of the
    // next.
    for (auto& [name, db] : databases_) rolledBack = db->releaseConnection(true) || rolledBack;
    return rolledBack;
}

Database& Session::database(const std::string& name) {
    std::string key = name;
    // Names match without regard to case: "hw" and "HW" share one Database, which keeps the
    // spelling of the first call.
    for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto& slot = databases_[key];
    if (!slot) slot = std::make_unique<Database>(*this, name);
    return *slot;
}

}  // namespace engine
