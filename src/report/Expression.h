#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/FormatSettings.h"
#include "report/Value.h"

namespace report {

// A fault in an expression's text or while evaluating it; the message is shown to the user.
class ExpressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Node;

enum class AggregateFn { Sum, Avg, Min, Max, Count };

// The answers an expression needs from the report while it is evaluated.
class EvalContext {
 public:
  virtual ~EvalContext() = default;
  virtual Value field(const std::string& dataset, const std::string& field) = 0;
  // A variable or system variable; throws ExpressionError when unknown.
  virtual Value name(const std::string& name) = 0;
  // A function that is none of the built-ins; throws ExpressionError when unknown.
  virtual Value call(const std::string& name, const std::vector<Value>& args) = 0;
  // The current result of an aggregate slot (see Expression::aggregates()).
  virtual Value aggregate(int slot) = 0;
  virtual const FormatSettings& format() const = 0;
};

class Expression;

// A SUM/AVG/MIN/MAX/COUNT call found in an expression. The report binds it to a data band and
// sets `slot` before the expression is evaluated.
struct AggregateCall {
  AggregateFn fn = AggregateFn::Sum;
  std::shared_ptr<const Node> argument;  // null for COUNT
  std::string band;                      // empty: the default band of the footer
  int flags = 0;                         // 1: count invisible rows, 2: running total
  int slot = -1;
};

// A parsed expression. Copies share the parsed tree (cheap, immutable apart from slots).
class Expression {
 public:
  Expression() = default;
  // Throws ExpressionError for text that does not parse.
  static Expression parse(std::string_view text);

  bool isEmpty() const { return !root_; }
  Value evaluate(EvalContext& ctx) const;
  static Value evaluateNode(const Node& node, EvalContext& ctx);
  // True when the value depends on the total page count (known only after layout).
  bool usesTotalPages() const { return usesTotalPages_; }
  std::vector<std::shared_ptr<AggregateCall>>& aggregates() { return aggregates_; }
  const std::vector<std::shared_ptr<AggregateCall>>& aggregates() const { return aggregates_; }

 private:
  std::shared_ptr<const Node> root_;
  std::vector<std::shared_ptr<AggregateCall>> aggregates_;
  bool usesTotalPages_ = false;
};

// A memo text cut into plain pieces and [expressions].
struct TextPart {
  bool isExpression = false;
  std::string text;  // the plain text, or the expression source
};
std::vector<TextPart> splitMemoText(std::string_view text);

// Reads a variable's stored value: a quoted literal gives its text, a value with a line break
// is taken verbatim, anything else is an expression to evaluate.
bool isVerbatimValue(std::string_view stored);

}  // namespace report
