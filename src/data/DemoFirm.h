#pragma once

// An example firm for a first look: a small design and web studio with its logins, clients,
// projects, tasks, items, assignments, a work group, three weeks of charges ending at the given
// moment, a few expenses, an estimate and one invoice with its charges bound. Everything goes into
// database "HW" through the tables every page reads, so every page shows data at once.

#include <string>
#include <vector>

#include "util/DateTime.h"

namespace engine {
class Engine;
}

namespace hw {

struct TDemoLogin {
  const char* LoginID;
  const char* Password;
  char Level;
  const char* FullName;
};

// The example logins with their passwords (stored as hashes like every password). The
// administrator keeps the first password of the installation.
const std::vector<TDemoLogin>& DemoLogins();

// The login whose charge is still running after FillDemoFirm when `now` lies in a working day.
inline constexpr const char* kDemoPunchedIn = "Ben";

// True when the current session's database holds anything but the administrator's login.
bool DatabaseHasData();

// Fills the current session's database with the example firm; charges end at `now` at the latest.
// Throws std::runtime_error, changing nothing, when the database already holds data; engine::Error
// when the engine refuses a statement.
void FillDemoFirm(TDateTime now);

// The command line's --demo: a session module on the running engine of the program folder
// `appPath`, then FillDemoFirm. Throws what FillDemoFirm and the session module throw.
void PutDemoFirm(engine::Engine& engine, const std::string& appPath, TDateTime now);

}  // namespace hw
