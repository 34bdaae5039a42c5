#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path appDir = ExecutableFolder();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--app-dir" && i + 1 < argc) appDir = argv[++i];
  }
  std::cout << "Hourwick " << HOURWICK_VERSION << "\n"
            << "Program folder: " << appDir.string() << "/\n"
            << "Data folder: " << (appDir / "Data").string() << "/\n"
            << "Static files: " << (appDir / "wwwroot").string() << "/\n";
  return 0;
}
