/*
 * Stands in for browser and server around a single session. Values and cookies set by the test are
 * kept here; fire() packs the pending values into an event request for the active page and
 * dispatches it with the session current.
 */
#include "web/TestSession.h"

#include <stdexcept>
#include <system_error>

#include "web/Controls.h"
#include "web/detail/Random.h"

namespace web {

// With no folder given, each instance makes up its own randomly named one and deletes it at the
// end; a folder passed in is left in place.
TestSession::TestSession(std::filesystem::path cacheRoot) : cacheRoot_(std::move(cacheRoot)) {
  if (cacheRoot_.empty()) {
    cacheRoot_ = std::filesystem::temp_directory_path() / ("hw-test-cache-" + detail::randomHex(6));
    ownsCache_ = true;
  }
  SessionSettings settings;
  settings.cacheRoot = cacheRoot_;
  session_ = std::make_unique<Session>(detail::randomHex(16), settings);
}

TestSession::~TestSession() {
  {
    // The session closes while it is current and before its cache folder goes.
    CurrentSessionScope scope(session_.get());
    session_->close();
  }
  if (ownsCache_) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(cacheRoot_, ec);
  }
}

void TestSession::set(const std::string& name, std::string value) { pending_[name] = std::move(value); }

void TestSession::select(const std::string& name, std::string_view entryText) {
  auto* list = control<ListControl>(name);
  if (!list) throw std::invalid_argument("no list control " + name);
  int index = list->indexOf(entryText);
  if (index < 0) throw std::invalid_argument(name + " has no entry " + std::string(entryText));
  set(name, std::to_string(index));
}

void TestSession::setCookie(std::string name, std::string value) {
  cookies_[std::move(name)] = std::move(value);
  // Hands over all cookies set so far, not just the new one.
  session_->setRequestCookies(cookies_);
}

EventResult TestSession::fire(const std::string& source, EventKind kind, std::string argument) {
  if (kind == EventKind::Exit && argument.empty()) {
    // As in the browser: leaving a box reports whether its text changed while it had the focus.
    auto typed = pending_.find(source);
    Control* box = page() ? page()->find(source) : nullptr;
    if (typed != pending_.end() && box && typed->second != box->text()) argument = "changed";
  }
  EventRequest request;
  // Page id 0 is sent when there is no active page.
  request.pageId = page() ? page()->id() : 0;
  request.source = source;
  request.kind = kind;
  request.argument = std::move(argument);
  request.values.assign(pending_.begin(), pending_.end());
  // Each value is posted with one event only.
  pending_.clear();
  CurrentSessionScope scope(session_.get());
  return session_->dispatch(request);
}

std::string TestSession::html() { return session_->renderDocument(); }

}  // namespace web
