#pragma once
// What a browser is told about an error that ended an action: a plain message without absolute
// paths, statements or engine internals. The full text belongs in the server log.

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace hw {

// The alert text for `e`. Engine errors become a plain message by their code (a refusal by a
// delete check keeps its own text); file and settings errors become plain messages; any other
// text is kept with the folders of absolute paths removed (`roots` first, the longest match,
// then any other path down to its file name).
std::string BrowserErrorText(const std::exception& e, const std::vector<std::filesystem::path>& roots = {});

// `text` with absolute paths cut down as above.
std::string WithoutFolders(const std::string& text, const std::vector<std::filesystem::path>& roots);

}  // namespace hw
