/*
 * Keeps one non-owning pointer to the session context per thread, null until set.
 */
#include "settings/SessionContext.h"

namespace hw {

namespace {
thread_local ISessionContext* currentContext = nullptr;
}

ISessionContext* CurrentSessionContext() { return currentContext; }

void SetCurrentSessionContext(ISessionContext* ctx) { currentContext = ctx; }

}  // namespace hw
