/*
 * Drives the server window's form without a real window: the form reports to a recording view, and
 * the controller runs a real server on a port picked by the system. The tests type into Edit1,
 * click the form's buttons and then compare the log, the error messages, the port and the session
 * count. A port change either succeeds as a whole or leaves the old port and the sessions as they
 * were.
 */
#include "server/CustomForm.h"

#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "ServerTestSupport.h"
#include "web/Server.h"

namespace {

using hwtest::TempProgramFolder;

// Keeps what the form tells its view. The mutex guards just the log, so tests read it through
// Log(), which returns a copy that stays unchanged while more lines are added.
class RecordingView : public hw::IServerView {
 public:
  void AddLogLine(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  void OpenBrowser(const std::string& url) override { opened.push_back(url); }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }

  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<std::string> errors;
  std::vector<std::string> opened;
};

class ServerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.FormCreate([](hw::TIWServerController& c) { c.Port = 0; });
    // Port was set to 0 above; after FormCreate it holds the number the system assigned.
    port_ = form_.Controller()->Port;
    ASSERT_GT(port_, 0);
  }

  // Binding to port 0 lets the system choose a number. The probe closes on return, so the server
  // can bind that port itself.
  int FreePort() {
    Poco::Net::ServerSocket probe;
    probe.bind(Poco::Net::SocketAddress("0.0.0.0", 0), false, false);
    return probe.address().port();
  }

  TempProgramFolder folder_;
  RecordingView view_;
  // Must stay below folder_ and view_: the form is built from both, and members are destroyed in
  // reverse order, so it goes first.
  hw::TFormCustom form_{view_, folder_.app()};
  int port_ = 0;
};

TEST_F(ServerWindowTest, StartLogsTheBannerThenTheListeningPortThenWhereToGo) {
  const std::string port = std::to_string(port_);
  const std::vector<std::string> tail = {
      "---------------------", "Server started", "Listening on port: " + port, "",
      "Open http://127.0.0.1:" + port + "/$/start in a browser. Stop it with Ctrl+C."};
  auto log = view_.Log();
  // Keeps log.end() - tail.size() below from pointing before the start of the log.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - tail.size(), log.end()), tail);
  const std::vector<std::string> banner(log.begin(), log.end() - tail.size());
  EXPECT_NE(std::find(banner.begin(), banner.end(), "HTTP Port: " + port), banner.end());
  EXPECT_NE(std::find(banner.begin(), banner.end(), "Warning: Port has been assigned by system."), banner.end());
  for (const auto& line : banner) EXPECT_EQ(line.find("HTTPS"), std::string::npos) << line;

  form_.Image1Click();
  EXPECT_EQ(view_.opened, std::vector<std::string>{"http://127.0.0.1:" + port + "/$/start"});
}

TEST_F(ServerWindowTest, PortTextThatIsNoWholeNumberChangesNothing) {
  auto& sessions = form_.Controller()->Server().sessions();
  // An open session shows whether the server was restarted, as a port change ends the sessions.
  sessions.create();
  const auto logSize = view_.Log().size();
  for (const char* text : {"abc", "", "90.5"}) {
    form_.Edit1 = text;
    form_.Button1Click();
  }
  EXPECT_EQ(view_.errors.size(), 3u);
  EXPECT_EQ(view_.errors[0], "'abc' is not a valid integer value");
  EXPECT_EQ(view_.Log().size(), logSize);
  EXPECT_EQ(form_.Controller()->Port, port_);
  EXPECT_EQ(sessions.count(), 1u);
}

TEST_F(ServerWindowTest, PortInUseIsLoggedAndTheOldPortAndSessionsStay) {
  Poco::Net::ServerSocket blocker;
  blocker.bind(Poco::Net::SocketAddress("0.0.0.0", 0), false, false);
  // The port is now taken on all interfaces, so the server cannot listen on it.
  blocker.listen();
  auto& sessions = form_.Controller()->Server().sessions();
  sessions.create();

  form_.Edit1 = std::to_string(blocker.address().port());
  form_.Button1Click();

  auto log = view_.Log();
  // rfind with position 0 matches at the start of the line only, so this is a prefix test.
  EXPECT_EQ(log.back().rfind("Cannot listen on port", 0), 0u) << log.back();
  EXPECT_EQ(form_.Controller()->Port, port_);
  EXPECT_EQ(form_.Controller()->Server().port(), port_);
  EXPECT_EQ(sessions.count(), 1u);
  // A port in use goes to the log, whereas text that is no number goes to ShowError.
  EXPECT_TRUE(view_.errors.empty());
}

TEST_F(ServerWindowTest, NewPortRebindsEndsSessionsAndLogsTheTypedText) {
  auto& sessions = form_.Controller()->Server().sessions();
  sessions.create();
  const int target = FreePort();

  form_.Edit1 = " " + std::to_string(target);
  form_.Button1Click();

  // Two spaces: one belongs to the message, the other is the one typed before the number.
  EXPECT_EQ(view_.Log().back(), "Port changed to:  " + std::to_string(target));
  EXPECT_EQ(form_.Controller()->Port, target);
  EXPECT_EQ(form_.Controller()->Server().port(), target);
  EXPECT_EQ(sessions.count(), 0u);
  form_.Image1Click();
  EXPECT_EQ(view_.opened.back(), "http://127.0.0.1:" + std::to_string(target) + "/$/start");

  // The old port is free again.
  Poco::Net::ServerSocket old;
  // Address reuse is off, so the bind would throw if the server still listened here.
  EXPECT_NO_THROW(old.bind(Poco::Net::SocketAddress("0.0.0.0", static_cast<Poco::UInt16>(port_)), false, false));
}

TEST(ReadWholeNumberTest, AcceptsOnlyWholeNumbers) {
  // Spaces around the number and a single sign are accepted. Negative numbers pass as well, so
  // this is no check for a valid port. 99999999999 has only digits but is above the int limit of
  // 2147483647.
  struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"9000", 9000}, {" 9000 ", 9000}, {"+80", 80}, {"-5", -5},          {"0", 0},
               {"abc", {}},    {"", {}},         {"  ", {}},  {"90 00", {}},       {"8.5", {}},
               {"+-1", {}},    {"0x10", {}},     {"9000a", {}}, {"99999999999", {}}};
  for (const auto& c : cases) EXPECT_EQ(hw::ReadWholeNumber(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
