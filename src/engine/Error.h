#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// The one exception type of the engine layer. It carries a code of the engine (below) and the
// statement text that failed, when there was one.
class Error : public std::runtime_error {
public:
    static constexpr int kGeneral = 1;          // any other failure reported by SQLite
    static constexpr int kSyntax = 100;         // a statement the dialect cannot take
    static constexpr int kSignIn = 200;         // wrong user or password, engine not started
    static constexpr int kUnknownDatabase = 300;
    static constexpr int kDatabaseFile = 400;   // database file missing, damaged or not a database
    static constexpr int kFileAccess = 410;     // the file or its folder cannot be opened or written
                                                // (permissions, read-only, no space, no descriptors)
    static constexpr int kConstraint = 500;     // unique key, NOT NULL or delete check refused a change
    static constexpr int kDamagedTable = 601;   // pages of a table are damaged: run REPAIR TABLE
    static constexpr int kConversion = 700;     // a field value cannot be read or written as asked
    static constexpr int kState = 800;          // dataset not open, not in edit mode, no current row
    static constexpr int kBusy = 900;           // the database stayed locked beyond the wait limit

    explicit Error(const std::string& message, int code = kGeneral, std::string sql = {})
        : std::runtime_error(message), code_(code), sql_(std::move(sql)) {}

    int code() const noexcept { return code_; }
    const std::string& sql() const noexcept { return sql_; }

private:
    int code_;
    std::string sql_;
};

}  // namespace engine
