/*
 * Drives data-bound web controls through a test session and checks both the records behind them
 * and the HTML sent back. MemorySource stands in for the dataset, and BoundPage binds five
 * controls to one such source. Tests send values with set(), raise grid and navigator events with
 * fire(), and then look at the rows or the returned updates. A typed value reaches a row only in
 * the order edit, set, post. The source is declared before the session because the page's controls
 * are given a pointer to it.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "unit/web/TestPages.h"
#include "web/DataControls.h"
#include "web/TestSession.h"

namespace {

// Rows of texts with a current record and an edit buffer, as a table dataset behaves.
class MemorySource : public web::DataSource {
 public:
  std::vector<std::string> fields{"ID", "Hours", "Paid"};
  std::vector<std::vector<std::string>> rows{{"1", "2.5", "False"}, {"2", "8", "True"}};
  State st = State::Browse;
  int cur = 0;
  // Holds the record being edited or inserted. edit() and insert() refill it, so what post() or
  // cancel() leaves behind is not read in Browse state.
  std::vector<std::string> buffer;
  unsigned long ver = 1;
  // Mutable because text() is const yet has to log its reads. Being a set, it shows which records
  // were read, not how often.
  mutable std::set<int> read;  // records read through text()

  State state() const override { return st; }
  int fieldCount() const override { return static_cast<int>(fields.size()); }
  std::string fieldName(int f) const override { return fields[f]; }
  bool isNumeric(int f) const override { return f == 1; }
  int recordCount() const override { return static_cast<int>(rows.size()); }
  int recNo() const override { return rows.empty() ? -1 : cur; }
  // The index is stored unchecked, so the caller has to keep it in range; prior() and next() clamp
  // theirs to the first and last row.
  void moveTo(int r) override { cur = r; ++ver; }
  std::string text(int r, int f) const override {
    read.insert(r);
    return rows[r][f];
  }
  // Outside Browse the buffer is shown, so values already set are visible before they are posted.
  std::string fieldText(int f) const override { return st == State::Browse ? rows[cur][f] : buffer[f]; }
  void setFieldText(int f, const std::string& t) override {
    // Throwing makes a write outside an edit visible instead of dropping it silently.
    if (st == State::Browse) throw std::logic_error("not editing");
    buffer[f] = t;
    ++ver;
  }
  void first() override { moveTo(0); }
  void prior() override { moveTo(std::max(0, cur - 1)); }
  void next() override { moveTo(std::min(recordCount() - 1, cur + 1)); }
  void last() override { moveTo(recordCount() - 1); }
  void insert() override {
    st = State::Insert;
    buffer.assign(fields.size(), "");
    ++ver;
  }
  void remove() override {
    rows.erase(rows.begin() + cur);
    // The index now points at the record that followed the deleted one. Deleting the last row
    // steps back, so with two rows and cur at 1 it becomes 0, and an emptied table also ends at 0.
    cur = std::max(0, std::min(cur, recordCount() - 1));
    ++ver;
  }
  void edit() override {
    st = State::Edit;
    buffer = rows[cur];
    ++ver;
  }
  void post() override {
    // A new record is appended and becomes current; an edited one overwrites its own row. The
    // state must still be the old one here, so it is reset afterwards.
    if (st == State::Insert) {
      rows.push_back(buffer);
      cur = recordCount() - 1;
    } else {
      rows[cur] = buffer;
    }
    st = State::Browse;
    ++ver;
  }
  void cancel() override {
    st = State::Browse;
    ++ver;
  }
  void refresh() override { ++ver; }
  unsigned long version() const override { return ver; }
};

struct BoundPage : web::Page {
  explicit BoundPage(web::Session& s, MemorySource& src) : Page(s, "Data Manager") {
    grid = add<web::DBGrid>("DBGrid1");
    nav = add<web::DBNavigator>("DBNavigator1");
    nav->confirmDelete = "Are you sure you want to delete this record?";
    hours = add<web::DBEdit>("edtHours", "Hours");
    paid = add<web::DBCheckBox>("chkPaid", "Paid", "Paid");
    id = add<web::DBText>("txtID", "ID");
    // The list type is spelled out because the five pointers have different types and no common
    // one could be deduced.
    for (web::DataBound* b : std::initializer_list<web::DataBound*>{grid, nav, hours, paid, id}) b->setDataSource(&src);
  }
  web::DBGrid* grid;
  web::DBNavigator* nav;
  web::DBEdit* hours;
  web::DBCheckBox* paid;
  web::DBText* id;
};

}  // namespace

TEST(DataControlsTest, FieldsTakeInputOnlyWhileEditing) {
  MemorySource src;
  web::TestSession t;
  t.start<BoundPage>(src);
  // The source is still in Browse, so "99" must not reach the row, which keeps its 2.5.
  t.set("edtHours", "99");
  t.click("DBNavigator1");  // no action named: nothing happens
  EXPECT_EQ(src.rows[0][1], "2.5");

  t.fire("DBNavigator1", web::EventKind::Click, "edit");
  t.set("edtHours", "3.75");
  t.set("chkPaid", "1");
  // A DBText only displays its field, so this value is ignored and the ID stays "1". The check box
  // value "1" is stored as "True".
  t.set("txtID", "42");
  t.fire("DBNavigator1", web::EventKind::Click, "post");
  EXPECT_EQ(src.rows[0], (std::vector<std::string>{"1", "3.75", "True"}));
}

TEST(DataControlsTest, RowClickMovesTheCurrentRecordAndBoundControlsRepaint) {
  MemorySource src;
  web::TestSession t;
  t.start<BoundPage>(src);
  // The argument is the record index counted from 0, so "1" is the second row.
  auto r = t.fire("DBGrid1", web::EventKind::Click, "1");
  EXPECT_EQ(src.cur, 1);
  std::vector<std::string> ids;
  for (const auto& [id, html] : r.updates) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"DBGrid1", "DBNavigator1", "edtHours", "chkPaid", "txtID"}));
  // The fixed positions in updates below rely on the order just compared: the grid is at 0 and the
  // hours box at 2.
  EXPECT_NE(r.updates[0].second.find("<tr data-hw-row=\"1\" class=\"hw-current\""), std::string::npos);
  EXPECT_NE(r.updates[0].second.find("<td class=\"hw-num\">8</td>"), std::string::npos);
  EXPECT_NE(r.updates[2].second.find("value=\"8\" readonly"), std::string::npos);
  // With only two rows this index does not exist, and the current record stays where it was.
  t.fire("DBGrid1", web::EventKind::Click, "5");
  EXPECT_EQ(src.cur, 1);
}

TEST(DataControlsTest, NavigatorRendersConfirmationsAndRefusesThroughItsHook) {
  MemorySource src;
  web::TestSession t;
  auto* page = t.start<BoundPage>(src);
  EXPECT_NE(t.html().find("data-hw-nav=\"delete\" title=\"Delete\" aria-label=\"Delete\" "
                          "data-confirm=\"Are you sure you want to delete this record?\""),
            std::string::npos);
  // The hook runs before the action, and throwing from it stops the action. The exception's
  // message comes back as the alert, and both rows remain.
  page->nav->onBeforeAction = [page] {
    if (page->nav->actionName() == "delete") throw std::runtime_error("Read-only data");
  };
  auto r = t.fire("DBNavigator1", web::EventKind::Click, "delete");
  ASSERT_TRUE(r.alert);
  EXPECT_EQ(*r.alert, "Read-only data");
  EXPECT_EQ(src.rows.size(), 2u);
}

namespace {

// Ten records "0".."9" with hours and a secret.
MemorySource TenRows() {
  MemorySource src;
  src.fields = {"ID", "Hours", "Password"};
  src.rows.clear();
  for (int i = 0; i < 10; ++i) src.rows.push_back({std::to_string(i), std::to_string(i * 2), i == 4 ? "" : "hash"});
  return src;
}

// The texts of the data rows' first cells, in the order shown.
std::vector<std::string> ShownIDs(const std::string& html) {
  std::vector<std::string> ids;
  for (std::size_t at = html.find("<tr data-hw-row="); at != std::string::npos; at = html.find("<tr data-hw-row=", at + 1)) {
    // Each data row opens with a cell that is not data. The first "</td><td" marks its end, and
    // adding 5 skips the closing tag to land on the first data cell.
    const std::size_t cell = html.find("</td><td", at) + 5;
    const std::size_t start = html.find('>', cell) + 1;
    ids.push_back(html.substr(start, html.find("</td>", start) - start));
  }
  return ids;
}

std::string Update(const web::EventResult& r, const std::string& id) {  // the control's new HTML
  for (const auto& [name, html] : r.updates) {
    if (name == id) return html;
  }
  // Empty text means the control was not among the updates.
  return {};
}

}  // namespace

TEST(DataControlsTest, PagedGridReadsAndShowsOnlyThePageOfTheCurrentRecord) {
  MemorySource src = TenRows();
  web::TestSession t;
  auto* page = t.start<BoundPage>(src);
  page->grid->setPageSize(4);
  // Clears the log so that only reads caused by the next event are counted.
  src.read.clear();
  auto r = t.fire("DBGrid1", web::EventKind::Click, "page:1");
  // Pages count from 0 and hold four records, so page 1 starts at record 4.
  EXPECT_EQ(src.cur, 4);
  std::string grid = Update(r, "DBGrid1");
  EXPECT_EQ(ShownIDs(grid), (std::vector<std::string>{"4", "5", "6", "7"}));
  EXPECT_EQ(src.read, (std::set<int>{5, 6, 7}));  // the current record comes from the cursor
  EXPECT_NE(grid.find("Rows 5&#8211;8 of 10 &#183; page 2 of 3"), std::string::npos);

  // The cases run in sequence and each starts where the previous one stopped. Ten records make
  // pages 0 to 2, so "page:3" leaves record 0 current, and clicking row 9 shows the short last
  // page.
  const struct {
    const char* move;
    int current;
    std::vector<std::string> shown;
  } cases[] = {{"page:2", 8, {"8", "9"}},
               {"page:1", 4, {"4", "5", "6", "7"}},  // read from its end, shown from its start
               {"page:0", 0, {"0", "1", "2", "3"}},
               {"page:3", 0, {"0", "1", "2", "3"}},  // no such page
               {"9", 9, {"8", "9"}}};
  for (const auto& c : cases) {
    t.fire("DBGrid1", web::EventKind::Click, c.move);
    EXPECT_EQ(src.cur, c.current) << c.move;
    EXPECT_EQ(ShownIDs(t.html()), c.shown) << c.move;
  }
}

TEST(DataControlsTest, GridEditsTheCurrentRowInPlaceExceptReadOnlyAndMaskedFields) {
  MemorySource src = TenRows();
  web::TestSession t;
  auto* page = t.start<BoundPage>(src);
  page->grid->setReadOnlyFields({"ID"});
  page->grid->setMaskedFields({"Password"});
  std::string html = t.html();
  // The mask is six bullets although the stored text has four letters, so it does not give away
  // the length.
  EXPECT_NE(html.find("<td>&#8226;&#8226;&#8226;&#8226;&#8226;&#8226;</td>"), std::string::npos);
  EXPECT_EQ(html.find("hash"), std::string::npos);

  t.fire("DBNavigator1", web::EventKind::Click, "edit");
  html = t.html();
  // The suffix is the field index. Only field 1 gets an input, since 0 is read-only and 2 is
  // masked.
  EXPECT_EQ(html.find("id=\"DBGrid1_f0\""), std::string::npos);
  EXPECT_NE(html.find("id=\"DBGrid1_f1\""), std::string::npos);
  EXPECT_EQ(html.find("id=\"DBGrid1_f2\""), std::string::npos);
  // Values are sent for all three fields, even the two without an input. Posting must change field
  // 1 alone, so the row keeps "0" and "hash".
  t.set("DBGrid1_f0", "77");
  t.set("DBGrid1_f1", "6.5");
  t.set("DBGrid1_f2", "typed");
  t.fire("DBNavigator1", web::EventKind::Click, "post");
  EXPECT_EQ(src.rows[0], (std::vector<std::string>{"0", "6.5", "hash"}));

  // A read-only grid takes nothing, even while the record is edited.
  page->grid->setReadOnly(true);
  t.fire("DBNavigator1", web::EventKind::Click, "edit");
  t.set("DBGrid1_f1", "9");
  t.fire("DBNavigator1", web::EventKind::Click, "post");
  EXPECT_EQ(src.rows[0][1], "6.5");
}

TEST(DataControlsTest, ValuesOutsideTheOfferedOnesLeaveTheFieldAsStored) {
  MemorySource src;
  src.rows[0][2] = "";  // an empty Boolean
  web::TestSession t;
  auto* page = t.start<BoundPage>(src);
  auto* client = page->add<web::DBLookupComboBox>("cboClient", "ID");
  client->items = {"5", "6"};
  client->setDataSource(&src);
  // The stored "1" is not among the items, so the list offers it as an extra selected option whose
  // value is "keep". Sending that back leaves the field alone.
  EXPECT_NE(t.html().find("<option value=\"keep\" selected>1</option>"), std::string::npos);
  t.fire("DBNavigator1", web::EventKind::Click, "edit");
  t.set("cboClient", "keep");
  // An unticked box also stands for the empty Boolean, so sending "0" is no change and must not
  // turn the empty text into "False".
  t.set("chkPaid", "0");
  t.set("edtHours", "4");
  t.fire("DBNavigator1", web::EventKind::Click, "post");
  EXPECT_EQ(src.rows[0], (std::vector<std::string>{"1", "4", ""}));

  t.fire("DBNavigator1", web::EventKind::Click, "edit");
  // The combo box sends an item's position, not its text: "1" picks the second item, which is "6".
  t.set("cboClient", "1");
  t.fire("DBNavigator1", web::EventKind::Click, "post");
  EXPECT_EQ(src.rows[0][0], "6");
}

TEST(DataControlsTest, OfTwoBoxesOfOneFieldTheOneTheUserChangedWrites) {
  MemorySource src;
  web::TestSession t;
  auto* page = t.start<BoundPage>(src);
  auto* second = page->add<web::DBEdit>("edtHoursToo", "Hours");  // a record tab's box of the same field
  second->setDataSource(&src);
  t.fire("DBNavigator1", web::EventKind::Click, "edit");
  // The browser sends every box; the untouched one still shows the value before the edit.
  t.set("edtHours", "7");
  // This equals what the box showed before the edit, so it counts as untouched. If the last value
  // sent simply won, 2.5 would replace the 7.
  t.set("edtHoursToo", "2.5");
  t.fire("DBNavigator1", web::EventKind::Click, "post");
  EXPECT_EQ(src.rows[0][1], "7");
}
