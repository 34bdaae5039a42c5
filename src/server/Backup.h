#pragma once
// The backup command: a consistent copy of database "HW" while the server may be running.

#include <filesystem>
#include <iosfwd>
#include <string>

namespace hw {

// Copies database "HW" of the data folder below `appPath` to `file` (replaced once the copy is
// complete). Returns the exit code of the command: 0, or 1 after a message on `err`.
int RunBackup(const std::filesystem::path& appPath, const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace hw
