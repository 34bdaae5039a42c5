#pragma once
// What the server needs of the desktop it may run on: whether an X display accepts it, and a
// browser started at an address.

#include <string>

namespace hw {

// True when $DISPLAY names an X display that accepts a connection.
bool DisplayAvailable();

// Starts the user's browser at `url` and returns without waiting for it: the command in $BROWSER
// (its blank-separated words, the address as the last argument) when set, else xdg-open. Returns
// an error text when nothing could be started, an empty text otherwise.
std::string SpawnBrowser(const std::string& url);

}  // namespace hw
