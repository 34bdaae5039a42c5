/*
 * Reads, edits and rewrites INI texts while keeping the wording of untouched lines. Bytes are
 * decoded to UTF-8 and parsed into sections, the first of which is a nameless one for lines ahead
 * of any header. Lookups and writes scan in file order, so the first match wins. A write marks its
 * line as changed, and Text builds just those lines anew. UpdateIniFile puts load, edit and save
 * under one lock; SaveTo by itself takes no lock.
 */
#include "settings/IniFile.h"

#include "util/Convert.h"

#include <Poco/UnicodeConverter.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace hw {

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Joins byte pairs from start on, which must not lie beyond the end of bytes. In little-endian
// order 41 00 becomes 0x0041, "A". An odd last byte has no partner and is dropped.
std::string FromUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
  Poco::UTF16String utf16;
  utf16.reserve((bytes.size() - start) / 2);
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    utf16.push_back(static_cast<Poco::UTF16Char>(bigEndian ? (a << 8) | b : a | (b << 8)));
  }
  std::string utf8;
  Poco::UnicodeConverter::convert(utf16, utf8);
  return utf8;
}

// UTF-8 text of a file's bytes: a UTF-16 byte-order mark (or, without one, an ASCII first
// character stored as UTF-16) means UTF-16; a UTF-8 mark is dropped.
std::string DecodeText(const std::string& bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return FromUtf16(bytes, 2, false);
  if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return FromUtf16(bytes, 2, true);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  // A text that begins with "[" as 5B 00 is little-endian, as 00 5B big-endian. The marks are
  // tested first because they settle the matter without a guess.
  if (bytes.size() >= 2 && byte(0) != 0 && byte(0) < 0x80 && byte(1) == 0) return FromUtf16(bytes, 0, false);
  if (bytes.size() >= 2 && byte(0) == 0 && byte(1) != 0 && byte(1) < 0x80) return FromUtf16(bytes, 0, true);
  return bytes;
}

// Reads until read() returns 0 instead of relying on a file size. On failure err holds the errno
// value and bytes may hold part of the content, so callers must look at the result first.
bool ReadWholeFile(const std::string& path, std::string& bytes, int& err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Holds an exclusive flock on "<path>.lock" for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    // The lock needs a file of its own because ReplaceFileText renames a new file over path. A
    // lock on the old file would not hold back an updater that opens the new one. The lock file
    // stays in place after release.
    const std::string lockPath = path + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      throw EIniFileError("Cannot create file \"" + lockPath + "\". " + ErrnoText(errno));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // Saved first, since close may change errno before the message is built.
        const int err = errno;
        ::close(fd_);
        throw EIniFileError("Cannot lock file \"" + lockPath + "\". " + ErrnoText(err));
      }
    }
  }
  ~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  // A copy would unlock and close the same descriptor a second time.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

// Bytes outside A-Z must be equal, so the answer does not depend on the locale and accented
// letters of different case do not match.
bool SameTextAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

TIniFile TIniFile::Parse(const std::string& text) {
  TIniFile ini;
  // This section has an empty header, and that is how lookups tell it from a "[]" line in the
  // file, whose name is empty too but whose header is not.
  ini.sections_.push_back(Section{});
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    // getline removes just the line feed. Dropping the carriage return here means a CRLF file is
    // written back with plain line feeds.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string t = Trim(raw);
    // Text after the bracket does not matter: "[Main] x" opens section "Main" and keeps the whole
    // line as its header. Without a closing bracket the line is treated like an ordinary one.
    if (t.size() >= 2 && t.front() == '[') {
      const auto close = t.find(']');
      if (close != std::string::npos) {
        ini.sections_.push_back(Section{Trim(t.substr(1, close - 1)), raw, {}});
        continue;
      }
    }
    Line line{raw, {}, {}, false};
    // "a = b = c" gives key "a" and value "b = c". A line such as "=x" gets an empty key, so
    // lookups pass over it and MalformedLines reports it.
    const auto eq = raw.find('=');
    if (eq != std::string::npos && !t.empty() && t[0] != ';' && t[0] != '#') {
      line.key = Trim(raw.substr(0, eq));
      line.value = Trim(raw.substr(eq + 1));
    }
    ini.sections_.back().lines.push_back(std::move(line));
  }
  return ini;
}

TIniFile TIniFile::Load(const std::string& path) {
  std::string bytes;
  int err = 0;
  if (!ReadWholeFile(path, bytes, err)) {
    // A missing file is the one failure that counts as empty, which lets UpdateIniFile create it.
    // Other errors must throw; otherwise an update would replace an unreadable file with just the
    // newly written keys.
    if (err == ENOENT) return TIniFile{};
    throw EIniFileError("Cannot open file \"" + path + "\". " + ErrnoText(err));
  }
  return FromBytes(bytes);
}

TIniFile TIniFile::FromBytes(const std::string& bytes) { return Parse(DecodeText(bytes)); }

std::vector<TIniFile::KeyLine> TIniFile::Keys() const {
  std::vector<KeyLine> keys;
  // Line numbers are not stored but counted again: one for a header, one for each line under it.
  // The nameless section has no header line and so adds none.
  int number = 0;
  for (const auto& section : sections_) {
    if (!section.header.empty()) ++number;
    for (const auto& line : section.lines) {
      ++number;
      if (!line.key.empty()) keys.push_back({section.name, line.key, line.value, number});
    }
  }
  return keys;
}

std::vector<int> TIniFile::MalformedLines() const {
  std::vector<int> lines;
  int number = 0;
  for (const auto& section : sections_) {
    if (!section.header.empty()) ++number;
    for (const auto& line : section.lines) {
      ++number;
      const std::string t = Trim(line.raw);
      if (line.key.empty() && !t.empty() && t[0] != ';' && t[0] != '#') lines.push_back(number);
    }
  }
  return lines;
}

// When a section name occurs twice, the first one is used. Keys under the second are listed by
// Keys but not reached by Find.
const TIniFile::Section* TIniFile::findSection(const std::string& name) const {
  for (const auto& s : sections_) {
    if (!s.header.empty() && SameTextAscii(s.name, name)) return &s;
  }
  return nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return findSection(section) != nullptr;
}

// "key=" yields an empty string, not nullopt, so the Read methods can tell an empty value from a
// missing one.
std::optional<std::string> TIniFile::Find(const std::string& section, const std::string& key) const {
  const Section* s = findSection(section);
  if (!s) return std::nullopt;
  for (const auto& line : s->lines) {
    if (!line.key.empty() && SameTextAscii(line.key, key)) return line.value;
  }
  return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  auto v = Find(section, key);
  return v ? *v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  auto v = Find(section, key);
  if (!v) return def;
  return TryStrToInt(*v).value_or(def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  auto v = Find(section, key);
  if (!v) return def;
  // "2" and "-1" are true and "0" is false, while a word such as "true" is no integer and gives
  // def.
  auto n = TryStrToInt64(*v);
  if (!n) return def;
  return *n != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def,
                           const FormatSettings& settings) const {
  auto v = Find(section, key);
  if (!v) return def;
  return TryStrToFloat(*v, settings).value_or(def);
}

// The reference points into sections_ and is no longer valid once another section is added.
TIniFile::Section& TIniFile::sectionForWrite(const std::string& name) {
  for (auto& s : sections_) {
    if (!s.header.empty() && SameTextAscii(s.name, name)) return s;
  }
  // A default-constructed object has no sections, unlike a parsed one, and back() below needs one.
  if (sections_.empty()) sections_.push_back(Section{});
  // Keep one blank line between sections, as a person editing the file would.
  Section& last = sections_.back();
  // False just for an object that holds nothing yet, so a new file starts with its header and not
  // with a blank line.
  const bool anyText = sections_.size() > 1 || !last.lines.empty();
  if (anyText && (last.lines.empty() || !Trim(last.lines.back().raw).empty())) {
    last.lines.push_back(Line{});
  }
  sections_.push_back(Section{name, "[" + name + "]", {}});
  return sections_.back();
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  Section& s = sectionForWrite(section);
  for (auto& line : s.lines) {
    if (!line.key.empty() && SameTextAscii(line.key, key)) {
      // The key keeps its spelling from the file, but raw is no longer used for output: "Port = 5"
      // set to 6 is written as "Port=6".
      line.value = value;
      line.changed = true;
      return;
    }
  }
  // A new key goes after the section's last entry, ahead of the blank lines that end it.
  std::size_t pos = s.lines.size();
  while (pos > 0 && Trim(s.lines[pos - 1].raw).empty() && s.lines[pos - 1].key.empty()) --pos;
  // Added lines have no raw text and look blank by that alone. The loop above therefore tests the
  // key too, which keeps new keys in the order they were written.
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(pos), Line{{}, key, value, true});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value,
                          const FormatSettings& settings) {
  WriteString(section, key, FloatToStr(value, settings));
}

std::string TIniFile::Text() const {
  std::string out;
  for (const auto& s : sections_) {
    if (!s.header.empty()) out += s.header + "\n";
    for (const auto& line : s.lines) {
      // Line breaks inside a value would split it into several keys when read back.
      if (line.changed) {
        // The breaks are replaced in a copy, so Find on this object still returns the value as it
        // was set.
        std::string v = line.value;
        for (char& c : v) {
          if (c == '\r' || c == '\n') c = ' ';
        }
        out += line.key + "=" + v + "\n";
      } else {
        out += line.raw + "\n";
      }
    }
  }
  return out;
}

void TIniFile::SaveTo(const std::string& path) const { ReplaceFileText(path, Text()); }

bool ReplaceFileText(const std::string& path, const std::string& text) {
  std::string current;
  int readErr = 0;
  // Rewriting a file that holds the text already would cost a sync to disk for nothing.
  if (ReadWholeFile(path, current, readErr) && current == text) return false;
  // The new file must be in the same directory because rename cannot move a file across file
  // systems.
  std::string tmpl = path + ".XXXXXX";
  // mkostemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EIniFileError("Cannot create file \"" + path + "\". " + ErrnoText(errno));
  const std::string tmpPath(name.data());
  // Does not return: it closes and removes the new file, then throws. err is passed by value, so
  // the cleanup calls cannot change it.
  auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(tmpPath.c_str());
    throw EIniFileError(std::string(what) + " \"" + path + "\". " + ErrnoText(err));
  };
  if (::fchmod(fd, 0600) != 0) fail("Cannot create file", errno);
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Must come before the rename; otherwise a crash could leave the final name on a file whose
  // content had not reached the disk.
  if (::fsync(fd) != 0) fail("Cannot write file", errno);
  // fail is not used from here on, since it would close the descriptor again.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpPath.c_str());
    throw EIniFileError("Cannot write file \"" + path + "\". " + ErrnoText(err));
  }
  if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpPath.c_str());
    throw EIniFileError("Cannot write file \"" + path + "\". " + ErrnoText(err));
  }
  return true;
}

void UpdateIniFile(const std::string& path, const std::function<void(TIniFile&)>& edit) {
  // The lock has to be held before Load, or the copy being edited could already be out of date. If
  // edit throws, nothing is written and the lock is released.
  FileLock lock(path);
  TIniFile ini = TIniFile::Load(path);
  edit(ini);
  ini.SaveTo(path);
}

}  // namespace hw
