#pragma once
// Password hashing (Argon2id) takes 64 MiB and a core for a good part of a second, so it is
// rationed: about one hash per core runs at a time, a few more callers wait briefly, and anyone
// beyond that is told that the server is busy. A flood of sign-ins then costs bounded memory, and
// a genuine sign-in waits at most the short queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>

namespace hw {

// The server has no room for more password checks right now; the text is for the user.
class EServerBusy : public std::runtime_error {
 public:
  EServerBusy() : std::runtime_error("The server is busy. Please try again in a moment.") {}
};

class TPasswordWork {
 public:
  // `slots` hashes at once, `queue` callers waiting for a slot, each at most `wait`.
  TPasswordWork(std::size_t slots, std::size_t queue, std::chrono::milliseconds wait);
  TPasswordWork(const TPasswordWork&) = delete;
  TPasswordWork& operator=(const TPasswordWork&) = delete;

  // Holds a slot for its lifetime. The constructor throws EServerBusy when the queue is full or
  // the wait runs out.
  class Slot {
   public:
    explicit Slot(TPasswordWork& work);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    TPasswordWork& work_;
  };

  std::size_t Running() const;

 private:
  std::size_t slots_;
  std::size_t queue_;
  std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;  // guards running_ and waiting_
  std::condition_variable freed_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
};

// The process's rationing: a slot per hardware thread, twice as many waiting, two seconds' wait.
TPasswordWork& PasswordWork();

}  // namespace hw
