#pragma once

// Shared fixture of the data tests: a temporary program folder with Data/ below it, the engine on
// that data folder, and a session module created on it and made current for the test's thread.

#include <gtest/gtest.h>

#include <cstdlib>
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
    engine_->start();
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
