#pragma once
// The simple controls: texts, boxes, lists and buttons.

#include <optional>
#include <string>
#include <vector>

#include "web/Control.h"

namespace web {

// The text without C0 control characters and DEL: what a one-line box accepts from the browser.
std::string withoutControlCharacters(std::string_view text);

// A text on the page. A label with a focus control names that control for assistive technology
// and moves the focus to it when clicked.
class Label : public Control {
 public:
  explicit Label(std::string name, std::string caption = {});
  const std::string& focusControl() const { return focusControl_; }
  void setFocusControl(std::string controlName);
  void render(std::string& out) const override;

 private:
  std::string focusControl_;
};

// One-line edit box; a password box never renders its value back to the browser. A typed text
// loses its control characters (NUL included) on the way in, so no stored text or statement
// holds one.
class Edit : public Control {
 public:
  explicit Edit(std::string name, std::string text = {});
  bool isPassword() const { return password_; }
  void setPassword(bool on);
  bool isReadOnly() const override { return readOnly_; }
  void setReadOnly(bool on);
  int maxLength() const { return maxLength_; }  // 0: unlimited
  void setMaxLength(int n);

  bool isInput() const override { return true; }
  bool wantsLabel() const override { return true; }
  bool applyInput(std::string_view value) override;
  void render(std::string& out) const override;

  // Enter in the box clicks this control (the sign-in button beside a password box).
  void setEnterClicks(const Control* button);
  // A running time: the browser counts the shown hh:nn:ss on from this many seconds, once a
  // second, and shows it in the window title; the server's next text replaces it. nullopt stops.
  void setRunningFrom(std::optional<long long> elapsedSeconds);

  // Whether the exit event being handled reports a text changed since the box got the focus.
  bool changedSinceFocus() const { return changedSinceFocus_; }
  bool fire(EventKind kind, std::string_view argument) override;

 private:
  bool changedSinceFocus_ = false;
  std::string enterClicks_;
  std::optional<long long> runningFrom_;
  bool password_ = false;
  bool readOnly_ = false;
  int maxLength_ = 0;
};

// Common part of the controls that offer a list of entries and select one of them. In a drop-down
// list and a list box text() is the selected entry's text and setText() selects the entry with
// that text; a radio group's text is its caption.
class ListControl : public Control {
 public:
  using Control::Control;
  void setText(std::string text) override;
  const std::vector<std::string>& items() const { return items_; }
  void setItems(std::vector<std::string> items);  // clears the selection
  void addItem(std::string item);
  void clearItems();
  int itemIndex() const { return itemIndex_; }  // -1: none
  void setItemIndex(int index);                 // out of range: none
  // Selects the first entry with this text; returns false (and selects none) when absent.
  bool selectText(std::string_view text);
  int indexOf(std::string_view text) const;
  // The text of the selected entry, empty when none.
  const std::string& selectedText() const;

  bool isInput() const override { return true; }
  // The posted value is an entry index; anything else is refused.
  bool applyInput(std::string_view value) override;

 protected:
  void renderOptions(std::string& out) const;
  // Set by the kinds whose text is the selection.
  bool textIsSelection_ = false;

 private:
  void syncText();
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

// Drop-down list.
class ComboBox : public ListControl {
 public:
  explicit ComboBox(std::string name);
  bool wantsLabel() const override { return true; }
  void render(std::string& out) const override;
};

class ListBox : public ListControl {
 public:
  explicit ListBox(std::string name);
  bool wantsLabel() const override { return true; }
  void render(std::string& out) const override;
};

// Choice buttons, one selected at a time; the caption titles the group.
class RadioGroup : public ListControl {
 public:
  explicit RadioGroup(std::string name, std::string caption = {});
  void render(std::string& out) const override;
};

class CheckBox : public Control {
 public:
  explicit CheckBox(std::string name, std::string caption = {});
  bool isChecked() const { return checked_; }
  void setChecked(bool on);
  bool isInput() const override { return true; }
  bool applyInput(std::string_view value) override;  // "1"/"0", "true"/"false"
  void render(std::string& out) const override;

 private:
  bool checked_ = false;
};

class Button : public Control {
 public:
  explicit Button(std::string name, std::string caption = {});
  void render(std::string& out) const override;
};

// Picture button of a toolbar; the hint is its tooltip and accessible label.
class ImageButton : public Control {
 public:
  explicit ImageButton(std::string name, std::string imageUrl = {}, std::string hint = {});
  const std::string& imageUrl() const { return imageUrl_; }
  void setImageUrl(std::string url);
  void render(std::string& out) const override;

 private:
  std::string imageUrl_;
};

// Browser-side timer: while enabled and its page is shown, the browser sends a timer event every
// interval milliseconds and onAsyncTimer runs.
class Timer : public Control {
 public:
  explicit Timer(std::string name, int intervalMs = 1000);
  int interval() const { return interval_; }
  void setInterval(int ms);
  Handler onAsyncTimer;
  bool fire(EventKind kind, std::string_view argument) override;
  void render(std::string& out) const override;

 private:
  int interval_;
};

}  // namespace web
