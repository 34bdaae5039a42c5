/*
 * Checks the INI class on three levels: looking up and converting values in parsed text, editing
 * that text without disturbing the rest, and loading and saving files. Parse and Load give a
 * TIniFile that is read or changed in memory, and SaveTo puts it on disk. UpdateIniFile joins
 * load, change and save into one step, and the last tests rely on it to skip needless writes and
 * to keep threads from losing each other's keys.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <Poco/DirectoryIterator.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SettingsTestSupport.h"
#include "util/FormatSettings.h"

namespace hw {
namespace {

TEST(IniFileTest, NamesMatchWithoutRegardToCaseAndValuesAreTrimmed) {
  // Mixes CR LF and LF line ends with spaces around name and value. The second entry is split at
  // its first equals sign, so the value of A is b=c.
  const TIniFile ini = TIniFile::Parse("[Options]\r\n  ProjectTerm =  Job \r\nA=b=c\n");
  EXPECT_EQ(ini.ReadString("OPTIONS", "projectterm", "x"), "Job");
  EXPECT_EQ(ini.ReadString("options", "a", "x"), "b=c");
  EXPECT_EQ(ini.ReadString("Options", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Other", "ProjectTerm", "dflt"), "dflt");
}

struct ValueCase {
  const char* stored;
  bool asBool;
  int asInt;
};

TEST(IniFileTest, IntegerAndBooleanValueForms) {
  // Default for both is true / 42: only values that convert replace them.
  const ValueCase cases[] = {
      {"0", false, 0},   {"1", true, 1},     {"2", true, 2},      {"-3", true, -3},
      {" 7 ", true, 7},  {"yes", true, 42},  {"", true, 42},      {"1.5", true, 42},
      {"12abc", true, 42}, {"99999999999", true, 42},
  };
  // Text that does not convert as a whole gives the default: 12abc does not become 12, and
  // 99999999999 is too large for an int. A nonzero integer such as -3 counts as true.
  for (const auto& c : cases) {
    TIniFile ini;
    ini.WriteString("S", "K", c.stored);
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.asBool) << c.stored;
    EXPECT_EQ(ini.ReadInteger("S", "K", 42), c.asInt) << c.stored;
  }
  TIniFile ini;
  ini.WriteString("S", "K", "yes");
  // With a default of true, yes would look like a recognised word. The opposite default shows that
  // it is not converted.
  EXPECT_FALSE(ini.ReadBool("S", "K", false));
}

TEST(IniFileTest, FloatsUseTheLocaleDecimalSeparator) {
  const FormatSettings us = FormatSettings::EnUS();
  const FormatSettings de = FormatSettings::DeDE();
  TIniFile ini;
  ini.WriteFloat("S", "Us", 10.011, us);
  ini.WriteFloat("S", "De", 0.125, de);
  EXPECT_EQ(ini.ReadString("S", "Us", ""), "10.011");
  EXPECT_EQ(ini.ReadString("S", "De", ""), "0,125");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Us", -1, us), 10.011);
  // The stored text is 0,125, so it must be read with the same settings it was written with.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "De", -1, de), 0.125);
  ini.WriteString("S", "Bad", "ten");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Bad", 7.5, us), 7.5);
}

TEST(IniFileTest, WritingKeepsUntouchedLinesAndOriginalSpelling) {
  const std::string text =
      "; written by hand\n"
      "[Options]\n"
      "ProjectTerm=Job\n"
      "Custom=keep me\n"
      "\n"
      "[Other]\n"
      "X=1\n";
  TIniFile ini = TIniFile::Parse(text);
  // An existing key is changed in its own line and keeps the file's spelling of section and key. A
  // new key goes below the section's last entry, before the blank line, and a new section is
  // appended after a blank line.
  ini.WriteString("OPTIONS", "projectterm", "Matter");
  ini.WriteString("options", "NewKey", "v");
  ini.WriteString("Fresh", "K", "1");
  EXPECT_EQ(ini.Text(),
            "; written by hand\n"
            "[Options]\n"
            "ProjectTerm=Matter\n"
            "Custom=keep me\n"
            "NewKey=v\n"
            "\n"
            "[Other]\n"
            "X=1\n"
            "\n"
            "[Fresh]\n"
            "K=1\n");
}

TEST(IniFileTest, ValueWithLineBreakStaysOneKey) {
  TIniFile ini;
  // The line break turns into a space. Kept as it is, it would make B=c a key of its own when the
  // text is parsed again.
  ini.WriteString("S", "K", "a\nB=c");
  const TIniFile back = TIniFile::Parse(ini.Text());
  EXPECT_EQ(back.ReadString("S", "K", ""), "a B=c");
  EXPECT_FALSE(back.Find("S", "B").has_value());
}

TEST(IniFileTest, ReadsUtf16AndUtf8WithByteOrderMark) {
  test::TempDir dir;
  test::WriteFile(dir.path() + "a.ini", "\xEF\xBB\xBF[S]\nK=\xC3\xA9t\xC3\xA9\n");
  // "[S]\r\nK=é\r\n" in UTF-16LE.
  const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\r\0\n\0", 22);
  test::WriteFile(dir.path() + "b.ini", utf16);
  EXPECT_EQ(TIniFile::Load(dir.path() + "a.ini").ReadString("s", "k", ""), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(TIniFile::Load(dir.path() + "b.ini").ReadString("s", "k", ""), "\xC3\xA9");
}

TEST(IniFileTest, MissingFileIsEmptyUnreadableFileThrows) {
  test::TempDir dir;
  EXPECT_FALSE(TIniFile::Load(dir.path() + "none.ini").SectionExists("S"));
  // A folder where the file should be cannot be read, also for root.
  ::mkdir((dir.path() + "folder.ini").c_str(), 0700);
  EXPECT_THROW(TIniFile::Load(dir.path() + "folder.ini"), EIniFileError);
  TIniFile ini;
  ini.WriteString("S", "K", "v");
  // Saving does not create missing parent folders; it reports the failure.
  EXPECT_THROW(ini.SaveTo(dir.path() + "no/such/folder.ini"), EIniFileError);
}

TEST(IniFileTest, SaveReplacesTheFileWithPrivateMode) {
  test::TempDir dir;
  const std::string path = dir.path() + "s.ini";
  test::WriteFile(path, "[Old]\nA=1\n");
  TIniFile ini = TIniFile::Load(path);
  ini.WriteString("Old", "B", "2");
  ini.SaveTo(path);
  EXPECT_EQ(test::ReadFile(path), "[Old]\nA=1\nB=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  int entries = 0;
  for (Poco::DirectoryIterator it(dir.path()), end; it != end; ++it) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(IniFileTest, AnUpdateThatChangesNothingLeavesTheFileAlone) {
  test::TempDir dir;
  const std::string path = dir.path() + "s.ini";
  test::WriteFile(path, "[S]\nA=1\n");
  // A save puts a new file in place of the old one, so the inode number tells whether a save took
  // place, even when the content would be the same.
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  const auto original = inode();
  UpdateIniFile(path, [](TIniFile& ini) { ini.WriteInteger("S", "A", 1); });
  EXPECT_EQ(inode(), original);
  UpdateIniFile(path, [](TIniFile& ini) { ini.WriteInteger("S", "A", 2); });
  EXPECT_NE(inode(), original);
  EXPECT_EQ(test::ReadFile(path), "[S]\nA=2\n");
}

TEST(IniFileTest, ConcurrentUpdatesLoseNoKeyAndReadersNeverSeeAPartialFile) {
  test::TempDir dir;
  const std::string path = dir.path() + "Hourwick.ini";
  // A large untouched section makes a half-written file easy to notice.
  TIniFile seed;
  // Key299 is the last key of the section, so a file cut off inside it lacks that key and the
  // reader counts a partial read.
  for (int i = 0; i < 300; ++i) seed.WriteString("Keep", "Key" + std::to_string(i), "value");
  seed.SaveTo(path);

  constexpr int kWriters = 4;
  constexpr int kRounds = 25;
  std::atomic<bool> done{false};
  std::atomic<int> partialReads{0};
  std::thread reader([&] {
    while (!done) {
      const TIniFile ini = TIniFile::Load(path);
      if (!ini.Find("Keep", "Key299")) ++partialReads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value, because the loop variable changes while the thread
    // is running.
    writers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        // Load, change and save must be one unit across threads. If two writers started from the
        // same old file, the later save would drop the other's key, and the final check would read
        // -1 for one of the 4 x 25 keys.
        UpdateIniFile(path, [&](TIniFile& ini) {
          ini.WriteInteger("W" + std::to_string(w), "R" + std::to_string(r), r);
        });
      }
    });
  }
  for (auto& t : writers) t.join();
  // The flag must be set before the reader is joined, since its loop ends on nothing else.
  done = true;
  reader.join();

  EXPECT_EQ(partialReads, 0);
  const TIniFile result = TIniFile::Load(path);
  for (int w = 0; w < kWriters; ++w) {
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_EQ(result.ReadInteger("W" + std::to_string(w), "R" + std::to_string(r), -1), r);
    }
  }
}

}  // namespace
}  // namespace hw
