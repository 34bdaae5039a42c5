#pragma once

// The benchmark database on PostgreSQL: a throw-away cluster (Debian's server programs, a
// temporary folder, a Unix socket only) or a server named by HOURWICK_BENCH_PG, and a bulk load of
// a benchmark SQLite file into a schema of its own there (the engine creates the tables, COPY
// fills them).

#include <memory>
#include <string>

namespace hwbench {

// A PostgreSQL cluster in a temporary folder for one benchmark run, stopped and removed by the
// destructor. Durability as the engine's SQLite (WAL, synchronous=NORMAL): a commit is written
// to the log without waiting for the disk (synchronous_commit=off), fsync stays on.
class PgBenchCluster {
 public:
  PgBenchCluster();
  ~PgBenchCluster();
  PgBenchCluster(const PgBenchCluster&) = delete;
  PgBenchCluster& operator=(const PgBenchCluster&) = delete;

  // The libpq connection string of the cluster's benchmark database.
  const std::string& connection() const { return connection_; }

 private:
  std::string dir_, bin_, connection_;
};

// The server of a benchmark run: HOURWICK_BENCH_PG (a libpq connection string) when it is set,
// else a cluster started here (`cluster` keeps it alive). Returns the connection string.
std::string BenchPgServer(std::unique_ptr<PgBenchCluster>& cluster);

// Makes `schema` on `server` a copy of the SQLite database `sqliteFile` ("HW"): drops the schema,
// lets the engine create the tables (configuration in `scratchDir`), copies every row with COPY,
// sets the identity counters and analyses the tables. Reports progress on standard error; returns
// the connection string that reaches the schema.
std::string LoadIntoPostgres(const std::string& sqliteFile, const std::string& server, const std::string& schema,
                             const std::string& scratchDir);

}  // namespace hwbench
