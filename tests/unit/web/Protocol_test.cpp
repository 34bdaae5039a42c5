// JSON strings in event answers: any text comes back as itself and never carries markup.

#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>

#include <string>
#include <vector>

#include "web/detail/Protocol.h"

namespace {

std::string parsedBack(const std::string& json) {
  return Poco::JSON::Parser().parse("[" + json + "]").extract<Poco::JSON::Array::Ptr>()->getElement<std::string>(0);
}

TEST(JsonStringTest, EveryTextReadsBackAsItselfWithoutMarkupCharacters) {
  std::vector<std::string> texts = {"", "08:30", "Harbor Lights Hotel", "Tom's \"quoted\" \\ path/to",
                                    "</script><b>&amp;", "tab\there\nnew line\r\x01\x1f\x7f",
                                    "Grüße, 東京, 😀", "edge ~ {} [] ` ^ | '"};
  // Every printable ASCII character alone as well.
  for (char c = 0x20; c < 0x7f; ++c) texts.emplace_back(1, c);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string json = web::detail::jsonString(text);
    ASSERT_GE(json.size(), 2u);
    EXPECT_EQ(json.front(), '"');
    EXPECT_EQ(json.back(), '"');
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    EXPECT_EQ(parsedBack(json), text) << json;
  }
  EXPECT_EQ(web::detail::jsonString("User 01, 7:45"), "\"User 01, 7:45\"");
}

}  // namespace
