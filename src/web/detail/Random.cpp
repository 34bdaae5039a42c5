/*
 * Produces random hex strings and compares strings in a time that does not depend on where they
 * differ.
 */
#include "web/detail/Random.h"

#include <sys/random.h>

#include <cerrno>

#include <stdexcept>
#include <vector>

namespace web::detail {

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    // getrandom may deliver fewer bytes than asked, so each pass requests only the remainder.
    ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;  // a signal arrived first; the bytes are still there
    if (n < 0) throw std::runtime_error("no random bytes available");
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : buf) {
    // High half first: 0xa7 becomes "a7".
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // OR keeps each difference found, so one mismatch leaves diff nonzero to the end.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace web::detail
