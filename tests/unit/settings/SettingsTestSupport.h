/*
 * Gives the settings tests a throwaway folder and helpers that move whole files between disk and
 * strings. TempDir owns the folder for its lifetime, and its path ends in a slash so that file
 * names can be appended directly. ReadUtf16Lines builds on ReadFile.
 */
#pragma once

#include <Poco/File.h>
#include <Poco/UnicodeConverter.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hw::test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/hw-settings-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::string(buf.data()) + "/";
  }
  ~TempDir() {
    // An exception leaving a destructor would end the test program, so a failed removal is
    // ignored.
    try {
      Poco::File(path_).remove(true);
    } catch (...) {
    }
  }
  // A copy would remove the same folder a second time.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends and byte-order marks exactly as given.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of a UTF-16LE log file with a byte-order mark; throws when the file has another form.
inline std::vector<std::string> ReadUtf16Lines(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2 != 0) {
    throw std::runtime_error("not UTF-16LE with a byte-order mark: " + path);
  }
  Poco::UTF16String u;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // Low byte first. The casts to unsigned char keep bytes from 0x80 up from being sign-extended:
    // E9 00 must give 0x00E9.
    u.push_back(static_cast<Poco::UTF16Char>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::string text;
  Poco::UnicodeConverter::convert(u, text);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    if (end == std::string::npos) throw std::runtime_error("last line has no CR LF: " + path);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace hw::test
