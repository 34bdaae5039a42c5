#pragma once

// Shared fixture of the data tests: a temporary program folder with Data/ below it, the engine on
// that data folder, and a session module created on it and made current for the test's thread.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <vector>
#include <filesystem>
#include <memory>
#include <string>

#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "unit/PgTestSchema.h"

namespace hwtest {

namespace fs = std::filesystem;

// Overwrites one leaf page of the table's b-tree in the database file with `fill` bytes.
inline void DamageTablePage(const std::string& file, const std::string& table, char fill) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT rootpage FROM sqlite_master WHERE type='table' AND name='" +
                                    table + "'").c_str(), -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const long root = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const long pageSize = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);

  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<unsigned char> page(pageSize);
  f.seekg((root - 1) * pageSize);
  f.read(reinterpret_cast<char*>(page.data()), pageSize);
  ASSERT_EQ(page[0], 0x05) << "the table should span several pages";
  const int cells = (page[3] << 8) | page[4];
  ASSERT_GE(cells, 2);
  // The child pointer of the middle cell.
  const int cellOffset = (page[12 + 2 * (cells / 2)] << 8) | page[13 + 2 * (cells / 2)];
  const long child = (long(page[cellOffset]) << 24) | (page[cellOffset + 1] << 16) |
                     (page[cellOffset + 2] << 8) | page[cellOffset + 3];
  std::vector<char> garbage(pageSize, fill);
  f.seekp((child - 1) * pageSize);
  f.write(garbage.data(), pageSize);
}

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hw-data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    appDir_ = root_ / "app";
    dataDir_ = appDir_ / "Data";
    fs::create_directories(dataDir_);
    fs::create_directories(root_ / "common");
    // Settings of the machine-wide folder stay inside this test's folder.
    ::setenv("HOURWICK_COMMON_DIR", (root_ / "common").c_str(), 1);

    if (!StartEngineInSetUp()) return;
    StartEngine();
    if (CreateSessionInSetUp()) {
      session_ = NewSession();
      hw::SetCurrentSessionContext(session_.get());
    }
  }

  void TearDown() override {
    hw::SetCurrentSessionContext(nullptr);
    session_.reset();
    engine_.reset();
    pg_.reset();
    // HOURWICK_KEEP_TEST_FILES keeps the folder (with its PDFs) for a look by hand.
    if (std::getenv("HOURWICK_KEEP_TEST_FILES")) {
      std::fprintf(stderr, "kept %s\n", root_.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The creator of database "HW" when the data folder holds none; the current schema by default.
  virtual engine::Engine::DatabaseCreator DatabaseCreator() { return hw::CreateDatabaseHW; }
  // Tests of the creation steps make their sessions themselves; tests that vary the database
  // start the engine themselves (StartEngine) once they have chosen it.
  virtual bool CreateSessionInSetUp() { return true; }
  virtual bool StartEngineInSetUp() { return true; }

  // On the PostgreSQL runs, database "HW" lives in a schema of its own on the test cluster.
  void StartEngine() {
    if (!pg_) pg_ = std::make_unique<PgTestSchema>();
    engine_ = std::make_unique<engine::Engine>();
    engine_->setConfigPath(DataPath());
    if (pg_->Active()) engine_->setDatabaseServer("HW", pg_->ConnectionString());
    engine_->setSessionPassword("KorvanStep");
    engine_->setDatabaseCreator("HW", DatabaseCreator());
    hw::KeepSumsOfHW(*engine_);
    engine_->start();
  }

  // Ends every connection, so the database file holds all its pages, lets `change` work on the
  // file, then starts the engine and a new current session again.
  template <class Change>
  void RestartWithFile(Change change) {
    hw::SetCurrentSessionContext(nullptr);
    session_.reset();
    engine_->stop();
    engine_.reset();
    change(DataPath() + "HW.hwdb");
    StartEngine();
    session_ = NewSession();
    hw::SetCurrentSessionContext(session_.get());
  }

  std::unique_ptr<hw::TIWUserSession> NewSession() {
    return std::make_unique<hw::TIWUserSession>(*engine_, AppPath());
  }

  std::string AppPath() const { return appDir_.string() + "/"; }
  std::string DataPath() const { return dataDir_.string() + "/"; }

  hw::TIWUserSession& Session() { return *session_; }
  engine::Database& Db() { return *session_->Db; }

  // Runs a statement on the current session's connection.
  void Exec(const std::string& sql) { Db().Execute(sql); }

  // The first column of the first row as text; empty when there is no row.
  std::string Scalar(const std::string& sql) {
    engine::Query q(Db());
    q.SetSQL(sql);
    q.Open();
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
  }

  int Count(const std::string& sql) {
    engine::Query q(Db());
    q.SetSQL(sql);
    q.Open();
    return q.RecordCount();
  }

  fs::path root_, appDir_, dataDir_;
  std::unique_ptr<PgTestSchema> pg_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<hw::TIWUserSession> session_;
};

}  // namespace hwtest
