#pragma once

#include <string>

namespace hw {

// Server-side secrets read from "Server.ini" in the program folder, section [Security].
// A missing file, or a missing key, gives the built-in default. The values are never logged.
struct TServerSecrets {
  std::string AdminPassword = "plume";                    // first password of the "Administrator" login
  std::string EngineEncryptionPassword = "mintgrovers";   // the engine component's encryption password
  std::string EngineSessionPassword = "KorvanStep";       // sign-in password of engine sessions
  // Section [Database], key Connection: a libpq connection string (or URI) that puts database
  // "HW" on a PostgreSQL server, which several servers may share; empty: the embedded database in
  // the data folder. It may hold a password, so it is never logged either.
  std::string DatabaseConnection;
};

// The file name beside the program.
inline constexpr const char* kServerSecretsFile = "Server.ini";

// Reads `appPath` + "Server.ini" (appPath with or without its trailing '/'). Never throws: a file
// that exists but cannot be parsed gives the defaults for every key it could not supply.
TServerSecrets LoadServerSecrets(const std::string& appPath);

// Writes the values to `appPath` + "Server.ini" with mode 0600 (created or replaced).
// Throws std::runtime_error when the file cannot be written.
void SaveServerSecrets(const std::string& appPath, const TServerSecrets& secrets);

}  // namespace hw
