/*
 * Chooses the text a browser may see for an exception. BrowserErrorText tests the exception's
 * type: engine errors are mapped by code, file, settings and memory errors get fixed sentences,
 * and anything else keeps its message after WithoutFolders has shortened the paths in it.
 * Sentences that hide the cause mostly point to the server log.
 */
#include "server/ErrorText.h"

#include <algorithm>

#include "engine/Error.h"
#include "settings/IniFile.h"

namespace hw {

namespace {

constexpr const char* kSeeLog = " The details are in the server log.";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string EngineText(const engine::Error& e) {
  const std::string what = e.what();
  switch (e.code()) {
    // One code covers several causes, so the start of the message tells them apart. A message with
    // none of these prefixes passes through unchanged.
    case engine::Error::kConstraint:
      if (StartsWith(what, "UNIQUE constraint failed")) return "Another record already uses this key.";
      if (StartsWith(what, "NOT NULL constraint failed")) return "A required value is missing.";
      if (StartsWith(what, "CHECK constraint failed") || StartsWith(what, "FOREIGN KEY constraint failed")) {
        return std::string("The database refused the change.") + kSeeLog;
      }
      return what;  // the text of a delete check, written for users
    case engine::Error::kDamagedTable:
      return std::string("A table of the database is damaged; the administrator can repair it.") + kSeeLog;
    case engine::Error::kBusy: return "The database is busy. Please try again in a moment.";
    case engine::Error::kFileAccess:
      return std::string("The database files cannot be opened or written right now.") + kSeeLog;
    case engine::Error::kDatabaseFile:
      return std::string("The database cannot be opened; it may be damaged.") + kSeeLog;
    default: return std::string("The database could not carry out this action.") + kSeeLog;
  }
}

// An opening bracket and an equals sign may precede a path but do not end one, so the caller tests
// them separately.
bool EndsPathToken(char c) { return c == ' ' || c == '"' || c == '\'' || c == ')' || c == ',' || c == '\n'; }

}  // namespace

std::string WithoutFolders(const std::string& text, const std::vector<std::filesystem::path>& roots) {
  std::string out = text;
  std::vector<std::string> prefixes;
  for (const auto& r : roots) {
    std::string p = r.lexically_normal().string();
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    // An empty root or "/" is left out. The added slash keeps the root /srv/app from matching
    // inside /srv/app2/x.
    if (p.size() > 1) prefixes.push_back(p + "/");
  }
  // Longest first, so nested roots work: with /srv and /srv/app, removing /srv/ first would leave
  // app/x of /srv/app/x instead of x.
  std::sort(prefixes.begin(), prefixes.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& p : prefixes) {
    // pos is not advanced after an erase, because the following text has moved into its place.
    for (auto pos = out.find(p); pos != std::string::npos; pos = out.find(p, pos)) out.erase(pos, p.size());
  }
  // Any other absolute path: its folders go, its last name stays.
  std::string result;
  for (std::size_t i = 0; i < out.size();) {
    // A slash opens an absolute path only at the start or after a delimiter, so the slash in a
    // relative Data/x.ini is left alone.
    const bool starts = out[i] == '/' && (i == 0 || EndsPathToken(out[i - 1]) || out[i - 1] == '(' || out[i - 1] == '=');
    if (!starts) {
      result += out[i++];
      continue;
    }
    std::size_t end = i;
    while (end < out.size() && !EndsPathToken(out[end])) ++end;
    std::string token = out.substr(i, end - i);
    while (!token.empty() && (token.back() == '.' || token.back() == ':')) token.pop_back();
    // Trailing dots and colons are punctuation, not path: for "/etc/hw/x.conf: denied" the token
    // ends before the colon, x.conf is written, and the scan resumes at the colon. The token keeps
    // at least its first slash, so i moves forward each time.
    const std::size_t kept = i + token.size();
    const auto slash = token.find_last_of('/');
    // A path with a single component, such as /tmp, has no folder to remove and stays whole.
    result += token.find('/', 1) == std::string::npos ? token : token.substr(slash + 1);
    i = kept;
  }
  return result;
}

std::string BrowserErrorText(const std::exception& e, const std::vector<std::filesystem::path>& roots) {
  if (const auto* engineError = dynamic_cast<const engine::Error*>(&e)) return EngineText(*engineError);
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    return std::string("A file could not be read or written.") + kSeeLog;
  }
  if (dynamic_cast<const EIniFileError*>(&e)) return std::string("The settings could not be read or written.") + kSeeLog;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "The server is short of memory. Please try again later.";
  return WithoutFolders(e.what(), roots);
}

}  // namespace hw
