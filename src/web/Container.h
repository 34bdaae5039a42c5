#pragma once
// Owner of a list of child controls: the page itself and every tab sheet.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web/Control.h"

namespace web {

class Container {
 public:
  Container() = default;
  virtual ~Container() = default;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // Creates a control owned by this container; the returned pointer observes it.
  // Throws std::invalid_argument when the page already has a control of that name.
  template <class T, class... Args>
  T* add(std::string name, Args&&... args) {
    auto control = std::make_unique<T>(std::move(name), std::forward<Args>(args)...);
    T* raw = control.get();
    adopt(std::move(control));
    return raw;
  }

  // Destroys a child; pointers to it dangle afterwards.
  void remove(Control* child);

  const std::vector<std::unique_ptr<Control>>& controls() const { return children_; }

 protected:
  virtual void adopt(std::unique_ptr<Control> child);
  virtual Page* containerPage() const = 0;
  virtual Control* containerControl() { return nullptr; }
  void renderChildren(std::string& out) const;

 private:
  std::vector<std::unique_ptr<Control>> children_;
};

}  // namespace web
