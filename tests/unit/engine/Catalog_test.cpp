// Table upgrades with versions, and repair of a table whose pages are damaged.

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <fstream>

#include "EngineFixture.h"
#include "engine/Error.h"
#include "engine/Table.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;

// Tables in the form of older releases, at their old versions.
void createOldSchema(engine::Database& db) {
    // Active stands last and fifth here, which the AT positions of the tests rely on: a column
    // added AT 5 has to land in front of it.
    db.Execute("CREATE TABLE \"Tasks\" (TaskID VARCHAR(15) NOT NULL PRIMARY KEY, Description VARCHAR(25), "
               "Rate FLOAT, ProjectID VARCHAR(15), Active BOOLEAN)");
    db.Execute("CREATE INDEX \"TasksProjectID\" ON \"Tasks\" (ProjectID)");
    db.Execute("CREATE TABLE \"Users\" (LoginID VARCHAR(15))");
    db.Execute("CREATE TABLE \"Clients\" (ClientID VARCHAR(15) NOT NULL PRIMARY KEY, \"E-mail\" VARCHAR(50))");
    db.Execute("CREATE TABLE \"Archive\" (LoginID VARCHAR(15), Comments VARCHAR(10))");
    db.Execute("INSERT INTO Tasks VALUES ('T1','Design',50,'P1',True), ('T2','Build',60,'P1',False)");
    db.Execute("INSERT INTO Users VALUES ('ann')");
    db.Execute("INSERT INTO Clients VALUES ('C1','a@example.com')");
    db.Execute("INSERT INTO Archive VALUES ('ann','kept')");
    // Version numbers come last, once tables and rows exist. Each test then raises one of them, as
    // from 1.5 to 1.51, and reads it back to see that the upgrade took effect.
    db.Execute("ALTER TABLE \"Tasks\" VERSION 1.5");
    db.Execute("ALTER TABLE \"Users\" VERSION 1.1");
    db.Execute("ALTER TABLE \"Clients\" VERSION 1.5");
    db.Execute("ALTER TABLE \"Archive\" VERSION 2.2");
}

// Gives each test a fresh engine whose "HW" database starts out in the old form, so an ALTER TABLE
// in one test can't be seen by the next.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.setConfigPath((dir_.path / "Data").string());
        if (pg_.Active()) engine_.setDatabaseServer("HW", pg_.ConnectionString());
        // The creator has to be registered before start(), which builds the database with it.
        engine_.setDatabaseCreator("HW", createOldSchema);
        engine_.start();
        session_ = std::make_unique<engine::Session>(engine_);
        db_ = &session_->database("HW");
    }

    std::vector<std::string> columnsOf(const std::string& table) {
        engine::Table t(*db_, table);
        t.Open();
        return t.FieldNames();
    }

    // Reads the version through the engine's own Information.Tables. The tests compare the result
    // with ==, so 1.51 must come back as the very double that the literal 1.51 gives. The name
    // goes into the SQL unescaped and must hold no quote.
    double version(const std::string& table) {
        engine::Query q(*db_);
        q.SetSQL("SELECT Version FROM Information.Tables WHERE Name = '" + table + "'");
        q.Open();
        return q.FieldByName("Version").AsFloat();
    }

    // Members are destroyed from the bottom up: the session goes before its engine, and the engine
    // before the folder with its files. db_ is borrowed from session_ and must not be deleted.
    hwtest::PgTestSchema pg_;
    TempDir dir_;
    engine::Engine engine_;
    std::unique_ptr<engine::Session> session_;
    engine::Database* db_ = nullptr;
};

// How many of the named indexes the table has, as the backend's own catalog says.
std::string indexCount(engine::Database& db, const std::string& table, const std::string& names) {
    // The names arrive as a ready quoted list for IN (...). PostgreSQL folds unquoted names to
    // lower case, so 'Priority','TasksProjectID' is looked up there as
    // 'priority','tasksprojectid'; the SQLite branch needs the exact spelling.
    if (hwtest::OnPostgreSql()) {
        std::string lowered;
        // std::tolower is undefined for negative values, which a plain char can hold, hence the
        // cast to unsigned char first.
        for (char c : names) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return scalarOn(db, "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = lower('" +
                                table + "') AND indexname IN (" + lowered + ")");
    }
    return scalarOn(db, "SELECT COUNT(*) FROM sqlite_schema WHERE type='index' AND tbl_name='" + table +
                            "' AND name IN (" + names + ")");
}

TEST_F(UpgradeTest, AddColumnsAtPositionsKeepRowsAndIndexes) {
    // Positions count from 1 and each clause sees the columns added before it. Active is fifth at
    // first; Priority AT 5 moves it to 6, IssueDate AT 6 to 7 and CompleteDate AT 7 to 8.
    db_->Execute("ALTER TABLE \"Tasks\" ADD COLUMN Priority INTEGER DEFAULT 0 NOT NULL AT 5, ADD COLUMN IssueDate DATE "
                 "AT 6, ADD COLUMN CompleteDate DATE AT 7 VERSION 1.51");
    db_->Execute("CREATE INDEX \"Priority\" ON \"Tasks\" (Priority ASC)");
    EXPECT_THAT(columnsOf("Tasks"), ElementsAre("TaskID", "Description", "Rate", "ProjectID", "Priority", "IssueDate",
                                                "CompleteDate", "Active"));
    EXPECT_EQ(version("Tasks"), 1.51);
    engine::Table t(*db_, "Tasks");
    t.Open();
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("Priority").AsString(), "0");
    EXPECT_TRUE(t.FieldByName("IssueDate").IsNull());
    EXPECT_EQ(t.FieldByName("IssueDate").DataType(), engine::FieldType::Date);
    EXPECT_EQ(t.FieldByName("Active").AsString(), "True");
    // TasksProjectID was made before the upgrade and Priority after it, so a count of 2 shows that
    // the old index outlived the change of columns.
    EXPECT_EQ(indexCount(*db_, "Tasks", "'Priority','TasksProjectID'"), "2");
    // A default fills in for an omitted column but not for an explicit Null, so this insert fails
    // only if NOT NULL was kept along with DEFAULT 0.
    EXPECT_THROW(db_->Execute("INSERT INTO Tasks (TaskID, Priority) VALUES ('T3', Null)"), engine::Error);
}

TEST_F(UpgradeTest, SeveralAddColumnsFillExistingRowsWithTheDefault) {
    // Without AT the new columns go to the end, in the order of the clauses. The row of 'ann'
    // predates them, and NOT NULL can hold for it only because the default is written into it.
    db_->Execute("ALTER TABLE \"Users\" ADD COLUMN VacationTime FLOAT DEFAULT 0 NOT NULL, ADD COLUMN SickTime FLOAT "
                 "DEFAULT 0 NOT NULL, ADD COLUMN BankedTime FLOAT DEFAULT 0 NOT NULL VERSION 1.11");
    EXPECT_THAT(columnsOf("Users"), ElementsAre("LoginID", "VacationTime", "SickTime", "BankedTime"));
    EXPECT_EQ(scalarOn(*db_, "SELECT SickTime FROM Users WHERE LoginID='ann'"), "0");
    EXPECT_EQ(version("Users"), 1.11);
}

TEST_F(UpgradeTest, AlterColumnAsClobKeepsContents) {
    db_->Execute("ALTER TABLE \"Archive\" ALTER COLUMN Comments AS CLOB VERSION 2.21");
    engine::Table t(*db_, "Archive");
    t.Open();
    EXPECT_EQ(t.FieldByName("Comments").DataType(), engine::FieldType::Memo);
    EXPECT_EQ(t.FieldByName("Comments").AsString(), "kept");
    EXPECT_EQ(version("Archive"), 2.21);
}

TEST_F(UpgradeTest, RenameColumnAnswersToAnyCase) {
    db_->Execute("ALTER TABLE \"Clients\" RENAME COLUMN \"E-mail\" TO Email VERSION 1.51");
    EXPECT_EQ(scalarOn(*db_, "SELECT EMail FROM Clients WHERE ClientID='C1'"), "a@example.com");
    EXPECT_EQ(version("Clients"), 1.51);
}

TEST_F(UpgradeTest, FailingUpgradeChangesNothing) {
    // The first clause is valid and the second names a column that doesn't exist. The statement
    // must succeed or fail as a whole, so Extra may not remain and the version stays at 1.5.
    EXPECT_THROW(db_->Execute("ALTER TABLE \"Tasks\" ADD COLUMN Extra INTEGER AT 2, ALTER COLUMN Missing AS CLOB "
                              "VERSION 9"),
                 engine::Error);
    EXPECT_EQ(columnsOf("Tasks").size(), 5u);
    EXPECT_EQ(version("Tasks"), 1.5);
    EXPECT_EQ(scalarOn(*db_, "SELECT COUNT(*) FROM Information.Tables WHERE Name = 'Nothing'"), "0");
}

// Overwrites a leaf page in the middle of the table's tree with garbage.
void damageMiddleLeaf(const fs::path& file, const std::string& table) {
    // Finds the table's root page through SQLite, then edits the file directly. The table must be
    // big enough for its root to be an interior page. ASSERT_* returns from the function it stands
    // in, so this one has to be void.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rootpage FROM sqlite_schema WHERE name='" + table + "'").c_str(), -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int root = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
    sqlite3_step(st);
    const int pageSize = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    // Both statements are finalized by now; sqlite3_close refuses a connection that still has one.
    // The raw write below starts after SQLite has let go of the file.
    sqlite3_close(db);

    // Opening with in and out together keeps the existing contents; out alone would empty the
    // file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> page(static_cast<size_t>(pageSize));
    // SQLite numbers pages from 1, so page 3 of 4096 bytes starts at offset 8192.
    f.seekg(static_cast<std::streamoff>(root - 1) * pageSize);
    f.read(reinterpret_cast<char*>(page.data()), pageSize);
    ASSERT_EQ(page[0], 0x05) << "root page is not an interior table page";
    const int cells = page[3] << 8 | page[4];
    // With 4 cells the middle one is index 2, which leaves children on both sides of the damage.
    // The test needs this, as it expects the first and the last row to survive.
    ASSERT_GE(cells, 4);
    // An interior page has a 12-byte header, followed by two-byte big-endian cell offsets. With 10
    // cells the middle index is 5, so its offset stands in bytes 22 and 23. The cell itself begins
    // with the four-byte number of its child page.
    const int ptr = page[12 + 2 * (cells / 2)] << 8 | page[13 + 2 * (cells / 2)];
    const int child = page[ptr] << 24 | page[ptr + 1] << 16 | page[ptr + 2] << 8 | page[ptr + 3];
    f.seekp(static_cast<std::streamoff>(child - 1) * pageSize);
    const std::string garbage(static_cast<size_t>(pageSize), '\xA5');
    f.write(garbage.data(), pageSize);
}

TEST(RepairTest, DamagedTableGives601AndRepairKeepsReadableRows) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "damages the pages of an SQLite file";
    TempDir dir;
    engine::Engine eng;
    eng.setConfigPath((dir.path / "Data").string());
    eng.setDatabaseCreator("HW", [](engine::Database& db) {
        db.Execute("CREATE TABLE \"TimeHist\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, Comments VARCHAR(200))");
        db.Execute("CREATE INDEX \"TimeHistComments\" ON \"TimeHist\" (Comments)");
        db.Execute("CREATE TABLE \"Clients\" (ClientID VARCHAR(15))");
        db.Execute("INSERT INTO Clients VALUES ('C1')");
        // The recursion stops at i = 2000. Each comment is 90 characters long (10 for the row
        // label, 80 for the hex of 40 zero bytes), enough text to spread the table over many
        // pages.
        db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                   "INSERT INTO TimeHist (Comments) SELECT printf('row %05d %s', i, hex(zeroblob(40))) FROM n");
        db.Execute("ALTER TABLE \"TimeHist\" VERSION 2.11");
    });
    eng.start();
    // The page is overwritten before any session exists, so no session can have read it while it
    // was intact.
    damageMiddleLeaf(dir.path / "Data" / "HW.hwdb", "TimeHist");

    engine::Session session(eng);
    engine::Database& db = session.database("HW");
    engine::Table t(db, "TimeHist");
    try {
        t.Open();
        ADD_FAILURE() << "a damaged table opened";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDamagedTable);
    }
    // A failed Open must leave the table closed, because the same object is opened again after the
    // repair.
    EXPECT_FALSE(t.Active());
    engine::Query q(db);
    q.SetSQL("SELECT COUNT(*), SUM(length(Comments)) FROM TimeHist");
    try {
        q.Open();
        ADD_FAILURE() << "a damaged table was read";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDamagedTable);
    }

    try { db.Execute("REPAIR TABLE TimeHist"); } catch (const engine::Error& e) { FAIL() << e.what() << " SQL: " << e.sql(); }
    t.Open();
    // One page out of many is lost: some rows are gone, but far fewer than 500. IDs 1 and 2000 sit
    // at the ends of the tree, away from the damaged middle.
    EXPECT_GT(t.RecordCount(), 1500);
    EXPECT_LT(t.RecordCount(), 2000);
    t.First();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1);
    t.Last();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2000);
    EXPECT_EQ(scalarOn(db, "SELECT COUNT(*) FROM TimeHist WHERE Comments LIKE 'row 00001 %'"), "1");
    EXPECT_EQ(scalarOn(db, "SELECT Version FROM Information.Tables WHERE Name = 'TimeHist'"), "2.11");
    EXPECT_EQ(scalarOn(db, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'TimeHistComments'"), "1");
    EXPECT_EQ(scalarOn(db, "SELECT ClientID FROM Clients"), "C1");
    EXPECT_EQ(scalarOn(db, "PRAGMA integrity_check"), "ok");
    // The key keeps counting from the highest surviving ID.
    db.Execute("INSERT INTO TimeHist (Comments) VALUES ('new')");
    EXPECT_EQ(scalarOn(db, "SELECT ID FROM TimeHist WHERE Comments = 'new'"), "2001");
    // Another session sees the repaired table too.
    engine::Session other(eng);
    // t was opened before the row 'new' was inserted and doesn't count it, hence the + 1.
    EXPECT_EQ(scalarOn(other.database("HW"), "SELECT COUNT(*) FROM TimeHist"), std::to_string(t.RecordCount() + 1));
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// PostgreSQL keeps no damaged pages to read around: REPAIR TABLE reads the whole table, which
// reports damage as 601, and rebuilds its indexes; the server's own damage codes are 601 too.
TEST_F(EngineTest, RepairOnTheServerChecksTheTableAndKeepsItsRows) {
    if (!hwtest::OnPostgreSql()) GTEST_SKIP() << "SQLite repairs damaged pages (RepairTest)";
    db_->Execute("REPAIR TABLE TimeHist");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist"), "3");
    try {
        // Raises the server's data_corrupted condition by hand, as real damage can't be produced
        // through SQL, to see that it arrives as kDamagedTable.
        db_->Execute("DO $$ BEGIN RAISE EXCEPTION USING ERRCODE = 'data_corrupted', MESSAGE = 'bad page'; END $$");
        ADD_FAILURE() << "no error";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDamagedTable);
    }
    // A repair is refused while a transaction is open on the table. tx is never committed, so it
    // ends with the scope.
    engine::Transaction tx(*db_, {"TimeHist"});
    EXPECT_THROW(db_->Execute("REPAIR TABLE TimeHist"), engine::Error);
}

}  // namespace
}  // namespace enginetest
