/*
 * Declares the class that turns a template and its sources into prepared pages, with the private
 * records it builds on the way. It is also the evaluation context: expressions run during layout
 * call back into field(), name(), call() and aggregate(), so their results depend on the current
 * row, page and totals. Bands and template pages are held by plain pointer and belong to the
 * report, which must outlive the object.
 */
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/Expression.h"
#include "report/Prepared.h"
#include "report/Report.h"
#include "report/TextRenderer.h"

namespace report {

// Lays a loaded template out into pages: walks the bands in order with their data sources,
// evaluates memo texts, keeps aggregates and breaks pages. One Engine per preparation.
class Engine : public EvalContext {
 public:
  explicit Engine(Report& report);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Fills `out`; errors go to the report's preparation errors. Layout stops after kMaxPages.
  void run(PreparedReport& out);
  static constexpr int kMaxPages = 20000;

  Value field(const std::string& dataset, const std::string& field) override;
  Value name(const std::string& name) override;
  Value call(const std::string& name, const std::vector<Value>& args) override;
  Value aggregate(int slot) override;
  const FormatSettings& format() const override { return report_.format_; }

 private:
  struct CompiledPart {
    bool isExpression = false;
    std::string text;
    Expression expression;
  };
  struct CompiledMemo {
    std::vector<CompiledPart> parts;
    std::string error;  // a parse error: shown instead of the text
    bool usesTotalPages = false;
  };
  // Running state of one aggregate call. nonNull is the divisor for averages, while count also
  // includes rows with a null argument.
  struct Accumulator {
    std::shared_ptr<AggregateCall> call;
    double sum = 0;
    bool integral = true;
    long count = 0, nonNull = 0;
    Value min, max;
  };
  struct DataInfo;
  struct GroupInfo {
    Band* header = nullptr;
    Band* footer = nullptr;
    Expression condition;
    std::string conditionError;
    Value last;
  };
  // Held by unique_ptr in dataInfos_, since masters, details and active_ keep plain pointers to
  // it.
  struct DataInfo {
    Band* band = nullptr;
    Dataset* dataset = nullptr;
    Band* header = nullptr;
    Band* footer = nullptr;
    std::vector<GroupInfo> groups;
    std::vector<DataInfo*> details;
    DataInfo* master = nullptr;
    std::vector<int> slots;  // aggregates that grow with each row
    // line counts printed rows since the band started; lineInGroup starts over whenever a group
    // changes.
    long line = 0, lineInGroup = 0;
  };
  struct PageInfo {
    ReportPage* page = nullptr;
    Band* title = nullptr;
    Band* pageHeader = nullptr;
    Band* pageFooter = nullptr;
    Band* summary = nullptr;
    std::vector<DataInfo*> masters;
    std::unordered_map<const Band*, DataInfo*> bandOwner;  // header/footer/group band → data band
  };
  // names and values run in parallel; a value that could not be read is null.
  struct Snapshot {
    std::vector<std::string> names;
    std::vector<Value> values;
  };

  void note(const std::string& text);
  void analyse();
  void compileMemos(Band& band, PageInfo& info);
  CompiledMemo& compiled(const MemoView& memo);
  Dataset* findDataset(const std::string& name);
  DataInfo* findDataBand(const std::string& name);

  bool layoutAll();
  void layoutPage(PageInfo& info);
  void startPage();
  void endPage(bool last);
  void newPage();
  void printBand(Band* band);
  void renderBand(Band* band, std::vector<PreparedItem>& items, double& height);
  void placeBand(Band* band, std::vector<PreparedItem>& items, double y);
  void printData(DataInfo& d);
  bool detailsEmpty(DataInfo& d);
  std::string memoText(const MemoView& memo, bool& needsTotalPages);
  std::string formatValue(const MemoView& memo, const Value& v);
  void accumulate(DataInfo& d);
  void resetAfter(const Band* band);
  void takeSnapshot(Dataset* ds);

  Report& report_;
  PreparedReport* out_ = nullptr;
  TextRenderer text_;
  std::vector<std::unique_ptr<DataInfo>> dataInfos_;
  std::vector<PageInfo> pageInfos_;
  // Keyed by the memo's address, so memos must not be moved or freed during a run.
  std::unordered_map<const MemoView*, CompiledMemo> memos_;
  std::unordered_map<std::string, Expression> variableCache_;
  std::unordered_map<std::string, std::string> variableErrors_;
  std::unordered_map<std::string, Dataset*> datasetCache_;
  std::vector<Accumulator> accumulators_;
  std::unordered_map<const Band*, std::vector<int>> resets_;
  std::unordered_map<std::string, Band*> bandsByName_;
  std::set<std::string> noted_;
  std::set<Dataset*> failed_;
  std::unordered_map<Dataset*, Snapshot> snapshots_;
  // Points into snapshots_; a source is listed here only while footers print for a row already
  // read.
  std::unordered_map<Dataset*, const Snapshot*> frozen_;
  // Data bands being printed, outermost first; printData() pushes and pops.
  std::vector<DataInfo*> active_;
  PageInfo* current_ = nullptr;
  PreparedPage* page_ = nullptr;
  int pageNo_ = 0;
  // Pixels measured from the top margin; placeBand() adds the margins.
  double curY_ = 0, contentTop_ = 0, contentBottom_ = 0, printableHeight_ = 0;
  double marginLeft_ = 0, marginTop_ = 0;
  bool titlePending_ = false;
  bool inPageStart_ = false;
  bool firstOfTemplatePage_ = false;
  bool onFirstPage_ = false;
  int variableDepth_ = 0;
  int childDepth_ = 0;
  // May be set as late as the first pass, when memos placed directly on a page are compiled, so
  // run() tests it after that pass.
  bool needsSecondPass_ = false;
  int totalPages_ = 0;  // known in the second pass only
  double now_ = 0;
};

}  // namespace report
