#pragma once

#include <stdexcept>
#include <string>
#include <vector>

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
  std::vector<std::string> Warnings;                      // for the server log: a file others may read
};

// "Server.ini" exists and cannot be used; the text says which file and why (never a secret).
class EServerSecretsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file name beside the program.
inline constexpr const char* kServerSecretsFile = "Server.ini";

// Reads `appPath` + "Server.ini" (appPath with or without its trailing '/') with the INI reader
// (UTF-8 or UTF-16, with or without a byte-order mark). A missing file or key gives the default.
// Throws EServerSecretsError when the file exists and cannot be read, holds a line that is not a
// section, key=value or comment, names one of the keys outside [Security] or an unknown key inside
// it, or sets a secret to the empty text: falling back to a built-in secret would be silent.
TServerSecrets LoadServerSecrets(const std::string& appPath);

// Writes the values to `appPath` + "Server.ini" with mode 0600 (created or replaced).
// Throws std::runtime_error when the file cannot be written.
void SaveServerSecrets(const std::string& appPath, const TServerSecrets& secrets);

}  // namespace hw
