/*
 * Lays out, measures and draws memo text with Pango on a cairo context. Measuring and drawing both
 * go through prepare(), so a text measured at some width is drawn with the same line breaks.
 * prepare() keeps finished layouts and font descriptions in caches that belong to the renderer and
 * hands out counted references. Before drawing on a cairo context, call attach() so that Pango
 * takes over its transformation and font settings.
 */
#include "report/TextRenderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

// Splits 0xRRGGBB into the 0 to 1 range cairo wants: 0xC0 is 192 / 255, about 0.75.
void setColor(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

std::string escapeMarkup(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Copies the few known tags as Pango markup and escapes all other text, keeping a stack of open
// tags so that the result is well nested. Example: "<b>A & <i>B</b>" gives "<b>A &amp;
// <i>B</i></b>", because closing b first closes the i inside it.
std::string htmlToMarkup(const std::string& html) {
  std::string out, plain;
  std::vector<std::string> open;
  auto flush = [&] {
    out += escapeMarkup(plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') {
      plain += html[i];
      continue;
    }
    const std::size_t close = html.find('>', i);
    // A "<" with no ">" after it is ordinary text, as in "a < b"; the rest of the string is taken
    // with it and escaped by the last flush.
    if (close == std::string::npos) {
      plain += html.substr(i);
      break;
    }
    std::string tag = html.substr(i + 1, close - i - 1);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool closing = !tag.empty() && tag[0] == '/';
    const std::string name = closing ? tag.substr(1) : tag.substr(0, tag.find(' '));
    static const char* const kSimple[] = {"b", "i", "u", "s", "sub", "sup"};
    bool known = false;
    for (const char* k : kSimple) known = known || name == k;
    if (name == "font") known = true;
    // Unknown tags stay visible as text: "<br>" is printed as typed.
    if (!known) {
      plain += html.substr(i, close - i + 1);
      i = close;
      continue;
    }
    // Text collected so far must go out before the tag, or it would land on the wrong side of it.
    flush();
    if (closing) {
      const std::string pango = name == "font" ? "span" : name;
      // Close only what is open, so a stray closing tag cannot break the markup.
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it == pango) {
          // Pops the inner tags up to and including the match. The outer loop must end afterwards,
          // since popping has invalidated its iterator.
          while (!open.empty()) {
            const std::string t = open.back();
            open.pop_back();
            out += "</" + t + ">";
            if (t == pango) break;
          }
          break;
        }
      }
    } else if (name == "font") {
      std::string attrs;
      // Quotes around the colour are optional, and it ends at the first character that is neither
      // alphanumeric nor "#". A font tag without a colour still opens a plain span, so that its
      // closing tag has a partner.
      const std::size_t c = tag.find("color=");
      if (c != std::string::npos) {
        std::size_t b = c + 6;
        if (b < tag.size() && (tag[b] == '"' || tag[b] == '\'')) ++b;
        std::size_t e = b;
        while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '#')) ++e;
        const std::string col = tag.substr(b, e - b);
        if (!col.empty()) attrs = " foreground=\"" + escapeMarkup(col) + "\"";
      }
      out += "<span" + attrs + ">";
      open.push_back("span");
    } else {
      out += "<" + name + ">";
      open.push_back(name);
    }
    i = close;
  }
  flush();
  // Tags never closed in the text are closed here, innermost first: "<b>x" gives "<b>x</b>".
  while (!open.empty()) {
    out += "</" + open.back() + ">";
    open.pop_back();
  }
  return out;
}

TextRenderer::TextRenderer() {
  // The default font map belongs to Pango and is not released here. At 96 dpi one layout unit
  // equals one pixel of the prepared coordinates, so 12 pt is 16 units.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  context_ = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(context_, 96.0);
  // Unhinted metrics so that measuring and drawing agree at any scale.
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, opts);
  cairo_font_options_destroy(opts);
  pango_context_set_round_glyph_positions(context_, FALSE);
}

TextRenderer::~TextRenderer() {
  for (auto& [k, l] : layouts_) g_object_unref(l);
  for (auto& [k, f] : fonts_) pango_font_description_free(f);
  if (context_) g_object_unref(context_);
}

// Returns a description owned by fonts_; callers must not free it. Its address is part of the
// layout key in prepare(), so it has to live as long as the cached layouts. Underline and
// strikeout are left out because they are layout attributes, not font properties.
PangoFontDescription* TextRenderer::fontFor(const Font& f) {
  char key[256];
  std::snprintf(key, sizeof key, "%s|%.3f|%d%d", f.family.c_str(), f.sizePt, f.bold, f.italic);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.family.c_str());
  pango_font_description_set_size(d, static_cast<int>(std::lround(f.sizePt * PANGO_SCALE)));
  pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  fonts_.emplace(key, d);
  return d;
}

void TextRenderer::LayoutRef::operator()(PangoLayout* layout) const { g_object_unref(layout); }

// Returns a cached layout or builds one. The caller gets its own reference, which LayoutRef
// releases.
TextRenderer::Layout TextRenderer::prepare(const MemoView& memo, const std::string& text, double width) {
  constexpr std::size_t kMaxLayouts = 4096;
  PangoFontDescription* fd = fontFor(memo.font);
  // Kept at 1 or more because Pango reads a width of -1 as "do not wrap". A memo 100 wide with a
  // gap of 2 leaves 96.
  const double inner = std::max(1.0, width - 2 * memo.gapX);
  char head[96];
  // The key has to name every setting that shapes the layout; a new one must be added here or
  // stale layouts come back. Without word wrap the width has no effect and is written as 0, so all
  // widths share an entry. Text colour is missing because draw() sets it.
  std::snprintf(head, sizeof head, "%p|%d%d%d%d%d|%.2f|", static_cast<void*>(fd), memo.font.underline,
                memo.font.strikeOut, memo.allowHtmlTags, memo.wordWrap, static_cast<int>(memo.hAlign),
                memo.wordWrap ? inner : 0.0);
  key_.assign(head);
  key_ += text;
  if (auto it = layouts_.find(key_); it != layouts_.end()) {
    return Layout(static_cast<PangoLayout*>(g_object_ref(it->second)));
  }
  // A full cache is emptied as a whole. Layouts still in use survive, as their holders have
  // references of their own.
  if (layouts_.size() >= kMaxLayouts) {
    for (auto& [k, l] : layouts_) g_object_unref(l);
    layouts_.clear();
  }
  PangoLayout* layout = pango_layout_new(context_);
  pango_layout_set_font_description(layout, fd);
  if (memo.font.underline || memo.font.strikeOut) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (memo.font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (memo.font.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  if (memo.allowHtmlTags) {
    pango_layout_set_markup(layout, htmlToMarkup(text).c_str(), -1);
  } else {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  }
  if (memo.wordWrap) {
    // Pango counts in 1/1024 units, so 96 becomes 98304. A word too long for a line is broken
    // between characters.
    pango_layout_set_width(layout, static_cast<int>(inner * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_justify(layout, memo.hAlign == HAlign::Block);
  PangoAlignment align = PANGO_ALIGN_LEFT;
  if (memo.hAlign == HAlign::Right) align = PANGO_ALIGN_RIGHT;
  else if (memo.hAlign == HAlign::Center) align = PANGO_ALIGN_CENTER;
  pango_layout_set_alignment(layout, align);
  // Right-to-left paragraphs keep the alignment the template asks for.
  pango_layout_set_auto_dir(layout, FALSE);
  // The cache keeps the reference from pango_layout_new(); the caller gets a second one.
  layouts_.emplace(key_, layout);
  return Layout(static_cast<PangoLayout*>(g_object_ref(layout)));
}

double TextRenderer::measureHeight(const MemoView& memo, const std::string& text, double width) {
  // Empty text needs no height at all, not even the gaps, whereas measureWidth() still returns
  // both gaps for it.
  if (text.empty()) return 0;
  Layout l = prepare(memo, text, width);
  int w = 0, h = 0;
  pango_layout_get_size(l.get(), &w, &h);
  return static_cast<double>(h) / PANGO_SCALE + 2 * memo.gapY;
}

double TextRenderer::measureWidth(const MemoView& memo, const std::string& text) {
  if (text.empty()) return 2 * memo.gapX;
  // Measures through a copy with wrapping off, so the result is the width of the longest line as
  // typed. The gaps come from the original memo, as the copy has defaults.
  MemoView oneLine(memo.name());
  oneLine.font = memo.font;
  oneLine.allowHtmlTags = memo.allowHtmlTags;
  oneLine.wordWrap = false;
  Layout l = prepare(oneLine, text, 0);
  int w = 0, h = 0;
  pango_layout_get_size(l.get(), &w, &h);
  return static_cast<double>(w) / PANGO_SCALE + 2 * memo.gapX;
}

void TextRenderer::attach(cairo_t* cr) {
  // Cached layouts notice a changed transformation through the context's serial number.
  pango_cairo_update_context(cr, context_);
}

void TextRenderer::draw(cairo_t* cr, const MemoView& memo, const std::string& text, double x, double y, double w,
                        double h) {
  if (text.empty()) return;
  Layout l = prepare(memo, text, w);
  int lw = 0, lh = 0;
  pango_layout_get_size(l.get(), &lw, &lh);
  const double textW = static_cast<double>(lw) / PANGO_SCALE;
  const double textH = static_cast<double>(lh) / PANGO_SCALE;
  double tx = x + memo.gapX;
  // With wrapping on, Pango aligns the lines within the inner width. Without it the layout is only
  // as wide as its text and must be moved: in a box 100 wide with gap 2, text 40 wide starts at x
  // + 58 when right-aligned and at x + 30 when centred.
  if (!memo.wordWrap) {
    const double inner = w - 2 * memo.gapX;
    if (memo.hAlign == HAlign::Right) tx = x + w - memo.gapX - textW;
    else if (memo.hAlign == HAlign::Center) tx = x + memo.gapX + (inner - textW) / 2;
  }
  double ty = y + memo.gapY;
  if (memo.vAlign == VAlign::Bottom) ty = y + h - memo.gapY - textH;
  else if (memo.vAlign == VAlign::Center) ty = y + (h - textH) / 2;
  // Half a pixel of tolerance keeps rounding from causing a clip: a box 20 high with gap 1
  // overflows only above 18.5.
  const bool overflow = textH > h - 2 * memo.gapY + 0.5 || (!memo.wordWrap && textW > w - 2 * memo.gapX + 0.5);
  if (overflow) {
    // The clip covers the whole box, gaps included. The save must be paired with the restore
    // below, or the clip would cut off whatever is drawn next.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
  }
  setColor(cr, memo.font.color);
  cairo_move_to(cr, tx, ty);
  pango_cairo_show_layout(cr, l.get());
  if (overflow) cairo_restore(cr);
}

}  // namespace report
