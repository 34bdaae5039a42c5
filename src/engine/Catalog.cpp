// Table changes that SQLite cannot make in place, the table versions of the catalog, and repair.

#include <sqlite3.h>

#include <limits>

#include "engine/SqliteConnection.h"
#include "engine/Error.h"
#include "engine/Tokens.h"

namespace engine::detail {

namespace {

// A CREATE TABLE statement taken apart, so that alterTable can insert or change single definitions
// and join the pieces again with commas. SQLite wants table constraints after the columns, so the
// index of a column piece is also its zero-based position in the table.
struct TableText {
    std::string name;                 // as stored
    std::vector<std::string> pieces;  // column definitions and table constraints, in order
};

// The first token that is neither space nor comment decides: "PRIMARY KEY (a)" is a constraint, "a
// INTEGER PRIMARY KEY" is a column although it holds the same keyword later. A piece without such
// a token counts as a column.
bool isConstraintPiece(const std::string& piece) {
    const auto toks = tokenize(piece);
    for (const auto& t : toks) {
        if (t.kind == TokenKind::Space || t.kind == TokenKind::Comment) continue;
        return isWord(t, "CONSTRAINT") || isWord(t, "PRIMARY") || isWord(t, "UNIQUE") || isWord(t, "CHECK") ||
               isWord(t, "FOREIGN");
    }
    return false;
}

// For a column definition this is the column name, since the name comes first. Empty when the
// piece holds no word or quoted name.
std::string pieceName(const std::string& piece) {
    for (const auto& t : tokenize(piece)) {
        if (t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName) return nameOf(t);
    }
    return {};
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// Cuts the text between the first "(" and its matching ")" at commas of depth 0. "CREATE TABLE t
// (a INT, b DECIMAL(10,2), PRIMARY KEY (a))" gives "a INT", "b DECIMAL(10,2)" and "PRIMARY KEY
// (a)"; the comma in (10,2) sits at depth 1 and does not split.
TableText splitCreate(const std::string& name, const std::string& sql) {
    const auto toks = tokenize(sql);
    TableText out{name, {}};
    size_t i = 0;
    while (i < toks.size() && !(toks[i].kind == TokenKind::Punct && toks[i].text == "(")) ++i;
    int depth = 0;
    std::string cur;
    for (++i; i < toks.size(); ++i) {
        const auto& t = toks[i];
        if (t.kind == TokenKind::Punct && t.text == "(") ++depth;
        if (t.kind == TokenKind::Punct && t.text == ")") {
            // At depth 0 this parenthesis closes the column list itself, so the scan ends here.
            if (depth == 0) break;
            --depth;
        }
        if (depth == 0 && t.kind == TokenKind::Punct && t.text == ",") {
            out.pieces.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += t.text;
    }
    if (!trim(cur).empty()) out.pieces.push_back(trim(cur));
    return out;
}

// A column definition with its type replaced: the type runs from after the name to the first
// constraint keyword.
std::string withType(const std::string& piece, const std::string& type) {
    const auto toks = tokenize(piece);
    std::string out;
    size_t i = 0;
    while (i < toks.size() && toks[i].kind != TokenKind::Word && toks[i].kind != TokenKind::QuotedName) ++i;
    // Needs a piece that holds a name. alterTable keeps to this by passing a piece whose name has
    // just matched the clause. Example: "Qty SMALLINT NOT NULL DEFAULT 0" with type INTEGER
    // becomes "Qty INTEGER NOT NULL DEFAULT 0".
    out += std::string(toks[i].text) + " " + type;
    static constexpr std::string_view kStops[] = {"CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
                                                  "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
    // Keywords count at depth 0 only, so the parentheses of an old type such as DECIMAL(10,2) are
    // passed over together with the type.
    int depth = 0;
    for (++i; i < toks.size(); ++i) {
        if (toks[i].kind == TokenKind::Punct && toks[i].text == "(") ++depth;
        if (toks[i].kind == TokenKind::Punct && toks[i].text == ")") --depth;
        bool stop = false;
        for (auto s : kStops) stop = stop || (depth == 0 && isWord(toks[i], s));
        if (stop) break;
    }
    out += ' ';
    for (; i < toks.size(); ++i) out += toks[i].text;
    return trim(out);
}

// Quotes the names and joins them with ", " for use in column lists; an empty list gives an empty
// string.
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + quoteName(n);
    return out;
}

// The CREATE TABLE text under another name: the name follows CREATE TABLE [IF NOT EXISTS].
std::string renamedCreate(const std::string& sql, const std::string& newName) {
    const auto toks = tokenize(sql);
    std::string out;
    bool replaced = false;
    int words = 0;
    for (const auto& t : toks) {
        if (!replaced && (t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName)) {
            const bool keyword = isWord(t, "CREATE") || isWord(t, "TABLE") || isWord(t, "IF") || isWord(t, "NOT") ||
                                 isWord(t, "EXISTS") || isWord(t, "TEMP") || isWord(t, "TEMPORARY");
            // The first word that is not one of the leading keywords is the table name. A quoted
            // name after two keywords is taken as the name even if it spells a keyword. From then
            // on tokens are copied unchanged, so columns, constraints and table options survive.
            if (!keyword || (words >= 2 && t.kind == TokenKind::QuotedName)) {
                out += quoteName(newName);
                replaced = true;
                continue;
            }
            ++words;
        }
        out += t.text;
    }
    return out;
}

}  // namespace

// Finds the table without regard to case and returns its name as stored, the separator 0x1F and
// its CREATE TABLE text in one string. Callers cut at the first separator and use the stored
// spelling from there on.
std::string SqliteConnection::createSqlOf(const std::string& table) {
    ResultSet rs;
    exec("SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE", {table}, &rs);
    if (rs.rows.empty()) throw Error("No such table: " + table, Error::kGeneral);
    return rs.rows[0][0].text() + '\x1f' + rs.rows[0][1].text();
}

// Inserts the version or overwrites the one already recorded. The ON CONFLICT clause needs a
// unique key on hw_catalog.Name; without it SQLite rejects the statement.
void SqliteConnection::setVersion(const std::string& table, double version) {
    exec("INSERT INTO hw_catalog (Name, Version) VALUES (?1, ?2) "
         "ON CONFLICT(Name) DO UPDATE SET Version = excluded.Version",
         {table, version});
}

// Applies the clauses in order. Renames and additions without a position run in place; any other
// clause starts a rebuild that also takes in the clauses after it, up to the next rename. The
// table ends up with all changes and its new version, or is rolled back to its former state.
void SqliteConnection::alterTable(const Translation& tr, const std::string& original) {
    using Op = Translation::AlterClause::Op;
    // A savepoint works alone as well as inside a transaction the caller has open, where BEGIN
    // would be refused.
    exec("SAVEPOINT hw_alter");
    try {
        std::string both = createSqlOf(tr.table);
        const std::string name = both.substr(0, both.find('\x1f'));
        size_t c = 0;
        while (c < tr.clauses.size()) {
            const auto& clause = tr.clauses[c];
            if (clause.op == Op::RenameColumn) {
                exec("ALTER TABLE " + quoteName(name) + " RENAME COLUMN " + quoteName(clause.column) + " TO " +
                     quoteName(clause.newName));
                ++c;
                continue;
            }
            if (clause.op == Op::AddColumn && clause.position == 0) {
                exec("ALTER TABLE " + quoteName(name) + " ADD COLUMN " + quoteName(clause.column) + " " + clause.definition);
                ++c;
                continue;
            }
            // Positions and type changes: rebuild the table from its edited definition.
            both = createSqlOf(name);
            // The definition was read again just above because earlier clauses of the same
            // statement may have changed it. The +1 skips the separator.
            TableText def = splitCreate(name, both.substr(both.find('\x1f') + 1));
            // Collected before the edits: these are the columns that exist in the old table and
            // can be copied from it.
            std::vector<std::string> oldColumns;
            size_t columnCount = 0;
            for (const auto& p : def.pieces) {
                if (!isConstraintPiece(p)) {
                    oldColumns.push_back(pieceName(p));
                    ++columnCount;
                }
            }
            // A rename ends the batch because it runs against the real table, which must first
            // have been replaced by the rebuilt one.
            for (; c < tr.clauses.size() && tr.clauses[c].op != Op::RenameColumn; ++c) {
                const auto& cl = tr.clauses[c];
                auto found = def.pieces.end();
                for (auto it = def.pieces.begin(); it != def.pieces.end(); ++it) {
                    if (!isConstraintPiece(*it) && iequals(pieceName(*it), cl.column)) found = it;
                }
                if (cl.op == Op::AddColumn) {
                    if (found != def.pieces.end()) throw Error("Column already exists: " + cl.column, Error::kGeneral, original);
                    // Positions count from 1 and are capped at the end of the columns, ahead of
                    // the table constraints. With three columns, position 2 inserts at index 1,
                    // while position 9 and position 0 both insert at index 3.
                    const size_t pos = cl.position > 0 ? std::min<size_t>(static_cast<size_t>(cl.position - 1), columnCount)
                                                       : columnCount;
                    def.pieces.insert(def.pieces.begin() + static_cast<std::ptrdiff_t>(pos),
                                      quoteName(cl.column) + " " + cl.definition);
                    // Later clauses of the batch see the added column, so their positions count it
                    // too.
                    ++columnCount;
                } else {
                    if (found == def.pieces.end()) throw Error("No such column: " + cl.column, Error::kGeneral, original);
                    *found = withType(*found, cl.definition);
                }
            }
            ResultSet aux;
            // Read before the DROP below, which removes indexes and triggers along with the table.
            // Indexes that SQLite makes for UNIQUE or PRIMARY KEY have no SQL text; the new CREATE
            // TABLE makes them again.
            exec("SELECT sql FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND type IN ('index', 'trigger') "
                 "AND sql IS NOT NULL",
                 {name}, &aux);
            std::string create = "CREATE TABLE \"hw_rebuild\" (";
            for (size_t i = 0; i < def.pieces.size(); ++i) create += (i ? ", " : "") + def.pieces[i];
            create += ")";
            exec(create);
            // Columns are matched by name, so moved positions do not matter. Added columns are
            // left out and take their default; a NOT NULL column without one makes this fail if
            // the table has rows, and the whole change is undone.
            exec("INSERT INTO \"hw_rebuild\" (" + joinNames(oldColumns) + ") SELECT " + joinNames(oldColumns) +
                 " FROM " + quoteName(name));
            exec("DROP TABLE " + quoteName(name));
            // The old name does not exist at this moment. In its modern mode SQLite checks views
            // and triggers during a rename and would stop at those that mention the missing table;
            // the legacy mode leaves them as they are.
            exec("PRAGMA legacy_alter_table=ON");
            exec("ALTER TABLE \"hw_rebuild\" RENAME TO " + quoteName(name));
            exec("PRAGMA legacy_alter_table=OFF");
            // Runs after the rename because the stored texts name the table by its final name.
            for (const auto& row : aux.rows) exec(row[0].text());
        }
        // Inside the savepoint, so that the recorded version and the table's shape change
        // together.
        if (tr.hasVersion) setVersion(name, tr.version);
        exec("RELEASE hw_alter");
    } catch (...) {
        // The mode is a setting of the connection that a rollback does not restore. The direct
        // calls ignore their own result, so the first error is the one that reaches the caller.
        sqlite3_exec(db_, "PRAGMA legacy_alter_table=OFF", nullptr, nullptr, nullptr);
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it.
        sqlite3_exec(db_, "ROLLBACK TO hw_alter; RELEASE hw_alter", nullptr, nullptr, nullptr);
        throw;
    }
    clearCache();
}

void SqliteConnection::reopen() {
    clearCache();
    sqlite3_close_v2(db_);
    // Cleared before the swap, so that the temporary object goes away holding a null handle and
    // not the closed one.
    db_ = nullptr;
    snapshotOpen_ = false;
    SqliteConnection fresh(file_, false, configuration_);
    std::swap(db_, fresh.db_);
    pending_.clear();
    missed_ = false;
    followedEpoch_ = 0;
    installHook();
}

// Copies the readable rows into a fresh table, reading around damaged pages by rowid, and puts the
// fresh table in place of the damaged one with its indexes and triggers.
void SqliteConnection::repairTable(const std::string& table) {
    // The steps below start transactions of their own and end with VACUUM; SQLite refuses both
    // inside an open transaction.
    if (inTransaction()) throw Error("REPAIR TABLE cannot run inside a transaction", Error::kState);
    clearCache();
    const std::string both = createSqlOf(table);
    const std::string name = both.substr(0, both.find('\x1f'));
    const std::string createSql = both.substr(both.find('\x1f') + 1);
    ResultSet info, aux;
    exec("SELECT name FROM pragma_table_info(?1)", {name}, &info);
    exec("SELECT sql FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND type IN ('index', 'trigger') "
         "AND sql IS NOT NULL",
         {name}, &aux);
    std::vector<std::string> columns;
    for (const auto& r : info.rows) columns.push_back(r[0].text());

    // Reading happens outside any write transaction: after a damaged page is met inside one,
    // SQLite refuses every further write of that transaction.
    std::vector<std::vector<Value>> rows;
    {
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* probe = nullptr;
        const std::string readSql = "SELECT rowid, " + joinNames(columns) + " FROM " + quoteName(name) +
                                    " WHERE rowid > ?1 ORDER BY rowid";
        const std::string probeSql = "SELECT rowid FROM " + quoteName(name) + " WHERE rowid > ?1 ORDER BY rowid LIMIT 1";
        // Finalizes both statements on every way out of the block. It holds the addresses of the
        // pointers because they are still null here and are filled in below; finalizing a null
        // statement does nothing.
        struct Finalize {
            sqlite3_stmt** s[2];
            ~Finalize() {
                for (auto p : s) sqlite3_finalize(*p);
            }
        } fin{{&read, &probe}};
        if (sqlite3_prepare_v2(db_, readSql.c_str(), -1, &read, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, probeSql.c_str(), -1, &probe, nullptr) != SQLITE_OK) {
            fail(sqlite3_errcode(db_), "REPAIR TABLE " + name);
        }
        // Tells whether SQLite can step to the first row after `from`, or can tell that there is
        // none. It fetches the rowid alone, not the columns.
        auto readable = [&](std::int64_t from) {
            sqlite3_reset(probe);
            sqlite3_bind_int64(probe, 1, from);
            const int rc = sqlite3_step(probe);
            sqlite3_reset(probe);
            return rc == SQLITE_ROW || rc == SQLITE_DONE;
        };
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (;;) {
            sqlite3_reset(read);
            sqlite3_bind_int64(read, 1, last);
            int rc;
            while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
                last = sqlite3_column_int64(read, 0);
                std::vector<Value> row;
                // Result column 0 is the rowid, hence the i + 1.
                for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
                    switch (sqlite3_column_type(read, i + 1)) {
                        case SQLITE_INTEGER: row.emplace_back(static_cast<long long>(sqlite3_column_int64(read, i + 1))); break;
                        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(read, i + 1)); break;
                        case SQLITE_NULL: row.emplace_back(); break;
                        default:
                            // Text and blobs are taken by byte count, so a zero byte inside a
                            // value does not cut it short.
                            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_blob(read, i + 1)),
                                                         static_cast<size_t>(sqlite3_column_bytes(read, i + 1))));
                    }
                }
                // The rows stay in memory until the write transaction further down.
                rows.push_back(std::move(row));
            }
            sqlite3_reset(read);
            if (rc == SQLITE_DONE) break;
            // Damaged pages follow `last`: find the first rowid from which reading works again.
            std::uint64_t step = 1;
            std::int64_t good = 0;
            bool found = false;
            // Doubles the distance until a start works, then halves the gap. With last = 100 and
            // rows 101 to 140 unreadable, starts 101, 102, 104, 108, 116 and 132 fail and 164
            // works; halving between 132 and 164 ends at 140, and reading goes on with row 141.
            // The condition keeps the sum from overflowing.
            while (last <= std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(step)) {
                if (readable(last + static_cast<std::int64_t>(step))) {
                    good = last + static_cast<std::int64_t>(step);
                    found = true;
                    break;
                }
                // Stops doubling at 2^62, so that the step still fits a signed 64-bit number.
                if (step > (std::numeric_limits<std::uint64_t>::max() >> 2)) break;
                step *= 2;
            }
            if (!found) break;
            // The last start known to fail. The loop keeps `bad` failing and `good` working until
            // they are neighbours.
            std::int64_t bad = step == 1 ? last : last + static_cast<std::int64_t>(step / 2);
            while (good - bad > 1) {
                const std::int64_t mid = bad + (good - bad) / 2;
                (readable(mid) ? good : bad) = mid;
            }
            // `good` lies above the old `last`, so every round moves forward. The query asks for
            // rowids greater than it, so row `good` itself is skipped.
            last = good;
        }
    }

    // The copy is committed separately from the final rename, so a repair that failed in between
    // can have left this table behind.
    exec("DROP TABLE IF EXISTS \"hw_repair\"");
    exec("BEGIN IMMEDIATE");
    try {
        exec(renamedCreate(createSql, "hw_repair"));
        std::string placeholders;
        // Three columns give "?,?,?".
        for (size_t i = 0; i < columns.size(); ++i) placeholders += (i ? ",?" : "?");
        const std::string insSql = "INSERT INTO \"hw_repair\" (" + joinNames(columns) + ") VALUES (" + placeholders + ")";
        for (const auto& row : rows) exec(insSql, row);
        exec("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    clearCache();

    // A damaged table often cannot be dropped (dropping reads its pages); its schema records are
    // then removed directly and its pages left unused until the file is compacted.
    if (sqlite3_exec(db_, ("DROP TABLE " + quoteName(name)).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The schema edit is one transaction, so the records of the table and of its indexes and
        // triggers go together.
        exec("BEGIN IMMEDIATE");
        try {
            ResultSet ver;
            exec("PRAGMA schema_version", {}, &ver);
            exec("PRAGMA writable_schema=ON");
            exec("DELETE FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND name <> 'hw_repair'", {name});
            exec("PRAGMA writable_schema=OFF");
            // Editing sqlite_schema directly does not change this number. Other connections
            // compare it to decide whether to read the schema again, so it is raised by hand, for
            // example from 41 to 42.
            exec("PRAGMA schema_version=" + std::to_string(ver.rows.at(0).at(0).integer() + 1));
            exec("COMMIT");
        } catch (...) {
            // A connection that cannot leave writable_schema must not serve another statement:
            // closing it discards the transaction, and a fresh one takes its place.
            if (sqlite3_exec(db_, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr) != SQLITE_OK) {
                reopen();
            } else {
                rollback();
            }
            throw;
        }
        // Reopen so that this connection reads the changed schema.
        reopen();
    }
    // Rename, indexes and triggers succeed together. If one fails, for example a unique index over
    // duplicate values, the rollback leaves the rescued rows in hw_repair.
    exec("BEGIN IMMEDIATE");
    try {
        // Needed for the same reason as in alterTable: the original table is gone while the copy
        // takes over its name.
        exec("PRAGMA legacy_alter_table=ON");
        exec("ALTER TABLE \"hw_repair\" RENAME TO " + quoteName(name));
        exec("PRAGMA legacy_alter_table=OFF");
        for (const auto& row : aux.rows) exec(row[0].text());
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "PRAGMA legacy_alter_table=OFF", nullptr, nullptr, nullptr);
        rollback();
        throw;
    }
    // Compacting drops the unused damaged pages; a failure here leaves a working table behind.
    sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
}

}  // namespace engine::detail
