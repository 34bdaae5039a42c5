/*
 * Counts running and waiting callers under one mutex; the end of a Slot lowers the running count
 * and wakes one waiter.
 */
#include "data/PasswordWork.h"

#include <algorithm>
#include <thread>

#include "util/Cores.h"

namespace hw {

TPasswordWork::TPasswordWork(std::size_t slots, std::size_t queue, std::chrono::milliseconds wait)
    : slots_(std::max<std::size_t>(1, slots)), queue_(queue), wait_(wait) {}

TPasswordWork::Slot::Slot(TPasswordWork& work) : work_(work) {
  std::unique_lock<std::mutex> lock(work_.mutex_);
  if (work_.running_ < work_.slots_) {
    ++work_.running_;
    return;
  }
  if (work_.waiting_ >= work_.queue_) throw EServerBusy();
  ++work_.waiting_;
  // Waiting releases the mutex, so a newcomer can take the freed slot first; the condition is
  // therefore checked again on waking.
  const bool got = work_.freed_.wait_for(lock, work_.wait_, [&] { return work_.running_ < work_.slots_; });
  --work_.waiting_;
  // No destructor follows a throwing constructor, so running_ is raised only after this point.
  if (!got) throw EServerBusy();
  ++work_.running_;
}

TPasswordWork::Slot::~Slot() {
  {
    std::lock_guard<std::mutex> lock(work_.mutex_);
    --work_.running_;
  }
  work_.freed_.notify_one();
}

std::size_t TPasswordWork::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

TPasswordWork& PasswordWork() {
  // With 4 usable cores, 4 run, 8 wait and a 13th caller is refused at once.
  static TPasswordWork work(UsableCores(), 2 * UsableCores(), std::chrono::seconds(2));
  return work;
}

}  // namespace hw
