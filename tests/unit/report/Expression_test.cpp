#include "report/Expression.h"

#include <gtest/gtest.h>

#include <map>

#include "report/Format.h"

namespace report {
namespace {

// Fields of one row, a few variables and one user function; aggregates read fixed slots.
class FakeContext : public EvalContext {
 public:
  // A null field is present in the map and is returned as it is; only an absent key throws.
  // "Nothing" and "Nope" test these two outcomes.
  Value field(const std::string& dataset, const std::string& f) override {
    if (dataset != "frxDBDataset1") throw ExpressionError("no dataset " + dataset);
    auto it = fields.find(f);
    if (it == fields.end()) throw ExpressionError("no field " + f);
    return it->second;
  }
  Value name(const std::string& n) override {
    auto it = variables.find(n);
    if (it == variables.end()) throw ExpressionError("Unknown variable " + n);
    return it->second;
  }
  // The name arrives as the expression spells it, so the comparison ignores case for twice and
  // TWICE to reach the same function.
  Value call(const std::string& n, const std::vector<Value>& args) override {
    if (equalsNoCase(n, "Twice")) return Value(args.at(0).toDouble() * 2);
    throw ExpressionError("Unknown function " + n);
  }
  // The result depends on the slot, so a sum shows which slots were asked for.
  Value aggregate(int slot) override { return Value(slot * 10); }
  const FormatSettings& format() const override { return fs; }

  std::map<std::string, Value> fields{{"Hours", Value(1.5)}, {"Client", Value("Acme")}, {"Nothing", Value()}};
  std::map<std::string, Value> variables{{"varSalesTax", Value(0.07)}, {"Page#", Value(3)}};
  FormatSettings fs;
};

std::string eval(const std::string& text) {
  FakeContext ctx;
  return valueToText(Expression::parse(text).evaluate(ctx), ctx.fs);
}

// Some results settle a choice of rule: '10' + 5 adds instead of joining, Length counts the 6
// Greek letters and not their 12 UTF-8 bytes, and Round(2.5) must give 3, since 3 - 1 + 3 = 5
// where rounding to even would end at 4.
TEST(ExpressionTest, EvaluatesOperatorsFunctionsAndReferences) {
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 / 2", "3.5"},
      {"7 div 2", "3"},
      {"7 mod 2", "1"},
      {"-2 + 5", "3"},
      {"'a' + 'b' + 'c'", "abc"},
      {"'It''s'", "It's"},
      {"'Total: ' + <frxDBDataset1.\"Client\">", "Total: Acme"},
      {"frxDBDataset1.\"Hours\" * 2", "3"},
      {"<frxDBDataset1.\"Hours\"> * (1 + <varSalesTax>)", "1.605"},
      {"IIF(<frxDBDataset1.\"Hours\"> > 1, 'long', 'short')", "long"},
      {"IIF(<frxDBDataset1.\"Hours\"> >= 2, 'long', 'short')", "short"},
      {"IIF(1 = 1, 'yes', 1 / 0)", "yes"},  // only the chosen branch is evaluated
      {"(1 < 2) and not (2 < 1)", "True"},
      {"<frxDBDataset1.\"Hours\"> > 1 and <frxDBDataset1.\"Client\"> = 'Acme'", "True"},
      {"'abc' <> 'abd'", "True"},
      {"'10' + 5", "15"},
      {"<frxDBDataset1.\"Nothing\"> + 'x'", "x"},
      {"FormatFloat('#,##0.00', 1234.5)", "1,234.50"},
      {"FormatDateTime('yyyy-mm-dd', 45357)", "2024-03-06"},
      {"Copy('Wednesday', 1, 3)", "Wed"},
      {"Pos('day', 'Monday')", "4"},
      {"Length('Ελλάδα')", "6"},
      {"UpperCase('abc') + LowerCase('DEF')", "ABCdef"},
      {"Trim('  x  ')", "x"},
      {"IntToStr(42) + FloatToStr(0.5)", "420.5"},
      {"Round(2.5) + Trunc(-1.7) + Abs(-3)", "5"},
      {"#65 + #66", "AB"},
      {"Length(#77777777777777777777777)", "1"},  // a code of any length is one character
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
  EXPECT_EQ(eval("<Page#>"), "3");
  EXPECT_EQ(eval("twice(4)"), "8");
  EXPECT_EQ(eval("TWICE(<frxDBDataset1.\"Hours\">)"), "3");
}

TEST(ExpressionTest, ReportsFaultsAsExpressionErrors) {
  for (const char* bad : {"1 +", "(1", "'open", "1 2", "IIF(1, 2)", "SUM()", "<>"})
    EXPECT_THROW(Expression::parse(bad), ExpressionError) << bad;
  // Nesting this deep has to end in an exception, not in an exhausted stack.
  EXPECT_THROW(Expression::parse(std::string(100000, '(') + "1"), ExpressionError);
  EXPECT_THROW(Expression::parse(std::string(100000, '-') + "1"), ExpressionError);
  FakeContext ctx;
  for (const char* bad : {"1 / 0", "5 mod 0", "<varMissing>", "Unknown(1)", "<frxDBDataset1.\"Nope\">"})
    EXPECT_THROW(Expression::parse(bad).evaluate(ctx), ExpressionError) << bad;
}

TEST(ExpressionTest, AggregatesKeepTheirBandAndFlags) {
  Expression e = Expression::parse("SUM(<frxDBDataset1.\"Hours\">, MasterData1, 2) + COUNT(DetailData1)");
  ASSERT_EQ(e.aggregates().size(), 2u);
  EXPECT_EQ(e.aggregates()[0]->fn, AggregateFn::Sum);
  EXPECT_EQ(e.aggregates()[0]->band, "MasterData1");
  EXPECT_EQ(e.aggregates()[0]->flags, 2);
  EXPECT_EQ(e.aggregates()[1]->fn, AggregateFn::Count);
  EXPECT_EQ(e.aggregates()[1]->band, "DetailData1");
  // Slots 1 and 2 make the context return 10 and 20, hence the 30 below.
  e.aggregates()[0]->slot = 1;
  e.aggregates()[1]->slot = 2;
  FakeContext ctx;
  EXPECT_EQ(e.evaluate(ctx).toInteger(), 30);
  EXPECT_TRUE(Expression::parse("'Page ' + <Page#> + ' of ' + <TotalPages#>").usesTotalPages());
}

// A bracket inside a quoted string does not end the expression, and one that is never closed stays
// in the plain text before it, which makes five parts.
TEST(ExpressionTest, SplitsMemoTextIntoPlainAndBracketedParts) {
  const auto parts = splitMemoText("Total [SUM(<x>)] of ['[a]' + 'b'] h [unclosed");
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0].text, "Total ");
  EXPECT_TRUE(parts[1].isExpression);
  EXPECT_EQ(parts[1].text, "SUM(<x>)");
  EXPECT_EQ(parts[3].text, "'[a]' + 'b'");
  EXPECT_FALSE(parts[4].isExpression);
  EXPECT_EQ(parts[4].text, " h [unclosed");
}

}  // namespace
}  // namespace report
