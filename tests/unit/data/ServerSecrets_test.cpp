/*
 * Checks how the server's secrets are read from and written to Server.ini. Each test works in a
 * temporary folder, made in SetUp and removed in TearDown, and goes through LoadServerSecrets, in
 * one case after SaveServerSecrets: built-in values without a file, values overridden key by key,
 * and a full save and reload.
 */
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
    // Process id and test name keep parallel runs apart.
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
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // load.
  std::ofstream(dir_ / "Server.ini") << "[Other]\nAdminPassword=wrong-section\n"
                                     << "[Security]\nAdminPassword=s3cret\nEngineSessionPassword=K2\n";
  // Without the trailing '/' as well.
  hw::TServerSecrets s = hw::LoadServerSecrets(dir_.string());
  EXPECT_EQ(s.AdminPassword, "s3cret");
  EXPECT_EQ(s.EngineEncryptionPassword, "mintgrovers");
  EXPECT_EQ(s.EngineSessionPassword, "K2");
}

TEST_F(ServerSecretsTest, SavedFileIsPrivateAndReadsBack) {
  hw::TServerSecrets in;
  // The = and ; must survive: a value runs on past its first = and is not cut at a ;.
  in.AdminPassword = "a=b;c";
  in.EngineEncryptionPassword = "enc";
  in.EngineSessionPassword = "ses";
  in.DatabaseConnection = "host=db1 dbname=hw user=hw password=p=w";
  std::ofstream(dir_ / "Server.ini") << "old";
  // The wide-open old file shows that saving tightens the mode of an existing file too.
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

}  // namespace
