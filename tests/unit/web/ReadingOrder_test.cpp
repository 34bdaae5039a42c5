#include "web/detail/ReadingOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "web/Controls.h"

namespace {

// Controls placed by pixels in the order a page adds them, which is not the order they are seen.
class Layout {
 public:
  template <typename Kind>
  Kind* place(const std::string& name, int left, int top, int width, int height, std::string text = {}) {
    std::unique_ptr<Kind> c;
    if constexpr (std::is_constructible_v<Kind, std::string, std::string>) {
      c = std::make_unique<Kind>(name, std::move(text));
    } else {
      c = std::make_unique<Kind>(name);
    }
    c->setBounds(left, top, width, height);
    Kind* raw = c.get();
    owned_.push_back(std::move(c));
    all_.push_back(raw);
    return raw;
  }
  web::Edit* edit(const std::string& name, int left, int top, int width) {
    return place<web::Edit>(name, left, top, width, 28);
  }
  web::Label* label(const std::string& name, int left, int top, int width, std::string text) {
    return place<web::Label>(name, left, top, width, 16, std::move(text));
  }

  std::vector<std::string> order() const {
    std::vector<std::string> names;
    for (const web::Control* c : web::detail::readingOrder(all_, web::detail::pairLabels(all_))) {
      names.push_back(c->name());
    }
    return names;
  }
  std::vector<std::string> pairs() const {
    std::vector<std::string> out;
    for (const auto& [box, label] : web::detail::pairLabels(all_)) out.push_back(box->name() + "<" + label->name());
    return out;
  }

 private:
  std::vector<std::unique_ptr<web::Control>> owned_;
  std::vector<web::Control*> all_;
};

// A clock-like page: a date row, two lists under their labels in a left column, and a right column
// of an in row and a comment box. Added in an order that differs from the places.
class ReadingOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l.edit("edtIn", 384, 80, 136);
    l.place<web::Button>("btnIn", 528, 80, 96, 28, "In");
    l.label("lblComments", 384, 120, 120, "Comments");
    l.edit("edtComments", 384, 136, 240);
    l.label("lblProject", 16, 160, 120, "Project");
    l.place<web::ComboBox>("cboProject", 16, 176, 352, 28);
    l.label("lblClient", 16, 104, 120, "Client");
    l.place<web::ComboBox>("cboClient", 16, 120, 352, 28);
    l.label("lblDate", 16, 20, 40, "Date");
    l.edit("edtDate", 64, 16, 120);
  }
  Layout l;
};

TEST_F(ReadingOrderTest, ColumnsLeftToRightRowsTopToBottomEachLabelBeforeItsBox) {
  EXPECT_EQ(l.order(), (std::vector<std::string>{"lblDate", "edtDate", "lblClient", "cboClient", "lblProject",
                                                 "cboProject", "edtIn", "btnIn", "lblComments", "edtComments"}));
  // A label beside (the date) or just above (the rest) names its box; a button names nothing.
  EXPECT_EQ(l.pairs(), (std::vector<std::string>{"edtComments<lblComments", "cboProject<lblProject",
                                                 "cboClient<lblClient", "edtDate<lblDate"}));
}

TEST_F(ReadingOrderTest, AHigherFlowGroupFollowsAndLooseControlsComeLast) {
  auto* note = l.label("lblNote", 16, 60, 352, "Nothing to charge yet");
  l.place<web::Edit>("edtLoose", 0, 0, 0, 0);
  note->setFlowGroup(1);
  const std::vector<std::string> order = l.order();
  ASSERT_EQ(order.size(), 12u);
  EXPECT_EQ(order[10], "lblNote");
  EXPECT_EQ(order[11], "edtLoose");
}

TEST(ReadingOrderPairs, HiddenFarOrTakenLabelsNameNoBox) {
  Layout l;
  auto* hidden = l.label("lblHidden", 16, 16, 80, "Hidden");
  hidden->setVisible(false);
  l.edit("edtA", 100, 12, 100);                  // its only label beside is hidden
  l.label("lblFar", 16, 60, 80, "Far");
  l.edit("edtB", 200, 56, 100);                  // 104 px right of the label: too far
  l.label("lblShared", 16, 100, 80, "Shared");
  l.edit("edtC", 16, 116, 100);
  l.edit("edtD", 16, 146, 100);                  // the label above edtC is 30 px away and taken
  l.label("lblEmpty", 16, 190, 80, "");
  l.edit("edtE", 16, 206, 100);                  // an empty label names nothing
  EXPECT_EQ(l.pairs(), std::vector<std::string>{"edtC<lblShared"});
}

}  // namespace
