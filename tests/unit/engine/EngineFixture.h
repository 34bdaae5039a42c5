/*
 * Builds a throwaway engine with one small database for the engine tests, on files in a temporary
 * folder or, when the PostgreSQL test cluster is active, on a server. TinyDatabase configures and
 * starts the engine, which has createTinySchema fill "HW", then opens an administrator session and
 * keeps a pointer to that session's database. EngineTest wraps this for gtest, so each test begins
 * with the same rows. A test that resets the session must not use the database pointer afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "unit/PgTestSchema.h"

namespace enginetest {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the generated name over the X's in the buffer it gets, so the template
        // has to be a modifiable string.
        std::string tmpl = (fs::temp_directory_path() / "hw-engine-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // With an error code, remove_all reports a failed removal without throwing, which in a
        // destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A tiny database "HW": charges of two logins, two clients, one assignment.
inline void createTinySchema(engine::Database& db) {
    db.Execute(
        "CREATE TABLE \"TimeHist\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID VARCHAR(20), ClientID VARCHAR(20), "
        "StartTime TIMESTAMP, EndTime TIMESTAMP, Comments VARCHAR(100), Billable BOOLEAN DEFAULT TRUE, NumItems FLOAT)");
    db.Execute("CREATE TABLE \"Clients\" (ClientID VARCHAR(20) NOT NULL PRIMARY KEY, Name VARCHAR(50), "
               "Active BOOLEAN DEFAULT TRUE, Rate FLOAT, Since DATE)");
    db.Execute("CREATE TABLE \"UserClients\" (LoginID VARCHAR(20), ClientID VARCHAR(20), Rate FLOAT)");
    db.Execute("CREATE INDEX \"ClientName\" ON \"Clients\" (Name)");
    db.Execute("ALTER TABLE \"TimeHist\" VERSION 2.11");
    // The charges get the IDs 1 to 3, so the next insert gets 4; some tests compute IDs from that.
    // One charge has no EndTime and one lasts 1.250 s, to cover nulls and fractions of a second.
    db.Execute(
        "INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime,Comments,NumItems) VALUES "
        "('ann','C1',TIMESTAMP '2024-03-04 09:00:00.000',TIMESTAMP '2024-03-04 10:30:00.000','first',2.5), "
        "('ann','C1',TIMESTAMP '2024-03-04 11:00:00.000',TIMESTAMP '2024-03-04 11:00:01.250','short',null), "
        "('bob','C2',TIMESTAMP '2024-03-05 08:00:00.000',null,'open',null)");
    db.Execute("INSERT INTO Clients (ClientID,Name,Active,Rate,Since) VALUES "
               "('C1','Acme',True,80.5,DATE '2020-01-31'), ('C2','Bolt',False,0,null)");
    db.Execute("INSERT INTO UserClients (LoginID,ClientID) VALUES('ann','C1')");
}

// An engine on a temporary data folder whose database "HW" holds the tiny schema (in a schema of
// its own on the PostgreSQL test cluster in the runs on that backend).
struct TinyDatabase {
    // `configure` sets up the engine further before it starts.
    explicit TinyDatabase(const std::function<void(engine::Engine&)>& configure = {}) {
        engine.setConfigPath(dataPath().string());
        if (pg.Active()) engine.setDatabaseServer("HW", pg.ConnectionString());
        engine.setSessionPassword("secret");
        engine.setDatabaseCreator("HW", createTinySchema);
        // Comes after the basic settings and before start(), so a test can still add to or replace
        // them.
        if (configure) configure(engine);
        engine.start();
        session = newSession();
        db = &session->database("HW");
    }

    fs::path dataPath() const { return dir.path / "Data"; }

    std::unique_ptr<engine::Session> newSession() {
        auto s = std::make_unique<engine::Session>(engine);
        s->SetUserName("Administrator");
        s->SetPassword("secret");
        s->Open();
        return s;
    }

    hwtest::PgTestSchema pg;   // outlives the engine's connections
    // Members go in reverse order: the session closes before the engine ends, and the folder is
    // removed only after both.
    TempDir dir;
    engine::Engine engine;
    std::unique_ptr<engine::Session> session;
    engine::Database* db = nullptr;
};

// The first column of the first row, as text.
inline std::string scalarOn(engine::Database& db, const std::string& sql) {
    engine::Query q(db);
    q.SetSQL(sql);
    q.Open();
    return q.Eof() ? std::string("<no row>") : q.Fields(0).AsString();
}

class EngineTest : public ::testing::Test {
protected:
    fs::path dataPath() const { return tiny_.dataPath(); }
    std::unique_ptr<engine::Session> newSession() { return tiny_.newSession(); }
    std::string scalar(const std::string& sql) { return scalarOn(*db_, sql); }

    // Declared before engine_ and db_, because their initialisers read it.
    TinyDatabase tiny_;
    engine::Engine& engine_ = tiny_.engine;
    engine::Database* db_ = tiny_.db;
};

}  // namespace enginetest
