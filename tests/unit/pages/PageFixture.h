#pragma once

// Fixture of the page tests: the data tests' session on a fresh database under the format settings
// the test chooses (day/month/year dates and 24-hour times unless it says otherwise), with the
// session's settings at hand; the process's format settings come back afterwards.

#include <string>
#include <utility>

#include "settings/Config.h"
#include "unit/data/Fixture.h"
#include "util/FormatSettings.h"

namespace hwtest {

class PageFixture : public SessionFixture {
 protected:
  explicit PageFixture(hw::FormatSettings format = hw::FormatSettings::EnGB()) : format_(std::move(format)) {}

  void SetUp() override {
    saved_ = hw::DefaultFormatSettings();
    hw::SetDefaultFormatSettings(format_);
    SessionFixture::SetUp();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    hw::SetDefaultFormatSettings(saved_);
  }

  // One client "C1" (Acme), its project "P1" (Build) and the project's task "T1".
  void AddClientProjectTask(const std::string& taskName = "Walls") {
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','" + taskName + "','P1',True)");
  }

  hw::TConfig& cfg() { return *Session().cfg; }

 private:
  hw::FormatSettings format_, saved_;
};

}  // namespace hwtest
