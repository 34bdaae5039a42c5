/*
 * Draws a prepared report into a PDF file through cairo. writePdf sizes each page in points,
 * scales the context so that items can be placed in 96-dpi pixels, and paints the items in list
 * order, so later ones cover earlier ones. Boxed items are painted as fill, then content, then
 * frame. Pictures come from a cache that lives for one call, so a file used on many pages is
 * loaded once. Failures to create or finish the file come back as false with a message.
 */
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "report/Prepared.h"
#include "report/TextRenderer.h"

namespace report {

namespace {

// 72 points over 96 pixels per inch.
constexpr double kPointsPerPixel = 0.75;
constexpr double kPointsPerMm = 72.0 / 25.4;

// Splits 0x00RRGGBB into channels from 0 to 1. The top byte is ignored, so kNoColor would paint
// white; callers must test fill colours for it first.
void setColor(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void drawFrame(cairo_t* cr, const View& v, double x, double y, double w, double h) {
  const Frame& f = v.frame;
  if (!(f.left || f.right || f.top || f.bottom)) return;
  setColor(cr, f.color);
  cairo_set_line_width(cr, f.width);
  // Each side is a separate segment; square caps extend it by half the line width so that the
  // corners close without a notch.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  if (f.left) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x, y + h);
  }
  if (f.right) {
    cairo_move_to(cr, x + w, y);
    cairo_line_to(cr, x + w, y + h);
  }
  if (f.top) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
  }
  if (f.bottom) {
    cairo_move_to(cr, x, y + h);
    cairo_line_to(cr, x + w, y + h);
  }
  cairo_stroke(cr);
}

void fillBox(cairo_t* cr, const View& v, double x, double y, double w, double h) {
  if (v.fillColor == kNoColor) return;
  setColor(cr, v.fillColor);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void shapePath(cairo_t* cr, ShapeKind kind, double x, double y, double w, double h) {
  if (kind == ShapeKind::Ellipse) {
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    // The ellipse is a unit circle under a scaled matrix. The lower bound keeps the matrix
    // invertible for a box with no width or height, since cairo puts the context into an error
    // state on a zero scale.
    cairo_scale(cr, std::max(w / 2, 0.01), std::max(h / 2, 0.01));
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // Restoring keeps the path but drops the scale, so a later stroke has an even line width all
    // round.
    cairo_restore(cr);
  } else if (kind == ShapeKind::RoundRectangle) {
    // The radius is a quarter of the shorter side: a box of 80 by 40 gets corners of 10. The four
    // arcs run clockwise from the top right, and cairo joins them with the straight sides.
    const double r = std::min(w, h) / 4;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  } else {
    cairo_rectangle(cr, x, y, w, h);
  }
}

// Owns the loaded surfaces, keyed by path. Pointers returned by get are borrowed and stay valid
// until the cache is destroyed; callers must not destroy them.
class PictureCache {
 public:
  ~PictureCache() {
    for (auto& [k, s] : surfaces_)
      if (s) cairo_surface_destroy(s);
  }
  cairo_surface_t* get(const std::string& path) {
    auto it = surfaces_.find(path);
    if (it != surfaces_.end()) return it->second;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through an error surface rather than a null pointer. The failure
    // is stored as null, so a missing or unreadable file is tried only once.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      s = nullptr;
    }
    surfaces_[path] = s;
    return s;
  }

 private:
  std::map<std::string, cairo_surface_t*> surfaces_;
};

void drawPicture(cairo_t* cr, const PictureView& p, const PreparedItem& it, PictureCache& cache,
                 const std::string& baseFolder) {
  std::filesystem::path path(p.fileLink);
  if (path.is_relative() && !baseFolder.empty()) path = std::filesystem::path(baseFolder) / path;
  cairo_surface_t* s = p.fileLink.empty() ? nullptr : cache.get(path.string());
  // A picture without a usable file is skipped; its box fill and frame are still drawn by
  // writePdf.
  if (!s) return;
  const double iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
  if (iw <= 0 || ih <= 0) return;
  double sx = 1, sy = 1;
  if (p.stretch) {
    sx = it.w / iw;
    sy = it.h / ih;
    // The smaller factor fits the whole image: 200 by 100 in a box of 100 by 100 gives factors 0.5
    // and 1, so 0.5 is used and the 50 pixels left over in height put it 25 down.
    if (p.keepAspectRatio) sx = sy = std::min(sx, sy);
  }
  double ox = it.x, oy = it.y;
  if (p.center || (p.stretch && p.keepAspectRatio)) {
    ox += (it.w - iw * sx) / 2;
    oy += (it.h - ih * sy) / 2;
  }
  cairo_save(cr);
  cairo_rectangle(cr, it.x, it.y, it.w, it.h);
  // Cuts off an unstretched image larger than its box; the restore at the end lifts the clip
  // again.
  cairo_clip(cr);
  // Translate before scale, so that the offset is measured in page units and not in image pixels.
  cairo_translate(cr, ox, oy);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

bool writePdf(const PreparedReport& prepared, const std::string& path, const std::string& baseFolder,
              std::string& error) {
  // Cairo needs a size at creation, so an empty report falls back to A4; the loop sets the real
  // size of each page.
  const double w0 = prepared.pages.empty() ? 210 : prepared.pages.front().widthMm;
  const double h0 = prepared.pages.empty() ? 297 : prepared.pages.front().heightMm;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w0 * kPointsPerMm, h0 * kPointsPerMm);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    error = "Cannot write the PDF file " + path + ": " + cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Hourwick");
  cairo_t* cr = cairo_create(surface);
  TextRenderer text;
  PictureCache pictures;
  for (const PreparedPage& page : prepared.pages) {
    // The size has to be set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface, page.widthMm * kPointsPerMm, page.heightMm * kPointsPerMm);
    // Saved and restored per page, or the scale would build up: the second page would be drawn at
    // 0.75 * 0.75 = 0.5625.
    cairo_save(cr);
    cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
    text.attach(cr);
    for (const PreparedItem& it : page.items) {
      const View& v = *it.view;
      // The casts below rely on kind() matching the concrete class, which the constructors of the
      // view classes set.
      switch (v.kind()) {
        case ObjectKind::Memo:
          fillBox(cr, v, it.x, it.y, it.w, it.h);
          text.draw(cr, static_cast<const MemoView&>(v), it.text, it.x, it.y, it.w, it.h);
          drawFrame(cr, v, it.x, it.y, it.w, it.h);
          break;
        case ObjectKind::Line: {
          setColor(cr, v.frame.color);
          cairo_set_line_width(cr, v.frame.width);
          const auto& line = static_cast<const LineView&>(v);
          cairo_move_to(cr, it.x, it.y);
          // Unless diagonal, the line follows the longer side of its box, along the top or left
          // edge.
          if (line.diagonal) cairo_line_to(cr, it.x + it.w, it.y + it.h);
          else if (it.w >= it.h) cairo_line_to(cr, it.x + it.w, it.y);
          else cairo_line_to(cr, it.x, it.y + it.h);
          cairo_stroke(cr);
          break;
        }
        case ObjectKind::Shape: {
          const auto& shape = static_cast<const ShapeView&>(v);
          if (v.fillColor != kNoColor) {
            shapePath(cr, shape.shape, it.x, it.y, it.w, it.h);
            setColor(cr, v.fillColor);
            cairo_fill(cr);
          }
          // Filling consumed the path, so the outline needs it built again.
          shapePath(cr, shape.shape, it.x, it.y, it.w, it.h);
          setColor(cr, v.frame.color);
          cairo_set_line_width(cr, v.frame.width);
          cairo_stroke(cr);
          break;
        }
        case ObjectKind::Picture:
          fillBox(cr, v, it.x, it.y, it.w, it.h);
          drawPicture(cr, static_cast<const PictureView&>(v), it, pictures, baseFolder);
          drawFrame(cr, v, it.x, it.y, it.w, it.h);
          break;
      }
    }
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out what is left of the file, so write errors may only appear now. The status
  // has to be read after this and before the surface is destroyed.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "Cannot write the PDF file " + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace report
