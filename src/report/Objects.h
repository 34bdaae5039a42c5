#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace report {

// Colours are 0x00RRGGBB after reading; kNoColor is transparent.
inline constexpr std::uint32_t kNoColor = 0xFFFFFFFF;

struct Font {
  std::string family = "DejaVu Sans";  // already mapped to an installed family
  double sizePt = 10.0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint32_t color = 0x000000;
};

struct Frame {
  bool left = false, right = false, top = false, bottom = false;
  double width = 1.0;  // pixels at 96 dpi
  std::uint32_t color = 0x000000;
};

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Center, Bottom };
enum class DisplayKind { Text, Numeric, DateTime, Boolean };
enum class ObjectKind { Memo, Line, Shape, Picture };
enum class ShapeKind { Rectangle, RoundRectangle, Ellipse };

// An object on a band. Positions and sizes are pixels at 96 dpi (37.7953 per cm), relative to
// the band's top-left corner. Objects are owned by their band.
class View {
 public:
  View(ObjectKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  ObjectKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  double left() const { return left_; }
  double top() const { return top_; }
  double width() const { return width_; }
  double height() const { return height_; }
  void setLeft(double v) { left_ = v; }
  void setTop(double v) { top_ = v; }
  void setWidth(double v) { width_ = v; }
  void setHeight(double v) { height_ = v; }
  bool isVisible() const { return visible_; }
  void setVisible(bool v) { visible_ = v; }

  Frame frame;
  std::uint32_t fillColor = kNoColor;

 private:
  ObjectKind kind_;
  std::string name_;
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
};

class MemoView : public View {
 public:
  explicit MemoView(std::string name) : View(ObjectKind::Memo, std::move(name)) {}

  // The text as in the template, with its [expressions] not yet evaluated.
  const std::string& text() const { return text_; }
  void setText(std::string t) { text_ = std::move(t); }

  Font font;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wordWrap = true;
  bool allowExpressions = true;
  bool allowHtmlTags = false;
  bool stretchToText = false;  // StretchMode smActualHeight / smMaxHeight
  bool hideZeros = false;
  bool autoWidth = false;
  double gapX = 2, gapY = 1;
  DisplayKind displayKind = DisplayKind::Text;
  std::string displayFormat;
  std::string dataSetName;  // with dataField: print this field instead of the text
  std::string dataField;
  // A text shown instead of evaluating anything (an object the reader could not take).
  std::string fixedError;

 private:
  std::string text_;
};

class LineView : public View {
 public:
  explicit LineView(std::string name) : View(ObjectKind::Line, std::move(name)) {}
  bool diagonal = false;
};

class ShapeView : public View {
 public:
  explicit ShapeView(std::string name) : View(ObjectKind::Shape, std::move(name)) {}
  ShapeKind shape = ShapeKind::Rectangle;
};

class PictureView : public View {
 public:
  explicit PictureView(std::string name) : View(ObjectKind::Picture, std::move(name)) {}
  std::string fileLink;  // a PNG file; relative paths are taken from the template's folder
  bool stretch = true;
  bool keepAspectRatio = true;
  bool center = false;
};

enum class BandKind {
  ReportTitle,
  PageHeader,
  Header,
  GroupHeader,
  MasterData,
  DetailData,
  GroupFooter,
  Footer,
  ReportSummary,
  PageFooter,
  Child,
};

class Band {
 public:
  Band(BandKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  BandKind kind() const { return kind_; }
  const std::string& name() const { return name_; }

  double top = 0, height = 0;
  bool visible = true;
  bool startNewPage = false;
  bool stretched = false;
  std::string childName;
  // Data bands.
  std::string dataSetName;
  int rowCount = 0;
  bool printIfDetailEmpty = false;
  // Page header and footer.
  bool printOnFirstPage = true;
  bool printOnLastPage = true;
  // Group header (and Header): the condition, without brackets.
  std::string condition;
  bool reprintOnNewPage = false;

  std::vector<std::unique_ptr<View>> objects;

 private:
  BandKind kind_;
  std::string name_;
};

// A page of the template: paper size and margins in millimetres.
class ReportPage {
 public:
  explicit ReportPage(std::string name) : name_(std::move(name)) {}
  ReportPage(const ReportPage&) = delete;
  ReportPage& operator=(const ReportPage&) = delete;
  const std::string& name() const { return name_; }

  double paperWidth = 210, paperHeight = 297;
  double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10;
  bool landscape = false;
  bool titleBeforeHeader = true;

  std::vector<std::unique_ptr<Band>> bands;
  // Objects placed on the page outside any band print on every page, relative to the margins.
  std::vector<std::unique_ptr<View>> objects;

 private:
  std::string name_;
};

}  // namespace report
