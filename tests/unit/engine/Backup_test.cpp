#include <gtest/gtest.h>

#include <fstream>

#include "EngineFixture.h"

namespace enginetest {

namespace {

// Opens a copy on its own engine, as a restored data folder would be opened.
std::string scalarOfCopy(const fs::path& file, const std::string& sql) {
    TempDir dir;
    fs::create_directories(dir.path / "Data");
    fs::copy_file(file, dir.path / "Data" / "HW.hwdb");
    engine::Engine engine;
    engine.setConfigPath((dir.path / "Data").string());
    engine.setSessionPassword("secret");
    engine.start();
    engine::Session session(engine);
    session.SetPassword("secret");
    session.Open();
    session.database("Configuration").Execute("CREATE DATABASE \"HW\" PATH '" + (dir.path / "Data/").string() + "'");
    return scalarOn(session.database("HW"), sql);
}

}  // namespace

TEST_F(EngineTest, BackupHoldsCommittedRowsOnlyAndStandsAlone) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "copies an SQLite file; PostgreSQL has its own backups";
    db_->Execute("INSERT INTO TimeHist (LoginID,ClientID) VALUES('cy','C1')");
    // A second session is in the middle of a write: its row is not committed while the copy runs.
    auto writer = newSession();
    engine::Database& other = writer->database("HW");
    other.StartTransaction();
    other.Execute("INSERT INTO TimeHist (LoginID,ClientID) VALUES('dee','C2')");

    const fs::path copy = tiny_.dir.path / "copy.hwdb";
    engine_.backupDatabase("HW", copy.string());
    other.Commit();

    EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
    EXPECT_EQ(scalarOfCopy(copy, "SELECT count(*) FROM TimeHist"), "4");
    EXPECT_EQ(scalarOfCopy(copy, "SELECT count(*) FROM TimeHist WHERE LoginID='dee'"), "0");
    EXPECT_EQ(scalarOfCopy(copy, "SELECT Name FROM Clients WHERE ClientID='C1'"), "Acme");
    EXPECT_EQ(scalar("SELECT count(*) FROM TimeHist"), "5");
}

TEST_F(EngineTest, FailedBackupLeavesTheTargetAsItWas) {
    const fs::path target = tiny_.dir.path / "old.hwdb";
    std::ofstream(target) << "yesterday";

    // An unknown database: nothing written, the old file kept.
    try {
        engine_.backupDatabase("Nope", target.string());
        FAIL() << "an unknown database must be refused";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kUnknownDatabase);
    }
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "yesterday");

    // A folder that does not exist; a database on a server is no file to copy.
    try {
        engine_.backupDatabase("HW", (tiny_.dir.path / "missing" / "copy.hwdb").string());
        FAIL() << "a missing folder or a server must be refused";
    } catch (const engine::Error& e) {
        if (hwtest::OnPostgreSql()) {
            EXPECT_NE(std::string(e.what()).find("pg_dump"), std::string::npos) << e.what();
        } else {
            EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
            EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
        }
    }
}

}  // namespace enginetest
