/*
 * Turns report expression text into a tree of nodes and computes that tree's value against a
 * report context. Parser is a recursive-descent parser over one string: each precedence level
 * calls the next tighter one, and all of them advance a shared position. While parsing it also
 * fills the Expression's list of aggregate calls and its total-pages flag. Evaluation walks the
 * finished tree, asking EvalContext for fields, names, aggregate results and functions outside the
 * built-in table. Aggregate slots must be assigned between parsing and evaluation, because a node
 * only passes its slot number on. splitMemoText is the step before: it cuts memo text into plain
 * pieces and the bracketed sources to be parsed.
 */
#include "report/Expression.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "report/Format.h"

namespace report {

enum class NodeKind { Literal, Field, Name, Unary, Binary, Call, Iif, Aggregate };

enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor, Not, Neg };

// One tree node for all kinds; which members count depends on kind. Field uses name and field,
// Name and Call use name, Unary and Binary use op. Unary has one child, Binary two, Iif three
// (condition, then, else), and Call has one per argument.
struct Node {
  NodeKind kind = NodeKind::Literal;
  Value literal;
  std::string name;   // field dataset / variable / function name
  std::string field;  // field name
  Op op = Op::Add;
  std::vector<std::shared_ptr<const Node>> children;
  // Points to non-const data although tree nodes are handled as const, so the slot can still be
  // set after parsing.
  std::shared_ptr<AggregateCall> aggregate;
};

namespace {

using NodePtr = std::shared_ptr<const Node>;

// The cast matters here and below: the cctype functions are undefined for negative values, which a
// plain char may hold for bytes above 127.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Holds only a view of the text, so the text must outlive the parser. Nodes copy the strings they
// need, which lets the tree outlive both.
class Parser {
 public:
  Parser(std::string_view text, std::vector<std::shared_ptr<AggregateCall>>& aggregates, bool& usesTotalPages)
      : s_(text), aggregates_(aggregates), usesTotalPages_(usesTotalPages) {}

  NodePtr parseAll() {
    // Starts at the loosest level. From there the order is or/xor, and, not, comparison, additive,
    // multiplicative, unary, primary.
    NodePtr n = parseOr();
    skipSpace();
    // Text left over after a complete expression is an error, so "1 2" is rejected instead of
    // yielding 1. At most 12 characters of the rest are quoted.
    if (pos_ < s_.size()) fail("unexpected \"" + std::string(s_.substr(pos_, 12)) + "\"");
    return n;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ExpressionError("Expression error in \"" + std::string(s_) + "\": " + what);
  }

  void skipSpace() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  // Matches a word operator (and, or, div…) as a whole word, without regard to case.
  bool word(std::string_view w) {
    // Leading space stays consumed even when the word does not match; the next token reader would
    // skip it anyway.
    skipSpace();
    if (pos_ + w.size() > s_.size()) return false;
    if (!equalsNoCase(s_.substr(pos_, w.size()), w)) return false;
    // Without this check "order" would match "or" and leave "der" behind.
    if (pos_ + w.size() < s_.size() && isIdentChar(s_[pos_ + w.size()])) return false;
    pos_ += w.size();
    return true;
  }

  // Matches by prefix only, so callers must try a longer symbol before a shorter one that begins
  // it.
  bool symbol(std::string_view sym) {
    skipSpace();
    if (s_.substr(pos_, sym.size()) != sym) return false;
    pos_ += sym.size();
    return true;
  }

  static NodePtr binary(Op op, NodePtr l, NodePtr r) {
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::Binary;
    n->op = op;
    n->children = {std::move(l), std::move(r)};
    return n;
  }

  NodePtr parseOr() {
    NodePtr l = parseAnd();
    // Looping with the result as the new left operand makes the operators left-associative. "or"
    // and "xor" share one level, so "a xor b or c" means "(a xor b) or c".
    for (;;) {
      if (word("or")) l = binary(Op::Or, l, parseAnd());
      else if (word("xor")) l = binary(Op::Xor, l, parseAnd());
      else return l;
    }
  }

  NodePtr parseAnd() {
    NodePtr l = parseNot();
    while (word("and")) l = binary(Op::And, l, parseNot());
    return l;
  }

  NodePtr parseNot() {
    // A "not" at this level covers a whole comparison: "not a = b" is not (a = b). It recurses, so
    // "not not a" works too.
    if (word("not")) {
      auto n = std::make_shared<Node>();
      n->kind = NodeKind::Unary;
      n->op = Op::Not;
      n->children = {parseNot()};
      return n;
    }
    return parseComparison();
  }

  NodePtr parseComparison() {
    NodePtr l = parseAdditive();
    for (;;) {
      Op op;
      // The two-character symbols come first; if "<" were tried earlier, "a <= b" would be split
      // and "= b" would fail as an operand.
      if (symbol("<>")) op = Op::Ne;
      else if (symbol("<=")) op = Op::Le;
      else if (symbol(">=")) op = Op::Ge;
      else if (symbol("=")) op = Op::Eq;
      else if (symbol("<")) op = Op::Lt;
      else if (symbol(">")) op = Op::Gt;
      else return l;
      // Comparisons chain to the left: "a = b = c" compares the result of "a = b" with c.
      l = binary(op, l, parseAdditive());
    }
  }

  NodePtr parseAdditive() {
    NodePtr l = parseMultiplicative();
    for (;;) {
      // The right operand comes from the tighter level, so 2+3*4 becomes 2+(3*4), while the loop
      // groups 10-3-2 as (10-3)-2 = 5.
      if (symbol("+")) l = binary(Op::Add, l, parseMultiplicative());
      else if (symbol("-")) l = binary(Op::Sub, l, parseMultiplicative());
      else return l;
    }
  }

  NodePtr parseMultiplicative() {
    NodePtr l = parseUnary();
    for (;;) {
      if (symbol("*")) l = binary(Op::Mul, l, parseUnary());
      else if (symbol("/")) l = binary(Op::Div, l, parseUnary());
      else if (word("div")) l = binary(Op::IntDiv, l, parseUnary());
      else if (word("mod")) l = binary(Op::Mod, l, parseUnary());
      else return l;
    }
  }

  NodePtr parseUnary() {
    // parseUnary and parsePrimary both count, so each pair of parentheses uses two levels. 127
    // nested pairs around a literal reach exactly 256 and still parse; one more fails.
    if (++depth_ > kMaxDepth) fail("expression nested too deeply");
    // Gives the level back on every way out, including the early returns below, so operands side
    // by side do not add up.
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    // The sign binds tighter than the binary operators: -2*3 is (-2)*3. Recursing into parseUnary
    // also accepts a sign after an operator, as in "a - -b".
    if (symbol("-")) {
      auto n = std::make_shared<Node>();
      n->kind = NodeKind::Unary;
      n->op = Op::Neg;
      n->children = {parseUnary()};
      return n;
    }
    if (symbol("+")) return parseUnary();
    // Reached when "not" follows another operator. Here it takes just one operand: in "a = not b =
    // c" it negates b alone.
    if (word("not")) {
      auto n = std::make_shared<Node>();
      n->kind = NodeKind::Unary;
      n->op = Op::Not;
      n->children = {parseUnary()};
      return n;
    }
    return parsePrimary();
  }

  std::string quoted(char q) {
    // At the opening quote; a doubled quote stands for one.
    std::string out;
    // Steps over the opening quote. On return the position is just past the closing one.
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated text");
      if (s_[pos_] == q) {
        // Looks ahead before closing, so 'it''s' gives it's.
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == q) {
          out += q;
          pos_ += 2;
          continue;
        }
        ++pos_;
        return out;
      }
      out += s_[pos_++];
    }
  }

  NodePtr literal(Value v) {
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::Literal;
    n->literal = std::move(v);
    return n;
  }

  NodePtr nameRef(std::string name) {
    auto n = std::make_shared<Node>();
    // Checked here because both bare names and <…> references pass through this method. The flag
    // goes up as soon as the name occurs, even in an IIF branch that is never taken.
    if (equalsNoCase(name, "TotalPages#") || equalsNoCase(name, "TotalPages")) usesTotalPages_ = true;
    n->kind = NodeKind::Name;
    n->name = std::move(name);
    return n;
  }

  NodePtr fieldRef(std::string dataset, std::string field) {
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::Field;
    n->name = std::move(dataset);
    n->field = std::move(field);
    return n;
  }

  // The inside of <…>: Dataset."Field", Dataset.Field or a variable name.
  NodePtr angleRef(std::string_view inner) {
    std::size_t b = inner.find_first_not_of(" \t");
    std::size_t e = inner.find_last_not_of(" \t");
    if (b == std::string_view::npos) fail("empty <>");
    inner = inner.substr(b, e - b + 1);
    const std::size_t dot = inner.find('.');
    // Without a dot, or with one in first place, there is no dataset part and the whole text is a
    // name.
    if (dot == std::string_view::npos || dot == 0) return nameRef(std::string(inner));
    std::string ds(inner.substr(0, dot));
    std::string_view f = inner.substr(dot + 1);
    std::string field;
    if (!f.empty() && f.front() == '"') {
      // Searches from the back, so dots and quotes inside the field name are kept. Finding
      // position 0 means the opening quote was the only one.
      const std::size_t close = f.rfind('"');
      if (close == 0) fail("unterminated field name");
      field = std::string(f.substr(1, close - 1));
    } else {
      field = std::string(f);
    }
    return fieldRef(std::move(ds), std::move(field));
  }

  // '<' in operand position starts a reference when a matching '>' closes a name-like text.
  bool tryAngle(NodePtr& out) {
    // parsePrimary calls this where an operand is due, so the "<" cannot be a less-than sign; that
    // one is taken by parseComparison after its left operand.
    if (pos_ >= s_.size() || s_[pos_] != '<') return false;
    std::size_t i = pos_ + 1;
    bool inQuote = false;
    for (; i < s_.size(); ++i) {
      const char c = s_[i];
      // Inside double quotes a ">" belongs to the field name and does not end the reference.
      if (c == '"') inQuote = !inQuote;
      else if (!inQuote && c == '>') break;
      else if (!inQuote && !(isIdentChar(c) || c == '.' || c == '#' || c == ' ')) return false;
      else if (inQuote && c == '\n') return false;
    }
    if (i >= s_.size()) return false;
    out = angleRef(s_.substr(pos_ + 1, i - pos_ - 1));
    // The position moves only on success, so a refusal leaves the "<" for the caller to report.
    pos_ = i + 1;
    return true;
  }

  std::vector<NodePtr> arguments() {
    std::vector<NodePtr> args;
    // Handles "()" separately, since parseOr would fail on the closing parenthesis. For the same
    // reason a trailing comma is an error.
    if (symbol(")")) return args;
    for (;;) {
      args.push_back(parseOr());
      if (symbol(")")) return args;
      if (!symbol(",")) fail("\",\" or \")\" expected");
    }
  }

  NodePtr call(const std::string& name) {
    // At the "(": IIF and the aggregates need their arguments unevaluated.
    ++pos_;
    std::vector<NodePtr> args = arguments();
    const std::string up = upperAscii(name);
    // The upper-cased copy is used for matching only; an ordinary call node keeps the name as
    // written.
    if (up == "IIF") {
      if (args.size() != 3) fail("IIF needs three arguments");
      auto n = std::make_shared<Node>();
      n->kind = NodeKind::Iif;
      n->children = std::move(args);
      return n;
    }
    static const std::unordered_map<std::string, AggregateFn> kAggregates = {
        {"SUM", AggregateFn::Sum}, {"AVG", AggregateFn::Avg}, {"MIN", AggregateFn::Min},
        {"MAX", AggregateFn::Max}, {"COUNT", AggregateFn::Count}};
    if (auto it = kAggregates.find(up); it != kAggregates.end()) {
      auto agg = std::make_shared<AggregateCall>();
      agg->fn = it->second;
      // Index of the band argument. COUNT takes no expression, so COUNT(Band1, 1) has its band at
      // 0, whereas SUM(x, Band1, 1) has it at 1 and the flags at 2.
      std::size_t next = 0;
      if (agg->fn != AggregateFn::Count) {
        if (args.empty()) fail(up + " needs an expression");
        agg->argument = args[0];
        next = 1;
      }
      // Reads the band from the parsed node without evaluating it. SUM(x, Band1) and SUM(x,
      // 'Band1') therefore name the same band.
      auto constantText = [&](const NodePtr& a) -> std::string {
        if (a->kind == NodeKind::Name) return a->name;  // a band written bare
        if (a->kind == NodeKind::Literal) return a->literal.toText();
        fail(up + ": the band must be a name");
      };
      if (args.size() > next) agg->band = constantText(args[next]);
      if (args.size() > next + 1) agg->flags = static_cast<int>(args[next + 1]->literal.toInteger());
      if (args.size() > next + 2) fail(up + ": too many arguments");
      // The list and the node share this one object, so a slot set through
      // Expression::aggregates() is what evaluateNode reads. Arguments are parsed earlier, so a
      // nested aggregate stands before its outer one.
      aggregates_.push_back(agg);
      auto n = std::make_shared<Node>();
      n->kind = NodeKind::Aggregate;
      n->aggregate = agg;
      return n;
    }
    auto n = std::make_shared<Node>();
    n->kind = NodeKind::Call;
    n->name = name;
    n->children = std::move(args);
    return n;
  }

  NodePtr parsePrimary() {
    // Nesting is bounded so that a hostile template cannot exhaust the stack.
    if (++depth_ > kMaxDepth) fail("expression nested too deeply");
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    skipSpace();
    if (pos_ >= s_.size()) fail("unexpected end");
    const char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      NodePtr n = parseOr();
      if (!symbol(")")) fail("\")\" expected");
      return n;
    }
    if (c == '\'' || c == '"') return literal(Value(quoted(c)));
    // The "#" needs a digit right behind it; otherwise it falls through to the error at the end.
    if (c == '#' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
      // #65 is a character code, as Pascal writes it.
      ++pos_;
      int code = 0;
      // Digits past a byte's range still belong to the code; they stop counting before int overflows.
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
        if (code < 100000) code = code * 10 + (s_[pos_] - '0');
        ++pos_;
      }
      return literal(Value(std::string(1, static_cast<char>(code))));
    }
    // A leading dot is accepted when a digit follows, so ".5" is a number.
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      const std::size_t start = pos_;
      bool isFloat = false;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      // The dot is taken only with a digit after it. In "5." the number ends at 5 and the dot is
      // left over.
      if (pos_ < s_.size() && s_[pos_] == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
        isFloat = true;
        ++pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      }
      if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        // Scans ahead with a separate index, so an "e" without exponent digits is not consumed as
        // part of the number.
        std::size_t p = pos_ + 1;
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
        if (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) {
          isFloat = true;
          pos_ = p;
          while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        }
      }
      const std::string num(s_.substr(start, pos_ - start));
      // Up to 17 digits fit a 64-bit integer for certain, so stoll cannot overflow. Longer digit
      // runs become floating-point values.
      if (!isFloat && num.size() < 18) return literal(Value(static_cast<long long>(std::stoll(num))));
      return literal(Value(std::strtod(num.c_str(), nullptr)));
    }
    if (c == '$' && pos_ + 1 < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
      // Skips the "$" and reads the hexadecimal digits: $FF gives 255.
      const std::size_t start = ++pos_;
      while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      return literal(Value(static_cast<long long>(std::stoll(std::string(s_.substr(start, pos_ - start)), nullptr, 16))));
    }
    if (c == '<') {
      NodePtr n;
      if (tryAngle(n)) return n;
      fail("unexpected \"<\"");
    }
    if (isIdentStart(c)) {
      const std::size_t start = pos_;
      while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
      std::string ident(s_.substr(start, pos_ - start));
      // One trailing "#" belongs to the name, which is how "TotalPages#" reaches nameRef in one
      // piece.
      if (pos_ < s_.size() && s_[pos_] == '#') {
        ++pos_;
        ident += '#';
      }
      // The constants are tested before "(" and ".", so these words cannot serve as bare function
      // or dataset names.
      if (equalsNoCase(ident, "true")) return literal(Value(true));
      if (equalsNoCase(ident, "false")) return literal(Value(false));
      if (equalsNoCase(ident, "null") || equalsNoCase(ident, "nil")) return literal(Value());
      // Allows space between a name and its "(" or ".". Behind the dot the field name or its quote
      // must follow at once.
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == '(') return call(ident);
      if (pos_ < s_.size() && s_[pos_] == '.' && pos_ + 1 < s_.size()) {
        const char q = s_[pos_ + 1];
        if (q == '"') {
          ++pos_;
          std::string field = quoted('"');
          return fieldRef(std::move(ident), std::move(field));
        }
        if (isIdentStart(q)) {
          ++pos_;
          const std::size_t fs = pos_;
          while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
          return fieldRef(std::move(ident), std::string(s_.substr(fs, pos_ - fs)));
        }
      }
      return nameRef(std::move(ident));
    }
    fail("unexpected \"" + std::string(1, c) + "\"");
  }

  static constexpr int kMaxDepth = 256;
  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Refers to a member of the Expression being built, as does the flag below, so both fill up
  // while parsing runs.
  std::vector<std::shared_ptr<AggregateCall>>& aggregates_;
  bool& usesTotalPages_;
};

// ---- evaluation ----------------------------------------------------------------------------

bool isNumericText(const Value& v, double& d) { return v.isText() && parseNumber(v.text(), d); }

// Below 9.0e15, which is under 2^53, a double holds each whole number exactly, so converting back
// to an integer loses nothing. Larger results stay floating-point.
Value numberResult(double d, bool integral) {
  if (integral && std::fabs(d) < 9.0e15) return Value(static_cast<long long>(d));
  return Value(d);
}

// Null and Boolean count as integers, so adding null to an integer does not turn the result into a
// floating-point value.
bool integralKind(const Value& v) {
  return v.kind() == ValueKind::Integer || v.kind() == ValueKind::Boolean || v.isNull();
}

// Works in double except for IntDiv and Mod. "+" may also join texts, and the other operators
// always calculate.
Value arithmetic(Op op, const Value& a, const Value& b) {
  if (op == Op::Add) {
    const bool at = a.isText(), bt = b.isText();
    // Two texts are joined even when both look numeric: '5' + '3' gives 53.
    if ((at && bt) || (at && b.isNull()) || (bt && a.isNull())) return Value(a.toText() + b.toText());
    if (at || bt) {
      double d;
      const Value& t = at ? a : b;
      // Text beside a non-text value is added if it reads as a number, else joined in operand
      // order: '5' + 3 gives 8, 'No ' + 3 gives "No 3".
      if (!isNumericText(t, d)) return Value(a.toText() + b.toText());
    }
  }
  const double x = a.toDouble(), y = b.toDouble();
  const bool ints = integralKind(a) && integralKind(b) && !a.isText() && !b.isText();
  const bool date = a.kind() == ValueKind::DateTime && op != Op::Mul && op != Op::Div;
  switch (op) {
    case Op::Add: return date ? Value::dateTime(x + y) : numberResult(x + y, ints);
    case Op::Sub:
      // The difference between two dates is a plain number; a date minus a number remains a date.
      if (date && b.kind() == ValueKind::DateTime) return Value(x - y);
      return date ? Value::dateTime(x - y) : numberResult(x - y, ints);
    case Op::Mul: return numberResult(x * y, ints);
    case Op::Div:
      if (y == 0.0) throw ExpressionError("Division by zero");
      // "/" always yields a floating-point value: 7 / 2 is 3.5. Whole division is left to "div".
      return Value(x / y);
    case Op::IntDiv:
    case Op::Mod: {
      const long long i = a.toInteger(), j = b.toInteger();
      // Tested on the converted integers, since those are what gets divided. C++ truncates toward
      // zero: -7 div 2 is -3 and -7 mod 2 is -1.
      if (j == 0) throw ExpressionError("Division by zero");
      return Value(op == Op::IntDiv ? i / j : i % j);
    }
    default: return Value();
  }
}

// Returns -1, 0 or 1. If one side is numeric and the other is text that reads as a number, they
// compare by value, so '10' is above 9. Two texts compare as text, so '10' is below '9'.
int compare(const Value& a, const Value& b) {
  double x, y;
  // Null takes part as a number unless the other side is text; then both are compared as text.
  const bool an = a.isNumber() || a.kind() == ValueKind::Boolean || (a.isNull() && !b.isText());
  const bool bn = b.isNumber() || b.kind() == ValueKind::Boolean || (b.isNull() && !a.isText());
  if (an && bn) {
    x = a.toDouble();
    y = b.toDouble();
  } else if (an && isNumericText(b, y)) {
    x = a.toDouble();
  } else if (bn && isNumericText(a, x)) {
    y = b.toDouble();
  } else {
    const int c = a.toText().compare(b.toText());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

// UTF-8 code point boundaries, so Copy/Pos/Length count characters.
std::vector<std::size_t> charStarts(const std::string& s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3. Negating first gives both signs
// the same rule.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

using Builtin = std::function<Value(const std::vector<Value>&, const FormatSettings&)>;

// Checks a minimum only; extra arguments are ignored. It must run before a built-in indexes its
// list.
void needArgs(const std::string& name, const std::vector<Value>& a, std::size_t n) {
  if (a.size() < n) throw ExpressionError(name + " needs " + std::to_string(n) + " argument(s)");
}

// Keys must be upper case because evaluateNode looks names up through upperAscii. The table is
// built once, on first use.
const std::unordered_map<std::string, Builtin>& builtins() {
  static const std::unordered_map<std::string, Builtin> kTable = {
      {"FORMATFLOAT", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("FormatFloat", a, 2);
         return Value(formatFloat(a[0].toText(), a[1].toDouble(), fs));
       }},
      {"FORMATDATETIME", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("FormatDateTime", a, 2);
         return Value(formatDateTime(a[0].toText(), a[1].toDouble(), fs));
       }},
      {"FORMAT", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("Format", a, 2);
         return Value(formatPercentStyle(a[0].toText(), a[1], fs));
       }},
      {"COPY", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Copy", a, 3);
         const std::string s = a[0].toText();
         const auto starts = charStarts(s);
         // Converts the 1-based start to a 0-based one; a start below 1 counts as 1 without
         // shortening the count.
         long long from = std::max<long long>(a[1].toInteger(), 1) - 1;
         long long count = a[2].toInteger();
         if (count <= 0 || from >= static_cast<long long>(starts.size())) return Value(std::string());
         const long long to = std::min<long long>(from + count, static_cast<long long>(starts.size()));
         const std::size_t b = starts[static_cast<std::size_t>(from)];
         // Copy('héllo', 2, 3) has starts 0, 1, 3, 4, 5, with from 1 and to 4. It takes bytes 1 up
         // to 5, "éll". An end past the last start means the end of the string.
         const std::size_t e = to >= static_cast<long long>(starts.size()) ? s.size() : starts[static_cast<std::size_t>(to)];
         return Value(s.substr(b, e - b));
       }},
      {"POS", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Pos", a, 2);
         const std::string sub = a[0].toText(), s = a[1].toText();
         // An empty search text counts as not found, although std::string::find would report
         // position 0.
         const std::size_t at = sub.empty() ? std::string::npos : s.find(sub);
         if (at == std::string::npos) return Value(0);
         // Counts the characters before the match, so Pos('l', 'héllo') is 3 although the byte
         // offset is also 3 and not 2.
         return Value(static_cast<long long>(charStarts(s.substr(0, at)).size() + 1));
       }},
      {"LENGTH", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Length", a, 1);
         return Value(static_cast<long long>(charStarts(a[0].toText()).size()));
       }},
      {"TRIM", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Trim", a, 1);
         const std::string s = a[0].toText();
         const std::size_t b = s.find_first_not_of(" \t\r\n");
         // Text of nothing but whitespace has no first character to cut from, so it is answered
         // here.
         if (b == std::string::npos) return Value(std::string());
         return Value(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
       }},
      {"UPPERCASE", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("UpperCase", a, 1);
         return Value(upperAscii(a[0].toText()));
       }},
      {"LOWERCASE", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("LowerCase", a, 1);
         return Value(lowerAscii(a[0].toText()));
       }},
      {"INTTOSTR", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("IntToStr", a, 1);
         return Value(std::to_string(a[0].toInteger()));
       }},
      {"FLOATTOSTR", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("FloatToStr", a, 1);
         return Value(floatToStr(a[0].toDouble(), fs));
       }},
      {"DATETOSTR", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("DateToStr", a, 1);
         return Value(dateToStr(a[0].toDouble(), fs));
       }},
      {"TIMETOSTR", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("TimeToStr", a, 1);
         return Value(timeToStr(a[0].toDouble(), fs));
       }},
      {"DATETIMETOSTR", [](const std::vector<Value>& a, const FormatSettings& fs) {
         needArgs("DateTimeToStr", a, 1);
         return Value(dateTimeToStr(a[0].toDouble(), fs));
       }},
      {"STRTOFLOAT", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("StrToFloat", a, 1);
         double d;
         if (!parseNumber(a[0].toText(), d)) throw ExpressionError("'" + a[0].toText() + "' is not a valid number");
         return Value(d);
       }},
      {"STRTOINT", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("StrToInt", a, 1);
         double d;
         // Judges the parsed value rather than the spelling: a number is refused only if it has a
         // fractional part.
         if (!parseNumber(a[0].toText(), d) || d != std::trunc(d))
           throw ExpressionError("'" + a[0].toText() + "' is not a valid integer");
         return Value(static_cast<long long>(d));
       }},
      {"ROUND", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Round", a, 1);
         return Value(static_cast<long long>(roundHalfAway(a[0].toDouble())));
       }},
      {"TRUNC", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Trunc", a, 1);
         return Value(static_cast<long long>(std::trunc(a[0].toDouble())));
       }},
      {"INT", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Int", a, 1);
         // Drops the fraction as TRUNC does, but the result stays floating-point.
         return Value(std::trunc(a[0].toDouble()));
       }},
      {"FRAC", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Frac", a, 1);
         const double d = a[0].toDouble();
         // Keeps the sign: Frac(-1.25) is -0.25.
         return Value(d - std::trunc(d));
       }},
      {"ABS", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("Abs", a, 1);
         // Integers keep their kind; everything else goes through double.
         if (a[0].kind() == ValueKind::Integer) return Value(static_cast<long long>(std::llabs(a[0].toInteger())));
         return Value(std::fabs(a[0].toDouble()));
       }},
      {"DAYOFWEEK", [](const std::vector<Value>& a, const FormatSettings&) {
         needArgs("DayOfWeek", a, 1);
         return Value(dayOfWeek(a[0].toDouble()));
       }},
  };
  return kTable;
}

}  // namespace

Expression Expression::parse(std::string_view text) {
  Expression e;
  Parser p(text, e.aggregates_, e.usesTotalPages_);
  e.root_ = p.parseAll();
  return e;
}

Value Expression::evaluate(EvalContext& ctx) const {
  // A default-constructed Expression has no tree and evaluates to null.
  if (!root_) return Value();
  return evaluateNode(*root_, ctx);
}

// Recursive walk that needs only a node and a context, so a subtree such as an aggregate's
// argument can be evaluated by itself.
Value Expression::evaluateNode(const Node& n, EvalContext& ctx) {
  switch (n.kind) {
    case NodeKind::Literal: return n.literal;
    case NodeKind::Field: return ctx.field(n.name, n.field);
    case NodeKind::Name: return ctx.name(n.name);
    // Only fetches the result for the slot; the argument is not evaluated here. The slot must have
    // been set, as it starts at -1.
    case NodeKind::Aggregate: return ctx.aggregate(n.aggregate->slot);
    case NodeKind::Iif:
      // Evaluates just the chosen branch, so IIF(x = 0, 0, 1 / x) does not divide by zero.
      return evaluateNode(*n.children[0], ctx).toBool() ? evaluateNode(*n.children[1], ctx)
                                                        : evaluateNode(*n.children[2], ctx);
    case NodeKind::Unary: {
      const Value v = evaluateNode(*n.children[0], ctx);
      if (n.op == Op::Not) return Value(!v.toBool());
      // Keeps an integer an integer; other kinds are negated as double.
      if (v.kind() == ValueKind::Integer) return Value(static_cast<long long>(-v.toInteger()));
      return Value(-v.toDouble());
    }
    case NodeKind::Binary: {
      if (n.op == Op::And) {
        // "and" and "or" skip the right side once the left decides, so a fault there is not
        // raised. The result is always Boolean, whatever the operands were.
        if (!evaluateNode(*n.children[0], ctx).toBool()) return Value(false);
        return Value(evaluateNode(*n.children[1], ctx).toBool());
      }
      if (n.op == Op::Or) {
        if (evaluateNode(*n.children[0], ctx).toBool()) return Value(true);
        return Value(evaluateNode(*n.children[1], ctx).toBool());
      }
      // From here on both sides are evaluated, left first; xor needs both to decide.
      const Value a = evaluateNode(*n.children[0], ctx);
      const Value b = evaluateNode(*n.children[1], ctx);
      switch (n.op) {
        case Op::Xor: return Value(a.toBool() != b.toBool());
        case Op::Eq: return Value(compare(a, b) == 0);
        case Op::Ne: return Value(compare(a, b) != 0);
        case Op::Lt: return Value(compare(a, b) < 0);
        case Op::Gt: return Value(compare(a, b) > 0);
        case Op::Le: return Value(compare(a, b) <= 0);
        case Op::Ge: return Value(compare(a, b) >= 0);
        default: return arithmetic(n.op, a, b);
      }
    }
    case NodeKind::Call: {
      std::vector<Value> args;
      args.reserve(n.children.size());
      for (const auto& c : n.children) args.push_back(evaluateNode(*c, ctx));
      const auto& table = builtins();
      // Built-ins are looked up first, so the context cannot replace one by offering a function of
      // the same name.
      if (auto it = table.find(upperAscii(n.name)); it != table.end()) return it->second(args, ctx.format());
      return ctx.call(n.name, args);
    }
  }
  return Value();
}

// "Sum: [a] pcs" gives the plain "Sum: ", the expression "a" and the plain " pcs". Expression
// sources are not parsed here, so a syntax error shows up only in Expression::parse.
std::vector<TextPart> splitMemoText(std::string_view text) {
  std::vector<TextPart> parts;
  auto addPlain = [&](std::string_view s) {
    if (s.empty()) return;
    if (!parts.empty() && !parts.back().isExpression) parts.back().text += s;
    else parts.push_back({false, std::string(s)});
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('[', i);
    if (open == std::string_view::npos) {
      addPlain(text.substr(i));
      break;
    }
    // Find the matching ']' outside quoted texts; brackets nest.
    int depth = 0;
    char quote = 0;
    std::size_t j = open;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      // Inside a quoted text brackets are not counted, so "[']']" is one expression. A doubled
      // quote closes and reopens at once, which keeps the state right.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (--depth == 0) break;
      }
    }
    // No matching bracket: everything from i on, the "[" included, becomes plain text and no error
    // is raised.
    if (j >= text.size()) {
      addPlain(text.substr(i));
      break;
    }
    addPlain(text.substr(i, open - i));
    // Cuts off the outer brackets only; nested ones stay in the source. "[]" gives an expression
    // part with empty text.
    parts.push_back({true, std::string(text.substr(open + 1, j - open - 1))});
    i = j + 1;
  }
  return parts;
}

// Tests for line breaks only. A quoted literal returns false here and gets its text by being
// parsed as an expression.
bool isVerbatimValue(std::string_view stored) {
  return stored.find('\n') != std::string_view::npos || stored.find('\r') != std::string_view::npos;
}

}  // namespace report
