#include "data/ServerSecrets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class ServerSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("hw-secrets-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string appPath() const { return dir_.string() + "/"; }

  fs::path dir_;
};

TEST_F(ServerSecretsTest, MissingFileGivesBuiltInDefaults) {
  hw::TServerSecrets s = hw::LoadServerSecrets(appPath());
  EXPECT_EQ(s.AdminPassword, "plume");
  EXPECT_EQ(s.EngineEncryptionPassword, "mintgrovers");
  EXPECT_EQ(s.EngineSessionPassword, "KorvanStep");
  EXPECT_EQ(s.DatabaseConnection, "");
}

TEST_F(ServerSecretsTest, KeysOfTheFileOverrideOnlyThemselves) {
  std::ofstream(dir_ / "Server.ini") << "; secrets\n[Other]\nColour=blue\n\n"
                                     << "[Security]\nAdminPassword=s3cret\nEngineSessionPassword=K2\n";
  // Without the trailing '/' as well.
  hw::TServerSecrets s = hw::LoadServerSecrets(dir_.string());
  EXPECT_EQ(s.AdminPassword, "s3cret");
  EXPECT_EQ(s.EngineEncryptionPassword, "mintgrovers");
  EXPECT_EQ(s.EngineSessionPassword, "K2");
}

TEST_F(ServerSecretsTest, SavedFileIsPrivateAndReadsBack) {
  hw::TServerSecrets in;
  in.AdminPassword = "a=b;c";
  in.EngineEncryptionPassword = "enc";
  in.EngineSessionPassword = "ses";
  in.DatabaseConnection = "host=db1 dbname=hw user=hw password=p=w";
  std::ofstream(dir_ / "Server.ini") << "old";
  fs::permissions(dir_ / "Server.ini", fs::perms::all);
  hw::SaveServerSecrets(appPath(), in);

  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "Server.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  hw::TServerSecrets out = hw::LoadServerSecrets(appPath());
  EXPECT_EQ(out.AdminPassword, "a=b;c");
  EXPECT_EQ(out.EngineEncryptionPassword, "enc");
  EXPECT_EQ(out.EngineSessionPassword, "ses");
  EXPECT_EQ(out.DatabaseConnection, "host=db1 dbname=hw user=hw password=p=w");
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// UTF-16 text with the byte order asked for, with or without its byte-order mark.
std::string utf16(const std::string& ascii, bool bigEndian, bool mark) {
  std::string out;
  if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

TEST_F(ServerSecretsTest, EveryEncodingOfTheReaderIsUnderstood) {
  const std::string text = "[Security]\r\nAdminPassword=wide\r\n";
  const std::pair<const char*, std::string> files[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBF" + text},
      {"UTF-16LE with mark", utf16(text, false, true)},
      {"UTF-16BE with mark", utf16(text, true, true)},
      {"UTF-16LE without mark", utf16(text, false, false)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    writeBytes(dir_ / "Server.ini", bytes);
    EXPECT_EQ(hw::LoadServerSecrets(appPath()).AdminPassword, "wide");
  }
}

TEST_F(ServerSecretsTest, AFileThatCannotBeUsedStopsWithItsReasonInsteadOfFallingBack) {
  const std::pair<std::string, const char*> files[] = {
      {"AdminPassword=loose\n[Security]\n", "line 1: AdminPassword stands outside the [Security] section"},
      {"[Other]\nEngineSessionPassword=x\n", "line 2: EngineSessionPassword stands outside the [Security] section"},
      {"[Security]\nAdminPasword=typo\n", "line 2: unknown key AdminPasword in [Security]"},
      {"[Security]\nAdminPassword=\n", "line 2: AdminPassword is empty"},
      {"[Security]\nAdminPassword plume\n", "line 2: neither a [section]"},
      {"[Security\nAdminPassword=p\n", "line 1: neither a [section]"},
  };
  for (const auto& [text, message] : files) {
    SCOPED_TRACE(text);
    writeBytes(dir_ / "Server.ini", text);
    try {
      hw::LoadServerSecrets(appPath());
      ADD_FAILURE() << "accepted";
    } catch (const hw::EServerSecretsError& e) {
      EXPECT_NE(std::string(e.what()).find((dir_ / "Server.ini").string() + ", " + message), std::string::npos)
          << e.what();
      EXPECT_EQ(std::string(e.what()).find("plume"), std::string::npos);
    }
  }
  fs::remove(dir_ / "Server.ini");
  fs::create_directory(dir_ / "Server.ini");
  EXPECT_THROW(hw::LoadServerSecrets(appPath()), hw::EServerSecretsError);
}

TEST_F(ServerSecretsTest, AFileOthersMayReadIsWarnedAbout) {
  writeBytes(dir_ / "Server.ini", "[Security]\nAdminPassword=p\n");
  EXPECT_TRUE(hw::LoadServerSecrets(appPath()).Warnings.empty());
  fs::permissions(dir_ / "Server.ini", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  auto warnings = hw::LoadServerSecrets(appPath()).Warnings;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("mode 0644"), std::string::npos) << warnings[0];
}

}  // namespace
