// The INI reader on raw file bytes (every encoding it recognises), and a write-back round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  hw::TIniFile ini = hw::TIniFile::FromBytes(bytes);
  ini.MalformedLines();
  for (const auto& key : ini.Keys()) {
    ini.ReadInteger(key.section, key.key, 0);
    ini.ReadBool(key.section, key.key, false);
    ini.ReadFloat(key.section, key.key, 0, hw::DefaultFormatSettings());
  }
  ini.WriteString("Fuzz", "Key", "value");
  const std::string text = ini.Text();
  // What was written reads back as the same text.
  if (hw::TIniFile::Parse(text).Text() != text) std::abort();
  return 0;
}
