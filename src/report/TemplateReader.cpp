/*
 * Turns template XML into the pages, bands, views and variables of a Report. read() checks the
 * start of the text, the XML and the root element before it stores anything, then walks the root's
 * children; readPage() builds a page with its bands, and readObject() makes a view for each
 * object. Small helpers fetch attributes and fall back to a default when one is missing. Elements
 * that are not understood do not stop the load: they leave a note, and the notes become load
 * errors at the end.
 */
#include "report/TemplateReader.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "report/Format.h"
#include "report/Report.h"

namespace report {

namespace {

// An attribute that is missing and one that does not parse as a number are treated alike: both
// give `def`.
double num(const pugi::xml_node& n, const char* attr, double def) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return def;
  double d;
  return parseNumber(a.value(), d) ? d : def;
}

// A whole number attribute; one that is no number or lies outside [lo, hi] gives `def`, as
// converting it would be undefined.
long whole(const pugi::xml_node& n, const char* attr, long def, long lo, long hi) {
  // A fraction is cut off, so 2.9 becomes 2. NaN fails both comparisons and also gives `def`.
  const double d = num(n, attr, static_cast<double>(def));
  return d >= static_cast<double>(lo) && d <= static_cast<double>(hi) ? static_cast<long>(d) : def;
}

// The default counts only when the attribute is missing. One that is present with a value other
// than "True" (in any case) or "1" means false, even where `def` is true.
bool flag(const pugi::xml_node& n, const char* attr, bool def) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return def;
  return equalsNoCase(a.value(), "True") || std::strcmp(a.value(), "1") == 0;
}

std::string text(const pugi::xml_node& n, const char* attr) {
  std::string s = n.attribute(attr).value();
  // Templates carry CR LF line breaks; the engine works with LF.
  std::string out;
  // A lone CR becomes LF too, and CR LF becomes one LF, not two. The result is never longer than
  // the input, so one reservation is enough.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// 0x00BBGGRR to 0x00RRGGBB; 536870911 is "none"; negative values are system colours.
std::uint32_t colour(const pugi::xml_node& n, const char* attr, std::uint32_t def) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return def;
  // Text that is no number reads as 0, which is black. Example: 255 is 0x0000FF with red in the
  // low byte, and comes out as 0xFF0000.
  const long long v = std::strtoll(a.value(), nullptr, 10);
  if (v == 536870911) return kNoColor;
  // The low byte of a negative value is the index of the system colour: -16777211 is 0xFF000005 in
  // 32 bits, so index 5, which gives white.
  if (v < 0) {
    switch (v & 0xFF) {
      case 5:   // window
      case 14:  // highlight text
        return 0xFFFFFF;
      case 15:  // button face
      case 16:  // button shadow
      case 4:   // menu
        return 0xC0C0C0;
      default: return 0x000000;
    }
  }
  const auto u = static_cast<std::uint32_t>(v);
  return ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
}

// Maps common Windows families to the DejaVu family of the same style, ignoring case; an empty
// name counts as sans. Other names are kept at the head of a comma-separated list, which Pango
// tries in order.
std::string fontFamily(const std::string& name) {
  const std::string up = upperAscii(name);
  if (up.empty() || up == "ARIAL" || up == "TAHOMA" || up == "VERDANA" || up == "MS SANS SERIF" ||
      up == "SEGOE UI" || up == "CALIBRI" || up == "HELVETICA" || up == "ARIAL NARROW" ||
      up == "MICROSOFT SANS SERIF")
    return "DejaVu Sans";
  if (up == "TIMES NEW ROMAN" || up == "TIMES" || up == "GEORGIA" || up == "CAMBRIA") return "DejaVu Serif";
  if (up == "COURIER NEW" || up == "COURIER" || up == "CONSOLAS" || up == "LUCIDA CONSOLE")
    return "DejaVu Sans Mono";
  // Unknown families fall back to the sans family for glyphs they lack.
  return name + ",DejaVu Sans";
}

void readFrame(const pugi::xml_node& n, View& v) {
  // One bit for each side: 15 draws all four, 5 only left and top. A value out of range counts as
  // 0, so no side is drawn.
  const long typ = whole(n, "Frame.Typ", 0, 0, 0xFFFF);
  v.frame.left = typ & 1;
  v.frame.right = typ & 2;
  v.frame.top = typ & 4;
  v.frame.bottom = typ & 8;
  v.frame.width = num(n, "Frame.Width", 1);
  v.frame.color = colour(n, "Frame.Color", 0x000000);
  // Fill.BackColor wins over Color; with neither present the view has no fill.
  v.fillColor = colour(n, "Fill.BackColor", colour(n, "Color", kNoColor));
}

void readGeometry(const pugi::xml_node& n, View& v) {
  v.setLeft(num(n, "Left", 0));
  v.setTop(num(n, "Top", 0));
  v.setWidth(num(n, "Width", 0));
  v.setHeight(num(n, "Height", 0));
  v.setVisible(flag(n, "Visible", true));
}

std::unique_ptr<MemoView> readMemo(const pugi::xml_node& n) {
  auto m = std::make_unique<MemoView>(n.attribute("Name").value());
  readGeometry(n, *m);
  readFrame(n, *m);
  m->setText(text(n, "Text"));
  m->font.family = fontFamily(n.attribute("Font.Name").value());
  // Font.Height is normally negative and in pixels at 96 dpi, so the default -13 becomes 13 * 72 /
  // 96 = 9.75 pt.
  m->font.sizePt = -num(n, "Font.Height", -13) * 72.0 / 96.0;
  // A positive height ends up negative here and is used by its size, so 13 also gives 9.75 pt.
  // Zero gives 10 pt, so the size is always above zero.
  if (m->font.sizePt <= 0) m->font.sizePt = std::fabs(m->font.sizePt) > 0 ? std::fabs(m->font.sizePt) : 10;
  const long style = whole(n, "Font.Style", 0, 0, 0xFFFF);
  m->font.bold = style & 1;
  m->font.italic = style & 2;
  m->font.underline = style & 4;
  m->font.strikeOut = style & 8;
  m->font.color = colour(n, "Font.Color", 0x000000);
  // "None" makes sense for a fill but not for text, so it becomes black.
  if (m->font.color == kNoColor) m->font.color = 0x000000;
  const std::string h = n.attribute("HAlign").value();
  // These enumeration names are compared with exact case, and an unknown or missing one falls to
  // the last choice, here left.
  m->hAlign = h == "haRight" ? HAlign::Right : h == "haCenter" ? HAlign::Center : h == "haBlock" ? HAlign::Block : HAlign::Left;
  const std::string va = n.attribute("VAlign").value();
  m->vAlign = va == "vaCenter" ? VAlign::Center : va == "vaBottom" ? VAlign::Bottom : VAlign::Top;
  m->wordWrap = flag(n, "WordWrap", true);
  m->allowExpressions = flag(n, "AllowExpressions", true);
  m->allowHtmlTags = flag(n, "AllowHTMLTags", false);
  const std::string sm = n.attribute("StretchMode").value();
  m->stretchToText = sm == "smActualHeight" || sm == "smMaxHeight";
  m->hideZeros = flag(n, "HideZeros", false);
  m->autoWidth = flag(n, "AutoWidth", false);
  m->gapX = num(n, "GapX", 2);
  m->gapY = num(n, "GapY", 1);
  const std::string kind = n.attribute("DisplayFormat.Kind").value();
  m->displayKind = kind == "fkNumeric" ? DisplayKind::Numeric
                   : kind == "fkDateTime" ? DisplayKind::DateTime
                   : kind == "fkBoolean" ? DisplayKind::Boolean
                                         : DisplayKind::Text;
  m->displayFormat = text(n, "DisplayFormat.FormatStr");
  m->dataSetName = n.attribute("DataSetName").value();
  if (m->dataSetName.empty()) m->dataSetName = n.attribute("DataSet").value();
  m->dataField = n.attribute("DataField").value();
  return m;
}

// Picks the view type by element name and always returns a view, so the caller can store it
// unchecked. Only an element name it does not know adds to `notes`.
std::unique_ptr<View> readObject(const pugi::xml_node& n, std::vector<std::string>& notes) {
  const std::string cls = n.name();
  const std::string name = n.attribute("Name").value();
  if (cls == "TfrxMemoView" || cls == "TfrxSysMemoView" || cls == "TfrxDMPMemoView") return readMemo(n);
  if (cls == "TfrxLineView") {
    auto v = std::make_unique<LineView>(name);
    readGeometry(n, *v);
    readFrame(n, *v);
    v->diagonal = flag(n, "Diagonal", false);
    return v;
  }
  if (cls == "TfrxShapeView") {
    auto v = std::make_unique<ShapeView>(name);
    readGeometry(n, *v);
    readFrame(n, *v);
    const std::string s = n.attribute("Shape").value();
    v->shape = s == "skRoundRectangle" ? ShapeKind::RoundRectangle : s == "skEllipse" ? ShapeKind::Ellipse : ShapeKind::Rectangle;
    return v;
  }
  if (cls == "TfrxPictureView") {
    auto v = std::make_unique<PictureView>(name);
    readGeometry(n, *v);
    readFrame(n, *v);
    v->fileLink = text(n, "FileLink");
    v->stretch = flag(n, "Stretched", true);
    v->keepAspectRatio = flag(n, "KeepAspectRatio", true);
    v->center = flag(n, "Center", false);
    return v;
  }
  // Charts and cross tables get a framed placeholder with their name centred in it. Expressions
  // are off because the name is literal text. No note is added.
  if (cls == "TfrxChartView" || cls == "TfrxCrossView" || cls == "TfrxDBCrossView") {
    auto v = std::make_unique<MemoView>(name);
    readGeometry(n, *v);
    v->frame.left = v->frame.right = v->frame.top = v->frame.bottom = true;
    v->allowExpressions = false;
    v->hAlign = HAlign::Center;
    v->vAlign = VAlign::Center;
    v->setText(name);
    return v;
  }
  // Anything else shows as a framed box with the reason, where the object would have been.
  auto v = std::make_unique<MemoView>(name);
  readGeometry(n, *v);
  // An object without a usable size gets 200 by 20 pixels, so that the error text has a box to
  // appear in.
  if (v->width() <= 0) v->setWidth(200);
  if (v->height() <= 0) v->setHeight(20);
  v->frame.left = v->frame.right = v->frame.top = v->frame.bottom = true;
  v->frame.color = 0xFF0000;
  v->font.color = 0xFF0000;
  v->wordWrap = true;
  v->fixedError = "Unknown object " + cls + (name.empty() ? "" : " \"" + name + "\"");
  notes.push_back(v->fixedError + " is not printed.");
  return v;
}

// Looks up the band kind by exact element name. `kind` is written only when the result is true.
// Detail and subdetail bands share one kind.
bool bandKind(const std::string& cls, BandKind& kind) {
  static const std::pair<const char*, BandKind> kBands[] = {
      {"TfrxReportTitle", BandKind::ReportTitle},   {"TfrxPageHeader", BandKind::PageHeader},
      {"TfrxHeader", BandKind::Header},             {"TfrxGroupHeader", BandKind::GroupHeader},
      {"TfrxMasterData", BandKind::MasterData},     {"TfrxDetailData", BandKind::DetailData},
      {"TfrxSubdetailData", BandKind::DetailData},  {"TfrxGroupFooter", BandKind::GroupFooter},
      {"TfrxFooter", BandKind::Footer},             {"TfrxReportSummary", BandKind::ReportSummary},
      {"TfrxPageFooter", BandKind::PageFooter},     {"TfrxChild", BandKind::Child},
  };
  for (const auto& [name, k] : kBands)
    if (cls == name) {
      kind = k;
      return true;
    }
  return false;
}

void readPage(const pugi::xml_node& pageNode, std::vector<std::unique_ptr<ReportPage>>& pages,
              std::vector<std::string>& notes) {
  auto page = std::make_unique<ReportPage>(pageNode.attribute("Name").value());
  page->paperWidth = num(pageNode, "PaperWidth", 210);
  page->paperHeight = num(pageNode, "PaperHeight", 297);
  page->leftMargin = num(pageNode, "LeftMargin", 10);
  page->rightMargin = num(pageNode, "RightMargin", 10);
  page->topMargin = num(pageNode, "TopMargin", 10);
  page->bottomMargin = num(pageNode, "BottomMargin", 10);
  page->landscape = std::string(pageNode.attribute("Orientation").value()) == "poLandscape";
  // Swaps only when the paper is still upright: 210 x 297 becomes 297 x 210, while a landscape
  // page stored as 297 x 210 stays as it is.
  if (page->landscape && page->paperWidth < page->paperHeight) std::swap(page->paperWidth, page->paperHeight);
  page->titleBeforeHeader = flag(pageNode, "TitleBeforeHeader", true);
  for (const pugi::xml_node& child : pageNode.children()) {
    const std::string cls = child.name();
    // Has no value until bandKind() returns true; the branch below must leave the loop body
    // without reading it.
    BandKind kind;
    if (!bandKind(cls, kind)) {
      // Views lying directly on the page are known by the prefix "Tfrx" and the suffix "View" with
      // something between them, hence more than 8 characters. Other named elements are noted and
      // dropped with all they contain; nodes without a name, such as text, are passed over
      // silently.
      if (cls.rfind("Tfrx", 0) == 0 && cls.size() > 8 && cls.compare(cls.size() - 4, 4, "View") == 0) {
        page->objects.push_back(readObject(child, notes));
      } else if (!cls.empty()) {
        notes.push_back("Unknown band " + cls + " \"" + child.attribute("Name").value() + "\" is not printed.");
      }
      continue;
    }
    auto band = std::make_unique<Band>(kind, child.attribute("Name").value());
    band->top = num(child, "Top", 0);
    band->height = num(child, "Height", 0);
    band->visible = flag(child, "Visible", true);
    band->startNewPage = flag(child, "StartNewPage", false);
    band->stretched = flag(child, "Stretched", false);
    band->childName = child.attribute("Child").value();
    band->dataSetName = child.attribute("DataSetName").value();
    if (band->dataSetName.empty()) band->dataSetName = child.attribute("DataSet").value();
    // The upper bound makes the cast to int lossless; a negative or too large count becomes 0.
    band->rowCount = static_cast<int>(whole(child, "RowCount", 0, 0, std::numeric_limits<int>::max()));
    band->printIfDetailEmpty = flag(child, "PrintIfDetailEmpty", false);
    band->printOnFirstPage = flag(child, "PrintOnFirstPage", true);
    band->printOnLastPage = flag(child, "PrintOnLastPage", true);
    band->condition = text(child, "Condition");
    band->reprintOnNewPage = flag(child, "ReprintOnNewPage", false);
    for (const pugi::xml_node& obj : child.children()) {
      // Text nodes have an empty name. Without this test readObject() would turn each into an
      // "Unknown object" box.
      if (!*obj.name()) continue;
      band->objects.push_back(readObject(obj, notes));
    }
    page->bands.push_back(std::move(band));
  }
  pages.push_back(std::move(page));
}

}  // namespace

// Expects a cleared report, since pages are appended to those already there. The early returns all
// come before the first page or variable is stored, so after a failure the report holds nothing
// but the error.
bool TemplateReader::read(Report& r, std::string_view xml, const std::string& sourceName) {
  std::size_t start = 0;
  // Byte order mark and leading white space are skipped only for this check, which gives input
  // that is not XML a clearer message. The parser below still gets the whole buffer.
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < xml.size() && std::isspace(static_cast<unsigned char>(xml[start]))) ++start;
  if (start >= xml.size() || xml[start] != '<') {
    r.addLoadError(sourceName + " is not a report template: it does not begin with \"<\".");
    return false;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result res = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!res) {
    r.addLoadError(sourceName + " is not a readable report template: " + res.description() + " at offset " +
                   std::to_string(res.offset) + ".");
    return false;
  }
  const pugi::xml_node root = doc.child("TfrxReport");
  if (!root) {
    r.addLoadError(sourceName + " is not a report template: the root element is not TfrxReport.");
    return false;
  }
  std::vector<std::string> notes;
  for (const pugi::xml_node& child : root.children()) {
    const std::string cls = child.name();
    if (cls == "Variables") {
      for (const pugi::xml_node& item : child.children("item")) {
        const std::string name = item.attribute("Name").value();
        // The test is for the presence of Value, not its content: a name with a leading blank and
        // an empty Value is still stored as a variable.
        if (name.empty() || (name[0] == ' ' && !item.attribute("Value"))) continue;  // a category heading
        // Goes through setVariable(), so when two items differ only in case the later value
        // replaces the earlier one.
        r.setVariable(name, text(item, "Value"));
      }
    } else if (cls == "TfrxReportPage") {
      readPage(child, r.pages_, notes);
    } else if (cls == "Datasets" || cls == "TfrxDataPage" || cls == "TfrxDialogPage" || cls == "Styles" ||
               cls.empty()) {
      // Data sources are bound by name at run time; data and dialog pages are not ours to show.
    } else {
      notes.push_back("Unknown element " + cls + " is skipped.");
    }
  }
  // The load succeeds even with notes, so errors() may hold text after a true result. A template
  // without pages also succeeds here.
  for (auto& n : notes) r.addLoadError(sourceName + ": " + n);
  return true;
}

}  // namespace report
