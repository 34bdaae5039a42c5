/*
 * Checks how memo text is turned into markup and how large it is when laid out. Sizes are compared
 * with each other rather than with fixed numbers, so the tests don't hang on the exact metrics of
 * a font.
 */
#include "report/TextRenderer.h"

#include <gtest/gtest.h>

namespace report {
namespace {

TEST(TextRendererTest, HtmlTagsBecomeMarkupAndEverythingElseIsEscaped) {
  struct Case {
    const char* html;
    const char* markup;
  } cases[] = {
      {"<b>Total</b> due", "<b>Total</b> due"},
      {"<B>a<I>b</I></B>", "<b>a<i>b</i></b>"},
      {"<font color=\"#ff0000\">late</font>", "<span foreground=\"#ff0000\">late</span>"},
      {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"</b>stray", "stray"},
      {"<u>open", "<u>open</u>"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlToMarkup(c.html), c.markup) << c.html;
}

TEST(TextRendererTest, WrappedTextNeedsMoreHeightInANarrowBox) {
  TextRenderer r;
  MemoView m("M");
  const std::string text = "A line of text that has to wrap when the box is narrow";
  const double wide = r.measureHeight(m, text, 1000);
  const double narrow = r.measureHeight(m, text, 80);
  EXPECT_GT(wide, 10);
  // More than three times the one-line height, so the text must have wrapped onto several lines.
  EXPECT_GT(narrow, 3 * wide);
  m.wordWrap = false;
  // Without word wrap the box width no longer matters, so 80 gives the same height as 1000.
  EXPECT_DOUBLE_EQ(r.measureHeight(m, text, 80), wide);
  EXPECT_EQ(r.measureHeight(m, "", 80), 0);
}

TEST(TextRendererTest, HtmlMemosAreMeasuredWithTheirMarkupApplied) {
  TextRenderer r;
  MemoView html("Html");
  html.allowHtmlTags = true;
  MemoView bold("Bold");
  bold.font.bold = true;
  MemoView plain("Plain");
  const double tagged = r.measureWidth(html, "<b>Amount due</b>");
  EXPECT_NEAR(tagged, r.measureWidth(bold, "Amount due"), 0.01);
  EXPECT_GT(tagged, r.measureWidth(plain, "Amount due"));
  // Without allowHtmlTags the seven characters of the two tags are measured as text.
  EXPECT_LT(tagged, r.measureWidth(plain, "<b>Amount due</b>"));
}

}  // namespace
}  // namespace report
