#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "report/Objects.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace report {

// Lays out memo text with pango. User units are pixels at 96 dpi. Not thread-safe; one per
// preparation or export.
class TextRenderer {
 public:
  TextRenderer();
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // The height the text needs inside a memo of the given width, gaps included.
  double measureHeight(const MemoView& memo, const std::string& text, double width);
  // The width of the text on one line, gaps included (for memos that size to their text).
  double measureWidth(const MemoView& memo, const std::string& text);
  // Draws the text inside the box (x, y, w, h) with the memo's font, alignment and gaps.
  void draw(cairo_t* cr, const MemoView& memo, const std::string& text, double x, double y, double w, double h);
  // Adopts the current transformation of cr; call once per page before draw().
  void attach(cairo_t* cr);

 private:
  // A reference of its own on a layout, so a cache flush cannot free it under the caller.
  struct LayoutRef {
    void operator()(PangoLayout* layout) const;
  };
  using Layout = std::unique_ptr<PangoLayout, LayoutRef>;
  Layout prepare(const MemoView& memo, const std::string& text, double width);
  PangoFontDescription* fontFor(const Font& f);

  PangoContext* context_ = nullptr;
  std::unordered_map<std::string, PangoFontDescription*> fonts_;
  // Shaped layouts by font, box and text: report columns repeat the same texts row after row,
  // and shaping is the dearest step of drawing.
  std::unordered_map<std::string, PangoLayout*> layouts_;
  std::string key_;
};

// Pango markup for the small set of HTML tags memos may carry (b, i, u, s, sub, sup, font color);
// other text is escaped.
std::string htmlToMarkup(const std::string& html);

}  // namespace report
