#pragma once
// Mapping of request paths to files of one folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace web::detail {

// The media type of a file by its extension (case-insensitive); unknown ones are
// "application/octet-stream".
std::string contentTypeFor(const std::filesystem::path& file);

// Percent-decodes a URL path; nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> decodePath(std::string_view raw);

// The file below root that the raw (still encoded) request path names, or nullopt when the path
// could leave the folder: a "." or ".." segment (encoded or not), a backslash, a NUL, or a link
// that resolves outside. Existence is not checked.
std::optional<std::filesystem::path> resolveBelow(const std::filesystem::path& root, std::string_view rawPath);

}  // namespace web::detail
