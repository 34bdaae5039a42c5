#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/FormatSettings.h"

namespace hw {

// A settings file that exists but cannot be read or written.
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An INI text held in memory. Section and key names match without regard to (ASCII) case;
// a key runs up to the first "=" of its line and the rest, trimmed, is the value.
// Lines the object does not change (comments, other sections and keys) are written back as read.
// Files are read as UTF-8 (a UTF-8, UTF-16LE or UTF-16BE byte-order mark is honoured, and UTF-16
// without one is recognised by its leading ASCII character) and written as UTF-8.
class TIniFile {
 public:
  TIniFile() = default;

  // A missing file gives an empty object; an existing file that cannot be read throws EIniFileError.
  static TIniFile Load(const std::string& path);
  static TIniFile Parse(const std::string& text);
  // The bytes of a file, decoded as Load decodes them.
  static TIniFile FromBytes(const std::string& bytes);

  // The raw value, or nothing when the section or key is missing.
  std::optional<std::string> Find(const std::string& section, const std::string& key) const;
  bool SectionExists(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal text in the range of a 32-bit integer; anything else gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // An integer other than 0 is true; a value that is not an integer gives def.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // A number in the given locale's form (its decimal separator); anything else gives def.
  double ReadFloat(const std::string& section, const std::string& key, double def,
                   const FormatSettings& settings) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, long long value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void WriteFloat(const std::string& section, const std::string& key, double value,
                  const FormatSettings& settings);

  std::string Text() const;

  // Every key=value line in file order: its section ("" before the first header), key, value and
  // line number (from 1).
  struct KeyLine {
    std::string section;
    std::string key;
    std::string value;
    int line = 0;
  };
  std::vector<KeyLine> Keys() const;
  // Numbers of the lines that are neither blank, a comment, a [section] header nor key=value.
  std::vector<int> MalformedLines() const;

  // Writes the text to the file with ReplaceFileText.
  void SaveTo(const std::string& path) const;

 private:
  struct Line {
    std::string raw;  // the line as read (kept for comments and unchanged entries)
    std::string key;  // empty when the line holds no key
    std::string value;
    bool changed = false;
  };
  struct Section {
    std::string name;  // empty for the lines before the first section header
    std::string header;
    std::vector<Line> lines;
  };

  const Section* findSection(const std::string& name) const;
  Section& sectionForWrite(const std::string& name);

  std::vector<Section> sections_;
};

// Replaces a file's content atomically and durably: the text goes to a new file beside it (mode
// 0600), synced to disk and renamed over the old one, so a reader sees either the old or the new
// file, never a part, and a crash leaves one of them whole. A file that holds exactly the text
// already is left as it is; returns whether the file was written. Throws EIniFileError when it
// cannot be written.
bool ReplaceFileText(const std::string& path, const std::string& text);

// Reads the file afresh, lets edit change it and writes it back atomically. An exclusive lock on
// a companion file ("<path>.lock") serialises updaters of one file, in this process and in others,
// so that keys one updater writes are never lost to another's copy read at the same moment.
// An edit that leaves the text as it was writes nothing. Throws EIniFileError when the file exists
// and cannot be read, or cannot be written.
void UpdateIniFile(const std::string& path, const std::function<void(TIniFile&)>& edit);

// Names match without regard to ASCII case.
bool SameTextAscii(const std::string& a, const std::string& b);

}  // namespace hw
