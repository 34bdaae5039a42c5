#pragma once
// Tab control: a row of tabs, each with a sheet of controls positioned inside it. Switching tabs
// happens in the browser; the active tab travels back with the page's input values.

#include <memory>
#include <vector>

#include "web/Container.h"
#include "web/Control.h"

namespace web {

class TabSheet : public Control, public Container {
 public:
  TabSheet(std::string name, std::string caption);
  void render(std::string& out) const override;
  void forEachChild(const std::function<void(Control&)>& fn) const override;

 protected:
  Page* containerPage() const override { return page(); }
  Control* containerControl() override { return this; }
};

class TabControl : public Control {
 public:
  explicit TabControl(std::string name);
  // The sheet is named Name_page_<index>.
  TabSheet* addTab(std::string caption);
  int tabCount() const { return static_cast<int>(sheets_.size()); }
  TabSheet* tab(int index) const;
  int activeIndex() const { return active_; }
  void setActiveIndex(int index);

  bool isInput() const override { return true; }
  bool applyInput(std::string_view value) override;  // the active tab index
  void render(std::string& out) const override;
  void forEachChild(const std::function<void(Control&)>& fn) const override;

 private:
  std::vector<std::unique_ptr<TabSheet>> sheets_;
  int active_ = 0;
};

}  // namespace web
