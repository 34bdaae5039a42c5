#pragma once

// The benchmark database: one million time charges of 50 logins over two years, with clients,
// projects, tasks, items, work groups, assignments, invoices, expenses and estimates in proportion.
// Built once into a folder below bench/data/ (ignored by git) and reused by every later run.

#include <string>

namespace engine {
class Engine;
}

namespace hwbench {

struct BenchShape {
  int logins = 50;
  int clients = 200;
  int projectsPerClient = 5;
  int tasksPerProject = 5;
  int items = 100;
  int workGroups = 5;
  int charges = 1000000;
  int firstYear = 2025;           // two whole years: firstYear and the next
  int expenses = 50000;
  int estimates = 5000;
};

// Login i (0-based) is "user00" … "user49"; login 0 is the administrator's stand-in "Administrator".
std::string BenchLogin(int index);
std::string BenchClient(int index);   // "C000" …; client 0 has the most charges, then 1, …
std::string BenchProject(int client, int index);
std::string BenchTask(int client, int project, int index);

// Makes sure `appDir` + "Data/" holds the benchmark database (engine configuration and "HW").
// Builds it when the folder has no completed build yet; reports progress on standard error.
// The engine session password is "KorvanStep".
void EnsureBenchDatabase(const std::string& appDir, const BenchShape& shape = {});

// Starts `engine` on the benchmark database of the program folder `appDir` (with its trailing
// slash), with the session password the database was built with.
void StartBenchEngine(engine::Engine& engine, const std::string& appDir, const std::string& pgConnection = "");

// A fresh copy of the benchmark database (built first when missing) in bench/data/<work>/, for a
// run that changes data, with HOURWICK_COMMON_DIR set to bench/data/<common>/; `reuse` keeps the
// copy of the last run where there is one (for profiling without the copy). Returns the copy's
// program folder with its trailing slash.
std::string FreshBenchCopy(const std::string& sourceDir, const std::string& work, const std::string& common,
                           bool reuse = false);

}  // namespace hwbench
