#pragma once

// Fixture of the page tests: the data tests' session on a fresh database, with day/month/year
// dates and 24-hour times while the test runs, and the session's settings at hand.

#include "settings/Config.h"
#include "unit/data/Fixture.h"
#include "util/FormatSettings.h"

namespace hwtest {

class PageFixture : public SessionFixture {
 protected:
  void SetUp() override {
    saved_ = hw::DefaultFormatSettings();
    hw::SetDefaultFormatSettings(hw::FormatSettings::EnGB());
    SessionFixture::SetUp();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    hw::SetDefaultFormatSettings(saved_);
  }

  hw::TConfig& cfg() { return *Session().cfg; }

 private:
  hw::FormatSettings saved_;
};

}  // namespace hwtest
