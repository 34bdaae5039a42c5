#pragma once
// One browser session: its user data, its pages, the queue of message boxes and start-up calls,
// the request cookies, its private cache folder. A session serves one request at a time (its
// request mutex, held by the dispatcher), so nothing here needs a lock of its own except what the
// server and the session manager read from other threads: the last access, the end flag and
// whether a cache folder exists, all atomic.

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "web/Event.h"
#include "web/Page.h"

namespace web {

struct SessionSettings {
  std::string appName = "Hourwick";
  std::filesystem::path cacheRoot;  // the session's cache folder is a private folder below it
  bool secure = false;              // the session began over HTTPS
  // The text an event's alert shows for an exception its handler threw; unset: what() as it is.
  std::function<std::string(const std::exception&)> presentError;
  // The kit's own texts in the firm's language; unset: the English text.
  std::function<std::string(const std::string&)> translate;
};

class Session {
 public:
  Session(std::string id, SessionSettings settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }
  const std::string& antiForgeryToken() const { return token_; }
  const std::string& appName() const { return settings_.appName; }
  // One of the kit's own texts (the end page's) through the settings' translate function.
  std::string translated(const std::string& text) const;

  // The system's per-session object. userData<T>() is null when none of type T was set.
  template <class T>
  T* userData() const {
    return userType_ == std::type_index(typeid(T)) ? static_cast<T*>(userData_.get()) : nullptr;
  }
  template <class T>
  T& setUserData(std::unique_ptr<T> data) {
    T& ref = *data;
    userData_ = std::shared_ptr<void>(std::move(data));
    userType_ = std::type_index(typeid(T));
    return ref;
  }

  // Creates a page owned by the session: P(session, args...), then its created() hook.
  template <class P, class... Args>
  P* createPage(Args&&... args) {
    auto page = std::make_unique<P>(*this, std::forward<Args>(args)...);
    P* raw = page.get();
    pages_.push_back(std::move(page));
    try {
      raw->created();
    } catch (...) {
      dropPage(raw);
      throw;
    }
    return raw;
  }
  void setActivePage(Page* page);
  Page* activePage() const { return active_; }

  // A message box in the browser, after the current event.
  void showMessage(std::string text);
  // A start-up call such as NewWindow('/help.html', 'help', ''): a call of a client runtime
  // function with quoted text or number arguments. Throws std::invalid_argument for anything else.
  void addStartupScript(std::string_view call);
  void newWindow(std::string url, std::string name = {}, std::string options = {});
  // The active page's setFocus for a control named, for callers that hold its name; an unknown
  // name asks for nothing.
  void focus(std::string_view controlName);

  // Ends the session after the current request; the browser shows the text, after the message
  // boxes the request queued.
  void terminate(std::string message);
  bool isTerminated() const { return terminated_.load(); }
  // Under the request lock only.
  const std::string& terminateMessage() const { return endMessage_; }

  // Cookies of the request being served.
  std::optional<std::string> requestCookie(std::string_view name) const;
  void setRequestCookies(std::map<std::string, std::string, std::less<>> cookies);
  // The network address of the client of the request being served ("" in tests without one).
  const std::string& clientAddress() const { return clientAddress_; }
  void setClientAddress(std::string address) { clientAddress_ = std::move(address); }

  // Asks for a new session id and anti-forgery token once the current request is done (at
  // sign-in); the old ones stop working then.
  void renewIdentity() { renewalRequested_ = true; }
  bool takeRenewalRequest() { return std::exchange(renewalRequested_, false); }

  // A cookie set on the next response (Path=/, SameSite=Strict, Secure under HTTPS).
  void setCookie(std::string name, std::string value, int maxAgeSeconds = -1);
  std::vector<std::string> takeResponseCookies();

  // The session's private folder for generated files (mode 0700), created on first use and
  // removed when the session ends. cacheUrl(file) is the address that serves it to this
  // session only.
  std::filesystem::path cacheFolder();
  std::string cacheUrl(std::string_view fileName) const;
  bool hasCacheFolder() const { return hasCacheDir_.load(); }

  // Runs one event: applies the posted values, runs the handler, collects the changes.
  // Exceptions of the handler become result.alert.
  EventResult dispatch(const EventRequest& request);
  // A full HTML document for the active page (or the end text); clears the change marks.
  std::string renderDocument(const std::string& runtimeUrl = "/hw-runtime.js");
  // Destroys the pages released during the last request, each after its destroying() hook.
  void collectReleasedPages();

  // Served one request at a time.
  std::mutex& requestMutex() { return requestMutex_; }
  std::chrono::steady_clock::time_point lastAccess() const;
  void touch();
  bool isSecure() const { return settings_.secure; }

  // A session whose user has signed in keeps the full idle time-out; one that never signed in
  // ends sooner and may make room for others when the session table is full.
  void markSignedIn() { signedIn_ = true; }
  bool isSignedIn() const { return signedIn_; }
  // Set by the session manager while system code of the session runs; a busy session is not idle.
  void setBusy(bool busy) { busy_ = busy; }
  bool isBusy() const { return busy_; }

  // Destroys pages, then user data, then the cache folder. Called once by the session manager.
  void close();

 private:
  friend class SessionManager;  // renews the id and token
  void reissue(std::string id, std::string token);
  void dropPage(Page* page);
  static void runDestroyHook(Page& page);
  void collectUpdates(EventResult& result);

  std::string id_;
  std::string token_;
  SessionSettings settings_;
  std::shared_ptr<void> userData_;
  std::type_index userType_ = std::type_index(typeid(void));
  std::vector<std::unique_ptr<Page>> pages_;
  Page* active_ = nullptr;
  std::vector<std::string> messages_;
  std::vector<ScriptCall> scripts_;
  std::atomic<bool> terminated_{false};
  std::string endMessage_;
  std::map<std::string, std::string, std::less<>> cookies_;
  std::vector<std::string> responseCookies_;
  std::string clientAddress_;
  bool renewalRequested_ = false;
  std::filesystem::path cacheDir_;
  std::atomic<bool> hasCacheDir_{false};
  std::mutex requestMutex_;
  std::atomic<std::chrono::steady_clock::rep> lastAccess_;
  std::atomic<bool> signedIn_{false};
  std::atomic<bool> busy_{false};
  bool closed_ = false;
};

// The session of the request being served on this thread, or null.
Session* CurrentSession();

// Makes a session current on this thread for the scope's lifetime (the dispatcher and tests).
class CurrentSessionScope {
 public:
  explicit CurrentSessionScope(Session* session);
  ~CurrentSessionScope();
  CurrentSessionScope(const CurrentSessionScope&) = delete;
  CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

 private:
  Session* previous_;
};

}  // namespace web
