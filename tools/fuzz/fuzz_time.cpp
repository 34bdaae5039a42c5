// The time normaliser and the other readers of typed times and dates.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "util/TimeFns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool twelveHour = data[0] & 1;
  const std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& settings = hw::DefaultFormatSettings();
  hw::NormalizeTimeText(typed, twelveHour, settings);
  hw::GuessDayPeriod("9:00:00 AM", typed, settings);
  try {
    hw::ParseSQLDateTime(typed);
  } catch (const std::exception&) {
  }
  return 0;
}
