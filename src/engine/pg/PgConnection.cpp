/*
 * Runs the engine's statements, row edits and table changes on a PostgreSQL server through one
 * libpq connection. Names go out folded to lower case and quoted, and the tables hw_catalog and
 * hw_names keep the spelling in which they were written, so that results can show it again. Apart
 * from rollbacks, statements pass through query or, when one text holds several, through
 * runSeveral; both hand failures to fail, which turns the server's state code into an Error, and
 * read converts results into Values. Rows of table datasets are addressed by their ctid packed
 * into an integer, which holds only until the row is next rewritten.
 */
#include "engine/pg/PgConnection.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "engine/Error.h"
#include "engine/Query.h"
#include "engine/Tokens.h"

namespace engine::detail {

namespace {

// Type oids of the server's built-in types.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;

// Works byte by byte on its own copy. In the default C locale only A to Z change, and the bytes of
// multi-byte characters stay as they are.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A name of the dialect as the server keeps it.
std::string serverName(const std::string& name) { return quoteName(lower(name)); }

// A row selection of table datasets, written with "Name", ?n and rowid: folded names, $n and the ctid.
std::string serverText(const std::string& sql) {
    // Working on tokens keeps string literals and comments untouched: "Name" = ?1 AND rowid > 5
    // becomes "name" = $1 AND ctid > 5, while a '?1' inside a literal stays. Placeholders must
    // carry their number, since it is copied behind the dollar sign.
    std::string out;
    for (const auto& t : tokenize(sql)) {
        if (t.kind == TokenKind::QuotedName) out += serverName(nameOf(t));
        else if (t.kind == TokenKind::Param && t.text[0] == '?') out += "$" + std::string(t.text.substr(1));
        else if (isWord(t, "ROWID")) out += "ctid";
        else out += t.text;
    }
    return out;
}

// Oids count as integers because the catalog queries below read them back as numbers. Types not
// listed give Unknown, and cellValue then delivers their text unchanged.
FieldType fieldTypeOf(Oid type) {
    switch (type) {
        case kBool: return FieldType::Boolean;
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: return FieldType::Integer;
        case kFloat4:
        case kFloat8:
        case kNumeric: return FieldType::Float;
        case kDate: return FieldType::Date;
        case kTimestamp:
        case kTimestampTz: return FieldType::DateTime;
        case kText: return FieldType::Memo;
        case kBytea: return FieldType::Blob;
        case kBpchar:
        case kVarchar: return FieldType::String;
        default: return FieldType::Unknown;
    }
}

// "2024-03-04 11:00:01.25" (micro- or no fraction, a zone on timestamptz) in the storage format.
Value stampValue(std::string_view text) {
    // 23 characters reach to the milliseconds, so a fraction of .123456 is cut to .123, not
    // rounded. Without a fraction the character at index 19 starts the zone, and the text is cut
    // back to the seconds.
    std::string s(text.substr(0, std::min<size_t>(text.size(), 23)));
    if (s.size() > 19 && s[19] != '.') s.resize(19);
    std::int64_t ms;
    // Texts that are no ordinary stamp, such as "infinity", are kept as the server wrote them.
    if (!parseStampMs(s, ms)) return Value(std::string(text));
    return Value(stampText(ms, false));
}

Value cellValue(const PGresult* r, int row, int col, Oid type) {
    // This test must come first: libpq returns an empty string for a null cell, which would look
    // like an empty text.
    if (PQgetisnull(r, row, col)) return Value();
    const char* v = PQgetvalue(r, row, col);
    const size_t n = static_cast<size_t>(PQgetlength(r, row, col));
    switch (type) {
        // Cells arrive in text format, where a boolean is the letter t or f.
        case kBool: return Value(v[0] == 't');
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: return Value(static_cast<long long>(std::strtoll(v, nullptr, 10)));
        case kFloat4:
        case kFloat8:
        // A numeric becomes a double too, so digits beyond a double's precision are lost.
        case kNumeric: return Value(std::strtod(v, nullptr));
        case kTimestamp:
        case kTimestampTz: return stampValue(std::string_view(v, n));
        default: return Value(std::string(v, n));
    }
}

// The value must not be null, because text() would throw on it; query leaves nulls out before it
// calls this. Booleans arrive here as integers and are sent as 1 or 0.
std::string paramText(const Value& v) {
    if (v.isInteger()) return std::to_string(v.integer());
    if (v.isFloat()) {
        char buf[64];
        // Writes the shortest text that reads back as the same double, with a point as decimal
        // sign in every locale: 0.1 gives "0.1". The buffer is ample for that form.
        const auto r = std::to_chars(buf, buf + sizeof buf, v.real());
        return std::string(buf, r.ptr);
    }
    return v.text();
}

// A ctid "(block,offset)" as one number, and back.
std::int64_t packTid(const char* text) {
    // The offset takes the low 16 bits and the block the bits above: (3,7) gives 3 * 65536 + 7 =
    // 196615. Ids therefore sort by block first, then by offset. A text that does not scan leaves
    // both parts at 0.
    unsigned long long block = 0, offset = 0;
    std::sscanf(text, "(%llu,%llu)", &block, &offset);
    return static_cast<std::int64_t>((block << 16) | offset);
}

// Undoes packTid: 196615 has 3 above the low 16 bits and 7 within them, which gives "(3,7)".
std::string tidText(std::int64_t id) {
    const auto u = static_cast<unsigned long long>(id);
    return "(" + std::to_string(u >> 16) + "," + std::to_string(u & 0xffff) + ")";
}

// Put into the catalog queries as a subquery, so that tables of the same name in other schemas do
// not match.
constexpr const char* kSchemaOid = "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())";

}  // namespace

// PQclear also frees the cell texts that PQgetvalue pointed to, so whatever must outlive the
// result has to be copied before, as cellValue does.
void PgConnection::Clear::operator()(pg_result* r) const { PQclear(r); }

// Only parses the string and opens no connection. The password is never picked up from the
// options, so the text can be shown: host=db1 port=5433 dbname=books user=app gives PostgreSQL
// database "books" on db1:5433 as user app.
std::string PgConnection::describe(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        if (error) PQfreemem(error);   // the message may quote the string, password and all
        return "PostgreSQL (connection string not readable)";
    }
    std::string host, port, db, user;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // Options that the string does not set have no value here.
        if (!o->val) continue;
        const std::string key = o->keyword;
        // A host name wins over a hostaddr in whichever order the two come: the address is taken
        // only while host is empty, and a later host overwrites it.
        if (key == "host" || (key == "hostaddr" && host.empty())) host = o->val;
        else if (key == "port") port = o->val;
        else if (key == "dbname") db = o->val;
        else if (key == "user") user = o->val;
    }
    PQconninfoFree(options);
    // Without a database name libpq uses the user's name, so the text does the same.
    std::string text = "PostgreSQL database \"" + (db.empty() ? user : db) + "\" on " + (host.empty() ? "localhost" : host);
    if (!port.empty()) text += ":" + port;
    if (!user.empty()) text += " as user " + user;
    return text;
}

PgConnection::PgConnection(const std::string& conninfo) {
    // Even a failed attempt normally returns an object, which holds the message; null means that
    // there was no memory for it.
    conn_ = PQconnectdb(conninfo.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names the host and the user, never the password.
        std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        // The destructor does not run when a constructor throws, so the connection is closed here,
        // after its message was copied.
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        throw Error("Cannot connect to the PostgreSQL server: " + msg, Error::kDatabaseFile);
    }
    // Swallows the server's notices, which libpq would otherwise print to stderr.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // The conversions build on these settings: stampValue expects the ISO form, and floats must
    // arrive with enough digits to read back exactly. The text holds four statements, which query
    // could not send in one call.
    runSeveral("SET datestyle TO ISO, YMD; SET client_encoding TO 'UTF8'; SET extra_float_digits TO 1; "
               "SET client_min_messages TO WARNING",
               "SET", nullptr);
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

// Always throws. The result may be null when the server gave no answer at all, and the
// connection's own message is used then. The result stays with the caller, and sql is just the
// text that the Error carries.
void PgConnection::fail(const PGresult* r, const std::string& sql) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string msg = primary ? primary : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    const std::string code = state ? state : "";
    // The first two characters of a state code are its class, so all integrity violations match
    // here, for example 23505 for a duplicate key.
    if (code.rfind("23", 0) == 0) throw Error(msg, Error::kConstraint, sql);
    if (code == "40P01" || code == "40001" || code == "55P03") {
        throw Error("The database stayed locked by another session: " + msg, Error::kBusy, sql);
    }
    if (code == "XX001" || code == "XX002") {
        throw Error("The table's data is damaged (" + msg + "); REPAIR TABLE checks it", Error::kDamagedTable, sql);
    }
    // A connection that breaks often leaves no state code, so its status is asked as well.
    if (code.rfind("08", 0) == 0 || PQstatus(conn_) != CONNECTION_OK) {
        throw Error("The connection to the PostgreSQL server failed: " + msg, Error::kDatabaseFile, sql);
    }
    throw Error(msg, Error::kGeneral, sql);
}

// Runs exactly one statement, with binds[0] as $1, binds[1] as $2 and so on. On failure the Error
// carries original, the text the user wrote, instead of the translated sql.
PgConnection::Result PgConnection::query(const std::string& sql, const std::vector<Value>& binds,
                                         const std::string& original) {
    // A server that restarted is reconnected once, unless a transaction was under way on it.
    if (PQstatus(conn_) != CONNECTION_OK) PQreset(conn_);
    // The strings own the texts and values points into them. Both get their full size first,
    // because a growing vector would move short strings and leave the pointers dangling.
    std::vector<std::string> texts(binds.size());
    std::vector<const char*> values(binds.size(), nullptr);
    for (size_t i = 0; i < binds.size(); ++i) {
        // The pointer stays null, which libpq sends as SQL NULL.
        if (binds[i].isNull()) continue;
        texts[i] = paramText(binds[i]);
        values[i] = texts[i].c_str();
    }
    // Without given types the server infers each parameter's type from its place in the statement.
    // The last 0 asks for results as text, the form that cellValue reads.
    Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(binds.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    // Any other status counts as a failure, even the one for an empty statement.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r.get(), original);
    return r;
}

// Looks for the written form of a result column in two places: first by the table column it comes
// from, then in the spellings of the translated statement. If neither has it, the server's name is
// returned.
std::string PgConnection::spellingOf(unsigned tableOid, int column, const std::string& name, const Translation* tr) {
    // Computed columns come from no table and have no oid, so they go straight to the statement's
    // spellings.
    if (tableOid != InvalidOid) {
        const auto key = std::make_pair(tableOid, column);
        auto it = spellings_.find(key);
        if (it == spellings_.end() && !spellingsLoaded_) {
            // Must be set before the query: its own result passes through read and back into this
            // method, which would otherwise start loading again without end.
            spellingsLoaded_ = true;
            try {
                ResultSet rs;
                exec(std::string("SELECT c.oid, a.attnum, n.spelling FROM hw_names n JOIN pg_class c ON c.relname = "
                                 "n.tablename AND c.relnamespace = ") +
                         kSchemaOid + " JOIN pg_attribute a ON a.attrelid = c.oid AND a.attname = n.columnname",
                     {}, &rs);
                for (const auto& row : rs.rows) {
                    // The key is the table's oid and the column's number, the same pair that libpq
                    // reports for a result column.
                    spellings_[{static_cast<unsigned>(row[0].integer()), static_cast<int>(row[1].integer())}] =
                        row[2].text();
                }
            } catch (const Error&) {
                // A database without the engine's tables shows the server's names.
            }
            it = spellings_.find(key);
        }
        // An alias of a table column keeps its own name.
        if (it != spellings_.end() && lower(it->second) == name) return it->second;
    }
    if (tr) {
        // Serves names that exist just in the statement, such as an alias: "total" is shown as
        // "Total" if it was written that way.
        for (const auto& [low, spelled] : tr->spellings) {
            if (low == name) return spelled;
        }
    }
    return name;
}

// Appends columns and rows to out, so the caller passes a fresh ResultSet unless it wants them
// added.
void PgConnection::read(const PGresult* r, ResultSet& out, const Translation* tr) {
    const int nCols = PQnfields(r), nRows = PQntuples(r);
    std::vector<Oid> types(static_cast<size_t>(nCols));
    // Set even when there are no rows, so an empty result differs from none; runSeveral relies on
    // it to keep the first result.
    out.hasColumns = true;
    for (int c = 0; c < nCols; ++c) {
        types[static_cast<size_t>(c)] = PQftype(r, c);
        const std::string name = spellingOf(PQftable(r, c), PQftablecol(r, c), PQfname(r, c), tr);
        FieldType type = fieldTypeOf(types[static_cast<size_t>(c)]);
        if (tr) {
            for (const auto& [hint, hintType] : tr->typeHints) {
                // Hints are compared with the spelling just found and override the server's type.
                // If several match, the last one counts.
                if (iequals(name, hint)) type = hintType;
            }
        }
        out.columns.push_back({name, type});
    }
    out.rows.reserve(out.rows.size() + static_cast<size_t>(nRows));
    for (int i = 0; i < nRows; ++i) {
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(nCols));
        for (int c = 0; c < nCols; ++c) row.push_back(cellValue(r, i, c, types[static_cast<size_t>(c)]));
        out.rows.push_back(std::move(row));
    }
}

// For the engine's own statements: the text sent is also the one reported in errors, and no hints
// or statement spellings apply.
std::int64_t PgConnection::exec(const std::string& sql, const std::vector<Value>& binds, ResultSet* out) {
    Result r = query(sql, binds, sql);
    if (out && PQresultStatus(r.get()) == PGRES_TUPLES_OK) read(r.get(), *out, nullptr);
    // The count is an empty text for statements such as CREATE TABLE, and strtoll makes 0 of it.
    // After a SELECT it is the number of rows read.
    return std::strtoll(PQcmdTuples(r.get()), nullptr, 10);
}

// Several statements in one text run as one implicit transaction of the server (or inside the
// caller's transaction); the first that returns rows fills `out`.
std::int64_t PgConnection::runSeveral(const std::string& sql, const std::string& original, ResultSet* out) {
    if (PQstatus(conn_) != CONNECTION_OK) PQreset(conn_);
    // Sent this way because PQexec would hand back only the last result, and PQexecParams takes a
    // single statement.
    if (!PQsendQuery(conn_, sql.c_str())) fail(nullptr, original);
    std::int64_t changes = 0;
    Result failed;
    // The loop has to run until libpq returns null, since the connection accepts no new command
    // before that. A failure is therefore kept and thrown after the loop.
    while (PGresult* raw = PQgetResult(conn_)) {
        Result r(raw);
        const auto status = PQresultStatus(raw);
        // Counts of changed rows add up: an INSERT of 3 rows and an UPDATE of 2 give 5. Row sets
        // after the first are read off and dropped.
        if (status == PGRES_TUPLES_OK && out && !out->hasColumns) read(raw, *out, nullptr);
        else if (status == PGRES_COMMAND_OK) changes += std::strtoll(PQcmdTuples(raw), nullptr, 10);
        else if (status != PGRES_TUPLES_OK && !failed) failed = std::move(r);
    }
    if (failed) fail(failed.get(), original);
    return changes;
}

// Returns the number of rows the statement reports, or 0 for table changes and repairs. Parameters
// are bound only when the text is a single statement.
std::int64_t PgConnection::run(const Translation& tr, const std::string& original,
                               const std::map<std::string, Param>* params, ResultSet* out) {
    using Kind = Translation::Kind;
    switch (tr.kind) {
        case Kind::Sql: {
            std::int64_t changes;
            if (tr.severalStatements) {
                changes = runSeveral(tr.sql, original, out);
            } else {
                std::vector<Value> binds;
                // The order of paramNames sets the $n positions, so each name adds exactly one
                // value, and a name used twice is bound twice. Names match in any case, and one
                // without a parameter is bound as null.
                for (const auto& name : tr.paramNames) {
                    Value v;
                    if (params) {
                        for (const auto& [key, p] : *params) {
                            if (iequals(key, name)) { v = p.AsValue(); break; }
                        }
                    }
                    binds.push_back(std::move(v));
                }
                Result r = query(tr.sql, binds, original);
                if (out && PQresultStatus(r.get()) == PGRES_TUPLES_OK) read(r.get(), *out, &tr);
                changes = std::strtoll(PQcmdTuples(r.get()), nullptr, 10);
            }
            // Reached only when the CREATE succeeded, because a failure has thrown by now.
            if (!tr.createdTable.empty()) noteNames(tr.createdTable, tr.createdColumns);
            return changes;
        }
        case Kind::AlterTable: alterTable(tr, original); return 0;
        case Kind::RepairTable: repairTable(tr.table); return 0;
        case Kind::CreateDatabase:
        case Kind::DropDatabase:
            throw Error("CREATE DATABASE and DROP DATABASE run on the configuration database only", Error::kSyntax,
                        original);
    }
    return 0;
}

// A failed transaction counts too, as it stays open until it is rolled back.
bool PgConnection::inTransaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

// With tables given, their locks are taken at once, before the first change. An empty list opens a
// plain transaction without table locks.
void PgConnection::begin(const std::vector<std::string>& tables) {
    if (inTransaction()) throw Error("A transaction is already active", Error::kState);
    exec("BEGIN");
    if (tables.empty()) return;
    std::vector<std::string> names;
    // Names are folded before sorting, so "Orders" and "orders" take the same place in the order.
    // The server locks the tables in the order of the list.
    for (const auto& t : tables) names.push_back(serverName(t));
    // One order everywhere, so that two transactions never wait for each other in a circle.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    try {
        // This mode lets others go on reading, but makes writers and other holders of the same
        // mode wait until the transaction ends.
        exec("LOCK TABLE " + list + " IN SHARE ROW EXCLUSIVE MODE");
    } catch (...) {
        // Without this, a failed lock would leave the caller with an open transaction after an
        // exception.
        rollback();
        throw;
    }
}

void PgConnection::commit() {
    if (!inTransaction()) throw Error("No transaction is active", Error::kState);
    // Has to be read before COMMIT, which ends the transaction and with it the failed state.
    const bool failed = PQtransactionStatus(conn_) == PQTRANS_INERROR;
    exec("COMMIT");
    // The server answers COMMIT of a failed transaction with a rollback.
    if (failed) throw Error("The transaction failed and was rolled back", Error::kGeneral);
}

void PgConnection::rollback() {
    // Doing nothing outside a transaction lets error handlers call this even after a COMMIT that
    // failed and already ended it.
    if (!inTransaction()) return;
    // Bypasses query, so that not the result of the command but the transaction state below
    // decides whether it worked.
    Result r(PQexec(conn_, "ROLLBACK"));
    // A connection left inside its transaction would hold its locks and every change to come.
    if (inTransaction()) {
        throw Error("The transaction could not be rolled back: " + std::string(PQerrorMessage(conn_)), Error::kGeneral,
                    "ROLLBACK");
    }
}

// ---------------------------------------------------------------------------------------------
// Table datasets

std::vector<std::pair<std::string, FieldType>> PgConnection::tableColumns(const std::string& table) {
    // Columns come in table order, under their noted spelling or else the server's name. Attribute
    // numbers above 0 leave out system columns such as ctid, and dropped columns are filtered
    // because the server keeps their entries.
    ResultSet rs;
    exec(std::string("SELECT a.attname, a.atttypid, COALESCE(n.spelling, a.attname) FROM pg_attribute a JOIN pg_class c "
                     "ON c.oid = a.attrelid LEFT JOIN hw_names n ON n.tablename = c.relname AND n.columnname = a.attname "
                     "WHERE c.relname = $1 AND c.relnamespace = ") +
             kSchemaOid + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
         {lower(table)}, &rs);
    if (rs.rows.empty()) throw Error("No such table: " + table, Error::kGeneral);
    std::vector<std::pair<std::string, FieldType>> columns;
    // The type oid was read as an integer by cellValue and turns back into an Oid here.
    for (const auto& r : rs.rows) columns.push_back({r[2].text(), fieldTypeOf(static_cast<Oid>(r[1].integer()))});
    return columns;
}

// An empty index name means the primary key. A table without one gives an empty list, while a
// named index that is not found throws.
std::vector<std::string> PgConnection::keyColumns(const std::string& table, const std::string& index) {
    // $2 appears in the text only when an index is named. The binds follow the same condition, as
    // the server rejects a number of values that differs from its placeholders.
    const std::string which = index.empty() ? "i.indisprimary" : "x.relname = $2";
    std::vector<Value> binds{lower(table)};
    if (!index.empty()) binds.push_back(lower(index));
    ResultSet rs;
    // Sorting by the position in indkey gives the order of the key, not of the table: an index on
    // (b, a) returns b first even if a is the table's first column.
    exec(std::string("SELECT COALESCE(n.spelling, a.attname) FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
                     "JOIN pg_class x ON x.oid = i.indexrelid JOIN pg_attribute a ON a.attrelid = c.oid AND "
                     "a.attnum = ANY(CAST(i.indkey AS int2[])) LEFT JOIN hw_names n ON n.tablename = c.relname AND "
                     "n.columnname = a.attname WHERE c.relname = $1 AND c.relnamespace = ") +
             kSchemaOid + " AND " + which + " ORDER BY array_position(CAST(i.indkey AS int2[]), a.attnum)",
         binds, &rs);
    if (!index.empty() && rs.rows.empty()) {
        throw Error("No index named \"" + index + "\" on table " + table, Error::kGeneral);
    }
    std::vector<std::string> cols;
    for (const auto& r : rs.rows) cols.push_back(r[0].text());
    return cols;
}

std::vector<std::string> PgConnection::orderColumns(const std::string& table, const std::string& index) {
    return keyColumns(table, index);   // a key is never the ctid
}

// Gives the form that a condition on ctid can be bound with, whereas the packed integer means
// nothing to the server.
Value PgConnection::rowIdValue(std::int64_t id) const { return Value(tidText(id)); }

// Each row returned has its packed ctid at index 0, with the table's columns behind it. The where
// text uses the dialect's "Name", ?n and rowid, with binds[0] for ?1.
std::vector<std::vector<Value>> PgConnection::selectRows(const std::string& table, const std::string& where,
                                                         const std::vector<Value>& binds,
                                                         const std::vector<std::string>& order, bool descending,
                                                         std::int64_t limit, std::int64_t offset) {
    // Nulls first, as on SQLite, so both backends page alike. A column that holds no nulls gets no
    // NULLS clause: an index keeps nulls last, and with the clause PostgreSQL sorts the whole table
    // for every block instead of reading the index in order.
    ResultSet notNull;
    exec(std::string("SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relname = $1 "
                     "AND c.relnamespace = ") +
             kSchemaOid + " AND a.attnum > 0 AND a.attnotnull",
         {lower(table)}, &notNull);
    // A column that the query did not report counts as one that may hold nulls, which costs speed
    // but keeps the order right.
    auto mayBeNull = [&](const std::string& column) {
        for (const auto& r : notNull.rows) {
            if (r[0].text() == lower(column)) return false;
        }
        return true;
    };
    std::string sql = "SELECT ctid, * FROM " + serverName(table) + (where.empty() ? "" : " WHERE " + serverText(where)) +
                      " ORDER BY ";
    for (const auto& c : order) {
        // Descending turns the place of the nulls around as well, so it is the exact reverse of
        // ascending. A nullable Name gives "name" NULLS FIRST one way and "name" DESC NULLS LAST
        // the other.
        sql += serverName(c) + (descending ? " DESC" : "") +
               (mayBeNull(c) ? (descending ? " NULLS LAST" : " NULLS FIRST") : "") + ", ";
    }
    // The ctid breaks ties between equal keys. Without it such rows could change places between
    // two queries, and paging would repeat or miss some. It also completes the ORDER BY when no
    // columns are given.
    sql += std::string("ctid") + (descending ? " DESC" : "");
    // A negative limit means no limit, while 0 is passed on and returns no rows.
    if (limit >= 0) sql += " LIMIT " + std::to_string(limit);
    if (offset > 0) sql += " OFFSET " + std::to_string(offset);
    Result r = query(sql, binds, sql);
    ResultSet rs;
    read(r.get(), rs, nullptr);
    // read stored the ctid as its text, so it is replaced here. The row numbers agree because rs
    // was empty before.
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        rs.rows[static_cast<size_t>(i)][0] = Value(static_cast<long long>(packTid(PQgetvalue(r.get(), i, 0))));
    }
    // A member of a local is not moved by itself on return, so without the move all rows would be
    // copied.
    return std::move(rs.rows);
}

std::int64_t PgConnection::countRows(const std::string& table, const std::string& where,
                                     const std::vector<Value>& binds, std::int64_t limit) {
    // The limit sits inside the subquery, so counting stops there: with a limit of 100, a table of
    // a million rows answers 100. Outside it would only limit the single row that holds the count.
    const std::string rows = "SELECT 1 FROM " + serverName(table) + (where.empty() ? "" : " WHERE " + serverText(where)) +
                             (limit >= 0 ? " LIMIT " + std::to_string(limit) : "");
    const std::string sql = "SELECT count(*) FROM (" + rows + ") AS r";
    Result r = query(sql, binds, sql);
    return std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
}

// The server chooses between the table and an index-only scan itself.
std::int64_t PgConnection::tableRowCount(const std::string& table) { return countRows(table, {}, {}, -1); }

// PostgreSQL writes a changed row as a new version in a new place, so the old id is spent and the
// caller must go on with the one returned. The result is -1 when no row has the id. columns must
// not be empty, and values has one entry for each, in the same order.
std::int64_t PgConnection::updateRow(const std::string& table, std::int64_t id, const std::vector<std::string>& columns,
                                     const std::vector<Value>& values) {
    std::string set;
    for (size_t i = 0; i < columns.size(); ++i) {
        set += (i ? ", " : "") + serverName(columns[i]) + " = $" + std::to_string(i + 1);
    }
    std::vector<Value> binds = values;
    // The id follows the values: with two columns they take $1 and $2, and the ctid is $3.
    binds.emplace_back(tidText(id));
    const std::string sql = "UPDATE " + serverName(table) + " SET " + set + " WHERE ctid = CAST($" +
                            std::to_string(binds.size()) + " AS tid) RETURNING ctid";
    Result r = query(sql, binds, sql);
    return PQntuples(r.get()) ? packTid(PQgetvalue(r.get(), 0, 0)) : -1;
}

// Returns the packed ctid of the new row. Columns left out get their defaults, and values must
// match columns in number and order.
std::int64_t PgConnection::insertRow(const std::string& table, const std::vector<std::string>& columns,
                                     const std::vector<Value>& values) {
    std::string cols, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        cols += (i ? ", " : "") + serverName(columns[i]);
        marks += (i ? ", $" : "$") + std::to_string(i + 1);
    }
    // PostgreSQL has no form with empty column and value lists, so a row without given values
    // needs DEFAULT VALUES.
    const std::string sql = columns.empty()
                                ? "INSERT INTO " + serverName(table) + " DEFAULT VALUES RETURNING ctid"
                                : "INSERT INTO " + serverName(table) + " (" + cols + ") VALUES (" + marks + ") RETURNING ctid";
    Result r = query(sql, values, sql);
    return packTid(PQgetvalue(r.get(), 0, 0));
}

void PgConnection::deleteRow(const std::string& table, std::int64_t id) {
    // An id that no longer matches a row deletes nothing and raises no error, since the count is
    // not looked at.
    exec("DELETE FROM " + serverName(table) + " WHERE ctid = CAST($1 AS tid)", {tidText(id)});
}

// ---------------------------------------------------------------------------------------------
// Catalog, table changes and the damage check

bool PgConnection::createOnce(const std::function<void()>& create) {
    // Returns true if this call created the tables and false if they were there. create runs
    // inside this transaction, so it must not begin or commit one itself.
    begin({});
    try {
        // Sessions that start on the same schema at once queue here until the first one's
        // transaction ends. The next then finds hw_catalog and leaves, instead of failing on a
        // table that already exists.
        exec("SELECT pg_advisory_xact_lock(hashtext('hourwick:' || current_schema()))");
        ResultSet known;
        exec(std::string("SELECT 1 FROM pg_class WHERE relname = 'hw_catalog' AND relnamespace = ") + kSchemaOid, {}, &known);
        if (!known.rows.empty()) {
            // Nothing was changed; the commit ends the transaction and releases the lock.
            commit();
            return false;
        }
        exec("CREATE TABLE hw_catalog (name TEXT COLLATE \"C\" PRIMARY KEY, spelling TEXT NOT NULL, "
             "version DOUBLE PRECISION NOT NULL DEFAULT 0)");
        exec("CREATE TABLE hw_names (tablename TEXT COLLATE \"C\", columnname TEXT COLLATE \"C\", "
             "spelling TEXT NOT NULL, PRIMARY KEY (tablename, columnname))");
        // Table creation is transactional on PostgreSQL, so if this throws, the two tables above
        // vanish as well and a later call starts afresh.
        create();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    return true;
}

void PgConnection::noteNames(const std::string& table, const std::vector<std::string>& columns) {
    // The first spelling of a table stays, whereas for columns below the latest one replaces the
    // old.
    exec("INSERT INTO hw_catalog (name, spelling) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING", {lower(table), table});
    for (const auto& c : columns) {
        exec("INSERT INTO hw_names (tablename, columnname, spelling) VALUES ($1, $2, $3) "
             "ON CONFLICT (tablename, columnname) DO UPDATE SET spelling = EXCLUDED.spelling",
             {lower(table), lower(c), c});
    }
    // Spellings loaded earlier do not know the names just written.
    forgetSpellings();
}

void PgConnection::setVersion(const std::string& table, double version) {
    // A table that has no entry yet gets one with this spelling; an existing entry changes its
    // version and keeps its spelling.
    exec("INSERT INTO hw_catalog (name, spelling, version) VALUES ($1, $2, $3) "
         "ON CONFLICT (name) DO UPDATE SET version = EXCLUDED.version",
         {lower(table), table, version});
}

void PgConnection::alterTable(const Translation& tr, const std::string& original) {
    using Op = Translation::AlterClause::Op;
    // Without a transaction of the caller this opens its own, otherwise it sets a savepoint.
    // Either way all clauses take effect together or not at all.
    const bool own = !inTransaction();
    exec(own ? "BEGIN" : "SAVEPOINT hw_alter");
    try {
        const std::string table = serverName(tr.table);
        std::string spelled = tr.table;
        {
            ResultSet rs;
            // The statement may write the table's name in another case than when it was created,
            // so the noted spelling is preferred.
            exec("SELECT spelling FROM hw_catalog WHERE name = $1", {lower(tr.table)}, &rs);
            if (!rs.rows.empty()) spelled = rs.rows[0][0].text();
        }
        size_t c = 0;
        while (c < tr.clauses.size()) {
            const auto& clause = tr.clauses[c];
            if (clause.op == Op::RenameColumn) {
                exec("ALTER TABLE " + table + " RENAME COLUMN " + serverName(clause.column) + " TO " +
                     serverName(clause.newName));
                // noteNames writes only the new name, so the entry of the old one would stay
                // behind.
                exec("DELETE FROM hw_names WHERE tablename = $1 AND columnname = $2", {lower(tr.table), lower(clause.column)});
                noteNames(spelled, {clause.newName});
            } else if (clause.op == Op::AlterType) {
                exec("ALTER TABLE " + table + " ALTER COLUMN " + serverName(clause.column) + " TYPE " + clause.definition);
            } else if (clause.position == 0) {
                exec("ALTER TABLE " + table + " ADD COLUMN " + serverName(clause.column) + " " + clause.definition);
                noteNames(spelled, {clause.column});
            } else {
                // The server adds columns at the end only: columns with a place rebuild the table.
                std::vector<Translation::AlterClause> added;
                // Takes the whole run of ADD COLUMN clauses, so that one rebuild serves them all.
                // Clauses without a place that follow in the run are included, and rebuildTable
                // puts them at the end.
                for (; c < tr.clauses.size() && tr.clauses[c].op == Op::AddColumn; ++c) added.push_back(tr.clauses[c]);
                rebuildTable(tr.table, added, original);
                std::vector<std::string> names;
                for (const auto& a : added) names.push_back(a.column);
                noteNames(spelled, names);
                // The inner loop already left c on the first clause it did not take, so the
                // increment below must be skipped.
                continue;
            }
            ++c;
        }
        if (tr.hasVersion) setVersion(spelled, tr.version);
        exec(own ? "COMMIT" : "RELEASE hw_alter");
    } catch (...) {
        // In the caller's transaction only the work since the savepoint is undone, and the caller
        // can continue. ROLLBACK TO keeps the savepoint, hence the RELEASE after it.
        if (own) rollback();
        else Result(PQexec(conn_, "ROLLBACK TO hw_alter; RELEASE hw_alter"));
        throw;
    }
    forgetSpellings();
}

// Creates the table anew as hw_rebuild with the added columns in place, copies the rows, drops the
// old table and gives the new one its name. It must run inside the transaction or savepoint of
// alterTable, because a failure after the DROP is undone only by that rollback.
void PgConnection::rebuildTable(const std::string& tableName, const std::vector<Translation::AlterClause>& added,
                                const std::string& original) {
    const std::string table = serverName(tableName);
    const std::string low = lower(tableName);
    // All four lists are read before the DROP, which removes these definitions from the catalog.
    ResultSet cols, constraints, indexes, triggers;
    // The result columns are used by number below: 0 name, 1 full type, 2 not null, 3 default
    // expression, 4 identity, 5 collation, which is null when it is the type's own.
    exec(std::string("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                     "pg_get_expr(d.adbin, d.adrelid), a.attidentity, "
                     "CASE WHEN a.attcollation <> 0 AND a.attcollation <> t.typcollation THEN "
                     "(SELECT quote_ident(collname) FROM pg_collation WHERE oid = a.attcollation) END "
                     "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_type t ON t.oid = a.atttypid "
                     "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                     "WHERE c.relname = $1 AND c.relnamespace = ") +
             kSchemaOid + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
         {low}, &cols);
    if (cols.rows.empty()) throw Error("No such table: " + tableName, Error::kGeneral, original);
    exec(std::string("SELECT conname, pg_get_constraintdef(o.oid) FROM pg_constraint o JOIN pg_class c ON c.oid = "
                     "o.conrelid WHERE c.relname = $1 AND c.relnamespace = ") +
             kSchemaOid + " AND o.contype IN ('p', 'u', 'c')",
         {low}, &constraints);
    // Indexes that belong to a constraint are left out, since adding the constraint creates them
    // again.
    exec(std::string("SELECT pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
                     "WHERE c.relname = $1 AND c.relnamespace = ") +
             kSchemaOid + " AND NOT EXISTS (SELECT 1 FROM pg_constraint o WHERE o.conindid = i.indexrelid)",
         {low}, &indexes);
    exec(std::string("SELECT pg_get_triggerdef(g.oid) FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid "
                     "WHERE c.relname = $1 AND c.relnamespace = ") +
             kSchemaOid + " AND NOT g.tgisinternal",
         {low}, &triggers);

    std::vector<std::string> pieces, oldColumns, identities;
    for (const auto& r : cols.rows) {
        // The name comes from the catalog in its exact form, so it is quoted without folding.
        const std::string name = quoteName(r[0].text());
        oldColumns.push_back(name);
        std::string def = name + " " + r[1].text();
        if (r[5].isText()) def += " COLLATE " + r[5].text();
        // The identity mark is empty for ordinary columns. An identity column takes its numbers
        // from a sequence and cannot have a DEFAULT as well, so the two cases exclude each other.
        if (r[4].isText() && !r[4].text().empty()) {
            def += r[4].text() == "a" ? " GENERATED ALWAYS AS IDENTITY" : " GENERATED BY DEFAULT AS IDENTITY";
            identities.push_back(r[0].text());
        } else if (r[3].isText()) {
            def += " DEFAULT " + r[3].text();
        }
        if (r[2].integer()) def += " NOT NULL";
        pieces.push_back(def);
    }
    for (const auto& a : added) {
        // Checks against the existing columns; two added columns with the same name are refused by
        // the CREATE TABLE.
        for (const auto& p : oldColumns) {
            if (p == serverName(a.column)) throw Error("Column already exists: " + a.column, Error::kGeneral, original);
        }
        // Places count from 1: with a, b, c and position 2 the index is 1, giving a, new, b, c.
        // Position 0 wraps to a huge number and, like any place past the end, is limited to the
        // end. Columns inserted before already count for the next one.
        const size_t pos = std::min<size_t>(static_cast<size_t>(a.position - 1), pieces.size());
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(pos), serverName(a.column) + " " + a.definition);
    }
    std::string list, create = "CREATE TABLE hw_rebuild (";
    for (size_t i = 0; i < pieces.size(); ++i) create += (i ? ", " : "") + pieces[i];
    for (size_t i = 0; i < oldColumns.size(); ++i) list += (i ? ", " : "") + oldColumns[i];
    exec(create + ")");
    // Naming the old columns on both sides keeps values matched whatever their new places, and
    // added columns get their default or null. OVERRIDING SYSTEM VALUE lets the existing numbers
    // into identity columns that are GENERATED ALWAYS.
    exec("INSERT INTO hw_rebuild (" + list + ") OVERRIDING SYSTEM VALUE SELECT " + list + " FROM " + table);
    exec("DROP TABLE " + table);
    exec("ALTER TABLE hw_rebuild RENAME TO " + table);
    // Constraints wait until the old table is gone, because the indexes behind primary and unique
    // keys share its index names, which must be unique in the schema.
    for (const auto& r : constraints.rows) {
        exec("ALTER TABLE " + table + " ADD CONSTRAINT " + quoteName(r[0].text()) + " " + r[1].text());
    }
    // Index and trigger definitions name the table itself, so they work only after the rename.
    for (const auto& r : indexes.rows) exec(r[0].text());
    for (const auto& r : triggers.rows) exec(r[0].text());
    // The new identity sequences start at 1 and know nothing of the copied rows. With false as
    // third argument the next number is exactly the one set: a maximum of 41 gives 42, an empty
    // table gives 1.
    for (const auto& id : identities) {
        exec("SELECT setval(pg_get_serial_sequence($1, $2), COALESCE((SELECT MAX(" + quoteName(id) + ") FROM " + table +
                 "), 0) + 1, false)",
             {low, id});
    }
}

// PostgreSQL cannot rebuild a table from its readable rows; what it offers is a full read, which
// reports damage of the table's data, and REINDEX, which rebuilds damaged indexes from it.
void PgConnection::repairTable(const std::string& tableName) {
    if (inTransaction()) throw Error("REPAIR TABLE cannot run inside a transaction", Error::kState);
    const std::string table = serverName(tableName);
    try {
        // Casting whole rows to text makes the server read every column, including long values
        // stored apart from the row, which a mere count would not touch.
        exec("SELECT COUNT(*), SUM(LENGTH(CAST(t.* AS TEXT))) FROM " + table + " t");
        // Comes after the read, as the indexes are rebuilt from the table's rows and need them
        // readable.
        exec("REINDEX TABLE " + table);
    } catch (const Error& e) {
        throw Error("Table " + tableName + " is damaged and PostgreSQL cannot repair it in place (" + e.what() +
                        "); restore it from a backup",
                    Error::kDamagedTable, "REPAIR TABLE " + tableName);
    }
}

}  // namespace engine::detail
