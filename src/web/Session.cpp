#include "web/Session.h"

#include <cctype>
#include <stdexcept>
#include <system_error>

#include "web/Html.h"
#include "web/detail/Protocol.h"
#include "web/detail/Random.h"

namespace web {

namespace {

// One slot per thread, so requests served in parallel for different sessions don't see each
// other's.
thread_local Session* tCurrent = nullptr;

// Functions of the client runtime that a start-up call may name.
bool isRuntimeFunction(std::string_view name) { return name == "NewWindow"; }

// Parses Name('text', "text", 12, ...) into a call; throws std::invalid_argument otherwise.
ScriptCall parseCall(std::string_view s) {
  // Declared to return a ScriptCall though it always throws, so each check below can be written as
  // one return statement.
  auto fail = [&s]() -> ScriptCall { throw std::invalid_argument("not a start-up call: " + std::string(s)); };
  std::size_t i = 0;
  // The cast matters: the character tests are undefined for negative char values, which bytes
  // above 127 can be.
  auto skip = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  skip();
  ScriptCall call;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) call.function += s[i++];
  if (!isRuntimeFunction(call.function)) return fail();
  skip();
  if (i >= s.size() || s[i++] != '(') return fail();
  skip();
  // An empty argument list is accepted only here. After a comma an argument must follow, so
  // NewWindow('a',) is refused.
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      skip();
      if (i >= s.size()) return fail();
      std::string arg;
      if (s[i] == '\'' || s[i] == '"') {
        char q = s[i++];
        bool closed = false;
        while (i < s.size()) {
          char c = s[i++];
          // A backslash makes the next character literal, whichever it is: \' gives a quote, but
          // \n gives the letter n and no line break.
          if (c == '\\' && i < s.size()) {
            arg += s[i++];
          } else if (c == q) {
            // A doubled quote stands for one quote inside the text. In 'it''s' the second quote is
            // followed by another, so one is added and both are passed over, giving it's; the last
            // quote has no twin and closes the text.
            if (i < s.size() && s[i] == q) {
              arg += q;
              ++i;
            } else {
              closed = true;
              break;
            }
          } else {
            arg += c;
          }
        }
        if (!closed) return fail();
      } else {
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.')) arg += s[i++];
        if (arg.empty()) return fail();
      }
      call.args.push_back(std::move(arg));
      skip();
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == ')') {
        ++i;
        break;
      }
      return fail();
    }
  }
  skip();
  if (i < s.size() && s[i] == ';') ++i;
  skip();
  // One closing semicolon is allowed; text left after it, such as a second call, refuses the whole
  // string.
  if (i != s.size()) return fail();
  return call;
}

void clearDirtyTree(Control& c) {
  c.clearDirty();
  c.forEachChild(clearDirtyTree);
}

void collect(Control& c, std::vector<std::pair<std::string, std::string>>& updates) {
  if (c.isDirty()) {
    std::string html;
    c.render(html);
    updates.emplace_back(c.name(), std::move(html));
    clearDirtyTree(c);
    return;
  }
  c.collectPartialUpdates(updates);
  if (c.childrenRepaintWithMe()) return;
  c.forEachChild([&updates](Control& child) { collect(child, updates); });
}

}  // namespace

Session::Session(std::string id, SessionSettings settings)
    : id_(std::move(id)), token_(detail::randomHex(24)), settings_(std::move(settings)) {
  // Gives lastAccess_ its first value, so a new session doesn't count as idle since the clock's
  // epoch.
  touch();
}

Session::~Session() { close(); }

void Session::reissue(std::string id, std::string token) {
  id_ = std::move(id);
  token_ = std::move(token);
}

void Session::setActivePage(Page* page) { active_ = page; }

void Session::runDestroyHook(Page& page) {
  // The page goes whatever its hook does; a failing hook must not keep it or end the request.
  try {
    page.destroying();
  } catch (...) {
  }
}

// Also the way out for createPage when created() throws. The active pointer is cleared before the
// page is freed so that it cannot dangle.
void Session::dropPage(Page* page) {
  if (active_ == page) active_ = nullptr;
  runDestroyHook(*page);
  std::erase_if(pages_, [page](const std::unique_ptr<Page>& p) { return p.get() == page; });
}

void Session::showMessage(std::string text) { messages_.push_back(std::move(text)); }

void Session::addStartupScript(std::string_view call) { scripts_.push_back(parseCall(call)); }

void Session::newWindow(std::string url, std::string name, std::string options) {
  scripts_.push_back({"NewWindow", {std::move(url), std::move(name), std::move(options)}});
}

void Session::focus(std::string_view controlName) {
  if (!active_) return;
  if (const Control* control = active_->find(controlName)) active_->setFocus(control);
}

void Session::terminate(std::string message) {
  terminated_ = true;
  endMessage_ = std::move(message);
}

// The map's std::less<> comparator lets find take the string_view without building a string.
std::optional<std::string> Session::requestCookie(std::string_view name) const {
  auto it = cookies_.find(name);
  if (it == cookies_.end()) return std::nullopt;
  return it->second;
}

void Session::setRequestCookies(std::map<std::string, std::string, std::less<>> cookies) {
  cookies_ = std::move(cookies);
}

// Name and value are URL-encoded, so a semicolon in either cannot start another attribute. A
// negative age leaves out Max-Age, which makes it a cookie for the browser session; 0 makes it
// expire at once.
void Session::setCookie(std::string name, std::string value, int maxAgeSeconds) {
  std::string c = urlEncode(name) + "=" + urlEncode(value) + "; Path=/; SameSite=Strict";
  if (maxAgeSeconds >= 0) c += "; Max-Age=" + std::to_string(maxAgeSeconds);
  if (settings_.secure) c += "; Secure";
  responseCookies_.push_back(std::move(c));
}

std::vector<std::string> Session::takeResponseCookies() { return std::exchange(responseCookies_, {}); }

std::filesystem::path Session::cacheFolder() {
  if (cacheDir_.empty()) {
    namespace fs = std::filesystem;
    fs::path root = settings_.cacheRoot.empty() ? fs::temp_directory_path() / "hourwick-cache" : settings_.cacheRoot;
    fs::create_directories(root);
    fs::path dir = root / ("s" + detail::randomHex(12));
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    // Stored only after every step above has succeeded. If one throws, cacheDir_ stays empty and
    // the next call starts again with a new random name.
    cacheDir_ = dir;
    hasCacheDir_ = true;
  }
  return cacheDir_;
}

std::string Session::cacheUrl(std::string_view fileName) const { return "/$/cache/" + urlEncode(fileName); }

// The atomic holds the bare tick count of the steady clock; it is turned back into a time point
// here.
std::chrono::steady_clock::time_point Session::lastAccess() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastAccess_.load()));
}

void Session::touch() { lastAccess_ = std::chrono::steady_clock::now().time_since_epoch().count(); }

void Session::collectUpdates(EventResult& result) {
  Page* page = active_;
  page->checkChangedControls();
  if (MainMenu* menu = page->mainMenuIfAny()) collect(*menu, result.updates);
  for (const auto& c : page->controls()) collect(*c, result.updates);
}

EventResult Session::dispatch(const EventRequest& request) {
  touch();
  EventResult result;
  Page* page = active_;
  if (!terminated_ && page && page->id() == request.pageId) {
    for (const auto& [name, value] : request.values) {
      Control* c = page->find(name);
      // Values of controls the user cannot change are ignored.
      if (!c || !c->isInput() || c->isReadOnly() || !c->isShownEnabled()) continue;
      c->applyInput(value);
    }
    Control* source = page->find(request.source);
    if (source && source->isShownEnabled()) {
      // The dispatcher is the boundary: what a handler throws is shown to this user only.
      try {
        source->fire(request.kind, request.argument);
      } catch (const std::exception& e) {
        result.alert = settings_.presentError ? settings_.presentError(e) : std::string(e.what());
      } catch (...) {
        result.alert = "Unknown error";
      }
    }
  }
  if (terminated_) {
    // Refusals and notices of the last handler still reach the user before the end text.
    result.ended = endMessage_;
    result.signInAgain = translated("Sign in again");
    result.messages = std::exchange(messages_, {});
    return result;
  }
  if (active_ != page || !active_ || active_->id() != request.pageId) {
    result.navigated = true;
    if (active_) {
      active_->checkChangedControls();
      result.pageId = active_->id();
      result.pageTitle = active_->title();
      active_->clearTitleDirty();
      active_->renderBody(result.pageHtml);
      active_->forEachControl(clearDirtyTree);
    } else {
      result.pageHtml = "<main id=\"hw-page\" data-hw-page=\"0\"></main>";
    }
  } else {
    collectUpdates(result);
    result.focus = active_->takeFocusRequest();
    if (active_->isTitleDirty()) {
      result.title = active_->title();
      active_->clearTitleDirty();
    }
  }
  result.messages = std::exchange(messages_, {});
  result.scripts = std::exchange(scripts_, {});
  collectReleasedPages();
  return result;
}

std::string Session::translated(const std::string& text) const {
  return settings_.translate ? settings_.translate(text) : text;
}

std::string Session::renderDocument(const std::string& runtimeUrl) {
  touch();
  std::string title = terminated_ ? settings_.appName : active_ ? active_->title() : settings_.appName;
  std::string css = active_ ? active_->styleSheet() : "/core-style.css";
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" + escapeHtml(title) + "</title>"
      "<link rel=\"icon\" href=\"/favicon.ico\">"
      "<link rel=\"stylesheet\" href=\"" + escapeHtml(css) + "\">"
      "<script src=\"" + escapeHtml(runtimeUrl) + "\" defer></script></head><body>";
  if (terminated_) {
    out += "<main id=\"hw-page\" class=\"hw-ended\"><div class=\"hw-end-card\"><p id=\"hw-end\">" +
           escapeHtml(endMessage_) + "</p><a id=\"hw-signin\" href=\"/$/start\">" +
           escapeHtml(translated("Sign in again")) + "</a></div></main>";
  } else if (active_) {
    active_->checkChangedControls();
    active_->clearTitleDirty();
    active_->renderBody(out);
    active_->forEachControl(clearDirtyTree);
  } else {
    out += "<main id=\"hw-page\" data-hw-page=\"0\"></main>";
  }
  out += "<script type=\"application/json\" id=\"hw-init\">{\"token\":" + detail::jsonString(token_) +
         ",\"page\":" + std::to_string(active_ && !terminated_ ? active_->id() : 0) +
         ",\"messages\":" + detail::encodeStrings(messages_) + ",\"scripts\":" + detail::encodeScripts(scripts_) +
         "}</script></body></html>";
  messages_.clear();
  scripts_.clear();
  return out;
}

// A released page that is still active is kept until another one takes its place. The hooks run
// before the erase, while all the released pages still exist.
void Session::collectReleasedPages() {
  auto gone = [this](const std::unique_ptr<Page>& p) { return p->isReleased() && p.get() != active_; };
  for (const auto& p : pages_) {
    if (gone(p)) runDestroyHook(*p);
  }
  std::erase_if(pages_, gone);
}

void Session::close() {
  if (closed_) return;
  // Set before the work starts, so the destructor's call does nothing after an explicit close.
  closed_ = true;
  active_ = nullptr;
  // Pages may use the user data while they go, so they go first.
  for (const auto& p : pages_) runDestroyHook(*p);
  pages_.clear();
  userData_.reset();
  if (!cacheDir_.empty()) {
    // With an error code a folder that cannot be removed is left behind without a filesystem
    // exception, which matters because the destructor runs this too.
    std::error_code ec;
    std::filesystem::remove_all(cacheDir_, ec);
  }
}

Session* CurrentSession() { return tCurrent; }

// Remembers the session that was current before, so scopes can nest; they must end in reverse
// order on the same thread.
CurrentSessionScope::CurrentSessionScope(Session* session) : previous_(tCurrent) { tCurrent = session; }
CurrentSessionScope::~CurrentSessionScope() { tCurrent = previous_; }

}  // namespace web
