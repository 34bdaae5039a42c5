/*
 * Gives a test its own folder tree under the system temp directory and points HOURWICK_COMMON_DIR
 * into it. The constructor builds the tree and the destructor deletes it, so the object must
 * outlive whatever still has files open there.
 */
#pragma once
// A temporary program folder for one test, with the machine-wide settings folder inside it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace hwtest {

namespace fs = std::filesystem;

class TempProgramFolder {
 public:
  TempProgramFolder() {
    std::string pattern = (fs::temp_directory_path() / "hw-server-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so root_ can only be taken from it
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(app() / "wwwroot");
    fs::create_directories(root_ / "common");
    ::setenv("HOURWICK_COMMON_DIR", (root_ / "common").c_str(), 1);
  }
  ~TempProgramFolder() {
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempProgramFolder(const TempProgramFolder&) = delete;
  TempProgramFolder& operator=(const TempProgramFolder&) = delete;

  fs::path app() const { return root_ / "app"; }
  fs::path data() const { return app() / "Data"; }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path root_;
};

}  // namespace hwtest
