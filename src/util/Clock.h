#pragma once

// The one source of the present moment behind Now, Date and Time. The server always runs on the
// wall clock; a test replaces it for a scope, so timers, minimum billing and midnight can be
// tested at any hour without waiting.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "util/DateTime.h"

namespace hw {

// Sets the present moment for its lifetime; Now, Date and Time read it from any thread. One at
// a time: a second override replaces the first until it ends, then the first holds again.
class TClockOverride {
 public:
  explicit TClockOverride(TDateTime now);
  ~TClockOverride();
  TClockOverride(const TClockOverride&) = delete;
  TClockOverride& operator=(const TClockOverride&) = delete;

  void Set(TDateTime now);
  void AdvanceSeconds(std::int64_t seconds);
  void AdvanceMilliSeconds(std::int64_t milliSeconds);
  TDateTime Get() const;
  // Runs `action` once, at the next reading of the clock, before the reading: lets a test put
  // another session's step between two steps of an operation.
  void OnNextRead(std::function<void()> action);

 private:
  mutable std::mutex mutex_;  // guards onNextRead_
  mutable std::function<void()> onNextRead_;
  std::atomic<std::int64_t> milliSeconds_;
  TClockOverride* previous_;
};

namespace detail {
// The override in force, or null.
const TClockOverride* CurrentClockOverride();
}  // namespace detail

}  // namespace hw
