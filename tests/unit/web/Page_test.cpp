/*
 * Drives sample pages through an in-memory session and checks what the browser would receive:
 * whole documents, or the partial updates an event answers with. A test starts a page, queues
 * posted values with set or select, and then fires an event; the checks read the server-side
 * controls and the event result. Values queued before an event are applied to the controls before
 * its handler runs, so a handler sees what the user typed. Changes a test makes directly on a
 * control go out with the next event. The page object belongs to the session, so its pointer holds
 * only while that page is shown.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "unit/web/TestPages.h"
#include "web/Grid.h"
#include "web/Menu.h"
#include "web/TabControl.h"
#include "web/TestSession.h"
#include "web/TreeView.h"

using webtest::SamplePage;

namespace {

// Keeps the order and any repeats of the updates, so comparing with a vector also checks that a
// control is sent once and in the expected order.
std::vector<std::string> updatedIds(const web::EventResult& r) {
  std::vector<std::string> ids;
  for (const auto& [id, html] : r.updates) ids.push_back(id);
  return ids;
}

}  // namespace

// The title and caption hold markup characters on purpose: an unescaped text would be read as tags
// by the browser, or would end an attribute early.
TEST(PageTest, RendersControlsWithTheirNamesAsIdsAndEscapedTexts) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  page->lblOther->setCaption("a<b>&\"c\"");
  std::string html = t.html();
  EXPECT_NE(html.find("<title>Sample &lt;Page&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("id=\"lblInfo\""), std::string::npos);
  EXPECT_NE(html.find("position:absolute;left:8px;top:8px;width:200px;height:20px;"), std::string::npos);
  EXPECT_NE(html.find("a&lt;b&gt;&amp;&quot;c&quot;"), std::string::npos);
  EXPECT_NE(html.find("href=\"/core-style.css\""), std::string::npos);
  EXPECT_NE(html.find("src=\"/hw-runtime.js\""), std::string::npos);
  // No inline script runs: the only script element holds data.
  EXPECT_NE(html.find("<script type=\"application/json\" id=\"hw-init\">"), std::string::npos);
  // Searches the whole document, so an inline handler on any control of the page would fail here,
  // not just one on a button.
  EXPECT_EQ(html.find("onclick"), std::string::npos);
  // Menu accelerators: underlined letter and access key.
  EXPECT_NE(html.find("id=\"File1\""), std::string::npos);
  // The access key is the lower-case form of the underlined letter: File gives an underlined F and
  // the key f.
  EXPECT_NE(html.find("accesskey=\"f\""), std::string::npos);
  EXPECT_NE(html.find("<u>F</u>ile"), std::string::npos);
  EXPECT_NE(html.find("E<u>x</u>it"), std::string::npos);
}

// The handler joins the three posted inputs, so Bob, Beta and a ticked box give "Bob|Beta|on". The
// inputs changed too, but the browser already shows those values, so only lblInfo is sent back.
TEST(PageTest, EventAnswersWithOnlyTheControlsThatChanged) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  t.set("edtName", "Bob");
  t.select("cboPick", "Beta");
  t.set("chkFlag", "1");
  auto r = t.click("btnEcho");
  EXPECT_EQ(page->lblInfo->caption(), "Bob|Beta|on");
  // Must be an ASSERT: the next line reads updates[0], which does not exist if the list is empty.
  ASSERT_EQ(updatedIds(r), std::vector<std::string>{"lblInfo"});
  EXPECT_NE(r.updates[0].second.find(">Bob|Beta|on</span>"), std::string::npos);
  EXPECT_FALSE(r.navigated);
  // Nothing changed since: an event without effect answers with no updates.
  EXPECT_TRUE(t.click("btnEcho").updates.empty());
}

// The browser can post anything, so each value is checked against the control's own state. Locked,
// hidden and read-only boxes keep their texts, and a label takes no value at all.
TEST(PageTest, PostedValuesOfLockedControlsAndUnofferedEntriesAreIgnored) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  // Selects Alpha first, so that the posted index 7, which matches no entry, can be seen to leave
  // an existing choice alone rather than clear it.
  page->cboPick->setItemIndex(1);
  t.set("edtLocked", "changed");
  t.set("edtHidden", "changed");
  t.set("edtRead", "changed");
  t.set("cboPick", "7");
  t.set("chkFlag", "maybe");
  // Eight characters go in and five stay: a text that is too long is cut, not refused.
  t.set("edtName", "abcdefgh");
  t.set("lblOther", "not an input");
  t.click("btnEcho");
  EXPECT_EQ(page->edtLocked->text(), "locked");
  EXPECT_EQ(page->edtHidden->text(), "hidden");
  EXPECT_EQ(page->edtRead->text(), "read");
  EXPECT_EQ(page->cboPick->text(), "Alpha");
  EXPECT_FALSE(page->chkFlag->isChecked());
  EXPECT_EQ(page->edtName->text(), "abcde");  // max length
  EXPECT_EQ(page->lblOther->caption(), "untouched");
}

TEST(PageTest, HandlersOfDisabledControlsDoNotRun) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  t.click("btnOff");
  EXPECT_EQ(page->lblInfo->caption(), "ready");
  // Exit1 works while this entry is enabled (the exception test below gets "menu" from it).
  // Disabling the first entry of the menu bar is enough to stop it.
  page->mainMenu().items()[0]->setEnabled(false);
  t.click("Exit1");
  EXPECT_EQ(page->lblInfo->caption(), "ready");
}

TEST(PageTest, ExceptionInHandlerBecomesAlertAndSessionLivesOn) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  auto r = t.click("btnFail");
  ASSERT_TRUE(r.alert);
  // The exception text arrives unescaped because it travels as data in the result, not as markup.
  EXPECT_EQ(*r.alert, "Something <broke>");
  EXPECT_FALSE(t.session().isTerminated());
  // A later event still finds its page and runs its handler, so the failed one left the session
  // usable.
  t.click("Exit1");
  EXPECT_EQ(page->lblInfo->caption(), "menu");
}

// Messages and script calls are queued by the handler and handed over in the event result. A call
// is split into a function name and a list of arguments, and an empty last argument is kept.
TEST(PageTest, MessagesAndStartupCallsTravelAsData) {
  web::TestSession t;
  t.start<SamplePage>();
  auto r = t.click("btnTalk");
  EXPECT_EQ(r.messages, std::vector<std::string>{"Invalid login"});
  ASSERT_EQ(r.scripts.size(), 1u);
  EXPECT_EQ(r.scripts[0].function, "NewWindow");
  EXPECT_EQ(r.scripts[0].args, (std::vector<std::string>{"/help.html", "help", ""}));
  // Delivered once.
  EXPECT_TRUE(t.click("btnEcho").messages.empty());
}

// A startup call is parsed, not passed on as script text, so only a single NewWindow call with
// quoted arguments gets through.
TEST(PageTest, StartupCallsOtherThanRuntimeFunctionsAreRefused) {
  web::TestSession t;
  struct Case {
    const char* call;
    bool ok;
    std::vector<std::string> args;
  };
  // Inside single quotes both a doubled quote and a backslash give one quote: 'it''s' becomes
  // it's, and 'n\'m' becomes n'm. The refused cases are, in order, another function, a second call
  // after the first, a missing closing parenthesis and an unquoted argument.
  const Case cases[] = {
      {"NewWindow(\"/a b.pdf\", \"x\", \"\");", true, {"/a b.pdf", "x", ""}},
      {"NewWindow('it''s', 'n\\'m', 'width=5')", true, {"it's", "n'm", "width=5"}},
      {"NewWindow()", true, {}},
      {"alert('x')", false, {}},
      {"NewWindow('a'); alert(1)", false, {}},
      {"NewWindow('a'", false, {}},
      {"NewWindow(x)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    if (c.ok) {
      EXPECT_NO_THROW(t.session().addStartupScript(c.call));
    } else {
      // The refusal comes when the call is added, so the code that built the bad call gets the
      // exception, not the later rendering.
      EXPECT_THROW(t.session().addStartupScript(c.call), std::invalid_argument);
    }
  }
  // The accepted calls reach the browser with the next document, as data.
  std::string html = t.html();
  EXPECT_NE(html.find("{\"fn\":\"NewWindow\",\"args\":[\"/a b.pdf\",\"x\",\"\"]}"), std::string::npos);
  EXPECT_NE(html.find("[\"it's\",\"n'm\",\"width=5\"]"), std::string::npos);
}

TEST(PageTest, ShowingAnotherPageNavigatesAndDestroysTheReleasedOne) {
  web::TestSession t;
  auto* first = t.start<SamplePage>();
  // The id is copied before the click because the handler releases this page; reading it through
  // the pointer afterwards would touch a destroyed object.
  long firstId = first->id();
  auto r = t.click("btnNext");
  ASSERT_TRUE(r.navigated);
  EXPECT_EQ(r.pageTitle, "Other");
  EXPECT_NE(r.pageHtml.find("Second page"), std::string::npos);
  ASSERT_NE(t.page(), nullptr);
  EXPECT_NE(t.page()->id(), firstId);
  EXPECT_EQ(r.pageId, t.page()->id());
  // The lookup runs on the page now shown, so a control of the old page can no longer be reached
  // by its name.
  EXPECT_EQ(t.control<web::Label>("lblInfo"), nullptr);
}

TEST(PageTest, EventForAPageNoLongerShownRunsNothing) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  web::EventRequest stale;
  // An id that differs from the shown page's stands for a browser window left behind. The answer
  // is the current page in full, and neither the posted value nor the click takes effect.
  stale.pageId = page->id() + 1000;
  stale.source = "btnEcho";
  stale.values = {{"edtName", "zzz"}};
  auto r = t.session().dispatch(stale);
  EXPECT_TRUE(r.navigated);
  EXPECT_EQ(page->edtName->text(), "");
  EXPECT_EQ(page->lblInfo->caption(), "ready");
}

TEST(PageTest, TerminateEndsWithTheMessage) {
  web::TestSession t;
  t.start<SamplePage>();
  auto r = t.click("btnBye");
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(*r.ended, "Goodbye!");
  // Once the session has ended, the document holds the closing message instead of the page.
  EXPECT_NE(t.html().find("<p id=\"hw-end\">Goodbye!</p>"), std::string::npos);
}

TEST(PageTest, TimerEventsRunTheTimerHandler) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  EXPECT_NE(t.html().find("data-hw-timer=\"500\" data-enabled=\"1\""), std::string::npos);
  t.timer("tmrTick");
  t.timer("tmrTick");
  EXPECT_EQ(page->lblInfo->caption(), "tick 2");
  // A tick already on its way from the browser may arrive after this, so the third one must not
  // count: the caption stays at "tick 2". The timer itself is repainted with data-enabled 0, which
  // tells the browser of the change.
  page->tmrTick->setEnabled(false);
  auto r = t.timer("tmrTick");
  EXPECT_EQ(page->lblInfo->caption(), "tick 2");
  EXPECT_EQ(updatedIds(r), std::vector<std::string>{"tmrTick"});
  EXPECT_NE(r.updates[0].second.find("data-enabled=\"0\""), std::string::npos);
}

TEST(PageTest, GridCellControlsAreNamedByRowAndColumnAndTakeInput) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  // The arguments are columns, then rows: 3 columns and 2 rows. Cell calls take the row first, so
  // cell (1, 2) is the last cell, and its control is named sgSheet_1_2.
  auto* grid = page->add<web::Grid>("sgSheet", 3, 2);
  // Row 0 is drawn as the header, which is why the text is looked for in a th element.
  grid->setCellText(0, 0, "Client");
  auto* cbo = grid->setCellControl<web::ComboBox>(1, 0);
  cbo->setItems({"", "ACME"});
  auto* hours = grid->setCellControl<web::Edit>(1, 2);
  EXPECT_EQ(cbo->name(), "sgSheet_1_0");
  EXPECT_EQ(page->find("sgSheet_1_2"), hours);

  grid->setRowCount(4);  // more rows than before get their controls the same way
  auto* extra = grid->setCellControl<web::Edit>(3, 2);
  EXPECT_EQ(extra->name(), "sgSheet_3_2");

  std::string html = t.html();
  EXPECT_NE(html.find("<th>Client</th>"), std::string::npos);
  EXPECT_NE(html.find("id=\"sgSheet_1_0\""), std::string::npos);
  // Cell controls flow inside their cell.
  EXPECT_EQ(html.find("id=\"sgSheet_1_2\" class=\"hw-edit\" style=\"position"), std::string::npos);

  // A drop-down list posts the index of its entry, not its text: index 1 of {"", "ACME"} is ACME.
  t.set("sgSheet_1_0", "1");
  t.set("sgSheet_3_2", "7.5");
  // The click only serves to carry the posted values to the server.
  t.click("lblOther");
  EXPECT_EQ(cbo->text(), "ACME");
  EXPECT_EQ(extra->text(), "7.5");

  // A change of one cell control repaints that control only.
  hours->setText("8");
  auto r = t.click("lblOther");
  EXPECT_EQ(updatedIds(r), std::vector<std::string>{"sgSheet_1_2"});

  // Rows cut take their controls off the page; rows and columns added bring none.
  grid->setRowCount(3);
  // With three rows the last row index is 2, so the control of row 3 goes while those of row 1
  // stay. Likewise two columns end at index 1, which removes sgSheet_1_2.
  EXPECT_EQ(page->find("sgSheet_3_2"), nullptr);
  EXPECT_EQ(page->find("sgSheet_1_2"), hours);
  grid->setColCount(2);
  EXPECT_EQ(page->find("sgSheet_1_2"), nullptr);
  EXPECT_EQ(page->find("sgSheet_1_0"), cbo);
  grid->setRowCount(6);
  grid->setColCount(4);
  EXPECT_EQ(page->find("sgSheet_1_0"), cbo);
  // Cell (5, 3) is the last one of the enlarged grid of 6 rows and 4 columns, and it starts
  // without a control.
  EXPECT_EQ(page->find("sgSheet_5_3"), nullptr);
}

TEST(PageTest, TreeItemClickPassesTheItem) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  auto* tree = page->add<web::TreeView>("TreeView1");
  auto* root = tree->addItem("Time Reports");
  root->setExpanded(true);
  auto* leaf = root->addChild("Invoice <A>");
  leaf->setHint("hint");
  std::string clicked;
  tree->onItemClick = [&](web::TreeItem& item) {
    clicked = item.caption();
    item.setCssClass("sel_node");
    tree->scrollTo(&item);
  };
  // The event's parameter is the item's id as text; the tree looks the item up and hands it to the
  // handler.
  auto r = t.fire("TreeView1", web::EventKind::ItemClick, std::to_string(leaf->id()));
  EXPECT_EQ(clicked, "Invoice <A>");
  // This tree has not been drawn before, so it goes out whole, under its own id.
  ASSERT_EQ(updatedIds(r), std::vector<std::string>{"TreeView1"});
  const std::string& html = r.updates[0].second;
  EXPECT_NE(html.find("<details open>"), std::string::npos);
  EXPECT_NE(html.find("class=\"sel_node\""), std::string::npos);
  EXPECT_NE(html.find("Invoice &lt;A&gt;"), std::string::npos);
  EXPECT_NE(html.find("data-scroll-to=\"TreeView1_" + std::to_string(leaf->id()) + "\""), std::string::npos);

  clicked.clear();
  // An unknown id and a text that is no number both leave the handler uncalled. The variable is
  // cleared first so that a stale value cannot hide a call.
  t.fire("TreeView1", web::EventKind::ItemClick, "9999");
  t.fire("TreeView1", web::EventKind::ItemClick, "x");
  EXPECT_EQ(clicked, "");
}

TEST(PageTest, TreeKeepsTheFoldersTheBrowserOpenedWhenDrawnAgain) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  auto* tree = page->add<web::TreeView>("TreeView1");
  auto* root = tree->addItem("Time Reports");
  auto* billing = root->addChild("Billing");
  auto* lists = root->addChild("Lists");
  auto* leaf = billing->addChild("Invoice");
  // Marks the childless item as a folder, so it is drawn as a details element that can be open or
  // closed.
  lists->setFolder(true);
  tree->onItemClick = [](web::TreeItem& item) { item.setCssClass("sel_node"); };

  const auto open = [](int a, int b) { return std::to_string(a) + "," + std::to_string(b); };
  // The tree's posted value is the list of open folders, ids joined by commas. Folders left out of
  // it count as closed, so lists stays closed while root and billing open.
  t.set("TreeView1", open(root->id(), billing->id()));
  auto r = t.fire("TreeView1", web::EventKind::ItemClick, std::to_string(leaf->id()));
  EXPECT_TRUE(root->isExpanded());
  EXPECT_TRUE(billing->isExpanded());
  EXPECT_FALSE(lists->isExpanded());
  ASSERT_EQ(updatedIds(r), std::vector<std::string>{"TreeView1"});
  const std::string& html = r.updates[0].second;
  EXPECT_NE(html.find("<details open><summary><a id=\"TreeView1_" + std::to_string(billing->id())), std::string::npos);
  EXPECT_NE(html.find("<details><summary><a id=\"TreeView1_" + std::to_string(lists->id())), std::string::npos);

  // A value that is no list of ids changes nothing.
  t.set("TreeView1", "1,x");
  t.fire("TreeView1", web::EventKind::ItemClick, std::to_string(leaf->id()));
  EXPECT_TRUE(billing->isExpanded());
}

TEST(PageTest, ADrawnTreeRepaintsOnlyTheItemsThatChanged) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  auto* tree = page->add<web::TreeView>("TreeView1");
  auto* jane = tree->addItem("jane");
  auto* bob = tree->addItem("bob");
  auto* p1 = jane->addChild("P1");
  jane->addChild("P2");
  tree->onItemClick = [&](web::TreeItem& item) {
    // Resets every item on each click, although at most one was selected. An item whose look ends
    // up unchanged is not sent, so this costs no extra updates.
    for (web::TreeItem* i : tree->allItems()) i->setCssClass("");
    item.setCssClass("sel_node");
    tree->scrollTo(&item);
  };
  t.html();  // drawn whole once
  const std::string jn = std::to_string(jane->id()), bn = std::to_string(bob->id()), pn = std::to_string(p1->id());

  auto r = t.fire("TreeView1", web::EventKind::ItemClick, pn);
  // A changed link is sent under the tree's name and the item's id. The second click sends two: P1
  // loses the class and bob gains it.
  ASSERT_EQ(updatedIds(r), std::vector<std::string>{"TreeView1_" + pn});
  EXPECT_NE(r.updates[0].second.find("class=\"sel_node\" data-hw-scroll>P1</a>"), std::string::npos);
  r = t.fire("TreeView1", web::EventKind::ItemClick, bn);
  EXPECT_EQ(updatedIds(r), (std::vector<std::string>{"TreeView1_" + pn, "TreeView1_" + bn}));

  // A new child repaints its parent's branch, which holds it; a removed one likewise.
  bob->addChild("P9");
  bob->setExpanded(true);
  jane->removeChild(p1);
  r = t.click("lblOther");
  // The suffix _node names an item's whole branch, not just its link. The order is that of the
  // changes, not of the tree: bob was changed before jane.
  ASSERT_EQ(updatedIds(r), (std::vector<std::string>{"TreeView1_" + bn + "_node", "TreeView1_" + jn + "_node"}));
  EXPECT_NE(r.updates[0].second.find("<details open><summary>"), std::string::npos);
  EXPECT_NE(r.updates[0].second.find(">P9</a>"), std::string::npos);
  EXPECT_EQ(r.updates[1].second.find(">P1</a>"), std::string::npos);

  // A top-level item has no parent branch to repaint, so its removal sends the whole tree.
  tree->removeItem(bob);
  EXPECT_EQ(updatedIds(t.click("lblOther")), std::vector<std::string>{"TreeView1"});
}

TEST(PageTest, TabControlSheetsHoldControlsAndTheActiveTabIsPosted) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  auto* tabs = page->add<web::TabControl>("IWTabControl1");
  tabs->addTab("Detail")->add<web::Edit>("edtA");
  auto* sheet2 = tabs->addTab("Expenses");
  auto* edtB = sheet2->add<web::Edit>("edtB");
  EXPECT_EQ(page->find("edtB"), edtB);
  std::string html = t.html();
  // Sheets are numbered from 0, and the first is active at the start, so page_1 is drawn hidden.
  EXPECT_NE(html.find("id=\"IWTabControl1_page_1\" class=\"hw-tabsheet\" style=\"position:relative;\" hidden"),
            std::string::npos);

  // The new tab and the text typed on its sheet arrive in one request, and both must take effect.
  t.set("IWTabControl1", "1");
  t.set("edtB", "typed");
  t.click("lblOther");
  EXPECT_EQ(tabs->activeIndex(), 1);
  EXPECT_EQ(edtB->text(), "typed");
  // With two sheets only 0 and 1 are valid; 6 leaves the active tab as it was.
  t.set("IWTabControl1", "6");
  t.click("lblOther");
  EXPECT_EQ(tabs->activeIndex(), 1);

  // A hidden sheet's controls take no input.
  sheet2->setVisible(false);
  t.set("edtB", "again");
  t.click("lblOther");
  EXPECT_EQ(edtB->text(), "typed");
}

// Controls and menu items share one set of names on a page, since the name serves as the element's
// id and as the source of an event. A menu item therefore cannot take a button's name either.
TEST(PageTest, DuplicateNamesAreRefused) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  EXPECT_THROW(page->add<web::Label>("lblInfo"), std::invalid_argument);
  EXPECT_THROW(page->mainMenu().add("btnEcho", "x"), std::invalid_argument);
}

TEST(PageTest, MoveControlsUpRaisesOnlyControlsBelow) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  auto* above = page->add<web::Label>("a");
  above->setTop(104);
  auto* below = page->add<web::Label>("b");
  below->setTop(176);
  // The first argument is the limit, the second the distance: 176 lies below 120 and moves to 176
  // - 56 = 120, while 104 stays.
  page->moveControlsUp(120, 56);
  EXPECT_EQ(above->top(), 104);
  EXPECT_EQ(below->top(), 120);
}

TEST(PageTest, PasswordBoxNeverRendersItsValue) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  auto* pwd = page->add<web::Edit>("edtPassword", "secret");
  pwd->setPassword(true);
  std::string html = t.html();
  // Looks through the whole document, so the password may not appear in any attribute or in the
  // page's data either.
  EXPECT_EQ(html.find("secret"), std::string::npos);
  EXPECT_NE(html.find("type=\"password\""), std::string::npos);
}

TEST(PageTest, RequestCookiesReachTheCreationHook) {
  struct CookiePage : web::Page {
    explicit CookiePage(web::Session& s) : Page(s) { cbo = add<web::ComboBox>("cboLogin"); }
    // The list is filled here and not in the constructor; the entry can be selected from the
    // cookie only after the items are set.
    void created() override {
      cbo->setItems({"Administrator", "bob"});
      if (auto v = session().requestCookie("loginid")) cbo->selectText(*v);
    }
    web::ComboBox* cbo;
  };
  web::TestSession t;
  // Must come before start, because created runs during it and reads the cookie then.
  t.setCookie("loginid", "bob");
  auto* page = t.start<CookiePage>();
  EXPECT_EQ(page->cbo->text(), "bob");
}

TEST(PageTest, CacheFolderIsPrivateAndRemovedWithTheSession) {
  std::filesystem::path folder;
  {
    web::TestSession t;
    folder = t.session().cacheFolder();
    // The temporary stream closes at the end of the statement, so the file is complete on disk and
    // the folder is not empty when the session goes.
    std::ofstream(folder / "r.pdf") << "%PDF";
    // The mask keeps just the read, write and execute bits, so the comparison asks for full rights
    // for the owner and none for group and others.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // No file of that name was written: the address is built from the name alone, with the space
    // encoded as %20.
    EXPECT_EQ(t.session().cacheUrl("My Report.pdf"), "/$/cache/My%20Report.pdf");
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PageTest, CurrentSessionIsSetWhileHandlersRun) {
  web::TestSession t;
  auto* page = t.start<webtest::OtherPage>();
  web::Session* seen = nullptr;
  auto* btn = page->add<web::Button>("btnWho");
  btn->onClick = [&] { seen = web::CurrentSession(); };
  t.click("btnWho");
  EXPECT_EQ(seen, &t.session());
  // Cleared again after the event, so code running outside a handler cannot pick up a session left
  // over on this thread.
  EXPECT_EQ(web::CurrentSession(), nullptr);
}

TEST(PageTest, TypedTextsLoseControlCharactersAndListTextIsTheSelection) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  // The length 6 is needed: without it the string would end at the NUL after the first letter. The
  // NUL, the tab and the 0x7f are dropped, which leaves abc.
  t.set("edtName", std::string("a\0b\tc\x7f", 6));
  t.select("cboPick", "Beta");
  t.click("btnEcho");
  EXPECT_EQ(page->edtName->text(), "abc");
  // Seen as a plain control, a drop-down list's text is its selected entry too.
  const web::Control& asControl = *page->cboPick;
  EXPECT_EQ(asControl.text(), "Beta");
  page->cboPick->setText("Alpha");
  EXPECT_EQ(page->cboPick->itemIndex(), 1);
  // Replacing the items drops the selection, as the old entry is gone, and the text becomes empty.
  page->cboPick->setItems({"x"});
  EXPECT_EQ(asControl.text(), "");
}

TEST(PageTest, ExitReportsWhetherTheTextChangedSinceTheFocus) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  std::vector<bool> seen;
  page->edtName->onAsyncExit = [&] { seen.push_back(page->edtName->changedSinceFocus()); };
  t.exit("edtName");
  t.set("edtName", "Bob");
  t.exit("edtName");
  t.set("edtName", "Bob");  // the same text again
  t.exit("edtName");
  // The first exit finds nothing typed, the second sees the empty text become Bob, and the third
  // posts Bob again, which is no change.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(PageTest, MessagesOfTheLastHandlerSurviveTheEndAndTitleChangesTravel) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  page->btnEcho->onClick = [page] { page->setTitle("Renamed"); };
  auto r = t.click("btnEcho");
  ASSERT_TRUE(r.title.has_value());
  EXPECT_EQ(*r.title, "Renamed");
  EXPECT_FALSE(t.click("btnEcho").title.has_value());  // unchanged since

  // The message is queued before the session ends in the same handler; both must arrive in one
  // result, as no later event could deliver it.
  page->btnBye->onClick = [page] {
    page->session().showMessage("Saved.");
    page->session().terminate("Goodbye!");
  };
  r = t.click("btnBye");
  EXPECT_EQ(r.ended, std::optional<std::string>("Goodbye!"));
  EXPECT_EQ(r.messages, std::vector<std::string>{"Saved."});
}

TEST(PageTest, AMenuItemChangedByAnEventRepaintsItsMenuBarAlone) {
  web::TestSession t;
  auto* page = t.start<SamplePage>();
  auto* exit = page->get<web::MenuItem>("Exit1");
  ASSERT_NE(exit, nullptr);
  page->btnEcho->onClick = [exit] { exit->setCaption("&Quit"); };
  auto r = t.click("btnEcho");
  // A menu item is not repainted by itself; the update carries the id of the menu bar that
  // contains it.
  ASSERT_EQ(updatedIds(r), (std::vector<std::string>{page->mainMenu().name()}));
  EXPECT_NE(r.updates[0].second.find("id=\"Exit1\""), std::string::npos);
  // Only the end of the word is searched for, because the accelerator puts the Q in an underline
  // element of its own.
  EXPECT_NE(r.updates[0].second.find("uit"), std::string::npos);
  // The item is the same again: nothing goes out.
  EXPECT_TRUE(t.click("btnEcho").updates.empty());
}
