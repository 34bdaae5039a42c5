/*
 * Checks the conversions that put text into pages and URLs: escaping markup, turning '&' markers
 * in captions into underlined access keys, and percent-encoding.
 */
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
    const char* key;
  };
  // The first marked letter gives the key, in lower case; a later marker is removed without an
  // underline, as in "Ein&fügen &Ölen". "&&" stands for a plain ampersand, and an '&' at the very
  // end is kept.
  const Case cases[] = {
      {"&File", "<u>F</u>ile", "File", "f"},
      {"Punch &Out", "Punch <u>O</u>ut", "Punch Out", "o"},
      {"Save last time charge &edits", "Save last time charge <u>e</u>dits", "Save last time charge edits", "e"},
      {"Fish && &Chips", "Fish &amp; <u>C</u>hips", "Fish & Chips", "c"},
      {"Manage User Tasks", "Manage User Tasks", "Manage User Tasks", ""},
      {"&<b>", "<u>&lt;</u>b&gt;", "<b>", "<"},
      {"end&", "end&amp;", "end&", ""},
      // A letter beyond ASCII stays whole and becomes the lower-case key.
      {"&Übersicht", "<u>Ü</u>bersicht", "Übersicht", "ü"},
      {"Ein&fügen &Ölen", "Ein<u>f</u>ügen Ölen", "Einfügen Ölen", "f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    auto a = web::parseAccelerator(c.caption);
    EXPECT_EQ(a.html, c.html);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.key, c.key);
  }
}

TEST(HtmlTest, UrlEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(web::urlEncode("a b/c?d=e&f"), "a%20b%2Fc%3Fd%3De%26f");
  EXPECT_EQ(web::urlEncode("Report-1_x.~pdf"), "Report-1_x.~pdf");
  // Encoding works on UTF-8 bytes, so the single character ü becomes two escapes, %C3 and %BC.
  EXPECT_EQ(web::urlEncode("Bericht ü.pdf"), "Bericht%20%C3%BC.pdf");
}
