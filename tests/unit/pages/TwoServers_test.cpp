// Two server processes on one database "HW" (one SQLite file, or one PostgreSQL database in the
// runs on that backend): employees of different servers punch, and both servers number invoices
// at the same moment, so that only the database can keep the numbers apart.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataFns.h"
#include "data/Schema.h"
#include "pages/time/fmain.h"
#include "settings/Config.h"
#include "unit/data/Fixture.h"
#include "util/FormatSettings.h"
#include "web/TestSession.h"

namespace {

constexpr int kNumbersPerServer = 25;

class TwoServersTest : public hwtest::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Walls','P1',True)");
  }

  // The work of one server process, started from scratch on the shared database: its employee
  // punches in and out on the clock page, then it takes invoice numbers as fast as it can.
  // Writes the numbers to `out`, one a line; the exit code says whether all went well.
  [[noreturn]] void Server(const std::string& login, int out) {
    int code = 0;
    try {
      engine::Engine engine;
      engine.setConfigPath(DataPath());
      if (pg_->Active()) engine.setDatabaseServer("HW", pg_->ConnectionString());
      engine.setSessionPassword("KorvanStep");
      engine.setDatabaseCreator("HW", hw::CreateDatabaseHW);
      engine.start();
      {
        hw::TIWUserSession module(engine, AppPath());
        hw::SetCurrentSessionContext(&module);
        module.cfg->LoginID = login;
        module.cfg->SecurityLevel = 'U';
        web::TestSession t;
        t.start<hw::TfrmMain>();
        t.select("cboClient", "Acme");
        t.change("cboClient");
        t.select("cboProject", "Build");
        t.change("cboProject");
        t.select("cboTask", "Walls");
        t.change("cboTask");
        if (!t.click("bitbtnIn").messages.empty() || !t.click("bitbtnOut").messages.empty()) code = 2;
        std::string numbers;
        for (int i = 0; i < kNumbersPerServer && code == 0; ++i) numbers += hw::NextInvoiceNumber() + "\n";
        if (::write(out, numbers.data(), numbers.size()) != static_cast<ssize_t>(numbers.size())) code = 3;
        hw::SetCurrentSessionContext(nullptr);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "server of %s: %s\n", login.c_str(), e.what());
      code = 1;
    }
    ::close(out);
    std::fflush(stderr);
    ::_exit(code);
  }
};

TEST_F(TwoServersTest, PunchesOfBothAreBilledAndConcurrentNumbersNeverRepeat) {
  int pipes[2][2];
  pid_t pids[2];
  const char* logins[2] = {"ann", "bob"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::pipe(pipes[i]), 0);
    pids[i] = ::fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) {
      ::close(pipes[i][0]);
      Server(logins[i], pipes[i][1]);
    }
    ::close(pipes[i][1]);
  }
  std::vector<std::string> numbers;
  for (int i = 0; i < 2; ++i) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipes[i][0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(pipes[i][0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logins[i] << " status " << status;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) numbers.push_back(line);
  }
  EXPECT_EQ(numbers.size(), 2u * kNumbersPerServer);
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), numbers.size());
  EXPECT_EQ(Count("SELECT Invoice FROM Invoices"), 2 * kNumbersPerServer);

  // A manager on this third server bills the client: both employees' charges go on the invoice.
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE EndTime IS NOT Null"), 2);
  const std::string invoice = hw::NextInvoiceNumber();
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).count(invoice), 0u);
  Session().cfg->strWhere = "ClientID = 'C1' AND EndTime IS NOT Null";
  hw::BindChargesToInvoice(invoice, 0, 0);
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT LoginID) FROM TimeHist WHERE Invoice = '" + invoice + "'"), "2");
}

}  // namespace
