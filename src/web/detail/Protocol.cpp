#include "web/detail/Protocol.h"

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <sstream>
#include <system_error>
#include <utility>

#include "util/Utf8.h"

namespace web::detail {
namespace {

using Byte = unsigned char;

// Length of the well-formed UTF-8 sequence (Unicode table 3-7) that starts at the non-ASCII byte
// p[0], or minus the length of its maximal ill-formed part (1 to 3 bytes) when there is none.
int utf8Sequence(const Byte* p, const Byte* end) {
  const Byte lead = p[0];
  int length = 0;
  Byte low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;        // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (end - p <= i) return -i;
    const Byte b = p[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return -i;
  }
  return length;
}


template <class Plain>
constexpr std::array<bool, 256> byteTable(Plain plain) {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = plain(static_cast<Byte>(c));
  return table;
}

// ASCII that a JSON string literal written by us holds as itself.
constexpr auto kWritesAsItself = byteTable([](Byte c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
});
// ASCII that a JSON string literal read by us may hold as itself.
constexpr auto kReadsAsItself = byteTable([](Byte c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; });

struct JsonNumber {
  enum class Kind { Integer, Unsigned, Real } kind = Kind::Integer;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double real = 0;
};

// Whether a number literal that does not fit a double is too close to zero rather than too large:
// its decimal exponent (digits before the point, or minus the zeros after "0.") is not above 0.
bool underflows(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  long exponent = 0;
  if (literal[i] == '0') {
    if (++i < literal.size() && literal[i] == '.') {
      for (++i; i < literal.size() && literal[i] == '0'; ++i) --exponent;
    }
  } else {
    for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) ++exponent;
  }
  const auto e = literal.find_first_of("eE");
  if (e == std::string_view::npos) return exponent <= 0;
  const bool negative = literal[e + 1] == '-';
  long written = 0;
  for (i = e + 1; i < literal.size(); ++i) {
    if (literal[i] >= '0' && literal[i] <= '9') written = std::min(written * 10 + (literal[i] - '0'), 1L << 40);
  }
  return exponent + (negative ? -written : written) <= 0;
}

// A strict pull reader over one JSON text (RFC 8259): the caller asks for the value it expects and
// any departure from the grammar fails the reading (a false return, never an exception). Nesting is
// bounded by kMaxDepth (the toolkit's JSON parser's limit, so both take the same bodies), and
// skipping a value recurses no deeper than that. A view handed out stays valid until the next call.
class JsonReader {
 public:
  enum class Token { Object, Array, String, Number, True, False, Null, Bad };
  static constexpr int kMaxDepth = 128;

  explicit JsonReader(std::string_view text)
      : p_(reinterpret_cast<const Byte*>(text.data())), end_(p_ + text.size()) {}
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  bool failed() const { return failed_; }
  // True when only white space is left.
  bool atEnd() {
    skipSpace();
    return p_ == end_;
  }

  // What the next value is, from its first character.
  Token peek() {
    skipSpace();
    if (p_ == end_) return Token::Bad;
    switch (*p_) {
      case '{': return Token::Object;
      case '[': return Token::Array;
      case '"': return Token::String;
      case 't': return Token::True;
      case 'f': return Token::False;
      case 'n': return Token::Null;
      default: return *p_ == '-' || (*p_ >= '0' && *p_ <= '9') ? Token::Number : Token::Bad;
    }
  }

  // An object: beginObject() reads "{"; each nextMember() reads up to the next member's value,
  // which the caller reads next, and returns false at the closing "}" or on an error (failed()).
  bool beginObject() {
    if (peek() != Token::Object || depth_ == kMaxDepth) return fail();
    ++p_;
    ++depth_;
    first_ = true;
    return true;
  }
  bool nextMember(std::string_view& key) {
    skipSpace();
    if (p_ == end_) return fail();
    if (*p_ == '}') {
      ++p_;
      --depth_;
      first_ = false;  // the enclosing container has at least this object
      return false;
    }
    if (!first_) {
      if (*p_ != ',') return fail();
      ++p_;
    }
    first_ = false;
    if (!readString(key)) return false;
    // A name ends at an escaped NUL, as in the toolkit's JSON parser, which reads names as C strings.
    key = key.substr(0, key.find('\0'));
    skipSpace();
    if (p_ == end_ || *p_ != ':') return fail();
    ++p_;
    return true;
  }

  bool readString(std::string_view& text) {
    if (peek() != Token::String) return fail();
    const Byte* start = ++p_;
    if (!skipVerbatim()) return fail();
    if (p_ != end_ && *p_ == '"') {
      text = view(start, p_++);
      return true;
    }
    scratch_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    while (p_ != end_) {
      if (*p_ == '"') {
        ++p_;
        text = scratch_;
        return true;
      }
      if (*p_ != '\\' || !readEscape()) return fail();  // a control character, or a bad escape
      const Byte* run = p_;
      if (!skipVerbatim()) return fail();
      scratch_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
    }
    return fail();
  }

  bool readNumber(JsonNumber& number) {
    if (peek() != Token::Number) return fail();
    const Byte* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') ++p_;
    else if (!skipDigits()) return fail();
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (!skipDigits()) return fail();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skipDigits()) return fail();
    }
    const std::string_view literal = view(start, p_);
    const char* first = literal.data();
    const char* last = first + literal.size();
    if (integral) {
      // Exact in 64 bits, or refused.
      number.kind = JsonNumber::Kind::Integer;
      if (std::from_chars(first, last, number.integer).ec == std::errc()) return true;
      number.kind = JsonNumber::Kind::Unsigned;
      return std::from_chars(first, last, number.unsignedInteger).ec == std::errc() || fail();
    }
    number.kind = JsonNumber::Kind::Real;
    const auto ec = std::from_chars(first, last, number.real).ec;
    if (ec == std::errc()) return true;
    if (ec == std::errc::result_out_of_range && underflows(literal)) {
      number.real = 0;
      return true;
    }
    return fail();  // too large for a double
  }

  bool readBoolean(bool& value) {
    value = peek() == Token::True;
    return readWord(value ? "true" : "false");
  }
  bool readNull() { return readWord("null"); }

  // Reads the next value, whatever it is, and forgets it.
  bool skipValue() {
    switch (peek()) {
      case Token::Object: {
        if (!beginObject()) return false;
        std::string_view key;
        while (nextMember(key)) {
          if (!skipValue()) return false;
        }
        return !failed_;
      }
      case Token::Array: {
        if (depth_ == kMaxDepth) return fail();
        ++p_;
        ++depth_;
        skipSpace();
        if (p_ != end_ && *p_ == ']') return closeArray();
        for (;;) {
          if (!skipValue()) return false;
          skipSpace();
          if (p_ == end_) return fail();
          if (*p_ == ']') return closeArray();
          if (*p_++ != ',') return fail();
        }
      }
      case Token::String: {
        std::string_view text;
        return readString(text);
      }
      case Token::Number: {
        JsonNumber number;
        return readNumber(number);
      }
      case Token::True:
      case Token::False: {
        bool value;
        return readBoolean(value);
      }
      case Token::Null: return readNull();
      case Token::Bad: break;
    }
    return fail();
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  static std::string_view view(const Byte* from, const Byte* to) {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
  }
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool skipDigits() {
    const Byte* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }
  // Passes the characters that stand for themselves in a string; false at ill-formed UTF-8.
  bool skipVerbatim() {
    for (;;) {
      while (p_ != end_ && kReadsAsItself[*p_]) ++p_;
      if (p_ == end_ || *p_ < 0x80) return true;
      const int length = utf8Sequence(p_, end_);
      if (length < 0) return false;
      p_ += length;
    }
  }
  bool readWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail();
    }
    p_ += word.size();
    return true;
  }
  bool closeArray() {
    ++p_;
    --depth_;
    return true;
  }
  bool readHex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      const Byte c = *p_;
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }
  // Appends what the escape at p_ (a backslash) stands for.
  bool readEscape() {
    if (end_ - p_ < 2) return false;
    const Byte c = p_[1];
    p_ += 2;
    switch (c) {
      case '"':
      case '\\':
      case '/': scratch_ += static_cast<char>(c); return true;
      case 'b': scratch_ += '\b'; return true;
      case 'f': scratch_ += '\f'; return true;
      case 'n': scratch_ += '\n'; return true;
      case 'r': scratch_ += '\r'; return true;
      case 't': scratch_ += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!readHex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate stands only in a pair with a low one.
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    hw::AppendUtf8(scratch_, static_cast<char32_t>(cp));
    return true;
  }

  const Byte* p_;
  const Byte* end_;
  int depth_ = 0;
  bool first_ = false;  // the object being read has had no member yet
  bool failed_ = false;
  std::string scratch_;  // a string with escapes, decoded
};

// What stands where the event expects a text.
enum class Read { Text, Null, NoText, Bad };

// Numbers and true/false become their texts as the toolkit's conversions write them (12 → "12",
// 1.50 → "1.5", 1e21 → "1e+21", true → "true").
Read readText(JsonReader& in, std::string& text) {
  switch (in.peek()) {
    case JsonReader::Token::String: {
      std::string_view s;
      if (!in.readString(s)) return Read::Bad;
      text.assign(s);
      return Read::Text;
    }
    case JsonReader::Token::Number: {
      JsonNumber n;
      if (!in.readNumber(n)) return Read::Bad;
      switch (n.kind) {
        case JsonNumber::Kind::Integer: text = std::to_string(n.integer); break;
        case JsonNumber::Kind::Unsigned: text = std::to_string(n.unsignedInteger); break;
        case JsonNumber::Kind::Real: text = Poco::NumberFormatter::format(n.real); break;
      }
      return Read::Text;
    }
    case JsonReader::Token::True:
    case JsonReader::Token::False: {
      bool value = false;
      if (!in.readBoolean(value)) return Read::Bad;
      text = value ? "true" : "false";
      return Read::Text;
    }
    case JsonReader::Token::Null: return in.readNull() ? Read::Null : Read::Bad;
    case JsonReader::Token::Object:
    case JsonReader::Token::Array: return in.skipValue() ? Read::NoText : Read::Bad;
    case JsonReader::Token::Bad: break;
  }
  return Read::Bad;
}

// The page id as the toolkit converts a value to long: a number in range (a fraction cut toward
// zero), true 1, a text as its integer parser reads it; anything else 0.
bool readPage(JsonReader& in, long& page) {
  page = 0;
  switch (in.peek()) {
    case JsonReader::Token::Number: {
      JsonNumber n;
      if (!in.readNumber(n)) return false;
      constexpr double kLimit = 9223372036854775808.0;  // 2^63
      if (n.kind == JsonNumber::Kind::Integer) page = n.integer;
      else if (n.kind == JsonNumber::Kind::Unsigned &&
               n.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        page = static_cast<long>(n.unsignedInteger);
      } else if (n.kind == JsonNumber::Kind::Real && n.real >= -kLimit && n.real < kLimit) {
        page = static_cast<long>(n.real);
      }
      return true;
    }
    case JsonReader::Token::String: {
      std::string_view s;
      if (!in.readString(s)) return false;
      Poco::Int64 value = 0;
      if (Poco::NumberParser::tryParse64(std::string(s), value)) page = value;
      return true;
    }
    case JsonReader::Token::True:
    case JsonReader::Token::False: {
      bool value = false;
      if (!in.readBoolean(value)) return false;
      page = value ? 1 : 0;
      return true;
    }
    default: return in.skipValue();
  }
}

using Values = std::vector<std::pair<std::string, std::string>>;

// Members of one name become one entry with the last one's value (as in the toolkit's JSON
// object), in the first one's place. `noText` lists the members whose value is no text (null, an
// object, an array); the result says whether an entry is left with such a value.
bool mergeRepeatedNames(Values& values, const std::vector<std::size_t>& noText) {
  const std::size_t n = values.size();
  std::vector<std::size_t> firstOf;  // each entry's first entry of its name; filled once a name repeats
  auto repeats = [&](std::size_t later, std::size_t earlier) {
    if (firstOf.empty()) {
      firstOf.resize(n);
      std::iota(firstOf.begin(), firstOf.end(), std::size_t{0});
    }
    firstOf[later] = firstOf[earlier];
  };
  if (n <= 32) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (values[i].first == values[j].first) {
          repeats(i, j);
          break;
        }
      }
    }
  } else {
    // Many members (no page has that many inputs): sorted, so that no body costs quadratic time.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a].first < values[b].first; });
    for (std::size_t k = 1; k < n; ++k) {
      if (values[order[k]].first == values[order[k - 1]].first) repeats(order[k], order[k - 1]);
    }
  }
  if (firstOf.empty()) return !noText.empty();
  std::vector<bool> lacksText(n, false);
  for (std::size_t i : noText) lacksText[i] = true;
  std::size_t kept = 0;
  bool anyLacksText = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t first = firstOf[i];
    if (first != i) {
      values[first].second = std::move(values[i].second);
      lacksText[first] = lacksText[i];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (firstOf[i] != i) continue;
    anyLacksText = anyLacksText || lacksText[i];
    if (kept != i) values[kept] = std::move(values[i]);
    ++kept;
  }
  values.resize(kept);
  return anyLacksText;
}

// Reads the "values" object; any other value there means no values. False on malformed input;
// `usable` says whether every input's value is a text.
bool readValues(JsonReader& in, Values& values, bool& usable) {
  values.clear();
  usable = true;
  if (in.peek() != JsonReader::Token::Object) return in.skipValue();
  if (!in.beginObject()) return false;
  values.reserve(16);
  std::vector<std::size_t> noText;
  std::string_view key;
  while (in.nextMember(key)) {
    std::string name(key);
    std::string text;
    switch (readText(in, text)) {
      case Read::Bad: return false;
      case Read::Null:
      case Read::NoText: noText.push_back(values.size()); break;
      case Read::Text: break;
    }
    values.emplace_back(std::move(name), std::move(text));
  }
  if (in.failed()) return false;
  usable = !mergeRepeatedNames(values, noText);
  return true;
}

// A text member of the event; a later member of the same name replaces an earlier one.
struct TextField {
  std::string* text;
  bool usable = true;

  bool read(JsonReader& in) {
    text->clear();
    const Read r = readText(in, *text);
    usable = r != Read::NoText;
    return r != Read::Bad;
  }
};

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const auto* end = p + text.size();
  while (p != end) {
    // Plain ASCII and well-formed UTF-8 are copied in one piece.
    const Byte* run = p;
    for (;;) {
      while (p != end && kWritesAsItself[*p]) ++p;
      if (p == end || *p < 0x80) break;
      const int length = utf8Sequence(p, end);
      if (length < 0) break;
      p += length;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const Byte c = *p;
    if (c >= 0x80) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      p += -utf8Sequence(p, end);
      continue;
    }
    ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        // Other controls, DEL and the markup characters "<", ">" and "&".
        static constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out += '"';
}

std::string jsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonString(out, text);
  return out;
}

std::optional<DecodedEvent> decodeEvent(std::string_view body) {
  JsonReader in(body);
  if (!in.beginObject()) return std::nullopt;
  DecodedEvent e;
  TextField token{&e.token}, source{&e.request.source}, argument{&e.request.argument};
  std::string kindName;
  bool valuesUsable = true;
  std::string_view key;
  while (in.nextMember(key)) {
    bool read = true;
    if (key == "token") {
      read = token.read(in);
    } else if (key == "source") {
      read = source.read(in);
    } else if (key == "arg") {
      read = argument.read(in);
    } else if (key == "page") {
      read = readPage(in, e.request.pageId);
    } else if (key == "kind") {
      // Only a text can name a kind.
      std::string_view name;
      read = in.peek() == JsonReader::Token::String ? in.readString(name) : in.skipValue();
      kindName.assign(name);
    } else if (key == "values") {
      read = readValues(in, e.request.values, valuesUsable);
    } else {
      read = in.skipValue();
    }
    if (!read) return std::nullopt;
  }
  if (in.failed() || !in.atEnd()) return std::nullopt;
  if (!token.usable || !source.usable || !argument.usable || !valuesUsable) return std::nullopt;
  auto kind = parseEventKind(kindName);
  if (!kind) return std::nullopt;
  e.request.kind = *kind;
  return e;
}

std::optional<DecodedEvent> decodeFormEvent(const std::string& body) {
  try {
    // HTMLForm takes the method and content type from a request, so one is made up here to have
    // the body parsed as form fields.
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/");
    request.setContentType("application/x-www-form-urlencoded");
    std::istringstream in(body);
    Poco::Net::HTMLForm form(request, in);
    DecodedEvent e;
    e.token = form.get("token", "");
    // stol throws standard exceptions, not Poco ones, on text without a number or out of range;
    // the second handler covers these.
    e.request.pageId = std::stol(form.get("page", "0"));
    e.request.source = form.get("source", "");
    auto kind = parseEventKind(form.get("kind", ""));
    if (!kind) return std::nullopt;
    e.request.kind = *kind;
    e.request.argument = form.get("arg", "");
    for (const auto& [name, value] : form) {
      // The prefix keeps control values apart from the protocol's own fields: "v.name=Ann" is
      // stored as name with value Ann.
      if (name.rfind("v.", 0) == 0) e.request.values.emplace_back(name.substr(2), value);
    }
    return e;
  } catch (const Poco::Exception&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

void appendStrings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, texts[i]);
  }
  out += ']';
}

void appendScripts(std::string& out, const std::vector<ScriptCall>& scripts) {
  out += '[';
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (i) out += ',';
    out += "{\"fn\":";
    appendJsonString(out, scripts[i].function);
    out += ",\"args\":";
    appendStrings(out, scripts[i].args);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string encodeStrings(const std::vector<std::string>& texts) {
  std::string out;
  appendStrings(out, texts);
  return out;
}

std::string encodeScripts(const std::vector<ScriptCall>& scripts) {
  std::string out;
  appendScripts(out, scripts);
  return out;
}

std::string encodeResult(const EventResult& r) {
  // Room for the texts and their quotes up front; escapes may still make it grow once or twice.
  std::size_t size = 64 + r.pageTitle.size() + r.pageHtml.size();
  for (const auto& [id, html] : r.updates) size += id.size() + html.size() + 24;
  for (const auto& m : r.messages) size += m.size() + 3;
  std::string out;
  out.reserve(size);
  out += "{\"updates\":[";
  for (std::size_t i = 0; i < r.updates.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":";
    appendJsonString(out, r.updates[i].first);
    out += ",\"html\":";
    appendJsonString(out, r.updates[i].second);
    out += '}';
  }
  out += "],\"messages\":";
  appendStrings(out, r.messages);
  out += ",\"scripts\":";
  appendScripts(out, r.scripts);
  auto member = [&out](const char* name, std::string_view text) {
    out += name;
    appendJsonString(out, text);
  };
  if (r.alert) member(",\"alert\":", *r.alert);
  if (r.title) member(",\"title\":", *r.title);
  if (r.focus) member(",\"focus\":", *r.focus);
  if (r.navigated) {
    out += ",\"navigate\":{\"page\":" + std::to_string(r.pageId);
    member(",\"title\":", r.pageTitle);
    member(",\"html\":", r.pageHtml);
    out += '}';
  }
  if (r.ended) {
    member(",\"end\":", *r.ended);
    member(",\"again\":", r.signInAgain);
  }
  if (r.token) member(",\"token\":", *r.token);
  out += '}';
  return out;
}

}  // namespace web::detail
