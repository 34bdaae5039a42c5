/*
 * Turns the path of a request into a file below one folder, and a file's extension into its media
 * type. resolveBelow first decodes the path with decodePath, then checks it segment by segment as
 * text, and last has the file system resolve links before comparing the result with the root. No
 * state is shared, and a refused path comes back as nullopt.
 */
#include "web/detail/StaticFiles.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace web::detail {

std::string contentTypeFor(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".xml", "application/xml"},
      {".gif", "image/gif"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".pdf", "application/pdf"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> decodePath(std::string_view raw) {
  std::string out;
  try {
    Poco::URI::decode(std::string(raw), out);
  } catch (const Poco::SyntaxException&) {
    return std::nullopt;  // a "%" without two hex digits
  }
  // An embedded NUL would end the name early once it is passed on as a C string.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> resolveBelow(const std::filesystem::path& root, std::string_view rawPath) {
  namespace fs = std::filesystem;
  auto decoded = decodePath(rawPath);
  if (!decoded) return std::nullopt;
  // Decoding twice catches "%252e%252e" reaching a second decoder somewhere on the way.
  if (decoded->find('%') != std::string::npos) {
    auto twice = decodePath(*decoded);
    if (!twice || twice->find("..") != std::string::npos) return std::nullopt;
  }
  if (decoded->find('\\') != std::string::npos || decoded->find('\0') != std::string::npos) return std::nullopt;
  fs::path rel;
  std::size_t start = 0;
  while (start <= decoded->size()) {
    std::size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string segment = decoded->substr(start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    // Empty segments vanish, so "/css//a.css" gives "css/a.css". Without its leading slash rel
    // stays relative; an absolute path would replace base in base / rel.
    if (!segment.empty()) rel /= segment;
    start = end + 1;
  }
  if (rel.empty()) return std::nullopt;
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec) return std::nullopt;
  // The comparison goes by whole path components, not characters: with the root "/srv/www",
  // "/srv/www2/a" differs at the second name and is refused, though the text starts alike.
  auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (b != base.end()) return std::nullopt;
  return full;
}

}  // namespace web::detail
