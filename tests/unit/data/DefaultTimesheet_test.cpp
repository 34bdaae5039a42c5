/*
 * Writes default timesheet rows to a semicolon-separated file, compares the exact bytes and reads
 * the rows back. Each test works in a temporary folder of its own, which is removed afterwards.
 */
#include "data/DefaultTimesheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the \r\n line ends as they are on disk, so the comparison can see them.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DefaultTimesheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hw-tsheet-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(DefaultTimesheetTest, CommentsWithSeparatorsAndQuotesComeBackWhole) {
  const std::string file = (dir_ / "DefaultTSheet.csv").string();
  const std::vector<hw::TDefaultTimesheetRow> rows = {
      {"Acme", "Roof", "Tiles", "Daily; \"stand-up\""},
      {"", "", "", ""},    // blank: left out
      {"", " ", "", "0"},  // only the comment: kept
      {"O'Neil \"Bros\"", "", "Paint", ""},
  };
  hw::WriteDefaultTimesheet(file, rows);
  // Quotes inside a field are doubled, and an empty field is written without quotes.
  EXPECT_EQ(Bytes(file),
            "\"Acme\";\"Roof\";\"Tiles\";\"Daily; \"\"stand-up\"\"\"\r\n"
            ";\" \";;\"0\"\r\n"
            "\"O'Neil \"\"Bros\"\"\";;\"Paint\";\r\n");
  // No file with the extra ending may stay behind beside the finished one.
  EXPECT_FALSE(fs::exists(file + ".new"));

  const std::vector<hw::TDefaultTimesheetRow> back = hw::ReadDefaultTimesheet(file);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], rows[0]);
  EXPECT_EQ(back[1], (hw::TDefaultTimesheetRow{"", "", "", "0"}));  // fields are trimmed
  EXPECT_EQ(back[2], rows[3]);

  // Writing no rows empties the file, and reading it then gives the same empty result as a missing
  // file.
  hw::WriteDefaultTimesheet(file, {});
  EXPECT_EQ(Bytes(file), "");
  EXPECT_TRUE(hw::ReadDefaultTimesheet(file).empty());
  EXPECT_TRUE(hw::ReadDefaultTimesheet((dir_ / "missing.csv").string()).empty());
}

TEST_F(DefaultTimesheetTest, AFolderThatCannotBeWrittenRaises) {
  // The subfolder does not exist, and the writer must report that instead of creating it.
  EXPECT_THROW(hw::WriteDefaultTimesheet((dir_ / "no" / "DefaultTSheet.csv").string(), {{"A", "", "", ""}}),
               std::runtime_error);
}

}  // namespace
