#pragma once
// A server-side page: title, style sheet, size, named controls positioned absolutely, an optional
// menu bar. A page belongs to its session (Session::createPage) and is used by one thread at a
// time. A page class builds its controls in its constructor and puts its start-up logic in
// created(), which runs once the object is complete.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "web/Container.h"
#include "web/Menu.h"

namespace web {

class Session;

class Page : public Container {
 public:
  explicit Page(Session& session, std::string title = {}, int width = 0, int height = 0);
  ~Page() override;

  Session& session() const { return session_; }
  long id() const { return id_; }

  const std::string& title() const { return title_; }
  // A title changed during an event reaches the browser with the event's answer.
  void setTitle(std::string title);
  bool isTitleDirty() const { return titleDirty_; }
  void clearTitleDirty() { titleDirty_ = false; }
  // A class of the page's frame besides "hw-frame", for the style sheet (e.g. "hw-flow": the
  // controls flow in one column on a narrow screen).
  const std::string& frameClass() const { return frameClass_; }
  void setFrameClass(std::string cls) { frameClass_ = std::move(cls); }
  const std::string& styleSheet() const { return styleSheet_; }
  void setStyleSheet(std::string url) { styleSheet_ = std::move(url); }
  int width() const { return width_; }
  int height() const { return height_; }
  void setSize(int width, int height);

  // The way to ask for the keyboard focus: the control gets it when the page is drawn and after the
  // current event, once the message boxes are closed, unless the user went to another box or list
  // while the event was on its way.
  void setFocus(const Control* control);
  const std::string& focusName() const { return focus_; }
  // The focus asked for during the current event, once.
  std::optional<std::string> takeFocusRequest();

  // The menu bar, created on first use.
  MainMenu& mainMenu();
  MainMenu* mainMenuIfAny() const { return menu_.get(); }

  // Any control of the page by name: nested ones (tab sheets, grid cells) and menu items too.
  Control* find(std::string_view name) const;
  template <class T>
  T* get(std::string_view name) const {
    return dynamic_cast<T*>(find(name));
  }
  // Every control of the page whose top is below the given figure moves up by delta pixels.
  void moveControlsUp(int belowTop, int delta);
  // The same, limited to the controls whose left edge lies in [columnLeft, columnRight).
  void moveControlsUp(int belowTop, int delta, int columnLeft, int columnRight);

  // Makes this the session's active page.
  void show();
  // Lets the session destroy the page once the current event is finished.
  void release();
  bool isReleased() const { return released_; }

  // Creation hook: runs after construction, before the page is first drawn.
  virtual void created() {}
  // Destruction hook: runs once, before the session destroys the page (released, or the session
  // ends), while the page and the session's user data are still whole. It must not throw.
  virtual void destroying() {}

  // Appends the page body (menu bar and controls) inside a frame element.
  void renderBody(std::string& out) const;
  // Visits every control of the page, menu included, parents before children.
  void forEachControl(const std::function<void(Control&)>& fn) const;
  // Asks every control that mirrors outside state whether it changed (Control::checkChanged), in
  // the order of forEachControl, controls created by another's check included.
  void checkChangedControls();

  // Drops the name index; called when controls are added or removed anywhere below the page.
  void structureChanged() { indexValid_ = false; }

 protected:
  Page* containerPage() const override { return const_cast<Page*>(this); }


 private:

  Session& session_;
  long id_;
  std::string title_;
  std::string styleSheet_ = "/core-style.css";
  std::string frameClass_;
  int width_, height_;
  bool released_ = false;
  bool titleDirty_ = false;
  std::string focus_;
  bool focusRequested_ = false;
  std::unique_ptr<MainMenu> menu_;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void buildIndex() const;
  mutable bool indexValid_ = false;
  mutable std::uint64_t indexGeneration_ = 0;  // counts the rebuilds of the index
  mutable std::unordered_map<std::string, Control*, NameHash, std::equal_to<>> index_;
  mutable std::vector<Control*> mirrors_;  // the controls that mirror outside state, in visiting order
};

}  // namespace web
