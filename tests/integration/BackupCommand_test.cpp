// The backup command of the real executable while another session keeps committing charges.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/Session.h"
#include "server/ServerController.h"
#include "unit/server/ServerTestSupport.h"

namespace {

using hwtest::TempProgramFolder;
namespace fs = std::filesystem;

// Runs the executable with `args`; its exit code, its output in `output`.
int RunHourwick(const std::string& args, std::string& output) {
  // Error output joins standard output, so the tests can look for refusals in the same text.
  const std::string command = std::string(HOURWICK_EXE) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) output += buf;
  const int status = ::pclose(pipe);
  // A process ended by a signal has no exit code and gives -1, as does a pipe that cannot be
  // opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first column of the first row as text. A statement that fails or finds no row gives
// "<error>", which no expectation here matches; NULL gives an empty string.
std::string Text(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string text = "<error>";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The copy is made before the statement is finalized, which frees the text behind p.
    text = p ? p : "";
  }
  sqlite3_finalize(st);
  return text;
}

// Charge(67) runs from 09:07 to 10:07 with the comment "charge 67": the times repeat after 60
// charges, the comment identifies the row.
std::string Charge(int n) {
  const std::string minute = (n % 60 < 10 ? "0" : "") + std::to_string(n % 60);
  return "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES "
         "('ann','C1','P1','T1',TIMESTAMP '2026-03-02 09:" + minute + ":00.000',"
         "TIMESTAMP '2026-03-02 10:" + minute + ":00.000','charge " + std::to_string(n) + "')";
}

TEST(BackupCommandTest, CopyTakenDuringWritesIsIntactAndHoldsEveryCommittedCharge) {
  TempProgramFolder folder;
  hw::TIWServerController controller(folder.app());
  engine::Session session(controller.Engine());
  session.SetPassword("KorvanStep");
  session.Open();
  engine::Database& db = session.database("HW");
  // Enough rows that the copy takes a while, each pair committed together.
  db.StartTransaction();
  for (int i = 0; i < 10000; ++i) db.Execute(Charge(i));
  db.Commit();

  // The number of charges known to be committed, which is also the number of the next charge.
  std::atomic<int> committed{10000};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    engine::Session writing(controller.Engine());
    writing.SetPassword("KorvanStep");
    writing.Open();
    engine::Database& w = writing.database("HW");
    // Starts at 10000 and moves by two, so each transaction adds an even and an odd charge and the
    // row count stays even between commits.
    for (int n = committed; !stop; n += 2) {
      w.StartTransaction();
      w.Execute(Charge(n));
      w.Execute(Charge(n + 1));
      w.Commit();
      // Raised only after the commit, so a reader never sees a count that the database has not
      // reached.
      committed = n + 2;
    }
  });
  while (committed < 10100) std::this_thread::yield();

  const fs::path copy = folder.app().parent_path() / "nightly.hwdb";
  // Read before the command starts; the copy must hold at least this many rows.
  const int before = committed;
  std::string output;
  const int rc = RunHourwick("--app-dir " + folder.app().string() + " --backup " + copy.string(), output);
  const int after = committed;
  stop = true;
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a running
  // std::thread would terminate the program.
  writer.join();
  ASSERT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("Database HW copied to " + copy.string()), std::string::npos) << output;

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(Text(raw, "PRAGMA integrity_check"), "ok");
  const int rows = std::stoi(Text(raw, "SELECT count(*) FROM TimeHist"));
  // Every charge committed before the command started, no half of a transaction, no gap.
  EXPECT_GE(rows, before);
  EXPECT_LE(rows, after);
  EXPECT_EQ(rows % 2, 0);
  // IDs count from 1, so with 10150 rows the highest is 10150; a missing row in between would make
  // it larger than the count.
  EXPECT_EQ(Text(raw, "SELECT max(ID) FROM TimeHist"), std::to_string(rows));
  EXPECT_EQ(Text(raw, "SELECT Comments FROM TimeHist WHERE ID=10000"), "charge 9999");
  // A database in WAL mode records that in its file, so "delete" shows that the copy does not
  // depend on a separate log.
  EXPECT_EQ(Text(raw, "PRAGMA journal_mode"), "delete");
  sqlite3_close(raw);
}

TEST(BackupCommandTest, FolderWithoutDatabaseIsRefused) {
  TempProgramFolder folder;
  std::string output;
  EXPECT_EQ(RunHourwick("--app-dir " + folder.app().string() + " --backup " + (folder.app() / "x.hwdb").string(),
                        output),
            1);
  EXPECT_NE(output.find("No database to back up in " + folder.data().string()), std::string::npos) << output;
  // The refused command must not leave an empty file behind either.
  EXPECT_FALSE(fs::exists(folder.app() / "x.hwdb"));
}

}  // namespace
