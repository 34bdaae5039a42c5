#pragma once

#include <stdexcept>

namespace web {

// A failure of the web layer that the program reports to its operator: a port that cannot be
// bound, a key file that cannot be used.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace web
