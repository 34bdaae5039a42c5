/*
 * Loads and saves the server's passwords and database connection as an INI file in the program
 * folder. Both directions build the path through SecretsPath and must agree on the section and key
 * names. Loading falls back to defaults, while saving reports failure by throwing.
 */
#include "data/ServerSecrets.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/IniFileConfiguration.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace hw {
namespace {

std::string SecretsPath(const std::string& appPath) {
  std::string path = appPath;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kServerSecretsFile;
}

}  // namespace

TServerSecrets LoadServerSecrets(const std::string& appPath) {
  TServerSecrets secrets;
  const std::string path = SecretsPath(appPath);
  if (::access(path.c_str(), F_OK) != 0) return secrets;
  try {
    Poco::AutoPtr<Poco::Util::IniFileConfiguration> ini(new Poco::Util::IniFileConfiguration(path));
    // The member's current value is passed as the fallback, so a missing key keeps its built-in
    // default.
    secrets.AdminPassword = ini->getString("Security.AdminPassword", secrets.AdminPassword);
    secrets.EngineEncryptionPassword =
        ini->getString("Security.EngineEncryptionPassword", secrets.EngineEncryptionPassword);
    secrets.EngineSessionPassword =
        ini->getString("Security.EngineSessionPassword", secrets.EngineSessionPassword);
    secrets.DatabaseConnection = ini->getString("Database.Connection", "");
  } catch (const Poco::Exception&) {
    // An unreadable file leaves the defaults; its contents must not reach any log.
  }
  return secrets;
}

void SaveServerSecrets(const std::string& appPath, const TServerSecrets& secrets) {
  const std::string path = SecretsPath(appPath);
  const std::string temp = path + ".tmp";
  // The file is written whole from these four values, so nothing else in an existing file
  // survives. Values are not escaped, so each must fit on one line.
  const std::string text = "[Security]\nAdminPassword=" + secrets.AdminPassword +
                           "\nEngineEncryptionPassword=" + secrets.EngineEncryptionPassword +
                           "\nEngineSessionPassword=" + secrets.EngineSessionPassword + "\n" +
                           (secrets.DatabaseConnection.empty()
                                ? std::string()
                                : "\n[Database]\nConnection=" + secrets.DatabaseConnection + "\n");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("Could not write " + path + ": " + std::strerror(errno));
  // The mode of an existing temp file is not changed by open().
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  // write() may take only part of the text, so `done` moves on by what was accepted; an
  // interrupted call is repeated, and a result of 0 counts as failure instead of looping forever.
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close() stands first so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  // The rename replaces the old file in one step; until then it stays untouched.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("Could not write " + path);
  }
}

}  // namespace hw
