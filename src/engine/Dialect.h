#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/Value.h"

namespace engine {

// The SQL that a backend runs.
enum class SqlTarget { Sqlite, PostgreSql };

// One statement of the dialect, read and rewritten for a backend.
struct Translation {
    enum class Kind {
        Sql,              // `sql` runs as it is
        AlterTable,       // table changes with an optional new version
        RepairTable,
        CreateDatabase,   // registry: record `name` at `path`
        DropDatabase,     // registry: forget `name`, keep its files
    };
    struct AlterClause {
        enum class Op { AddColumn, AlterType, RenameColumn };
        Op op;
        std::string column;          // column added, changed or renamed
        std::string definition;      // AddColumn: type and constraints; AlterType: the new type
        std::string newName;         // RenameColumn
        int position = 0;            // AddColumn: 1-based position, 0 = last
    };

    Kind kind = Kind::Sql;
    std::string sql;
    std::string table;                // AlterTable, RepairTable
    std::vector<AlterClause> clauses;
    bool hasVersion = false;
    double version = 0;
    std::string name;                 // CreateDatabase, DropDatabase
    std::string path;                 // CreateDatabase
    // Types of result columns that SQLite cannot declare (catalog columns, CAST … AS DATE aliases).
    std::vector<std::pair<std::string, FieldType>> typeHints;
    // SQLite: `sql` with the values after its WHERE taken out as the parameters @hw1, @hw2 … of
    // `sharedValues` (see detail::parameterize), so that statements that differ only in those
    // values share one prepared statement; empty when nothing is taken out.
    std::string sharedSql;
    std::vector<Value> sharedValues;
    // PostgreSQL: the names of the parameters $1, $2 … in order, and whether `sql` holds more
    // than one statement.
    std::vector<std::string> paramNames;
    bool severalStatements = false;
    // PostgreSQL: names as the statement spells them (lower case → as written), so that result
    // columns keep the spelling of the dialect although the server folds names to lower case.
    std::vector<std::pair<std::string, std::string>> spellings;
    // PostgreSQL, CREATE TABLE: the table and its columns as spelled.
    std::string createdTable;
    std::vector<std::string> createdColumns;
};

// Rewrites the system's SQL for SQLite or PostgreSQL on a token stream. Translations are cached
// per target and statement text; the cache is shared by all sessions and safe to use from any
// thread.
class Dialect {
public:
    // Throws Error(kSyntax) naming the offending token, or for a text with a NUL character.
    std::shared_ptr<const Translation> translate(const std::string& text, SqlTarget target = SqlTarget::Sqlite);

    // Uncached translation, for tests and tools.
    static Translation translateText(const std::string& text, SqlTarget target = SqlTarget::Sqlite);

    // Internal: what texts that differ only in their literals translate to (see Dialect.cpp).
    struct Form;

private:
    using Slots = std::vector<std::pair<size_t, size_t>>;
    static std::shared_ptr<const Form> makeForm(const std::string& text, const Slots& slots, const Translation& tr);
    // Nullptr when a literal does not fit the form (a TIMESTAMP literal that is no moment).
    static std::shared_ptr<const Translation> fromForm(const Form& form, const std::string& text, const Slots& slots);

    static constexpr size_t kMaxForms = 2000;
    std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Translation>> cache_[2];
    // SQLite: forms by the key of scanLiterals (null: the key's texts are translated in full), and
    // the hashes of keys met once.
    std::unordered_map<std::string, std::shared_ptr<const Form>> forms_;
    std::unordered_set<size_t> seenKeys_;
};

// Date-time texts of the storage format and days since 1899-12-30.
std::string dateTimeText(double days);   // "yyyy-MM-dd hh:nn:ss.zzz"
std::string dateText(double days);       // "yyyy-MM-dd"
// Reads "yyyy-MM-dd[ hh:nn[:ss[.zzz]]]" (also with "T"); false when the text is not of that form.
bool parseDateTimeText(const std::string& text, double& days);

}  // namespace engine
