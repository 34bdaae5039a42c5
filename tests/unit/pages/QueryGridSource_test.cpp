/*
 * Checks a grid source that shows a whole query result while its query holds one window of rows at
 * a time. Asking for a row outside the window loads another, while the row count and position
 * refer to the full result.
 */
#include "pages/QueryGridSource.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/Query.h"
#include "unit/data/Fixture.h"

namespace {

class QueryGridSourceTest : public hwtest::SessionFixture {};

TEST_F(QueryGridSourceTest, ReadsOnlyTheWindowOfTheRowsAskedFor) {
  // Starting at 1001 keeps the IDs equally long, so their text order is also their numeric order.
  for (int i = 1; i <= 120; ++i) {
    Exec("INSERT INTO Clients (ClientID,Name,Rate,Active) VALUES('C" + std::to_string(1000 + i) + "','Client " +
         std::to_string(i) + "'," + std::to_string(i) + ",True)");
  }
  engine::Query& query = *Session().qryInvoices;
  hw::QueryGridSource source(query, 50);
  EXPECT_EQ(source.state(), web::DataSource::State::Inactive);
  source.Open("SELECT ClientID, Rate FROM Clients ORDER BY ClientID");

  EXPECT_EQ(source.recordCount(), 120);
  EXPECT_EQ(source.recNo(), 0);
  EXPECT_EQ(query.RecordCount(), 50);  // the first window only
  EXPECT_EQ(source.fieldName(0), "ClientID");
  EXPECT_TRUE(source.isNumeric(1));
  EXPECT_EQ(source.text(119, 0), "C1120");
  // Windows start at multiples of 50, so row 119 falls in the one from 100 to 119, just 20 rows.
  EXPECT_EQ(query.RecordCount(), 20);  // the last window
  EXPECT_EQ(source.text(3, 0), "C1004");

  source.moveTo(75);
  EXPECT_EQ(source.Field("ClientID")->AsString(), "C1076");
  EXPECT_TRUE(source.Locate("ClientID", "C1111"));
  EXPECT_EQ(source.recNo(), 110);
  EXPECT_FALSE(source.Locate("ClientID", "nobody"));
  EXPECT_EQ(source.recNo(), 110);
  EXPECT_THROW(source.edit(), std::logic_error);

  // Read again after a change: the row count follows, the position stays where it still exists.
  Exec("DELETE FROM Clients WHERE Rate > 100");
  source.Reread();
  EXPECT_EQ(source.recordCount(), 100);
  // Row 110 is gone with the 20 deleted rows, so the position falls back to the last one, 99.
  EXPECT_EQ(source.recNo(), 99);

  source.Open("SELECT ClientID FROM Clients WHERE ClientID = 'none'");
  EXPECT_EQ(source.recordCount(), 0);
  EXPECT_EQ(source.recNo(), -1);
  EXPECT_EQ(source.fieldCount(), 1);
  EXPECT_EQ(source.Field("ClientID"), nullptr);
}

}  // namespace
