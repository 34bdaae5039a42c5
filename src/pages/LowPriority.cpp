/*
 * Runs a callback on a lower-priority thread with the caller's session and context current there,
 * and blocks until it ends.
 */
#include "pages/LowPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <thread>

#include "settings/SessionContext.h"
#include "web/Session.h"

namespace hw {

namespace {
constexpr int kNiceIncrement = 10;
}  // namespace

void RunAtLowPriority(const std::function<void()>& work) {
  web::Session* session = web::CurrentSession();
  ISessionContext* context = CurrentSessionContext();
  std::exception_ptr failure;
  std::thread worker([&] {
    // Linux keeps a nice value per thread; a new thread starts with its creator's.
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // A base of 0 becomes 10; Linux caps the value at 19.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), base + kNiceIncrement);
    web::CurrentSessionScope scope(session);
    TSessionContextScope contextScope(context);
    try {
      work();
    } catch (...) {
      // An exception leaving a thread function would end the process, so it is carried across the
      // join.
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace hw
