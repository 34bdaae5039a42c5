#pragma once
// Drives pages without a browser or a server: a session whose events are fired by the test, with
// the posted values it chooses, and whose control state and rendered output can be read.
//
//   web::TestSession t;
//   auto* login = t.start<TfrmLogin>();
//   t.set("edtPassword", "plume");
//   auto r = t.click("btnOK");
//   EXPECT_EQ(r.messages, std::vector<std::string>{"Invalid password"});

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "web/Session.h"

namespace web {

class TestSession {
 public:
  explicit TestSession(std::filesystem::path cacheRoot = {});
  ~TestSession();

  Session& session() { return *session_; }

  // Creates the first page with the test session current, shows it, and returns it.
  template <class P, class... Args>
  P* start(Args&&... args) {
    CurrentSessionScope scope(session_.get());
    P* page = session_->createPage<P>(std::forward<Args>(args)...);
    if (!session_->activePage()) page->show();
    session_->renderDocument();
    return page;
  }
  Page* page() const { return session_->activePage(); }
  template <class T>
  T* control(std::string_view name) const {
    return page() ? page()->get<T>(name) : nullptr;
  }

  // A value the browser will post with the next event (as typed into the control).
  void set(const std::string& name, std::string value);
  // The value a list control posts for the entry with this text; throws when absent.
  void select(const std::string& name, std::string_view entryText);
  void setCookie(std::string name, std::string value);

  EventResult fire(const std::string& source, EventKind kind, std::string argument = {});
  EventResult click(const std::string& source) { return fire(source, EventKind::Click); }
  EventResult change(const std::string& source) { return fire(source, EventKind::Change); }
  // Leaving a box: reported as changed when a value set for it differs from its text.
  EventResult exit(const std::string& source) { return fire(source, EventKind::Exit); }
  EventResult timer(const std::string& source) { return fire(source, EventKind::Timer); }

  // The full HTML document of the active page.
  std::string html();

 private:
  std::filesystem::path cacheRoot_;
  bool ownsCache_ = false;
  std::unique_ptr<Session> session_;
  std::map<std::string, std::string> pending_;
  std::map<std::string, std::string, std::less<>> cookies_;
};

}  // namespace web
