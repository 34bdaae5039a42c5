// The expression parser and evaluator, and the splitting of memo texts into expressions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/Expression.h"

namespace {

class Context : public report::EvalContext {
 public:
  // The parity of the dataset name's length picks the type, so the input itself reaches both text
  // and number operands: "abc" yields the field name as text, "ab" yields 1.5.
  report::Value field(const std::string& dataset, const std::string& field) override {
    return dataset.size() % 2 ? report::Value(field) : report::Value(1.5);
  }
  report::Value name(const std::string& name) override {
    if (name == "Page#") return report::Value(1);
    throw report::ExpressionError("unknown " + name);
  }
  report::Value call(const std::string& name, const std::vector<report::Value>&) override {
    throw report::ExpressionError("unknown " + name);
  }
  // Returning the slot itself gives each aggregate of an expression a different value.
  report::Value aggregate(int slot) override { return report::Value(slot); }
  const report::FormatSettings& format() const override { return format_; }

 private:
  report::FormatSettings format_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& part : report::splitMemoText(text)) {
    if (!part.isExpression) continue;
    // The try sits inside the loop, so a rejected expression does not stop the parts after it. Any
    // exception other than ExpressionError escapes and ends the run.
    try {
      auto e = report::Expression::parse(part.text);
      // Slots are numbered by position before evaluation, so the second aggregate gets slot 1.
      for (std::size_t i = 0; i < e.aggregates().size(); ++i) e.aggregates()[i]->slot = static_cast<int>(i);
      Context ctx;
      e.evaluate(ctx);
    } catch (const report::ExpressionError&) {
    }
  }
  return 0;
}
