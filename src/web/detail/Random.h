#pragma once

#include <string>

namespace web::detail {

// Hex text of n bytes from the kernel's CSPRNG.
std::string randomHex(std::size_t bytes);

// Compares without an early exit, so timing tells nothing about the secret.
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace web::detail
