// The SQLite connection: SELECTs that differ only in their values share one prepared statement.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/SqliteConnection.h"

namespace enginetest {
namespace {

using engine::Value;

// Literals move out of WHERE conditions, numbered @hw1, @hw2 and so on from left to right. Those
// in the select list, a join's ON, ORDER BY or LIMIT stay, as does 1e400, which no finite double
// can hold. Text that isn't a single well-formed SELECT, or that has parameters of its own, is
// refused whole.
TEST(ParameterizeTest, TakesOutTheValuesOfConditionsAndNothingElse) {
    struct Case {
        const char* sql;
        const char* shared;   // nullptr: left as it is
        // In placeholder order, so @hw1 is the first entry. Types count too: 12 comes out as an
        // integer, 2.5 as a double, and 'it''s' as it's with its doubled quote undone.
        std::vector<Value> values;
    };
    const Case cases[] = {
        {"SELECT Rate FROM Projects WHERE ProjectID='P1'", "SELECT Rate FROM Projects WHERE ProjectID=@hw1", {"P1"}},
        {"Select Sum(hw_seconds(EndTime,StartTime)/3600) As E From TimeHist where StartTime Between '2024-03-04 "
         "00:00:00.000' And '2024-03-04 23:59:59.999' And LoginID = 'it''s' And ID >= 12 AND Rate < 2.5",
         "Select Sum(hw_seconds(EndTime,StartTime)/3600) As E From TimeHist where StartTime Between @hw1 And @hw2 "
         "And LoginID = @hw3 And ID >= @hw4 AND Rate < @hw5",
         {"2024-03-04 00:00:00.000", "2024-03-04 23:59:59.999", "it's", 12LL, 2.5}},
        {"SELECT 'x' AS Kind, Name FROM Clients C JOIN U ON (C.ClientID='C1') WHERE Name LIKE 'A%' ORDER BY 1",
         "SELECT 'x' AS Kind, Name FROM Clients C JOIN U ON (C.ClientID='C1') WHERE Name LIKE @hw1 ORDER BY 1",
         {"A%"}},
        {"SELECT a FROM t WHERE b IN ('x', 'y') AND c = hw_date('2024-01-01') -- 'comment'\n",
         "SELECT a FROM t WHERE b IN (@hw1, @hw2) AND c = hw_date(@hw3) -- 'comment'\n", {"x", "y", "2024-01-01"}},
        // Aliases, identifiers, blobs and parameters of the statement's own stay.
        {"SELECT a FROM t WHERE b = (SELECT c AS 'n' FROM u WHERE \"d'\" = 1) LIMIT 10",
         "SELECT a FROM t WHERE b = (SELECT c AS 'n' FROM u WHERE \"d'\" = @hw1) LIMIT 10", {1LL}},
        {"SELECT a FROM t WHERE b = 2e3 AND c = 1e400", "SELECT a FROM t WHERE b = @hw1 AND c = 1e400", {2000.0}},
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
        // A refusal is told by the return value alone; what shared and values hold then is not
        // checked.
        EXPECT_EQ(moved, c.shared != nullptr) << c.sql;
        if (moved) {
            EXPECT_EQ(shared, c.shared);
            EXPECT_EQ(values, c.values) << c.sql;
        }
    }
}

TEST_F(EngineTest, StatementsThatDifferInTheirValuesGiveTheRowsOfTheirOwnValues) {
    if (tiny_.pg.Active()) GTEST_SKIP() << "SQLite's prepared statements";
    // The second round repeats texts whose shared statement may already be prepared. A value left
    // bound from an earlier run would show up as a wrong count, such as 1 for 'ann'.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'ann'"), "2");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'bob'"), "1");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'eve'"), "0");
        EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE Rate > 80 AND Since = DATE '2020-01-31'"), "Acme");
        // The Rate of Acme is 80.5, so 80 finds it and 81 doesn't, although the two statements
        // differ in nothing else.
        EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE Rate > 81 AND Since = DATE '2020-01-31'"), "<no row>");
    }
}

}  // namespace
}  // namespace enginetest
