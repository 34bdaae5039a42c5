#include <gtest/gtest.h>

#include "web/Html.h"

TEST(HtmlTest, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(web::escapeHtml("<a href=\"x\">Tom's & Jerry</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&lt;/a&gt;");
  EXPECT_EQ(web::escapeHtml("plain ü"), "plain ü");
}

TEST(HtmlTest, AcceleratorsUnderlineTheMarkedLetter) {
  struct Case {
    const char* caption;
    const char* html;
    const char* text;
    char key;
  };
  const Case cases[] = {
      {"&File", "<u>F</u>ile", "File", 'f'},
      {"Punch &Out", "Punch <u>O</u>ut", "Punch Out", 'o'},
      {"Save last time charge &edits", "Save last time charge <u>e</u>dits", "Save last time charge edits", 'e'},
      {"Fish && &Chips", "Fish &amp; <u>C</u>hips", "Fish & Chips", 'c'},
      {"Manage User Tasks", "Manage User Tasks", "Manage User Tasks", 0},
      {"&<b>", "<u>&lt;</u>b&gt;", "<b>", '<'},
      {"end&", "end&amp;", "end&", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    auto a = web::parseAccelerator(c.caption);
    EXPECT_EQ(a.html, c.html);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.key, c.key);
  }
}
