#pragma once
// The page's menu bar. Captions carry "&" accelerators ("&File"): the letter is underlined and
// becomes the access key. A caption of "-" is a separator.

#include <memory>
#include <string>
#include <vector>

#include "web/Control.h"

namespace web {

class MenuItem : public Control {
 public:
  MenuItem(std::string name, std::string caption);
  // Adds a sub-item; names must be unique within the page.
  MenuItem* add(std::string name, std::string caption);
  MenuItem* addSeparator();
  const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }
  bool isSeparator() const { return caption() == "-"; }

  void render(std::string& out) const override;
  void forEachChild(const std::function<void(Control&)>& fn) const override;

 private:
  std::vector<std::unique_ptr<MenuItem>> items_;
  int separators_ = 0;
};

class MainMenu : public Control {
 public:
  explicit MainMenu(std::string name = "MainMenu");
  MenuItem* add(std::string name, std::string caption);
  const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }
  void render(std::string& out) const override;
  void forEachChild(const std::function<void(Control&)>& fn) const override;
  bool childrenRepaintWithMe() const override { return true; }

 private:
  std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace web
