#pragma once
// Slows down repeated failed sign-ins from one client address: a few failures are free, then each
// further one makes the address wait longer (doubling, up to a ceiling) before its next attempt is
// checked at all. Other addresses and the login itself are not affected, and a quiet address is
// forgotten. Thread-safe.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace hw {

class TLoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Policy {
    int FreeFailures = 5;
    std::chrono::seconds FirstDelay{1};
    std::chrono::seconds MaxDelay{60};
    std::chrono::seconds Forget{15 * 60};
    std::size_t MaxAddresses = 10000;
  };

  TLoginThrottle() : TLoginThrottle(Policy{}) {}
  explicit TLoginThrottle(Policy policy) : policy_(policy) {}

  // How long the address must still wait before an attempt is checked; zero: go ahead. An empty
  // address (no network client) never waits.
  std::chrono::seconds Remaining(const std::string& address, Clock::time_point now);
  void Failed(const std::string& address, Clock::time_point now);
  void Succeeded(const std::string& address);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
    Clock::time_point allowedFrom;
  };
  void forgetQuiet(Clock::time_point now);

  Policy policy_;
  std::mutex mutex_;  // guards entries_
  std::map<std::string, Entry, std::less<>> entries_;
};

// The server's one throttle, shared by every login page.
TLoginThrottle& LoginThrottle();

}  // namespace hw
