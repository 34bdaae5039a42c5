#pragma once

// A session on a fresh database with one client "C1" (Acme), its project "P1" (Build) and the
// project's task "T1", under the format settings the test chooses; the process's settings come
// back afterwards.

#include <string>
#include <utility>

#include "settings/Config.h"
#include "unit/data/Fixture.h"
#include "util/FormatSettings.h"

namespace hwtest {

class PageFixture : public SessionFixture {
 protected:
  explicit PageFixture(hw::FormatSettings format, std::string taskName = "Walls")
      : format_(std::move(format)), taskName_(std::move(taskName)) {}

  void SetUp() override {
    saved_ = hw::DefaultFormatSettings();
    hw::SetDefaultFormatSettings(format_);
    SessionFixture::SetUp();
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','" + taskName_ + "','P1',True)");
  }
  void TearDown() override {
    SessionFixture::TearDown();
    hw::SetDefaultFormatSettings(saved_);
  }

  hw::TConfig& cfg() { return *Session().cfg; }

 private:
  hw::FormatSettings format_, saved_;
  std::string taskName_;
};

}  // namespace hwtest
