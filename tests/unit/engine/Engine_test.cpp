#include "engine/Engine.h"

#include <gmock/gmock.h>

#include <fstream>

#include "EngineFixture.h"
#include "engine/Error.h"

namespace enginetest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

int codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const engine::Error& e) {
        return e.code();
    }
    return 0;
}

TEST_F(EngineTest, RegistrationStatementsKeepTheDatabaseFiles) {
    const std::string folder = dataPath().string() + "/";
    auto session = newSession();
    engine::Database& cfg = session->database("Configuration");
    const std::string check = "SELECT * FROM Databases WHERE Name='HW' AND PATH=" + quoted(folder);
    engine::Query q(cfg);
    q.SetSQL(check);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("Path").AsString(), folder);

    cfg.Execute("DROP DATABASE \"HW\" KEEP CONTENTS");
    if (!hwtest::OnPostgreSql()) {
        EXPECT_TRUE(fs::exists(dataPath() / "HW.hwdb"));
    }
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_EQ(codeOf([&] { newSession()->database("HW").Open(); }), engine::Error::kUnknownDatabase);
    // A drop without a record is harmless.
    cfg.Execute("DROP DATABASE \"HW\" KEEP CONTENTS");

    cfg.Execute("CREATE DATABASE \"HW\" PATH " + quoted(folder));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    auto later = newSession();
    EXPECT_EQ(scalarOn(later->database("HW"), "SELECT COUNT(*) FROM TimeHist"), "3");
}

TEST_F(EngineTest, RegistrationStatementsRunOnTheConfigurationOnly) {
    EXPECT_EQ(codeOf([&] { db_->Execute("DROP DATABASE \"HW\" KEEP CONTENTS"); }), engine::Error::kSyntax);
}

TEST_F(EngineTest, SignInChecksThePassword) {
    engine::Session wrong(engine_);
    wrong.SetPassword("guess");
    EXPECT_EQ(codeOf([&] { wrong.Open(); }), engine::Error::kSignIn);
    EXPECT_FALSE(wrong.Active());
    EXPECT_EQ(codeOf([&] { wrong.database("HW").Open(); }), engine::Error::kSignIn);

    engine::Session other(engine_);
    other.SetUserName("Guest");
    other.SetPassword("secret");
    EXPECT_EQ(codeOf([&] { other.Open(); }), engine::Error::kSignIn);

    EXPECT_NE(newSession()->SessionName(), newSession()->SessionName());
}

TEST_F(EngineTest, ExistingDatabaseIsNotCreatedAgain) {
    db_->Execute("INSERT INTO Clients (ClientID) VALUES('C3')");
    tiny_.session.reset();
    engine::Engine second;
    second.setConfigPath(dataPath().string());
    if (tiny_.pg.Active()) second.setDatabaseServer("HW", tiny_.pg.ConnectionString());
    second.setSessionPassword("other");   // a changed server setting replaces the stored hash
    bool created = false;
    second.setDatabaseCreator("HW", [&](engine::Database&) { created = true; });
    second.start();
    EXPECT_FALSE(created);
    engine::Session s(second);
    s.SetPassword("other");
    EXPECT_EQ(scalarOn(s.database("HW"), "SELECT COUNT(*) FROM Clients"), "3");
    engine::Session old(second);
    old.SetPassword("secret");
    EXPECT_THROW(old.database("HW").Open(), engine::Error);
}

TEST_F(EngineTest, MissingOrCorruptDatabaseFileGivesAClearError) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "the database is no file on this backend";
    tiny_.session.reset();
    const fs::path file = dataPath() / "HW.hwdb";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << std::string(8192, 'x');
    }
    fs::remove(dataPath() / "HW.hwdb-wal");
    fs::remove(dataPath() / "HW.hwdb-shm");
    try {
        newSession()->database("HW").Open();
        ADD_FAILURE() << "opened a corrupt file";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
        EXPECT_THAT(e.what(), HasSubstr("not a database"));
    }
    fs::remove(file);
    try {
        newSession()->database("HW").Open();
        ADD_FAILURE() << "opened a missing file";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
        EXPECT_THAT(e.what(), HasSubstr("not found"));
    }
}

TEST(EngineStartTest, UnreachableServerGivesAClearErrorWithoutThePassword) {
    TempDir dir;
    engine::Engine eng;
    eng.setConfigPath((dir.path / "Data").string());
    eng.setSessionPassword("secret");
    eng.setDatabaseServer("HW", "host=" + (dir.path / "nowhere").string() + " user=hw password=Tr0ub4dor connect_timeout=2");
    eng.setDatabaseCreator("HW", [](engine::Database&) {});
    try {
        eng.start();
        ADD_FAILURE() << "started without its database server";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
        EXPECT_THAT(e.what(), HasSubstr("PostgreSQL"));
        EXPECT_THAT(e.what(), Not(HasSubstr("Tr0ub4dor")));
    }
    EXPECT_THAT(eng.serverDescription("hw"), HasSubstr("nowhere as user hw"));
    EXPECT_THAT(eng.serverDescription("HW"), Not(HasSubstr("Tr0ub4dor")));
    EXPECT_EQ(eng.serverDescription("Other"), "");
}

TEST(EngineStartTest, FailingCreatorLeavesNoDatabaseBehind) {
    TempDir dir;
    engine::Engine e;
    e.setConfigPath((dir.path / "Data").string());
    e.setDatabaseCreator("HW", [](engine::Database& db) {
        db.Execute("CREATE TABLE A (X INTEGER)");
        db.Execute("CREATE TABLE A (X INTEGER)");
    });
    EXPECT_THROW(e.start(), engine::Error);
    EXPECT_FALSE(fs::exists(dir.path / "Data" / "HW.hwdb"));
    EXPECT_FALSE(e.isActive());
}

}  // namespace
}  // namespace enginetest
