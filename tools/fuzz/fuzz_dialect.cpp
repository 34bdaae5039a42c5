// The dialect translator: any statement text either translates or throws engine::Error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Dialect.h"
#include "engine/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    engine::Dialect::translateText(text);
  } catch (const engine::Error&) {
  }
  return 0;
}
