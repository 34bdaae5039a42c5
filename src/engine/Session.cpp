#include "engine/Session.h"

#include "engine/Connection.h"
#include "engine/Tokens.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(Session& session, std::string name) : session_(session), name_(std::move(name)) {}

Database::~Database() { Close(); }

void Database::Open() {
    if (conn_) return;
    if (!session_.Active()) session_.Open();
    openFile(session_.OwnerEngine().databaseFile(name_), false);
}

void Database::openFile(const std::string& file, bool create) {
    conn_ = std::make_unique<Connection>(file, create, detail::iequals(name_, "Configuration"));
}

void Database::Close() {
    if (!conn_) return;
    try {
        conn_->rollback();
    } catch (const Error&) {
        // Closing the connection below discards the transaction all the same.
    }
    conn_.reset();
}

bool Database::Connected() const { return conn_ != nullptr; }

Connection& Database::connection() {
    if (!conn_) Open();
    return *conn_;
}

void Database::Execute(const std::string& sql) {
    auto& c = connection();
    const auto tr = session_.OwnerEngine().dialect().translate(sql);
    rowsAffected_ = c.run(*tr, sql, nullptr, nullptr);
}

void Database::StartTransaction(const std::vector<std::string>& /*tables*/) { connection().begin(); }

void Database::Commit() { connection().commit(); }

void Database::Rollback() {
    if (conn_) conn_->rollback();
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
}

Database& Session::database(const std::string& name) {
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto& slot = databases_[key];
    if (!slot) slot = std::make_unique<Database>(*this, name);
    return *slot;
}

}  // namespace engine
