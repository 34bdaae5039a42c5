// The real program: the window where a display takes it, the console otherwise, and a clean stop.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopTestSupport.h"
#include "ServerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using hwtest::ChildProcess;
using hwtest::TempProgramFolder;
using namespace std::chrono_literals;

// The tests find the server window by this title, or prove with it that there is none.
constexpr const char* kCaption = "Brindlemoor Application Server";

std::string Program() { return (fs::path(HOURWICK_BINARY_DIR) / "app" / "hourwick").string(); }

// One statement on the database file; the first column of the first row, if any.
std::string Sql(const fs::path& file, const std::string& statement) {
  sqlite3* db = nullptr;
  std::string result;
  // Opened without the create flag, so a wrong path cannot leave an empty new database behind.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // The server may have the same file open, so a lock is waited for up to five seconds before
    // the statement gives up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      // One step is enough: a DELETE runs to its end in it and yields no row, which leaves the
      // result empty. A null column leaves it empty too.
      if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
      // The statement must be finalized first, or sqlite3_close would refuse to close the
      // connection.
      sqlite3_finalize(stmt);
    } else {
      result = std::string("error: ") + sqlite3_errmsg(db);
    }
  }
  sqlite3_close(db);
  return result;
}

// Returns the text after `before` up to `end`. An empty `before` matches at once, so "a=b; Path=/"
// with ';' gives "a=b". If `end` is missing the rest of the text is returned, and if `before` is
// missing nothing is.
std::string Between(const std::string& text, const std::string& before, char end) {
  const auto from = text.find(before);
  if (from == std::string::npos) return {};
  const auto start = from + before.size();
  return text.substr(start, text.find(end, start) - start);
}

// A browser's first visit and a click on OK of the login page; returns the event's HTTP status.
int SignInAttempt(int port, const std::string& password) {
  Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
  Poco::Net::HTTPRequest start(Poco::Net::HTTPRequest::HTTP_GET, "/$/start", Poco::Net::HTTPMessage::HTTP_1_1);
  http.sendRequest(start);
  Poco::Net::HTTPResponse startReply;
  std::string page;
  Poco::StreamCopier::copyToString(http.receiveResponse(startReply), page);
  // Only the name and value go back to the server; the attributes after the first semicolon are
  // for the browser.
  const std::string cookie = Between(startReply.get("Set-Cookie", ""), "", ';');
  // The event must carry the token and page number from the page just served, so they are cut out
  // of its text. The password goes into the JSON unescaped and may not contain quotes or
  // backslashes.
  const std::string body = "{\"token\":\"" + Between(page, "{\"token\":\"", '"') + "\",\"page\":" +
                           Between(page, "\"page\":", ',') + ",\"source\":\"btnOK\",\"kind\":\"click\"," +
                           "\"values\":{\"edtPassword\":\"" + password + "\"}}";
  Poco::Net::HTTPRequest event(Poco::Net::HTTPRequest::HTTP_POST, "/$/event", Poco::Net::HTTPMessage::HTTP_1_1);
  event.set("Cookie", cookie);
  event.setContentType("application/json");
  // Has to be set before sendRequest, which writes the headers.
  event.setContentLength(static_cast<std::streamsize>(body.size()));
  http.sendRequest(event) << body;
  Poco::Net::HTTPResponse eventReply;
  std::string answer;
  Poco::StreamCopier::copyToString(http.receiveResponse(eventReply), answer);
  return eventReply.getStatus();
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hwtest::TestDisplay(); }

  std::unique_ptr<ChildProcess> Start(const TempProgramFolder& folder, std::vector<std::string> options,
                                      const std::map<std::string, std::string>& env) {
    std::vector<std::string> args = {Program(), "--app-dir", folder.app().string(), "--port", "0"};
    // Extra options come after "--port 0", so a test can pass a --port of its own and have that
    // one count.
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(args, env, (folder.app() / "stderr.txt").string());
  }
};

TEST_F(ProgramTest, ClosingTheWindowStopsTheServerWithTheDatabaseIntact) {
  // Three ways to stop, one expectation for the data. Only the lost display counts as a failure,
  // with exit code 1.
  enum class Stop { CloseBox, TerminationSignal, DisplayLost };
  const struct {
    const char* name;
    Stop stop;
    int exitCode;
  } cases[] = {
      {"close box", Stop::CloseBox, 0},
      {"SIGTERM", Stop::TerminationSignal, 0},
      {"the display goes away", Stop::DisplayLost, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A display of its own where the test ends it.
    std::optional<hwtest::XvfbDisplay> own;
    // Ending the shared display would break the other tests, so this case gets one that it may
    // destroy.
    if (c.stop == Stop::DisplayLost) own.emplace();
    const std::string display = own ? own->name() : hwtest::TestDisplay().name();
    TempProgramFolder folder;
    auto program = Start(folder, {}, {{"DISPLAY", display}});
    // The port is chosen by the system, so it is known only once the program reports that it
    // listens. On failure the program's error output is shown.
    const int port = program->WaitUntilListening();
    ASSERT_GT(port, 0) << TempProgramFolder::Read(folder.app() / "stderr.txt");

    // Held by pointer so that the connection can be closed before its display goes away.
    auto x = std::make_unique<hwtest::XConnection>(display);
    const Window window = x->WaitForTitle(kCaption);
    ASSERT_NE(window, 0u);
    const XWindowAttributes attributes = x->WaitUntilViewable(window);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(std::make_pair(attributes.width, attributes.height), std::make_pair(425, 345));

    // Emptied from outside, the login table gets its administrator back at the next sign-in: a
    // write by the server, with the browser's session still open when the server stops.
    const fs::path db = folder.data() / "HW.hwdb";
    ASSERT_EQ(Sql(db, "DELETE FROM Security"), "");
    ASSERT_EQ(SignInAttempt(port, "plume"), 200);

    switch (c.stop) {
      case Stop::CloseBox:
        x->SendDeleteWindow(window);
        break;
      case Stop::TerminationSignal:
        ::kill(program->pid(), SIGTERM);
        break;
      case Stop::DisplayLost:
        // The test's own connection goes first: Xlib by default ends a process whose display
        // connection breaks, and that would be the test itself.
        x.reset();
        own.reset();
        break;
    }
    EXPECT_EQ(program->WaitForExit(), c.exitCode) << TempProgramFolder::Read(folder.app() / "stderr.txt");
    // After a lost display there is no connection left to search with.
    if (x) {
      EXPECT_EQ(x->FindByTitle(kCaption), 0u);
    }

    // Every connection closed: the last one folds the write-ahead log into the file and removes it.
    // (Looked at before the test opens the file, which would do the same.)
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    EXPECT_EQ(Sql(db, "PRAGMA integrity_check"), "ok");
    // The row was deleted above, so finding it with level A proves that the server's own write
    // reached the file.
    EXPECT_EQ(Sql(db, "SELECT Level FROM Security WHERE LoginID = 'Administrator'"), "A");
  }
}

TEST_F(ProgramTest, AStartThatFailsShowsItsErrorInAMessageBox) {
  // Kept open for the whole test, so the program cannot bind this port.
  Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("0.0.0.0", 0));
  TempProgramFolder folder;
  auto program = Start(folder, {"--port", std::to_string(taken.address().port())},
                       {{"DISPLAY", hwtest::TestDisplay().name()}});
  hwtest::XConnection x;
  const Window box = x.WaitForTitle("Hourwick Web");
  ASSERT_NE(box, 0u);
  // The message box stands alone: the server window must not appear for a start that failed.
  EXPECT_EQ(x.FindByTitle(kCaption), 0u);
  // No exit code within half a second means the program is still running.
  EXPECT_FALSE(program->WaitForExit(500ms).has_value()) << "the message waits for the user";
  x.SendDeleteWindow(box);
  // Closing the box ends the program, and the exit code still reports the failed start.
  EXPECT_EQ(program->WaitForExit(), 1);
  EXPECT_NE(TempProgramFolder::Read(folder.app() / "stderr.txt").find("Cannot listen on port"), std::string::npos);
}

TEST_F(ProgramTest, WithoutAUsableDisplayOrWhenHeadlessTheConsoleServes) {
  const struct {
    const char* name;
    std::string display;
    std::vector<std::string> options;
  } cases[] = {
      {"no DISPLAY", "", {}},
      {"a display that does not answer", ":4711", {}},
      {"--headless", hwtest::TestDisplay().name(), {"--headless"}},
  };
  hwtest::XConnection x;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProgramFolder folder;
    auto program = Start(folder, c.options, {{"DISPLAY", c.display}});
    // Waiting for the port comes before looking for a window, since a program still starting would
    // have none either.
    ASSERT_GT(program->WaitUntilListening(), 0) << TempProgramFolder::Read(folder.app() / "stderr.txt");
    EXPECT_EQ(x.FindByTitle(kCaption), 0u);
    // Only the console reads its commands from standard input.
    program->Write("quit\n");
    // A clean exit after "quit" shows that the console was reading its input.
    EXPECT_EQ(program->WaitForExit(10s), 0);
  }
}

}  // namespace
