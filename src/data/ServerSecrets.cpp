#include "data/ServerSecrets.h"

#include "settings/IniFile.h"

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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return secrets;
  TIniFile ini;
  try {
    ini = TIniFile::Load(path);
  } catch (const EIniFileError& e) {
    throw EServerSecretsError(std::string(e.what()) + " The server does not start while " + path +
                              " exists and cannot be read.");
  }
  const auto fail = [&](int line, const std::string& what) {
    throw EServerSecretsError(path + ", line " + std::to_string(line) + ": " + what +
                              ". The server does not start until the file is corrected.");
  };
  if (const auto bad = ini.MalformedLines(); !bad.empty()) {
    fail(bad.front(), "neither a [section], a key=value pair nor a comment");
  }
  const std::pair<const char*, std::string*> keys[] = {{"AdminPassword", &secrets.AdminPassword},
                                                       {"EngineEncryptionPassword", &secrets.EngineEncryptionPassword},
                                                       {"EngineSessionPassword", &secrets.EngineSessionPassword}};
  for (const auto& entry : ini.Keys()) {
    std::string* target = nullptr;
    for (const auto& [name, value] : keys) {
      if (SameTextAscii(entry.key, name)) target = value;
    }
    if (SameTextAscii(entry.section, "Database") && SameTextAscii(entry.key, "Connection")) {
      secrets.DatabaseConnection = entry.value;
      continue;
    }
    const bool inSecurity = SameTextAscii(entry.section, "Security");
    if (target && !inSecurity) fail(entry.line, entry.key + " stands outside the [Security] section");
    if (!inSecurity) continue;
    if (!target) fail(entry.line, "unknown key " + entry.key + " in [Security]");
    if (entry.value.empty()) fail(entry.line, entry.key + " is empty");
    *target = entry.value;
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    secrets.Warnings.push_back("Warning: " + path + " has mode " + mode +
                               ": other accounts may read the secrets; make it 0600 (chmod 600).");
  }
  return secrets;
}

void SaveServerSecrets(const std::string& appPath, const TServerSecrets& secrets) {
  const std::string path = SecretsPath(appPath);
  const std::string temp = path + ".tmp";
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
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("Could not write " + path);
  }
}

}  // namespace hw
