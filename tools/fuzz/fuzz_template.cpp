// The report template reader, then the layout of what it read (no datasets bound).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/Report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  report::Report r;
  if (r.loadFromText(std::string_view(reinterpret_cast<const char*>(data), size)) && size < 4096) r.prepareReport();
  return 0;
}
