/*
 * Puts the benchmark database on PostgreSQL and returns how to connect to it. BenchPgServer gives
 * the server named in the environment or starts a temporary cluster, which the caller keeps alive
 * through the pointer. LoadIntoPostgres then recreates the schema, lets the engine make the
 * tables, and streams the SQLite tables through COPY over one connection and in one transaction.
 * The connection string it returns carries the schema in its search path, so later connections
 * find the tables without naming the schema.
 */
#include "data_bench_pg.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "data/Schema.h"
#include "engine/Engine.h"
#include "engine/Session.h"

namespace hwbench {
namespace fs = std::filesystem;

namespace {

// The cast is needed because tolower is undefined for negative char values. Names are looked up on
// the PostgreSQL side in lower case, so UserClients is found as userclients.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Runs a server program as the owner of the cluster: initdb and postgres refuse to run as root.
int RunAsOwner(const std::string& command) {
  // The result is that of std::system, where 0 means success. The prefix covers the program only:
  // a redirection in the command is opened by the calling shell, under the caller's own user.
  const std::string line = (::geteuid() == 0 ? "runuser -u postgres -- " : "") + command;
  return std::system(line.c_str());
}

// A TCP port nobody listens on now; the cluster takes it for its socket's name.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 54329;
  // Port 0 from the zeroed address lets the system choose, and getsockname tells which port it
  // was. If a step fails, the default above is returned.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// Owns one connection and closes it in the destructor, upon which the server rolls back an open
// transaction. Hand it on by reference, since a copy would close the same connection twice.
class Pg {
 public:
  explicit Pg(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) {
      // The message belongs to the connection, so it is copied before PQfinish frees it. A
      // destructor does not run when its constructor throws, so the connection has to be closed
      // here.
      const std::string msg = PQerrorMessage(c_);
      PQfinish(c_);
      throw std::runtime_error("cannot reach PostgreSQL: " + msg);
    }
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
  }
  ~Pg() { PQfinish(c_); }
  PGconn* get() { return c_; }

  // The rows of a statement, every value as text ("" for null).
  std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    // The pointers refer to the strings in `params`, which outlive the call. PQexecParams takes
    // one statement at a time, so `sql` must not hold several.
    for (const auto& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string msg = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(msg + " in " + sql);
    }
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i) {
      for (int j = 0; j < PQnfields(r); ++j) rows[static_cast<std::size_t>(i)].push_back(PQgetvalue(r, i, j));
    }
    PQclear(r);
    return rows;
  }
  void Run(const std::string& sql) { Rows(sql); }

 private:
  PGconn* c_;
};

// One value in COPY's text format.
void AppendCopyValue(std::string& out, sqlite3_stmt* st, int column, bool integerColumn) {
  // The type is read before sqlite3_column_text, which may convert the value. A null is written as
  // a marker of its own and so stays different from an empty string, which adds nothing.
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
      out += "\\N";
      return;
    case SQLITE_FLOAT:
      if (integerColumn) {
        // A whole number stored as floating point would read 3.0 as text, which an integer column
        // refuses; the cast writes 3.
        out += std::to_string(static_cast<long long>(sqlite3_column_double(st, column)));
        return;
      }
      break;
    default:
      break;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  const int n = sqlite3_column_bytes(st, column);
  // Tabs and line feeds separate fields and rows in this format, and a backslash starts an escape,
  // so inside a value each is written as two characters.
  for (int i = 0; i < n; ++i) {
    switch (text[i]) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += text[i];
    }
  }
}

// Copies the rows of one table; the columns are those both sides have. Returns the row count.
long CopyTable(sqlite3* src, Pg& pg, const std::string& table) {
  const auto pgColumns = pg.Rows(
      "SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = current_schema() "
      "AND table_name = $1 ORDER BY ordinal_position",
      {Lower(table)});
  if (pgColumns.empty()) {
    std::cerr << "  " << table << ": not on PostgreSQL, skipped\n";
    return 0;
  }
  std::vector<std::string> srcNames, dstNames;
  std::vector<bool> integer;
  {
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(src, ("PRAGMA table_info(" + Quoted(table) + ")").c_str(), -1, &info, nullptr);
    while (sqlite3_step(info) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
      for (const auto& c : pgColumns) {
        // The three lists grow together, so index i means the same column in the SELECT, the COPY
        // and the integer test. A column missing on PostgreSQL is left out; one missing in SQLite
        // is not named in the COPY and gets its default.
        if (c[0] != Lower(name)) continue;
        srcNames.push_back(name);
        dstNames.push_back(c[0]);
        integer.push_back(c[1] == "integer" || c[1] == "bigint" || c[1] == "smallint");
      }
    }
    sqlite3_finalize(info);
  }
  std::string select = "SELECT ", copy = "COPY " + Quoted(Lower(table)) + " (";
  for (std::size_t i = 0; i < srcNames.size(); ++i) {
    select += (i ? "," : "") + Quoted(srcNames[i]);
    copy += (i ? "," : "") + Quoted(dstNames[i]);
  }
  select += " FROM " + Quoted(table);
  copy += ") FROM STDIN";

  PGresult* started = PQexec(pg.get(), copy.c_str());
  if (PQresultStatus(started) != PGRES_COPY_IN) {
    const std::string msg = PQresultErrorMessage(started);
    PQclear(started);
    throw std::runtime_error(msg + " in " + copy);
  }
  PQclear(started);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(src, select.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sqlite3_errmsg(src)) + " in " + select);
  }
  long rows = 0;
  std::string buffer;
  auto flush = [&] {
    if (PQputCopyData(pg.get(), buffer.data(), static_cast<int>(buffer.size())) != 1) {
      throw std::runtime_error("COPY into " + table + " failed: " + PQerrorMessage(pg.get()));
    }
    buffer.clear();
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < static_cast<int>(srcNames.size()); ++i) {
      if (i) buffer += '\t';
      AppendCopyValue(buffer, st, i, integer[static_cast<std::size_t>(i)]);
    }
    buffer += '\n';
    ++rows;
    // Rows are sent in blocks of a little over 1 MiB, which bounds the memory used. The flush
    // after the loop sends what is left.
    if (buffer.size() > (1u << 20)) flush();
  }
  sqlite3_finalize(st);
  flush();
  if (PQputCopyEnd(pg.get(), nullptr) != 1) throw std::runtime_error("COPY into " + table + " did not end");
  // Errors in the copied rows show up in this result. Results must be read until null before the
  // connection can take the next statement.
  for (PGresult* r; (r = PQgetResult(pg.get())) != nullptr;) {
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error("COPY into " + table + ": " + msg);
  }
  return rows;
}

}  // namespace

PgBenchCluster::PgBenchCluster() {
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql")) {
    if (fs::exists(entry.path() / "bin" / "initdb") && (entry.path() / "bin").string() > bin_) {
      bin_ = (entry.path() / "bin").string();
    }
  }
  if (bin_.empty()) throw std::runtime_error("PostgreSQL server programs not found (apt-get install postgresql)");
  char pattern[] = "/tmp/hw-pgbench-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  dir_ = pattern;
  // mkdtemp opens the folder to its creator alone, so a root caller has to pass it to postgres
  // before initdb can write there.
  if (::geteuid() == 0 && std::system(("chown postgres " + dir_).c_str()) != 0) {
    throw std::runtime_error("cannot hand " + dir_ + " to the user postgres");
  }
  const int port = FreePort();
  if (RunAsOwner(bin_ + "/initdb -D " + dir_ + "/data -A trust -U hourwick -E UTF8 --locale=C.UTF-8 >" + dir_ +
                 "/initdb.log 2>&1") != 0) {
    throw std::runtime_error("initdb failed; see " + dir_ + "/initdb.log");
  }
  // With no listen address the server is reached through a socket in its own folder, and the port
  // number only forms part of the socket's name. With synchronous_commit off, a commit does not
  // wait for the disk, which counts in the write figures.
  const std::string options = "-c listen_addresses='' -k " + dir_ + " -p " + std::to_string(port) +
                              " -c synchronous_commit=off -c max_connections=300 -c shared_buffers=256MB";
  if (RunAsOwner(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 120 start -o \"" + options +
                 "\" >/dev/null") != 0) {
    throw std::runtime_error("the PostgreSQL cluster did not start; see " + dir_ + "/server.log");
  }
  const std::string base = "host=" + dir_ + " port=" + std::to_string(port) + " user=hourwick";
  Pg(base + " dbname=postgres").Run("CREATE DATABASE hourwick_bench");
  connection_ = base + " dbname=hourwick_bench";
  std::cerr << "PostgreSQL cluster in " << dir_ << " (" << bin_ << ")\n";
}

PgBenchCluster::~PgBenchCluster() {
  // The -w makes pg_ctl wait until the server is down, so the folder is not removed under it.
  // Passing an error code keeps remove_all from throwing in a destructor.
  RunAsOwner(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string BenchPgServer(std::unique_ptr<PgBenchCluster>& cluster) {
  if (const char* given = std::getenv("HOURWICK_BENCH_PG"); given && *given) return given;
  cluster = std::make_unique<PgBenchCluster>();
  return cluster->connection();
}

std::string LoadIntoPostgres(const std::string& sqliteFile, const std::string& server, const std::string& schema,
                             const std::string& scratchDir) {
  const auto started = std::chrono::steady_clock::now();
  // The option is appended as one more key and value, so `server` must be in the key=value form
  // and not a URI.
  const std::string conninfo = server + " options='-c search_path=" + schema + "'";
  {
    Pg pg(server);
    pg.Run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    pg.Run("CREATE SCHEMA " + schema);
  }
  {
    // The engine writes the tables, indexes and triggers as the program would.
    fs::remove_all(scratchDir);
    engine::Engine engine;
    engine.setConfigPath(scratchDir + "/");
    engine.setSessionPassword("KorvanStep");
    engine.setDatabaseCreator("HW", hw::CreateDatabaseHW);
    engine.setDatabaseServer("HW", conninfo);
    engine.start();
    engine::Session session(engine);
    session.SetPassword("KorvanStep");
    session.Open();
    // Opening HW on the empty schema makes the engine create the tables through the registered
    // creator. Session and engine end with this block, before the copy starts.
    session.database("HW").Open();
    session.Close();
    engine.stop();
  }
  sqlite3* src = nullptr;
  if (sqlite3_open_v2(sqliteFile.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot open " + sqliteFile);
  }
  std::vector<std::string> tables;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(src,
                       "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                       "AND name <> 'hw_catalog' ORDER BY name",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  Pg pg(conninfo);
  // The tables and the counters are loaded as one unit: an exception closes the connection and the
  // server drops the whole load. VACUUM cannot run inside a transaction, so it follows the COMMIT.
  pg.Run("BEGIN");
  long total = 0;
  for (const auto& table : tables) total += CopyTable(src, pg, table);
  sqlite3_close(src);
  // Identity counters continue after the copied keys, as SQLite's would.
  for (const auto& row : pg.Rows("SELECT table_name, column_name FROM information_schema.columns "
                                 "WHERE table_schema = current_schema() AND is_identity = 'YES'")) {
    // The last argument, false, makes the value itself the next one handed out: after a highest
    // key of 41 comes 42, and an empty table starts at 1. The table name is quoted inside the
    // literal because the function reads it as an identifier, while the column name is taken as it
    // stands.
    pg.Run("SELECT setval(pg_get_serial_sequence('" + Quoted(row[0]) + "', '" + row[1] + "'), COALESCE(MAX(" +
           Quoted(row[1]) + "), 0) + 1, false) FROM " + Quoted(row[0]));
  }
  pg.Run("COMMIT");
  pg.Run("VACUUM ANALYZE");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cerr << "  loaded " << total << " rows of " << tables.size() << " tables into PostgreSQL schema " << schema
            << " in " << static_cast<int>(secs) << " s\n";
  return conninfo;
}

}  // namespace hwbench
