/*
 * Runs the backup command: it points an engine at the data folder, checks that the configuration
 * file exists, lets the engine copy the database and reports on one of two streams. Engine errors,
 * including one raised while the engine is being set up, end in a message and exit code 1.
 */
#include "server/Backup.h"

#include <ostream>

#include "data/ServerSecrets.h"
#include "engine/Engine.h"
#include "engine/Error.h"

namespace hw {

namespace fs = std::filesystem;

int RunBackup(const fs::path& appPath, const std::string& file, std::ostream& out, std::ostream& err) {
  const fs::path data = appPath / "Data";
  std::error_code ec;
  try {
    engine::Engine engine;
    engine.setConfigPath(data.string() + "/");
    engine.setDatabaseServer("HW", LoadServerSecrets(appPath.string()).DatabaseConnection);
    // The engine's registry says where the database lies; without it there is nothing to copy.
    if (!fs::exists(engine.configurationFile(), ec)) {
      err << "No database to back up in " << data.string() << "\n";
      return 1;
    }
    engine.backupDatabase("HW", file);
  } catch (const engine::Error& e) {
    err << "Backup failed: " << e.what() << "\n";
    return 1;
  }
  // Whole kilobytes, rounded down: 2047 bytes show as 1 KB.
  out << "Database HW copied to " << fs::absolute(file).string() << " (" << fs::file_size(file, ec) / 1024
      << " KB)\n";
  return 0;
}

}  // namespace hw
