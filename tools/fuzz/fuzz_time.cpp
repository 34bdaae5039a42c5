// The time normaliser and the other readers of typed times and dates.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "util/Convert.h"
#include "util/TimeFns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool twelveHour = data[0] & 1;
  const std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& settings = hw::DefaultFormatSettings();
  // A number too large for its field is refused with a message the user reads (the page's event
  // dispatcher shows it); anything else thrown is a fault.
  try {
    hw::NormalizeTimeText(typed, twelveHour, settings);
    hw::GuessDayPeriod("9:00:00 AM", typed, settings);
  } catch (const hw::EConvertError&) {
  }
  try {
    hw::ParseSQLDateTime(typed);
  } catch (const std::exception&) {
  }
  return 0;
}
