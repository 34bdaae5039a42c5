/*
 * Loads report templates from XML strings through Report::loadFromText and checks the pages, bands
 * and memos that come out. The tests cover properties in the template's own notations, the
 * defaults of those left out, unknown elements and unusable whole numbers. A template with unknown
 * parts still loads, and errors() tells what was skipped.
 */
#include "report/TemplateReader.h"

#include <gtest/gtest.h>

#include "report/Report.h"

namespace report {
namespace {

TEST(TemplateReaderTest, ReadsPropertiesWithTheirDefaults) {
  // The item " Heading" starts with a space and has no value; variableNames() must leave it out.
  // Decimals come with a comma ("12,5") and with a point ("1.5"), and line breaks are CR LF here
  // but a lone LF once read.
  const char* xml =
      "<TfrxReport><Variables><item Name=\" Heading\"/><item Name=\"SQL\" Value=\"select 1&#13;&#10;from t\"/>"
      "</Variables><TfrxDataPage Name=\"Data\"/>"
      "<TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"12,5\" Orientation=\"poLandscape\">"
      "<TfrxMasterData Name=\"MD\" Top=\"40\" Height=\"20,5\" DataSet=\"frxDBDataset1\" RowCount=\"3\">"
      "<TfrxMemoView Name=\"Plain\" Left=\"1.5\" Top=\"2\" Width=\"100\" Height=\"18\" Text=\"a&#13;&#10;b\"/>"
      "<TfrxMemoView Name=\"Styled\" Font.Name=\"Times New Roman\" Font.Height=\"-16\" Font.Style=\"3\" "
      "Font.Color=\"255\" Color=\"16711680\" Frame.Typ=\"9\" Frame.Width=\"2\" Frame.Color=\"-16777208\" "
      "HAlign=\"haRight\" VAlign=\"vaCenter\" WordWrap=\"False\" StretchMode=\"smActualHeight\" HideZeros=\"True\" "
      "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\" DataSetName=\"frxDBDataset1\" "
      "DataField=\"Hours\" AllowExpressions=\"False\"/>"
      "<TfrxMemoView Name=\"Clear\" Fill.BackColor=\"536870911\" Font.Name=\"Some Face\"/>"
      "</TfrxMasterData></TfrxReportPage></TfrxReport>";
  Report r;
  ASSERT_TRUE(r.loadFromText(xml)) << r.errorText();
  // The data page is passed over without a note, and pages() below holds just the report page.
  EXPECT_EQ(r.errorText(), "");
  EXPECT_EQ(r.variableNames(), std::vector<std::string>{"SQL"});
  EXPECT_EQ(r.variableValue("SQL").value(), "select 1\nfrom t");

  ASSERT_EQ(r.pages().size(), 1u);
  const ReportPage& p = *r.pages()[0];
  EXPECT_EQ(p.paperWidth, 297);  // landscape puts the long side across
  EXPECT_EQ(p.paperHeight, 210);
  EXPECT_EQ(p.leftMargin, 12.5);
  EXPECT_EQ(p.topMargin, 10);
  const Band* band = r.findBand("md");
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->height, 20.5);
  EXPECT_EQ(band->dataSetName, "frxDBDataset1");
  EXPECT_EQ(band->rowCount, 3);

  const MemoView* plain = r.findMemo("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->text(), "a\nb");
  EXPECT_EQ(plain->left(), 1.5);
  EXPECT_EQ(plain->font.family, "DejaVu Sans");
  // The default size is 13 pixels at 96 dpi: 13 * 72 / 96 = 9.75 points.
  EXPECT_DOUBLE_EQ(plain->font.sizePt, 9.75);
  EXPECT_TRUE(plain->wordWrap);
  EXPECT_TRUE(plain->allowExpressions);
  EXPECT_EQ(plain->fillColor, kNoColor);
  EXPECT_EQ(plain->gapX, 2);
  EXPECT_EQ(plain->gapY, 1);

  const MemoView* s = r.findMemo("Styled");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->font.family, "DejaVu Serif");
  // Font.Height -16 stands for 16 pixels: 16 * 72 / 96 = 12 points.
  EXPECT_DOUBLE_EQ(s->font.sizePt, 12);
  // Font.Style is a bit set: 3 = 1 + 2 gives bold and italic and leaves underline off.
  EXPECT_TRUE(s->font.bold && s->font.italic && !s->font.underline);
  EXPECT_EQ(s->font.color, 0xFF0000u);  // stored as 0x00BBGGRR
  EXPECT_EQ(s->fillColor, 0x0000FFu);
  // Frame.Typ is a bit set too: 9 = 1 + 8, left and bottom.
  EXPECT_TRUE(s->frame.left && s->frame.bottom && !s->frame.right && !s->frame.top);
  EXPECT_EQ(s->frame.width, 2);
  // -16777208 is 0xFF000008 in 32 bits. Taken as a plain 0x00BBGGRR value, its low byte would come
  // out as the dark red 0x080000.
  EXPECT_EQ(s->frame.color, 0x000000u);  // a system colour
  EXPECT_EQ(s->hAlign, HAlign::Right);
  EXPECT_EQ(s->vAlign, VAlign::Center);
  EXPECT_FALSE(s->wordWrap);
  EXPECT_TRUE(s->stretchToText && s->hideZeros);
  EXPECT_FALSE(s->allowExpressions);
  EXPECT_EQ(s->displayKind, DisplayKind::Numeric);
  EXPECT_EQ(s->displayFormat, "#,##0.00");
  EXPECT_EQ(s->dataField, "Hours");

  const MemoView* c = r.findMemo("Clear");
  ASSERT_NE(c, nullptr);
  // 536870911 is 0x1FFFFFFF, which means no fill; cut down to 24 bits it would turn into white.
  EXPECT_EQ(c->fillColor, kNoColor);
  EXPECT_EQ(c->font.family, "Some Face,DejaVu Sans");
}

TEST(TemplateReaderTest, SkipsWhatItDoesNotKnowWithANote) {
  Report r;
  ASSERT_TRUE(r.loadFromText(
      "<TfrxReport><Gadget/><TfrxReportPage Name=\"P\"><TfrxOddBand Name=\"Odd\"/>"
      "<TfrxChartView Name=\"Chart1\" Width=\"100\" Height=\"50\"/></TfrxReportPage></TfrxReport>"));
  const auto errors = r.errors();
  // Asserted because the next lines index the list. The chart adds no note, and the two notes come
  // in document order.
  ASSERT_EQ(errors.size(), 2u) << r.errorText();
  EXPECT_NE(errors[0].find("Unknown element Gadget"), std::string::npos);
  EXPECT_NE(errors[1].find("Unknown band TfrxOddBand \"Odd\""), std::string::npos);
  // Charts are later work: an empty frame with the chart's name, printed on every page.
  const MemoView* chart = r.findMemo("Chart1");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->text(), "Chart1");
  EXPECT_TRUE(chart->frame.left && chart->frame.top);
}

// Whole-number properties too large for their type, or no number at all, read as their defaults
// (converting them would be undefined behaviour).
TEST(TemplateReaderTest, OutOfRangeWholeNumbersReadAsTheirDefaults) {
  // -1 would fit an int, but with all its bits set it would switch on every frame side and font
  // style. The twenty nines are too large even for 64 bits, and nan compares false with both ends
  // of a range.
  for (const char* value : {"4e32", "-1", "nan", "inf", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    const std::string v = value;
    Report r;
    ASSERT_TRUE(r.loadFromText("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"MD\" RowCount=\"" + v +
                               "\"><TfrxMemoView Name=\"M\" Frame.Typ=\"" + v + "\" Font.Style=\"" + v +
                               "\"/></TfrxMasterData></TfrxReportPage></TfrxReport>"))
        << r.errorText();
    const MemoView* m = r.findMemo("M");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->frame.left || m->frame.right || m->frame.top || m->frame.bottom);
    EXPECT_FALSE(m->font.bold || m->font.italic || m->font.underline || m->font.strikeOut);
    EXPECT_EQ(r.findBand("MD")->rowCount, 0);
  }
}

}  // namespace
}  // namespace report
