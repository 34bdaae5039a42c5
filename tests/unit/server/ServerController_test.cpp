#include "server/ServerController.h"

#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "engine/Engine.h"

namespace {

using hwtest::TempProgramFolder;

TEST(SeedDataFolderTest, FillsOnlyMissingFoldersAndNeverOverwrites) {
  TempProgramFolder f;
  TempProgramFolder::Write(f.app() / "Installed/Reports/Time/Hours.fr3", "installed hours");
  TempProgramFolder::Write(f.app() / "Installed/Languages/Deutsch.lng", "installed german");
  TempProgramFolder::Write(f.data() / "Languages/Deutsch.lng", "edited german");

  hw::SeedDataFolder(f.app());

  EXPECT_EQ(TempProgramFolder::Read(f.data() / "Reports/Time/Hours.fr3"), "installed hours");
  EXPECT_EQ(TempProgramFolder::Read(f.data() / "Languages/Deutsch.lng"), "edited german");

  // A template the user removed stays removed: an existing folder is never refilled.
  std::filesystem::remove(f.data() / "Reports/Time/Hours.fr3");
  hw::SeedDataFolder(f.app());
  EXPECT_FALSE(std::filesystem::exists(f.data() / "Reports/Time/Hours.fr3"));
}

TEST(ReadSSLSettingsTest, MissingFileMeansNoHttpsAndValuesAreRead) {
  TempProgramFolder f;
  auto ssl = hw::ReadSSLSettings(f.app());
  EXPECT_EQ(ssl.SSLPort, 0);
  EXPECT_EQ(ssl.SSLCertificatePassword, "");

  TempProgramFolder::Write(f.app() / "SSL.ini", "[ssl]\nsslport=8443\nSSLCertificatePassword=pa=ss word\n");
  ssl = hw::ReadSSLSettings(f.app());
  EXPECT_EQ(ssl.SSLPort, 8443);
  EXPECT_EQ(ssl.SSLCertificatePassword, "pa=ss word");
}

TEST(ServerControllerTest, CreationStartsTheEngineOnTheDataFolderWithDatabaseHW) {
  TempProgramFolder f;
  TempProgramFolder::Write(f.app() / "SSL.ini", "[SSL]\nSSLPort=8443\nSSLCertificatePassword=k\n");
  {
    hw::TIWServerController controller(f.app());
    EXPECT_EQ(controller.SessionTimeOut, 5);
    EXPECT_EQ(controller.SSLPort, 8443);
    EXPECT_EQ(controller.SSLCertificatePassword, "k");
    EXPECT_TRUE(controller.Engine().isActive());
    EXPECT_EQ(controller.Engine().configPath(), f.data().string() + "/");
    EXPECT_TRUE(std::filesystem::exists(f.data() / "HW.hwdb"));
    EXPECT_TRUE(std::filesystem::is_directory(controller.CacheDir));
    EXPECT_EQ(controller.StartURL(), "http://127.0.0.1:8888/$/start");
  }
}

}  // namespace
