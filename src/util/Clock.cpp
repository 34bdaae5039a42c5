/*
 * Lets a scoped object stand in for the present moment through one atomic pointer. Overrides are
 * linked by previous_, so they must end in the reverse order of their creation.
 */
#include "util/Clock.h"

#include <utility>

namespace hw {

namespace {
std::atomic<TClockOverride*> gOverride{nullptr};
}

TClockOverride::TClockOverride(TDateTime now)
    : milliSeconds_(DateTimeToMilliSeconds(now)), previous_(gOverride.exchange(this)) {}

TClockOverride::~TClockOverride() { gOverride.store(previous_); }

void TClockOverride::Set(TDateTime now) { milliSeconds_ = DateTimeToMilliSeconds(now); }

void TClockOverride::AdvanceSeconds(std::int64_t seconds) { milliSeconds_ += seconds * 1000; }

void TClockOverride::AdvanceMilliSeconds(std::int64_t milliSeconds) { milliSeconds_ += milliSeconds; }

TDateTime TClockOverride::Get() const {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out before it runs, and run after the lock is released, so the action may itself read
    // the clock or call OnNextRead without a deadlock.
    action = std::exchange(onNextRead_, nullptr);
  }
  if (action) action();
  return MilliSecondsToDateTime(milliSeconds_.load());
}

void TClockOverride::OnNextRead(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  onNextRead_ = std::move(action);
}

const TClockOverride* detail::CurrentClockOverride() { return gOverride.load(); }

}  // namespace hw
