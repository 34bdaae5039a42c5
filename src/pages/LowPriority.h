#pragma once
// Work that takes seconds (a report of ten thousand rows) without slowing the other sessions: it
// runs on a thread of its own at a lower scheduling priority while the request's thread waits, so
// the session's objects are still used by one thread at a time and the cores go first to the
// short events of everybody else.

#include <functional>

namespace hw {

// Runs `work` on a new thread with a nice value 10 above the server's, with this request's web
// session and session context current there, and waits for it. What `work` throws is thrown here.
void RunAtLowPriority(const std::function<void()>& work);

}  // namespace hw
