#pragma once
// Where a page's elements go in the document: boxes paired with the label beside or above them,
// and the reading order of a container's controls. Pages place controls by pixel figures; the
// document order decides tab order and the one-column layout of small screens, so it follows the
// places: columns left to right, rows top to bottom, each label just before its box.

#include <utility>
#include <vector>

#include "web/Control.h"

namespace web::detail {

// Pairs each box that wants a label and names none with the nearest visible-alike label to its
// left on the same row or just above it. A label names at most one box.
std::vector<std::pair<Control*, Control*>> pairLabels(const std::vector<Control*>& controls);

// The controls in reading order: by flow group, then by place (a paired label and its box stay
// together, label first). Controls without a size keep their order at the end.
std::vector<Control*> readingOrder(const std::vector<Control*>& controls,
                                   const std::vector<std::pair<Control*, Control*>>& pairs);

}  // namespace web::detail
