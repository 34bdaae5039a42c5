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
    conn_ = session_.OwnerEngine().openConnection(name_);
}

void Database::attach(std::unique_ptr<Connection> connection) { conn_ = std::move(connection); }

void Database::Close() {
    if (!conn_) return;
    conn_->rollback();
    conn_.reset();
}

bool Database::Connected() const { return conn_ != nullptr; }

Connection& Database::connection() {
    if (!conn_) Open();
    return *conn_;
}

void Database::Execute(const std::string& sql) {
    auto& c = connection();
    const auto tr = session_.OwnerEngine().dialect().translate(sql, c.target());
    rowsAffected_ = c.run(*tr, sql, nullptr, nullptr);
}

void Database::StartTransaction(const std::vector<std::string>& tables) { connection().begin(tables); }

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
    if (open_) db_.Rollback();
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
