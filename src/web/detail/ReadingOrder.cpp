/*
 * Derives a linear reading order from the positions and sizes of controls. pairLabels first
 * matches boxes that lack a label with a nearby one; readingOrder takes such pairs, treats each as
 * a single unit and sorts the units by flow group. Within a group, cut splits the area recursively
 * into columns and bands until the pieces can be listed. The controls are only pointed to, not
 * owned or changed.
 */
#include "web/detail/ReadingOrder.h"

#include <algorithm>
#include <limits>
#include <map>

#include "web/Controls.h"

namespace web::detail {

namespace {

bool hasSize(const Control& c) { return c.width() > 0 && c.height() > 0; }

bool isNamingLabel(const Control& c) {
  return dynamic_cast<const Label*>(&c) != nullptr && !c.text().empty() && hasSize(c);
}

// A unit is placed as one box: a label with its box, or a single control.
struct Unit {
  std::vector<Control*> members;
  int left, top, right, bottom;
  int group;
  std::size_t first;  // position of the first member among the container's controls
};

// Computes the rectangle enclosing all members. The group is the highest among them but at least
// 0, since it starts there.
Unit unitOf(std::vector<Control*> members, std::size_t first) {
  Unit u{std::move(members), std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
         std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), 0, first};
  for (const Control* c : u.members) {
    u.left = std::min(u.left, c->left());
    u.top = std::min(u.top, c->top());
    u.right = std::max(u.right, c->left() + c->width());
    u.bottom = std::max(u.bottom, c->top() + c->height());
    u.group = std::max(u.group, c->flowGroup());
  }
  return u;
}

void emit(const std::vector<Unit>& units, std::vector<Control*>& out) {
  for (const Unit& u : units) out.insert(out.end(), u.members.begin(), u.members.end());
}

// Columns first (a gap no unit spans), else the top band peeled off, else rows as they come.
void cut(std::vector<Unit> units, std::vector<Control*>& out) {
  if (units.size() <= 1) return emit(units, out);
  auto byPlace = [](bool columns) {
    return [columns](const Unit& a, const Unit& b) {
      const int ka = columns ? a.left : a.top, kb = columns ? b.left : b.top;
      const int la = columns ? a.top : a.left, lb = columns ? b.top : b.left;
      if (ka != kb) return ka < kb;
      if (la != lb) return la < lb;
      return a.first < b.first;
    };
  };
  // Sweeps from left to right, with reach as the furthest right edge so far. Units spanning 0-100,
  // 50-150 and 160-200 give two columns, because 160 lies beyond 150; edges that merely touch also
  // separate.
  std::stable_sort(units.begin(), units.end(), byPlace(true));
  std::vector<std::vector<Unit>> columns(1);
  int reach = units.front().right;
  columns.back().push_back(units.front());
  for (std::size_t i = 1; i < units.size(); ++i) {
    if (units[i].left >= reach) columns.emplace_back();
    reach = std::max(reach, units[i].right);
    columns.back().push_back(units[i]);
  }
  if (columns.size() > 1) {
    // Each column holds fewer units than the whole, so the recursion ends.
    for (auto& column : columns) cut(std::move(column), out);
    return;
  }
  std::stable_sort(units.begin(), units.end(), byPlace(false));
  int bottom = units.front().bottom;
  for (std::size_t i = 1; i < units.size(); ++i) {
    // The same sweep downwards, stopping at the first gap. A heading across two columns prevents a
    // column split at first; once it is peeled off, the second call can split what lies below it.
    if (units[i].top >= bottom) {
      cut(std::vector<Unit>(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(i)), out);
      cut(std::vector<Unit>(units.begin() + static_cast<std::ptrdiff_t>(i), units.end()), out);
      return;
    }
    bottom = std::max(bottom, units[i].bottom);
  }
  // No straight cut separates these units, so they stay sorted by top, then left, then original
  // position.
  emit(units, out);
}

}  // namespace

std::vector<std::pair<Control*, Control*>> pairLabels(const std::vector<Control*>& controls) {
  std::vector<std::pair<Control*, Control*>> pairs;
  std::vector<Control*> taken;
  for (Control* box : controls) {
    // Boxes are served in container order and each label is used once, so an earlier box can take
    // a label that a later one is closer to.
    if (!box->wantsLabel() || !box->labelledBy().empty() || !hasSize(*box)) continue;
    const int left = box->left(), top = box->top();
    const int right = left + box->width(), bottom = top + box->height();
    Control* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    for (Control* label : controls) {
      if (!isNamingLabel(*label) || label->isVisible() != box->isVisible()) continue;
      if (std::find(taken.begin(), taken.end(), label) != taken.end()) continue;
      const int lRight = label->left() + label->width(), lBottom = label->top() + label->height();
      int distance = std::numeric_limits<int>::max();
      // Both cases tolerate an overlap of 2. A label ending at 90 beside a box starting at 100
      // scores 10; one fitting neither case keeps the maximum and can never win.
      if (lRight <= left + 2 && left - lRight <= 48 && label->top() < bottom && top < lBottom) {
        distance = left - lRight;  // beside, on the same row
      } else if (lBottom <= top + 2 && top - lBottom <= 16 && label->left() >= left - 8 && label->left() < right) {
        distance = top - lBottom;  // just above
      }
      // Strictly less, so of two equally near labels the earlier in the container wins.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = label;
      }
    }
    if (best) {
      pairs.emplace_back(box, best);
      taken.push_back(best);
    }
  }
  return pairs;
}

std::vector<Control*> readingOrder(const std::vector<Control*>& controls,
                                   const std::vector<std::pair<Control*, Control*>>& pairs) {
  std::map<const Control*, Control*> labelOf, boxOf;
  for (const auto& [box, label] : pairs) {
    labelOf[box] = label;
    boxOf[label] = box;
  }
  std::map<int, std::vector<Unit>> groups;
  std::vector<Control*> loose;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    Control* c = controls[i];
    // A label is added only through its box, so each box in pairs must also be in controls, or its
    // label would be missing from the result.
    if (boxOf.count(c)) continue;  // placed with its box
    if (!hasSize(*c)) {
      loose.push_back(c);
      continue;
    }
    auto it = labelOf.find(c);
    // The label goes before its box in the unit, and is therefore read first.
    Unit u = it != labelOf.end() ? unitOf({it->second, c}, i) : unitOf({c}, i);
    groups[u.group].push_back(std::move(u));
  }
  std::vector<Control*> out;
  out.reserve(controls.size());
  // The map iterates by ascending key, so lower flow groups come first wherever they are placed.
  for (auto& [group, units] : groups) cut(std::move(units), out);
  // Controls without an area have no usable place, so they follow at the end in container order.
  out.insert(out.end(), loose.begin(), loose.end());
  return out;
}

}  // namespace web::detail
