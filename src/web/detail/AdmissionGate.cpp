#include "web/detail/AdmissionGate.h"

namespace web::detail {

bool AdmissionGate::tryTake() {
  long f = free_.load();
  while (f > 0) {
    if (free_.compare_exchange_weak(f, f - 1)) return true;
  }
  return false;
}

bool AdmissionGate::enter() {
  if (tryTake()) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted before the predicate looks at free_, so leave() either sees this waiter or frees the
  // slot before the look (both sequentially consistent).
  ++waiting_;
  bool taken = freed_.wait_for(lock, maxWait_, [this] { return tryTake(); });
  --waiting_;
  return taken;
}

void AdmissionGate::leave() {
  ++free_;
  if (waiting_.load() > 0) {
    // Under the mutex, so the notification cannot fall between a waiter's look and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    freed_.notify_one();
  }
}

}  // namespace web::detail
