// The event protocol's JSON: strings in answers come back as themselves and never carry markup;
// event bodies are read strictly, with the results and refusals of the toolkit's JSON parser,
// which serves here as the reference.

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "web/detail/Protocol.h"

namespace {

using web::detail::DecodedEvent;
using web::detail::decodeEvent;
using web::detail::jsonString;

// Wraps the literal in a one-element array, so the parser gets a whole document and the text is
// read back as element 0. Input that does not parse throws, and the escaping test below relies on
// that with EXPECT_NO_THROW.
std::string parsedBack(const std::string& json) {
  return Poco::JSON::Parser().parse("[" + json + "]").extract<Poco::JSON::Array::Ptr>()->getElement<std::string>(0);
}

TEST(JsonStringTest, EveryTextReadsBackAsItselfWithoutMarkupCharacters) {
  std::vector<std::string> texts = {"", "08:30", "Harbor Lights Hotel", "Tom's \"quoted\" \\ path/to",
                                    "</script><b>&amp;", "tab\there\nnew line\r\x01\x1f\x7f",
                                    "Grüße, 東京, 😀", "edge ~ {} [] ` ^ | '"};
  // Every printable ASCII character alone as well.
  for (char c = 0x20; c < 0x7f; ++c) texts.emplace_back(1, c);
  // Four things are checked for each text: the quotes around it, no markup characters, and the
  // same text after parsing. The parse alone would not be enough, since a raw "<" in the JSON
  // reads back just as well as an escaped one.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string json = web::detail::jsonString(text);
    // Has to come first and be fatal, because front() and back() on an empty string are undefined.
    // Two is the size of the encoded empty text, which is just its quotes.
    ASSERT_GE(json.size(), 2u);
    EXPECT_EQ(json.front(), '"');
    EXPECT_EQ(json.back(), '"');
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    EXPECT_EQ(parsedBack(json), text) << json;
  }
  // Pins the exact output for plain text: spaces, commas and colons stay raw. The round trip above
  // would accept them escaped too.
  EXPECT_EQ(web::detail::jsonString("User 01, 7:45"), "\"User 01, 7:45\"");
}

TEST(JsonStringTest, EscapesOnlyWhatJsonOrMarkupNeedsAndReplacesIllFormedUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    // The control character row gives its length, 10, because the leading NUL would otherwise end
    // the string. In the ill-formed rows "\xE2\x82" before "z" gives one U+FFFD, as both bytes
    // begin a valid sequence, but "\xE0\x80\xAF" gives three, as 0x80 may not follow 0xE0 and each
    // byte then stands alone. Literals such as "a\xFF" "b" are split so that the hex escape does
    // not take in the next letter.
    std::string text, json;
  } cases[] = {
      {"a/b", "\"a/b\""},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {std::string("\0\x01\b\t\n\x0b\f\r\x1f\x7f", 10), R"("\u0000\u0001\b\t\n\u000b\f\r\u001f\u007f")"},
      {"\\", R"("\\")"},
      {"Grüße € 😀 \xEF\xBF\xBF", "\"Grüße € 😀 \xEF\xBF\xBF\""},
      // Ill-formed UTF-8: one U+FFFD per maximal ill-formed part, as browsers decode it.
      {"a\xFF" "b", "\"a" + fffd + "b\""},
      {"\x80\xBF", "\"" + fffd + fffd + "\""},
      {"\xC3", "\"" + fffd + "\""},                           // cut short at the end
      {"\xE2\x82" "z", "\"" + fffd + "z\""},                   // cut short before ASCII
      {"\xC3\xA9\xA9", "\"\xC3\xA9" + fffd + "\""},             // one continuation byte too many
      {"\xC0\x80", "\"" + fffd + fffd + "\""},                 // an overlong NUL is no NUL
      {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},      // overlong "/"
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},      // a surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
      {"\xF0\x9F\x98", "\"" + fffd + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(jsonString(c.text), c.json);
    // The toolkit parser refuses ill-formed UTF-8, so this also shows that none is written.
    EXPECT_NO_THROW(parsedBack(jsonString(c.text)));
  }
}

TEST(JsonStringTest, AnswersAreOneJsonDocumentWithEveryText) {
  web::EventResult r;
  r.updates = {{"lblTime", "<span id=\"lblTime\">10:42 AM</span>"}, {"cboTask", "<select>&</select>"}};
  r.messages = {"Grüße", ""};
  r.scripts = {{"openWindow", {"/$/cache/r.pdf", "_blank"}}};
  r.alert = "Tom's \"bad\" day";
  r.navigated = true;
  r.pageId = 9;
  r.pageTitle = "Hours";
  r.pageHtml = "<main>\n</main>";
  r.token = "ab12";
  const std::string json = web::detail::encodeResult(r);
  // Looks at the whole answer, so HTML fragments, messages, script arguments, the alert and the
  // page must all have gone through the escaping.
  EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
  auto o = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
  auto updates = o->getArray("updates");
  ASSERT_EQ(updates->size(), 2u);
  // The second entry is read to show that updates keep the order in which they were added.
  EXPECT_EQ(updates->getObject(1)->getValue<std::string>("id"), "cboTask");
  EXPECT_EQ(updates->getObject(1)->getValue<std::string>("html"), "<select>&</select>");
  EXPECT_EQ(o->getArray("messages")->getElement<std::string>(0), "Grüße");
  EXPECT_EQ(o->getArray("scripts")->getObject(0)->getArray("args")->getElement<std::string>(1), "_blank");
  EXPECT_EQ(o->getValue<std::string>("alert"), "Tom's \"bad\" day");
  // The page number, title and HTML are set as separate fields of the result, but number and HTML
  // are read here from one nested "navigate" object.
  EXPECT_EQ(o->getObject("navigate")->getValue<long>("page"), 9);
  EXPECT_EQ(o->getObject("navigate")->getValue<std::string>("html"), "<main>\n</main>");
  EXPECT_EQ(o->getValue<std::string>("token"), "ab12");
  // Tests that the member is absent: an "end" written as false would fail here too.
  EXPECT_FALSE(o->has("end"));
}

// ---- decoding events ----------------------------------------------------------------------------

// One line per event, bytes outside printable ASCII as \xNN, so a table can say what comes out.
std::string describe(const std::optional<DecodedEvent>& e) {
  // Cannot be confused with an accepted event, whose description starts with "token=".
  if (!e) return "refused";
  auto text = [](const std::string& s) {
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up stay positive; as a signed char
    // they would give negative indexes into kHex. For 0xC3 the high half picks 'C' and the low
    // half '3', which gives \xC3.
    for (unsigned char c : s) {
      if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  };
  std::string out = "token=" + text(e->token) + " page=" + std::to_string(e->request.pageId) +
                    " source=" + text(e->request.source) + " kind=" + web::eventKindName(e->request.kind) +
                    " arg=" + text(e->request.argument) + " values=";
  // Values are listed in the order they are stored, so the expected strings in the tables also
  // check that order.
  for (const auto& [name, value] : e->request.values) out += "[" + text(name) + "=" + text(value) + "]";
  return out;
}

// The reference: the event as the toolkit's JSON parser and conversions read it, with two rules
// added: an object or array where a text belongs refuses the event (the toolkit makes
// pretty-printed JSON of it), and so does a 0xFF byte, which no JSON text holds (the toolkit's
// parser takes it for the end of the text and accepts whatever follows it after the object).
std::optional<DecodedEvent> referenceDecode(const std::string& body) {
  if (body.find('\xFF') != std::string::npos) return std::nullopt;
  try {
    // A root that is not an object makes extract throw, and the handler below turns this, like a
    // parse error, into a refusal.
    auto root = Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
    auto noText = [](const Poco::Dynamic::Var& v) {
      return v.type() == typeid(Poco::JSON::Object::Ptr) || v.type() == typeid(Poco::JSON::Array::Ptr);
    };
    // "kind" needs no such check, because the printed form of an object or array is no event kind
    // and is refused anyway. "page" is left out on purpose as well: an object there falls back to
    // 0, as the table of well-formed events expects.
    for (const char* field : {"token", "source", "arg"}) {
      if (root->has(field) && noText(root->get(field))) return std::nullopt;
    }
    DecodedEvent e;
    // optValue gives the default when the member is missing, is null or cannot be converted. This
    // is why {"page":"x"} reads as page 0 and does not refuse the event.
    e.token = root->optValue<std::string>("token", "");
    e.request.pageId = root->optValue<long>("page", 0);
    e.request.source = root->optValue<std::string>("source", "");
    // A missing kind becomes the empty text, which names no event kind, so "kind" is the one
    // member an event must have.
    auto kind = web::parseEventKind(root->optValue<std::string>("kind", ""));
    if (!kind) return std::nullopt;
    e.request.kind = *kind;
    e.request.argument = root->optValue<std::string>("arg", "");
    // The pointer is null when "values" is missing or is something other than an object, and the
    // event then simply has no values.
    if (auto values = root->getObject("values")) {
      for (const auto& [name, value] : *values) {
        if (noText(value)) return std::nullopt;
        // A null is not a string, and converting it throws, so a null that is still there after
        // repeated names are settled refuses the whole event. Numbers and booleans are converted
        // to their text, for example 1e3 to "1000".
        e.request.values.emplace_back(name,
                                      value.isString() ? value.extract<std::string>() : value.convert<std::string>());
      }
    }
    return e;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The new decoder's values in the reference's order (by name).
std::optional<DecodedEvent> byName(std::optional<DecodedEvent> e) {
  // Decoded names are unique, so comparing the pairs orders them by name alone. The event is
  // passed by value, which leaves the caller's copy in the order it was decoded.
  if (e) std::sort(e->request.values.begin(), e->request.values.end());
  return e;
}

// A realistic timer event, also used for the test that cuts an event short. It has to end with its
// closing brace: with white space after it, a cut there would leave a complete event, and that
// test would fail.
const std::string kClockBody =
    R"({"token":"9f2c41d07be3a8e6","page":7,"source":"Timer1","kind":"timer","arg":"","values":{)"
    R"("edtLoginID":"User 01","edtDate":"3/14/2025","cboClient":"3","cboProject":"1","cboTask":"2",)"
    R"("cboItem":"-1","edtNumItems":"","edtIn":"8:30:00 AM","edtComments":"Grüße \"x\" <b>&",)"
    R"("edtOut":"","edtTimeSpent":"1.25","edtProjTotal":"12.50","edtDayTotal":"3.75"}})";

// nested(3) is "[[[]]]". When it is put inside an event, the event's own object counts as one more
// level, so nested(127) makes 128.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct EventCase {
  const char* name;
  std::string body;
  // The table of refusals leaves this empty and does not read it, as each result there must be
  // "refused".
  std::string expected;  // describe() of the result
};

TEST(DecodeEventTest, WellFormedEventsGiveTheirFields) {
  // The one required member, shared by the cases so that each differs only in what its name says.
  const std::string K = R"("kind":"click")";
  // Numbers go by where they stand. 9223372036854775808 is one more than a 64-bit long holds, so
  // as a page it gives 0, while the larger 18446744073709551615 is kept as the text of a value. A
  // fraction is cut, so page -7.9 gives -7, and 1e-400 underflows to 0 without a refusal.
  const EventCase cases[] = {
      {"clock page", kClockBody,
       "token=9f2c41d07be3a8e6 page=7 source=Timer1 kind=timer arg= values=[edtLoginID=User 01][edtDate=3/14/2025]"
       "[cboClient=3][cboProject=1][cboTask=2][cboItem=-1][edtNumItems=][edtIn=8:30:00 AM]"
       "[edtComments=Gr\\xC3\\xBC\\xC3\\x9Fe \"x\" <b>&][edtOut=][edtTimeSpent=1.25][edtProjTotal=12.50]"
       "[edtDayTotal=3.75]"},
      {"defaults", "{" + K + "}", "token= page=0 source= kind=click arg= values="},
      {"every kind", R"({"kind":"item","arg":"n12"})", "token= page=0 source= kind=item arg=n12 values="},
      {"white space around everything", " \t\r\n{ \"kind\" :\n\"keyup\" , \"arg\" : \"Enter\" }\n ",
       "token= page=0 source= kind=keyup arg=Enter values="},
      {"short escapes", "{" + K + R"(,"source":"\"\\\/\b\f\n\r\t"})",
       "token= page=0 source=\"\\/\\x08\\x0C\\x0A\\x0D\\x09 kind=click arg= values="},
      {"\\u escapes, both cases", "{" + K + R"(,"source":"\u0041\u00e9\u00E9\u20AC\uFFFF"})",
       "token= page=0 source=A\\xC3\\xA9\\xC3\\xA9\\xE2\\x82\\xAC\\xEF\\xBF\\xBF kind=click arg= values="},
      {"surrogate pairs", "{" + K + R"(,"source":"\uD83D\uDE00\udbff\udfff"})",
       "token= page=0 source=\\xF0\\x9F\\x98\\x80\\xF4\\x8F\\xBF\\xBF kind=click arg= values="},
      {"an escaped NUL stays", "{" + K + R"(,"source":"a\u0000b"})",
       "token= page=0 source=a\\x00b kind=click arg= values="},
      {"raw UTF-8 and DEL", "{" + K + ",\"source\":\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"}",
       "token= page=0 source=\\xC3\\xA9\\xF0\\x9F\\x98\\x80\\x7F kind=click arg= values="},
      {"escaped names", "{" + K + R"(,"\u0073ource":"x","values":{"\u0041\n":"y","":"e"}})",
       "token= page=0 source=x kind=click arg= values=[A\\x0A=y][=e]"},
      {"values keep their order", "{" + K + R"(,"values":{"b":"1","a":"2","C":"3"}})",
       "token= page=0 source= kind=click arg= values=[b=1][a=2][C=3]"},
      {"a repeated value: last value, first place", "{" + K + R"(,"values":{"a":"1","b":"x","a":"2"}})",
       "token= page=0 source= kind=click arg= values=[a=2][b=x]"},
      {"a null replaced by a text", "{" + K + R"(,"values":{"a":null,"a":"1"}})",
       "token= page=0 source= kind=click arg= values=[a=1]"},
      {"repeated members: the last one holds",
       R"({"token":"a","kind":"bogus","token":"b","kind":"exit","page":3,"page":"x"})",
       "token=b page=0 source= kind=exit arg= values="},
      {"a null member is the default", "{" + K + R"(,"token":"a","token":null,"page":4,"page":null})",
       "token= page=0 source= kind=click arg= values="},
      {"repeated values objects: the last one holds", "{" + K + R"(,"values":{"a":null},"values":{"b":"2"}})",
       "token= page=0 source= kind=click arg= values=[b=2]"},
      {"values other than an object are none", "{" + K + R"(,"values":{"a":"1"},"values":["b"]})",
       "token= page=0 source= kind=click arg= values="},
      {"numbers and booleans as texts",
       "{" + K + R"(,"token":12,"source":true,"arg":1.5,"values":{"i":-3,"z":-0,"f":1.0,"e":1e3,"s":1e21,)"
           R"("t":1e-7,"u":18446744073709551615,"b":false,"d":0.30000000000000004,"m":1e-400}})",
       "token=12 page=0 source=true kind=click arg=1.5 values=[i=-3][z=0][f=1][e=1000][s=1e+21][t=0.0000001]"
       "[u=18446744073709551615][b=false][d=0.30000000000000004][m=0]"},
      {"page: a fraction cut toward zero", "{" + K + R"(,"page":-7.9})",
       "token= page=-7 source= kind=click arg= values="},
      {"page: a text", "{" + K + R"(,"page":"42"})", "token= page=42 source= kind=click arg= values="},
      {"page: true", "{" + K + R"(,"page":true})", "token= page=1 source= kind=click arg= values="},
      {"page: out of range", "{" + K + R"(,"page":1e30})", "token= page=0 source= kind=click arg= values="},
      {"page: above a long", "{" + K + R"(,"page":9223372036854775808})",
       "token= page=0 source= kind=click arg= values="},
      {"page: an object", "{" + K + R"(,"page":{"a":1}})", "token= page=0 source= kind=click arg= values="},
      {"other members, nested, are skipped",
       "{" + K + R"(,"x":[[[{"b":[1,{"c":{}},"\u00e9",-2.5e-3,true,null]}]]],"y":{},"z":[],"source":"s"})",
       "token= page=0 source=s kind=click arg= values="},
      {"128 levels deep", "{" + K + ",\"x\":" + nested(127) + "}", "token= page=0 source= kind=click arg= values="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeEvent(c.body);
    // Compares the values in their decoded order, which is that of each name's first appearance.
    EXPECT_EQ(describe(decoded), c.expected);
    // The reference lists values by name, so the decoded event is sorted before the two are
    // compared. This also checks the expected strings above against the toolkit.
    EXPECT_EQ(describe(byName(decoded)), describe(referenceDecode(c.body)));
  }
}

TEST(DecodeEventTest, MalformedOrIncompleteEventsAreRefused) {
  const std::string K = R"("kind":"click")";
  // Many cases put the error in "x", a member the decoder does not use: skipped members must be
  // checked as strictly as the others. Depth is bounded in the same way. 128 nested arrays inside
  // the event make 129 levels, one more than the deepest event accepted above.
  const EventCase cases[] = {
      {"empty", "", ""},
      {"white space", " \n", ""},
      {"an array", "[" + K + "]", ""},
      {"a string", R"("click")", ""},
      {"null", "null", ""},
      {"trailing garbage", "{" + K + "}x", ""},
      {"trailing garbage after 0xFF", "{" + K + "}\xFF{}", ""},
      {"two objects", "{" + K + "}{}", ""},
      {"a byte order mark", "\xEF\xBB\xBF{" + K + "}", ""},
      {"a comment", "{" + K + "/**/}", ""},
      {"single quotes", "{'kind':'click'}", ""},
      {"a bare name", "{kind:\"click\"}", ""},
      {"no colon", R"({"kind" "click"})", ""},
      {"a trailing comma", "{" + K + ",}", ""},
      {"a trailing comma in an array", "{" + K + ",\"x\":[1,]}", ""},
      {"no comma in an array", "{" + K + ",\"x\":[1 2]}", ""},
      {"form feed as white space", "{" + K + ",\f\"x\":1}", ""},
      {"no kind", R"({"source":"btnOK"})", ""},
      {"an unknown kind", R"({"kind":"dblclick"})", ""},
      {"a kind in capitals", R"({"kind":"Click"})", ""},
      {"a kind that is no text", R"({"kind":1})", ""},
      {"the last kind unknown", R"({"kind":"click","kind":"bogus"})", ""},
      {"null in values", "{" + K + R"(,"values":{"a":"1","a":null}})", ""},
      {"an object as a value", "{" + K + R"(,"values":{"a":{"x":"1"}}})", ""},
      {"an array as the token", "{" + K + R"(,"token":["ab"]})", ""},
      {"an object as the source", "{" + K + R"(,"source":{}})", ""},
      {"bad escape", "{" + K + R"(,"source":"\x41"})", ""},
      {"short \\u", "{" + K + R"(,"source":"\u12"})", ""},
      {"non-hex \\u", "{" + K + R"(,"source":"\u00g0"})", ""},
      {"capital \\U", "{" + K + R"(,"source":"\U00e9"})", ""},
      {"a lone high surrogate", "{" + K + R"(,"source":"\uD800"})", ""},
      {"a lone low surrogate", "{" + K + R"(,"source":"\uDC00x"})", ""},
      {"a high surrogate before no low one", "{" + K + R"(,"source":"\uD800\u0041"})", ""},
      {"two high surrogates", "{" + K + R"(,"source":"\uD800\uD800"})", ""},
      {"a raw control character", "{" + K + ",\"source\":\"a\x01\"}", ""},
      {"a raw tab", "{" + K + ",\"source\":\"a\tb\"}", ""},
      {"a raw NUL", "{" + K + ",\"source\":\"a" + std::string(1, '\0') + "\"}", ""},
      {"a stray continuation byte", "{" + K + ",\"source\":\"\x80\"}", ""},
      {"a cut-short sequence", "{" + K + ",\"source\":\"\xE2\x82\"}", ""},
      {"an overlong form", "{" + K + ",\"source\":\"\xC0\xAF\"}", ""},
      {"a UTF-8 surrogate", "{" + K + ",\"source\":\"\xED\xA0\x80\"}", ""},
      {"above U+10FFFF", "{" + K + ",\"source\":\"\xF4\x90\x80\x80\"}", ""},
      {"ill-formed UTF-8 in a skipped member", "{" + K + ",\"x\":[\"\xFF\"]}", ""},
      {"leading zero", "{" + K + ",\"x\":01}", ""},
      {"plus sign", "{" + K + ",\"x\":+1}", ""},
      {"no integer part", "{" + K + ",\"x\":.5}", ""},
      {"no fraction digits", "{" + K + ",\"x\":1.}", ""},
      {"no exponent digits", "{" + K + ",\"x\":1e+}", ""},
      {"a lone minus", "{" + K + ",\"x\":-}", ""},
      {"NaN", "{" + K + ",\"x\":NaN}", ""},
      {"too large for a double", "{" + K + ",\"x\":-1e400}", ""},
      {"too large for 64 bits", "{" + K + ",\"x\":99999999999999999999999}", ""},
      {"a cut-short literal", "{" + K + ",\"x\":tru}", ""},
      {"a literal run on", "{" + K + ",\"x\":nullx}", ""},
      {"129 levels deep", "{" + K + ",\"x\":" + nested(128) + "}", ""},
      {"129 objects deep", "{" + K + ",\"x\":" + [] {
         // Builds 128 objects around the number 1. With the event's own object this is 129 levels,
         // so the limit is shown to count objects as well as arrays.
         std::string s;
         for (int i = 0; i < 128; ++i) s += "{\"a\":";
         return s + "1" + std::string(128, '}');
       }() + "}", ""},
      {"a huge depth", "{" + K + ",\"x\":" + nested(200000) + "}", ""},
      {"a huge depth never closed", std::string(200000, '{'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(decodeEvent(c.body)), "refused");
    // Keeps the two bodies with 200,000 levels away from the reference. The closed one is
    // well-formed JSON, so only the decoder's depth limit can refuse it.
    if (c.body.size() < 10000) {
      EXPECT_EQ(describe(referenceDecode(c.body)), "refused");
    }
  }
  // Cut short anywhere, an event is refused.
  for (std::size_t n = 0; n < kClockBody.size(); ++n) {
    EXPECT_FALSE(decodeEvent(std::string_view(kClockBody).substr(0, n))) << kClockBody.substr(0, n);
  }
}

// The toolkit's parser rounds negative integers below -2^53 through a double and wraps or clamps
// some beyond 64 bits; here they are exact or refused.
TEST(DecodeEventTest, IntegersAreExactIn64BitsAndRefusedBeyond) {
  const std::string K = R"("kind":"click")";
  // -9007199254740993 is -2^53 - 1, which a double cannot hold; going through one would give
  // ...992. -9223372036854775808 is the lowest 64-bit integer. There is no comparison with the
  // reference in this test, since the two differ here.
  EXPECT_EQ(describe(decodeEvent("{" + K + R"(,"page":-9007199254740993,"values":{"a":-9223372036854775808}})")),
            "token= page=-9007199254740993 source= kind=click arg= values=[a=-9223372036854775808]");
  // One below the lowest signed 64-bit integer, one above the highest unsigned one, and the
  // negative of that last number, which would wrap to 0.
  for (const char* n : {"-9223372036854775809", "18446744073709551616", "-18446744073709551616"}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(decodeEvent("{" + K + ",\"values\":{\"a\":" + n + "}}"));
    // The same number in a member that is not used must refuse the event too.
    EXPECT_FALSE(decodeEvent("{" + K + ",\"x\":" + n + "}"));
  }
}

TEST(DecodeEventTest, ManyValuesWithRepeatedNamesKeepTheirFirstPlaceAndLastValue) {
  std::string body = R"({"kind":"change","values":{)";
  std::string expected;
  // Names run down from v39 to v0 while the values run up from 0, so an order by name or by value
  // text would not pass for the order of first appearance.
  for (int i = 0; i < 40; ++i) body += "\"v" + std::to_string(39 - i) + "\":\"" + std::to_string(i) + "\",";
  // Repeats the even names only. v1 is odd, so its repeats come solely from the next line, where a
  // null is followed by a text.
  for (int i = 0; i < 40; i += 2) body += "\"v" + std::to_string(i) + "\":\"again " + std::to_string(i) + "\",";
  body += R"("v1":null,"v1":"last"}})";
  for (int i = 0; i < 40; ++i) {
    const int name = 39 - i;
    // For v4, i is 35 and the name is even, so "again 4" replaces "35". For v5, i is 34 and that
    // first value stays. Both keep the place they got in the first loop.
    const std::string value = name == 1 ? "last" : name % 2 == 0 ? "again " + std::to_string(name) : std::to_string(i);
    expected += "[v" + std::to_string(name) + "=" + value + "]";
  }
  const auto decoded = decodeEvent(body);
  EXPECT_EQ(describe(decoded), "token= page=0 source= kind=change arg= values=" + expected);
  EXPECT_EQ(describe(byName(decoded)), describe(referenceDecode(body)));
  // The last 8 characters are "last" with its quotes and the two closing braces. Putting null
  // there leaves v1 without a text at the end, although it had one earlier.
  EXPECT_FALSE(decodeEvent(body.substr(0, body.size() - 8) + "null}}")) << "the last v1 null";
}

// Random events, written the way a browser or a hand-made client might, read alike by both.
class EventWriter {
 public:
  explicit EventWriter(unsigned seed) : rng_(seed) {}

  std::string body() {
    std::vector<std::string> members;
    const char* kinds[] = {"click", "change", "exit", "keyup", "timer", "item"};
    // Always written, since an event without a kind would be refused and test little else. The
    // argument of pick must match the number of names in the list.
    members.push_back("\"kind\":" + literal(kinds[pick(6)]));
    // pick(4) is zero one time in four, so the member is there in about three events of four.
    if (pick(4)) members.push_back("\"token\":" + textValue());
    if (pick(4)) members.push_back("\"page\":" + pageValue());
    if (pick(4)) members.push_back("\"source\":" + textValue());
    if (pick(2)) members.push_back("\"arg\":" + textValue());
    if (pick(4)) {
      std::string values;
      // Up to 14 values are drawn from only 12 names, so repeated names are common and the rule of
      // first place and last value is tested often.
      for (int i = pick(15); i > 0; --i) {
        values += (values.empty() ? "" : "," + space()) + literal("v" + std::to_string(pick(12))) + space() + ":" +
                  textValue();
      }
      members.push_back("\"values\":{" + values + "}");
    }
    // A member the decoder does not use, with nested arrays, objects, numbers and literals that it
    // must get past.
    if (pick(3) == 0) members.push_back("\"extra\":[{\"a\":[1,-2.5e3,\"x\"]},{},[],true,null]");
    std::shuffle(members.begin(), members.end(), rng_);
    // Added after the shuffle, so the copy comes last. It has the same text as the first one, so
    // the event should read as it would without it.
    if (pick(5) == 0) {
      std::string again = members[pick(members.size())];  // a repeated member
      members.push_back(std::move(again));
    }
    std::string out = space() + "{";
    // The comma goes before every member but the first, and random white space goes on both sides
    // of each member.
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + space() + members[i] + space();
    return out + "}" + space();
  }

  // The body with a few bytes deleted, inserted or replaced.
  std::string mutated(std::string body) {
    static const std::string kBytes = "{}[]\":,\\u0123456789eE.-+ tfn\x01\x7f\xC3\xA9\xED\xFF";
    // Makes one to three edits and stops once the body is empty, because pick needs at least one
    // choice. An edit may do no harm, such as one digit replaced by another, so some damaged
    // events are still accepted.
    for (int n = 1 + pick(3); n > 0 && !body.empty(); --n) {
      const std::size_t at = pick(body.size());
      const char byte = kBytes[pick(kBytes.size())];
      switch (pick(3)) {
        case 0: body.erase(at, 1); break;
        case 1: body.insert(at, 1, byte); break;
        default: body[at] = byte;
      }
    }
    return body;
  }

 private:
  // Gives 0 to n - 1, each equally likely. n must not be 0: n - 1 would wrap to the largest
  // size_t, and the result would be no valid index.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::string space() {
    // Three of the seven entries are empty, so white space is left out in about three cases of
    // seven. pick(7) must follow the size of this list.
    static const char* kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    return kSpaces[pick(7)];
  }
  // A string literal holding `text`, each character raw or escaped at random where both may be.
  std::string literal(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      // The length comes from the lead byte alone, so the text must be well-formed UTF-8. The
      // callers pass plain ASCII names or whole pieces from text().
      const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const bool mustEscape = c < 0x20 || c == '"' || c == '\\';
      if (!mustEscape && pick(3)) {
        out += text.substr(i, length);
      } else if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else {
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For "€", E2 82 AC, this gives 2, then 0x82, then 0x20AC.
        std::uint32_t cp = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        auto hex = [&](std::uint32_t unit) {
          char buf[8];
          // Six characters and the terminating NUL fit in the buffer, since each unit passed in is
          // at most 0xFFFF. The case of the hex digits is random, as a decoder must read both.
          std::snprintf(buf, sizeof buf, pick(2) ? "\\u%04x" : "\\u%04X", static_cast<unsigned>(unit));
          out += buf;
        };
        if (cp >= 0x10000) {
          hex(0xD800 + ((cp - 0x10000) >> 10));
          hex(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          hex(cp);
        }
      }
      i += length;
    }
    return out + "\"";
  }
  std::string text() {
    // Each piece is complete UTF-8, so any joining of them is well-formed too, as literal() needs.
    // Among them are characters that must be escaped and some of two, three and four bytes.
    static const char* kPieces[] = {"a", "Z", "7", " ", "\"", "\\", "/", "<", "&", "\n", "\x01", "\x7f",
                                    "é", "€", "😀", "\xEF\xBF\xBF", "User 01", "8:30 AM"};
    std::string out;
    for (int n = pick(8); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    return out;
  }
  std::string textValue() {
    static const char* kOthers[] = {"12", "-3", "0", "1.5", "-2.5e-3", "1E2", "true", "false", "null"};
    // One time in five the value is a number, boolean or null in place of a string. A null that
    // ends up as the last one for a name in "values" refuses the event, so not every written body
    // is accepted.
    return pick(5) ? literal(text()) : kOthers[pick(std::size(kOthers))];
  }
  std::string pageValue() {
    // Mixes numbers with values that are converted, such as "8" and true, and with "x" and null,
    // which fall back to 0.
    static const char* kPages[] = {"7", "0", "-1", "123456", "7.9", "\"8\"", "\"x\"", "true", "null", "1e2"};
    return kPages[pick(std::size(kPages))];
  }

  // The only source of randomness, so a seed and the same order of calls repeat a run. The
  // standard does not fix how distributions and shuffle use the engine, so another standard
  // library may give other events for the same seed.
  std::mt19937 rng_;
};

TEST(DecodeEventTest, RandomEventsAndDamagedOnesReadAsTheToolkitParserReadsThem) {
  EventWriter writer(20240611);
  int accepted = 0, damagedAccepted = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string body = writer.body();
    const auto decoded = decodeEvent(body);
    // Fatal, so the run stops at the first difference and prints the body that caused it. The
    // description covers refusals as well, so both decoders must also agree on what to refuse.
    ASSERT_EQ(describe(byName(decoded)), describe(referenceDecode(body))) << body;
    accepted += decoded.has_value();
    const std::string damaged = writer.mutated(body);
    const auto decodedDamaged = decodeEvent(damaged);
    ASSERT_EQ(describe(byName(decodedDamaged)), describe(referenceDecode(damaged))) << damaged;
    damagedAccepted += decodedDamaged.has_value();
  }
  // Both kinds of input are met: most written events are read, some damaged ones too.
  EXPECT_GT(accepted, 2000);
  // Guards against a test that passes because nearly all damaged bodies end the same way: of the
  // 3000, more than 100 must be accepted and more than 100 refused. Changing the weights in the
  // writer or the edits in mutated() can move these counts.
  EXPECT_GT(damagedAccepted, 100);
  EXPECT_LT(damagedAccepted, 2900);
}

}  // namespace
