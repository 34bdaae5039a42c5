/*
 * Keeps a failure count and an earliest next attempt for each client address. A login page asks
 * Remaining before checking an attempt, then reports the outcome through Failed or Succeeded.
 * Callers pass in the current time, and a single mutex guards the table.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

namespace hw {

std::chrono::seconds TLoginThrottle::Remaining(const std::string& address, Clock::time_point now) {
  if (address.empty()) return std::chrono::seconds(0);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.allowedFrom <= now) return std::chrono::seconds(0);
  // Rounded up, so a wait is never shown as zero seconds.
  return std::chrono::ceil<std::chrono::seconds>(it->second.allowedFrom - now);
}

void TLoginThrottle::Failed(const std::string& address, Clock::time_point now) {
  if (address.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= policy_.MaxAddresses && !entries_.count(address)) forgetQuiet(now);
  // Tested again because forgetQuiet may have freed nothing. An address already listed needs no
  // room and displaces nobody.
  if (entries_.size() >= policy_.MaxAddresses && !entries_.count(address)) {
    // Full of recent failures: the address that failed longest ago makes room.
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
  Entry& e = entries_[address];
  // After a long enough quiet spell the count starts afresh, so this failure is number one.
  if (e.failures > 0 && now - e.last > policy_.Forget) e = Entry{};
  ++e.failures;
  e.last = now;
  const int over = e.failures - policy_.FreeFailures;
  if (over > 0) {
    // With the default policy the sixth failure waits 1 second, the seventh 2, the eleventh 32,
    // and the twelfth 60 instead of 64. Capping the shift at 20 keeps the product from overflowing
    // however many failures follow.
    auto delay = policy_.FirstDelay * (1LL << std::min(over - 1, 20));
    e.allowedFrom = now + std::min<std::chrono::seconds>(delay, policy_.MaxDelay);
  }
}

void TLoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(address);
}

// The caller must already hold mutex_, which cannot be locked twice by one thread.
void TLoginThrottle::forgetQuiet(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.last > policy_.Forget; });
}

TLoginThrottle& LoginThrottle() {
  static TLoginThrottle throttle;
  return throttle;
}

}  // namespace hw
