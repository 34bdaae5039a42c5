#pragma once

// Tests of the engine, the query library and the pages run on both backends: the runs registered
// with the suffix ".pg" find a throw-away PostgreSQL cluster through HOURWICK_TEST_PG_STATE (the
// state file of tools/pg-test-cluster.sh) and give each test a fresh schema of its own there.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace hwtest {

// The connection string of the test database, or empty when the tests run on SQLite.
inline std::string PgTestDatabase() {
  const char* state = std::getenv("HOURWICK_TEST_PG_STATE");
  if (!state || !*state) return {};
  std::ifstream in(state);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("HOURWICK_TEST_PG=", 0) == 0) return line.substr(17);
  }
  ADD_FAILURE() << "no PostgreSQL test cluster described in " << state;
  return {};
}

inline bool OnPostgreSql() { return !PgTestDatabase().empty(); }

// A schema of its own for one test, dropped with everything in it at the end.
class PgTestSchema {
 public:
  PgTestSchema() {
    base_ = PgTestDatabase();
    if (base_.empty()) return;
    static std::atomic<int> counter{0};
    std::random_device rd;
    name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(rd() % 100000);
    Run("CREATE SCHEMA " + name_);
    conninfo_ = base_ + " options='-c search_path=" + name_ + "'";
  }
  ~PgTestSchema() {
    if (!name_.empty()) Run("DROP SCHEMA " + name_ + " CASCADE");
  }
  PgTestSchema(const PgTestSchema&) = delete;
  PgTestSchema& operator=(const PgTestSchema&) = delete;

  bool Active() const { return !name_.empty(); }
  // The connection string that reaches this schema.
  const std::string& ConnectionString() const { return conninfo_; }
  const std::string& Name() const { return name_; }

  // Runs SQL on the test database outside the engine; the result's first value, or "".
  std::string Run(const std::string& sql) const {
    PGconn* c = PQconnectdb((conninfo_.empty() ? base_ : conninfo_).c_str());
    std::string out;
    if (PQstatus(c) != CONNECTION_OK) {
      ADD_FAILURE() << "cannot reach the PostgreSQL test database: " << PQerrorMessage(c);
    } else {
      PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
      PGresult* r = PQexec(c, sql.c_str());
      const auto status = PQresultStatus(r);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
      } else if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) {
        out = PQgetvalue(r, 0, 0);
      }
      PQclear(r);
    }
    PQfinish(c);
    return out;
  }

 private:
  std::string base_, name_, conninfo_;
};

}  // namespace hwtest
