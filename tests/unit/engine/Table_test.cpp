/*
 * Drives engine::Table as a form would: open, move, edit, post, delete and search, with the effect
 * on the database checked through separate queries. Most tests start from the fixture's few rows,
 * and those about long tables add hundreds or thousands first. Row numbers count from 1 in the
 * table's current order, which is the primary key or the index chosen by name. Edits go through a
 * state: Edit, Insert or Append opens it, the field setters need it, and Post or Cancel ends it.
 */
#include "engine/Table.h"

#include <algorithm>

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "engine/Error.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;

// Reads the rows back with a query of its own, so the result shows what was stored and not what an
// open Table holds in memory.
class TableTest : public EngineTest {
protected:
    // The Clients rows as "ID:Name" in key order, read through a fresh query.
    std::vector<std::string> clients() {
        engine::Query q(*db_);
        q.SetSQL("SELECT ClientID, Name FROM Clients ORDER BY ClientID");
        q.Open();
        std::vector<std::string> out;
        for (; !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString());
        return out;
    }
};

TEST_F(TableTest, NavigatesInKeyOrderWithTypedFields) {
    engine::Table t(*db_, "Clients");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_THAT(t.FieldNames(), ElementsAre("ClientID", "Name", "Active", "Rate", "Since"));
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.FieldByName("clientid").AsString(), "C1");
    EXPECT_EQ(t.FieldByName("Active").AsString(), "True");
    EXPECT_EQ(t.FieldByName("Rate").AsFloat(), 80.5);
    EXPECT_EQ(t.FieldByName("Since").AsString(), "2020-01-31");
    t.Next();
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(t.FieldByName("Active").AsBoolean(), false);
    EXPECT_TRUE(t.FieldByName("Since").IsNull());
    // A null reads as empty text, so AsString cannot tell it from an empty string; IsNull can.
    EXPECT_EQ(t.FieldByName("Since").AsString(), "");
    // Stepping past row 2 sets Eof but leaves the cursor on the last row. That is why the
    // following Prior lands on C1 and not on C2.
    t.Next();
    EXPECT_TRUE(t.Eof());
    t.Prior();
    EXPECT_EQ(t.FieldByName("ClientID").AsString(), "C1");
}

TEST_F(TableTest, EditInsertPostAndDeleteReachTheDatabase) {
    engine::Table t(*db_, "Clients");
    t.Open();
    t.Edit();
    t.FieldByName("Name").SetAsString("Acme Ltd");
    t.FieldByName("Rate").SetAsString("95.25");
    // Day 45000 is 2023-03-15 and .75 is 18:00, which the date column drops.
    t.FieldByName("Since").SetAsDateTime(45000.75);   // a date column keeps the date only
    t.Post();
    EXPECT_EQ(scalar("SELECT Since FROM Clients WHERE ClientID='C1'"), "2023-03-15");
    EXPECT_EQ(scalar("SELECT Rate FROM Clients WHERE ClientID='C1'"), "95.25");

    t.Append();
    t.FieldByName("ClientID").SetAsString("C3");
    t.FieldByName("Name").SetAsString("Cato");
    t.Post();
    EXPECT_EQ(t.FieldByName("Active").AsString(), "True");   // the column default, read back
    EXPECT_EQ(scalar("SELECT Active FROM Clients WHERE ClientID='C3'"), "True");

    t.Insert();
    t.FieldByName("ClientID").SetAsString("C4");
    // The new row was never posted, so C4 must not show up in the list below.
    t.Cancel();
    EXPECT_THAT(clients(), ElementsAre("C1:Acme Ltd", "C2:Bolt", "C3:Cato"));

    // Delete removes the current row, so the test has to stop if the search misses, or it would
    // delete whichever row the cursor is on.
    ASSERT_TRUE(t.FindKey({"C2"}));
    t.Delete();
    EXPECT_THAT(clients(), ElementsAre("C1:Acme Ltd", "C3:Cato"));
    // Two rows at the start, one appended and one deleted; the count follows without reopening the
    // table.
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(TableTest, FailedPostStaysInEditMode) {
    engine::Table t(*db_, "Clients");
    t.Open();
    t.Insert();
    t.FieldByName("ClientID").SetAsString("C1");   // the key exists
    try {
        t.Post();
        ADD_FAILURE() << "duplicate key posted";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kConstraint);
    }
    // The failed row stays open with its values, so a caller can correct the key and post again,
    // or has to cancel as done here.
    EXPECT_EQ(t.State(), engine::DataSetState::Insert);
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(TableTest, FindKeyUsesTheNamedIndexOrThePrimaryKey) {
    engine::Table t(*db_, "Clients");
    // With this index the search value is matched against the client's name. Without an index
    // name, as for TimeHist below, it is matched against the primary key.
    t.SetIndexName("ClientName");
    t.Open();
    EXPECT_TRUE(t.FindKey({"Bolt"}));
    EXPECT_EQ(t.FieldByName("ClientID").AsString(), "C2");
    EXPECT_FALSE(t.FindKey({"Nobody"}));
    EXPECT_EQ(t.FieldByName("ClientID").AsString(), "C2");   // position kept

    engine::Table hist(*db_, "TimeHist");
    hist.Open();
    EXPECT_TRUE(hist.FindKey({3}));
    EXPECT_EQ(hist.FieldByName("LoginID").AsString(), "bob");
    EXPECT_EQ(hist.FieldByName("Billable").AsString(), "True");

    // A refused name must leave the previous index in force; the search by name after it shows
    // that the table still works with it.
    EXPECT_THROW(t.SetIndexName("NoSuchIndex"), engine::Error);
    EXPECT_EQ(t.IndexName(), "ClientName");
    EXPECT_TRUE(t.FindKey({"Acme"}));
}

TEST_F(TableTest, BeforeEditHookSeesTheRowAndMayRefuse) {
    engine::Table t(*db_, "TimeHist");
    std::vector<std::string> seen;
    // The hook notes the comment before it decides, so a refused edit is recorded as well. That
    // makes three entries for three calls of Edit, the last one being "open" from bob's row.
    t.SetBeforeEdit([&](engine::Table& table) {
        seen.push_back(table.FieldByName("Comments").AsString());
        if (table.FieldByName("LoginID").AsString() == "bob") throw engine::Error("refused", engine::Error::kState);
    });
    t.Open();
    t.Edit();
    t.FieldByName("Comments").SetAsString("changed");
    t.Post();
    t.Edit();   // a second edit of the same row shows the posted value
    t.Cancel();
    t.Last();
    // The hook's exception passes out through Edit, and the table stays in Browse, with no edit to
    // cancel.
    EXPECT_THROW(t.Edit(), engine::Error);
    EXPECT_EQ(t.State(), engine::DataSetState::Browse);
    EXPECT_THAT(seen, ElementsAre("first", "changed", "open"));
}

TEST_F(TableTest, SettersNeedEditMode) {
    engine::Table t(*db_, "Clients");
    t.Open();
    EXPECT_THROW(t.FieldByName("Name").SetAsString("x"), engine::Error);
    t.Edit();
    // A value that cannot be converted throws but does not end the edit: the valid setter and the
    // Post that follow still work.
    EXPECT_THROW(t.FieldByName("Rate").SetAsString("lots"), engine::Error);
    EXPECT_THROW(t.FieldByName("Active").SetAsString("perhaps"), engine::Error);
    t.FieldByName("Active").SetAsString("False");
    t.Post();
    // Bolt was inactive from the start, and the first client has now joined it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Clients WHERE Active=False"), "2");
}

TEST_F(TableTest, RowsBeyondTheFirstBlockReadAndWriteCorrectly) {
    // The fixture's three charges have the IDs 1 to 3, so 'row i' gets ID i + 3, and 700 new rows
    // make 703. Record 600 is therefore "row 597", and "row 2" is record 5.
    db_->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                 "INSERT INTO TimeHist (LoginID, Comments) SELECT 'bulk', 'row ' || i FROM n");
    engine::Table t(*db_, "TimeHist");
    t.Open();
    ASSERT_EQ(t.RecordCount(), 703);
    t.SetRecNo(600);
    EXPECT_EQ(t.FieldByName("Comments").AsString(), "row 597");
    t.Edit();
    t.FieldByName("Comments").SetAsString("edited");
    t.Post();
    EXPECT_EQ(t.FieldByName("Comments").AsString(), "edited");
    EXPECT_EQ(scalar("SELECT ID FROM TimeHist WHERE Comments = 'edited'"), "600");
    ASSERT_TRUE(t.Locate("Comments", "row 2"));
    EXPECT_EQ(t.RecNo(), 5);
    int count = 0;
    for (t.First(); !t.Eof(); t.Next()) ++count;
    EXPECT_EQ(count, 703);
    // At Eof the fields still show the last row.
    EXPECT_EQ(t.FieldByName("Comments").AsString(), "row 700");
}

TEST_F(TableTest, RefreshShowsRowsOfOtherSessions) {
    engine::Table t(*db_, "Clients");
    t.Open();
    auto other = newSession();
    other->database("HW").Execute("INSERT INTO Clients (ClientID, Name) VALUES ('C0', 'Zero')");
    // The open table keeps its old count until Refresh, even though the other session's row is
    // already stored.
    EXPECT_EQ(t.RecordCount(), 2);
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 3);
    // C0 sorts before C1, so the current row moves down one place; the cursor follows the row's
    // key and not its number.
    EXPECT_EQ(t.FieldByName("ClientID").AsString(), "C1");   // still on the same row
}

// A table several blocks long, ordered by an index whose columns hold nulls: walking both ways,
// jumping, finding rows and moving a row by its key all agree with the index order, nulls first.
TEST_F(TableTest, PagesThroughAnIndexWithNullsFirst) {
    db_->Execute("CREATE INDEX \"HistLoginStart\" ON \"TimeHist\" (LoginID, StartTime)");
    {
        // Groups the 300 inserts into one transaction on the table instead of one for each row.
        engine::Transaction tx(*db_, {"TimeHist"});
        for (int i = 1; i <= 300; ++i) {
            // Every fourth row has no login and every seventh no start, so row 28 has neither. The
            // remainders by 3 and 5 repeat, which gives equal keys too: rows 1 and 61 are both
            // 'u1' on 2024-01-02.
            const std::string login = i % 4 == 0 ? "NULL" : "'u" + std::to_string(i % 3) + "'";
            const std::string start = i % 7 == 0 ? "NULL" : "'2024-01-0" + std::to_string(i % 5 + 1) + " 00:00:00'";
            db_->Execute("INSERT INTO TimeHist (LoginID, StartTime, Comments) VALUES (" + login + ", " + start +
                         ", 'row " + std::to_string(i) + "')");
        }
        tx.commit();
    }
    auto indexOrder = [&] {
        engine::Query q(*db_);
        // IS NOT NULL is false for nulls, and false sorts before true, so nulls come first
        // whatever the backend does by default; PostgreSQL would put them last. ID settles the
        // order of equal keys.
        q.SetSQL("SELECT ID FROM TimeHist ORDER BY LoginID IS NOT NULL, LoginID, StartTime IS NOT NULL, StartTime, ID");
        q.Open();
        std::vector<std::int64_t> ids;
        for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
        return ids;
    };
    auto expected = indexOrder();
    const int n = static_cast<int>(expected.size());

    engine::Table t(*db_, "TimeHist");
    t.SetIndexName("HistLoginStart");
    t.Open();
    ASSERT_EQ(t.RecordCount(), n);
    std::vector<std::int64_t> forward, backward;
    for (t.First(); !t.Eof(); t.Next()) forward.push_back(t.FieldByName("ID").AsInteger());
    // Bof must turn true when Prior finds no row before the first, not on arriving at the first,
    // or that row would be left out. Inserting at the front turns the backward walk into index
    // order.
    for (t.Last(); !t.Bof(); t.Prior()) backward.insert(backward.begin(), t.FieldByName("ID").AsInteger());
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);

    for (int pos : {0, 63, 64, 150, 151, 240, n - 1}) {
        // pos counts from 0 as in the vector, record numbers from 1.
        t.SetRecNo(pos + 1);
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), expected[static_cast<size_t>(pos)]) << "jump to " << pos;
    }
    for (int pos : {5, 130, 290}) {
        ASSERT_TRUE(t.Locate("ID", expected[static_cast<size_t>(pos)]));
        EXPECT_EQ(t.RecNo(), pos + 1);
        // The step after Locate checks that the rows around the found one are in place as well,
        // not just the row itself.
        t.Next();
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), expected[static_cast<size_t>(pos + 1)]);
    }

    // A changed key moves the row, and the cursor goes with it (to a key of its own: rows of equal
    // keys follow the row id, which an update may change).
    t.SetRecNo(10);
    // Record 10 is among the rows without a login, which come first. Its new login 'u15' sorts
    // between 'u1' and 'u2' and no other row has it, so its new place is certain.
    const std::int64_t moved = t.FieldByName("ID").AsInteger();
    t.Edit();
    t.FieldByName("LoginID").SetAsString("u15");
    t.FieldByName("StartTime").Clear();
    t.Post();
    expected = indexOrder();
    const auto at = std::find(expected.begin(), expected.end(), moved) - expected.begin();
    // at is the row's index from 0 in the new order, hence the + 1.
    EXPECT_EQ(t.RecNo(), at + 1);
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), moved);
    t.Prior();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), expected[static_cast<size_t>(at - 1)]);

    // A refresh finds the current row's position again, and the rows on both sides follow it.
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), n);
    // The Prior above moved from record at + 1 to record at, and Refresh has to keep it there.
    EXPECT_EQ(t.RecNo(), at);
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), expected[static_cast<size_t>(at - 1)]);
    std::vector<std::int64_t> after;
    for (t.Next(); !t.Eof(); t.Next()) after.push_back(t.FieldByName("ID").AsInteger());
    EXPECT_EQ(after, std::vector<std::int64_t>(expected.begin() + at, expected.end()));
    // The walk forward ended at the last row, so the cursor is set back before a second refresh
    // tests the step in the other direction.
    t.SetRecNo(static_cast<int>(at));
    t.Refresh();
    t.Prior();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), expected[static_cast<size_t>(at - 2)]);
}

// A key without nulls needs no sort on PostgreSQL: a block is read through the key's index in
// order, so a table of many rows costs one block, not a sort of all of them.
TEST_F(TableTest, BlocksOfAKeyWithoutNullsComeFromItsIndex) {
    if (!hwtest::OnPostgreSql()) GTEST_SKIP() << "the plan of PostgreSQL's block reads";
    db_->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO TimeHist (LoginID, Comments) SELECT 'bulk', 'row ' || i FROM n");
    // The scan counter read below covers the current transaction alone, so the table's reads and
    // the query for the counter have to share one.
    engine::Transaction tx(*db_, {"TimeHist"});
    engine::Table t(*db_, "TimeHist");
    t.Open();
    t.SetRecNo(200);
    EXPECT_EQ(t.FieldByName("Comments").AsString(), "row 197");
    // timehist_pkey is the name PostgreSQL gives by default to the primary key's index of this
    // table. A count other than 0 means that index was used for reading.
    EXPECT_NE(scalar("SELECT pg_stat_get_xact_numscans(CAST('timehist_pkey' AS regclass))"), "0");
    tx.commit();
}

}  // namespace
}  // namespace enginetest
