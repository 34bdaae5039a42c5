// The language-file reader: a page translated through a file of the fuzzer's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "settings/IWLocalizer.h"

namespace {

class Item : public hw::ITranslatable {
 public:
  Item(std::string name, int tag = 0, bool menu = false) : name_(std::move(name)), tag_(tag), menu_(menu) {}
  std::string Name() const override { return name_; }
  int Tag() const override { return tag_; }
  bool IsMenuItem() const override { return menu_; }
  void SetCaption(const std::string& text) override { caption_ = text; }
  void SetHint(const std::string& text) override { hint_ = text; }
  // Visits direct children only, by reference, so captions set by the callback stay in the tree.
  // Deeper items are reached when the callback calls this again on a child.
  void ForEachControl(const std::function<void(ITranslatable&)>& fn) override {
    for (auto& c : controls_) fn(c);
  }
  void ForEachComponent(const std::function<void(ITranslatable&)>& fn) override {
    for (auto& c : components_) fn(c);
  }
  std::vector<Item> controls_, components_;

 private:
  std::string name_, caption_, hint_;
  int tag_;
  bool menu_;
};

// The path is built once per process, and the process id in it keeps fuzzers running side by side
// from overwriting each other's file.
std::string FilePath() {
  static const std::string path = "/tmp/hw-fuzz-lng-" + std::to_string(::getpid()) + ".lng";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the translator opens the file. Truncation drops the tail of a longer earlier input.
  std::ofstream(FilePath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
  Item page("frmMain");
  page.controls_ = {Item("lblLogin"), Item("btnOK"), Item("pnlKeep", -1)};
  // Index 2 is pnlKeep, the item with tag -1, so the order of the list above matters here.
  page.controls_[2].controls_ = {Item("lblInner")};
  page.components_ = {Item("mnuFile", 0, true)};
  hw::TLocalizer translator;
  translator.LanguageFile = FilePath();
  translator.TranslateForm(page);
  translator.TranslateText("Invalid login");
  translator.TranslateText("");
  return 0;
}
