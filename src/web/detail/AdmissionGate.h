#pragma once
// A counting gate with a bounded wait: at most `slots` holders at once, and a caller that finds no
// free slot within `maxWait` goes ahead without one. Under saturation it keeps few event handlers
// on the cores at a time, so each finishes without being preempted by hundreds of others; a slow
// holder (a report running for seconds) delays a waiting caller by no more than `maxWait`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace web::detail {

class AdmissionGate {
 public:
  AdmissionGate(std::size_t slots, std::chrono::microseconds maxWait)
      : free_(static_cast<long>(slots)), maxWait_(maxWait) {}
  AdmissionGate(const AdmissionGate&) = delete;
  AdmissionGate& operator=(const AdmissionGate&) = delete;

  // True when a slot was taken (give it back with leave()), false when the wait ran out.
  bool enter();
  void leave();

  // Holds a slot, if one was had, for its lifetime.
  class Pass {
   public:
    explicit Pass(AdmissionGate* gate) : gate_(gate && gate->enter() ? gate : nullptr) {}
    ~Pass() {
      if (gate_) gate_->leave();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool admitted() const { return gate_ != nullptr; }

   private:
    AdmissionGate* gate_;
  };

 private:
  bool tryTake();

  // Taking and giving back a free slot touch only free_; the mutex and the condition serve the
  // callers that have to wait.
  std::atomic<long> free_;
  std::atomic<long> waiting_{0};
  std::mutex mutex_;
  std::condition_variable freed_;
  std::chrono::microseconds maxWait_;
};

}  // namespace web::detail
