// The SQLite connection: SELECTs that differ only in their values share one prepared statement.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Dialect.h"
#include "engine/SqliteConnection.h"

namespace enginetest {
namespace {

using engine::Value;

TEST(ParameterizeTest, TakesOutTheValuesOfConditionsAndNothingElse) {
    struct Case {
        const char* sql;
        const char* shared;   // nullptr: left as it is
        std::vector<Value> values;
    };
    const Case cases[] = {
        {"SELECT Rate FROM Projects WHERE ProjectID='P1'", "SELECT Rate FROM Projects WHERE ProjectID=@hw1", {"P1"}},
        {"Select Sum(hw_seconds(EndTime,StartTime)/3600) As E From TimeHist where StartTime Between '2024-03-04 "
         "00:00:00.000' And '2024-03-04 23:59:59.999' And LoginID = 'it''s' And ID >= 12 AND Rate < 2.5",
         "Select Sum(hw_seconds(EndTime,StartTime)/3600) As E From TimeHist where StartTime Between @hw1 And @hw2 "
         "And LoginID = @hw3 And ID >= @hw4 AND Rate < 2.5",
         {"2024-03-04 00:00:00.000", "2024-03-04 23:59:59.999", "it's", 12LL}},
        {"SELECT 'x' AS Kind, Name FROM Clients C JOIN U ON (C.ClientID='C1') WHERE Name LIKE 'A%' ORDER BY 1",
         "SELECT 'x' AS Kind, Name FROM Clients C JOIN U ON (C.ClientID='C1') WHERE Name LIKE @hw1 ORDER BY 1",
         {"A%"}},
        {"SELECT a FROM t WHERE b IN ('x', 'y') AND c = hw_date('2024-01-01') -- 'comment'\n",
         "SELECT a FROM t WHERE b IN (@hw1, @hw2) AND c = hw_date(@hw3) -- 'comment'\n", {"x", "y", "2024-01-01"}},
        // Aliases, identifiers, blobs and parameters of the statement's own stay.
        {"SELECT a FROM t WHERE b = (SELECT c AS 'n' FROM u WHERE \"d'\" = 1) LIMIT 10",
         "SELECT a FROM t WHERE b = (SELECT c AS 'n' FROM u WHERE \"d'\" = @hw1) LIMIT 10", {1LL}},
        // Reals stay: SQLite reads some decimals a bit apart from strtod (78824.126038978).
        {"SELECT a FROM t WHERE b = 2e3 AND c = 1e400 AND d = 78824.126038978 AND e = 7",
         "SELECT a FROM t WHERE b = 2e3 AND c = 1e400 AND d = 78824.126038978 AND e = @hw1", {7LL}},
        {"SELECT a FROM t WHERE b = 2.5", nullptr, {}},
        {"SELECT a FROM t WHERE b = 'x' AND c = 1e", nullptr, {}},
        {"SELECT a FROM t WHERE b = X'00'", nullptr, {}},
        {"SELECT a FROM t WHERE b = ?1 AND c = 'x'", nullptr, {}},
        {"SELECT a FROM t WHERE b = :b AND c = 'x'", nullptr, {}},
        {"SELECT a FROM t WHERE b = 'x'; DELETE FROM t", nullptr, {}},
        {"UPDATE t SET a = 'x' WHERE b = 'y'", nullptr, {}},
        {"SELECT 'x', 2 FROM t ORDER BY 1", nullptr, {}},
        {"SELECT a FROM t WHERE b = 'unterminated", nullptr, {}},
    };
    for (const auto& c : cases) {
        std::string shared;
        std::vector<Value> values;
        const bool moved = engine::detail::parameterize(c.sql, shared, values);
        EXPECT_EQ(moved, c.shared != nullptr) << c.sql;
        if (moved) {
            EXPECT_EQ(shared, c.shared);
            EXPECT_EQ(values, c.values) << c.sql;
        }
    }
}

TEST_F(EngineTest, StatementsThatDifferInTheirValuesGiveTheRowsOfTheirOwnValues) {
    if (tiny_.pg.Active()) GTEST_SKIP() << "SQLite's prepared statements";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'ann'"), "2");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'bob'"), "1");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'eve'"), "0");
        EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE Rate > 80 AND Since = DATE '2020-01-31'"), "Acme");
        EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE Rate > 81 AND Since = DATE '2020-01-31'"), "<no row>");
    }
}

TEST_F(EngineTest, AKeptStatementBindsTheNamedParametersOfEachRun) {
    engine::Query q(*db_);
    q.SetSQL("SELECT COUNT(*) FROM TimeHist WHERE LoginID = :login AND StartTime >= :since");
    const std::pair<const char*, const char*> runs[] = {{"ann", "2"}, {"bob", "1"}, {"eve", "0"}, {"ann", "2"}};
    for (const auto& [login, count] : runs) {
        q.ParamByName("login").SetAsString(login);
        q.ParamByName("since").SetAsString("2024-03-04");
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), count) << login;
        q.Close();
    }
}

// A statement kept prepared on one connection while another changes its table: SQLite prepares
// it afresh, and the rows come with the columns the table has now.
TEST(StatementCacheTest, AKeptStatementReadsTheColumnsTheTableHasNow) {
    TempDir dir;
    const std::string file = (dir.path / "t.hwdb").string();
    engine::detail::SqliteConnection reader(file, true, false);
    engine::detail::SqliteConnection writer(file, false, false);
    writer.exec("CREATE TABLE T (ID INTEGER, Name VARCHAR(20))");
    writer.exec("INSERT INTO T VALUES (1, 'x')");
    const auto tr = engine::Dialect::translateText("SELECT * FROM T WHERE Name = 'x'");
    auto read = [&] {
        engine::detail::ResultSet rs;
        reader.run(tr, "", nullptr, &rs);
        return rs;
    };
    using Columns = std::vector<std::pair<std::string, engine::FieldType>>;
    using Rows = std::vector<std::vector<Value>>;
    EXPECT_EQ(read().columns, (Columns{{"ID", engine::FieldType::Integer}, {"Name", engine::FieldType::String}}));

    writer.exec("ALTER TABLE T ADD COLUMN Since DATE");
    writer.exec("UPDATE T SET Since = '2024-01-02'");
    auto rs = read();
    EXPECT_EQ(rs.columns, (Columns{{"ID", engine::FieldType::Integer},
                                   {"Name", engine::FieldType::String},
                                   {"Since", engine::FieldType::Date}}));
    EXPECT_EQ(rs.rows, (Rows{{1LL, "x", "2024-01-02"}}));

    writer.exec("ALTER TABLE T RENAME COLUMN Name TO Label");
    writer.exec("ALTER TABLE T ADD COLUMN Name VARCHAR(20)");
    writer.exec("UPDATE T SET Name = 'x'");
    rs = read();
    ASSERT_EQ(rs.columns.size(), 4u);
    EXPECT_EQ(rs.columns[1].first, "Label");
    EXPECT_EQ(rs.columns[3].first, "Name");
    EXPECT_EQ(rs.rows, (Rows{{1LL, "x", "2024-01-02", "x"}}));
}

}  // namespace
}  // namespace enginetest
