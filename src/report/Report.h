#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/Dataset.h"
#include "report/FormatSettings.h"
#include "report/Objects.h"
#include "report/Value.h"

namespace report {

// Raised by Report::load(); every other call records errors instead of throwing.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Answers a registered user function: the name as written in the template (compare it without
// regard to case) and the evaluated arguments. A null result prints as an empty text.
using UserFunction = std::function<Value(const std::string& name, const std::vector<Value>& args)>;

struct FunctionInfo {
  std::string name;  // taken from the declaration: "function Name(...): type"
  std::string declaration;
  std::string category;
  std::string description;
};

class PreparedReport;

// One report: a loaded template, its variables and data sources, and the last prepared result.
// Not thread-safe: one thread uses a Report at a time. Datasets are not owned and must outlive
// prepareReport(). Nothing here throws for a faulty template, a faulty expression or a failing
// dataset: the object concerned shows the error text, the rest is made, and the text is added
// to errors().
class Report {
 public:
  Report();
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Replaces the template, its variables and the prepared result. False when the file is
  // missing or is no readable template (errors() says why); the report is then empty.
  bool loadFromFile(const std::string& path);
  bool loadFromText(std::string_view xml, const std::string& baseFolder = {});
  // loadFromFile() for callers that want an exception: throws TemplateError with errorText().
  void load(const std::string& path);
  void clear();

  // Report variables hold stored values: expressions such as 'quoted text', 0.07 or a field
  // reference; a value with a line break is plain text. Names compare without regard to case.
  bool hasVariable(std::string_view name) const;
  std::optional<std::string> variableValue(std::string_view name) const;
  void setVariable(std::string_view name, std::string storedValue);
  std::vector<std::string> variableNames() const;

  // Registers a function the templates may call (the name is taken from the declaration and
  // compared without regard to case); registering a name again replaces it. Functions stay
  // registered across loads. Calls reach the handler; a call of an unregistered name is an
  // error shown in its object. The handler may be called twice for one object when the layout
  // needs a second pass (an expression that computes with TotalPages#).
  void addFunction(const std::string& declaration, const std::string& category,
                   const std::string& description);
  const std::vector<FunctionInfo>& functions() const { return functions_; }
  void setUserFunctionHandler(UserFunction handler) { userFunction_ = std::move(handler); }

  // Binds a template data source name ("frxDBDataset1") to rows; nullptr unbinds.
  void setDataset(std::string_view name, Dataset* dataset);
  Dataset* dataset(std::string_view name) const;

  void setFormatSettings(const FormatSettings& fs) { format_ = fs; }
  const FormatSettings& formatSettings() const { return format_; }

  // Template objects by name (first match over all pages); nullptr when absent.
  View* findObject(std::string_view name);
  MemoView* findMemo(std::string_view name);
  Band* findBand(std::string_view name);
  const std::vector<std::unique_ptr<ReportPage>>& pages() const { return pages_; }

  // Lays out the report, replacing any previous result. False when there was no template to
  // lay out (an error page is made instead, so an export still shows what went wrong).
  bool prepareReport();
  int preparedPageCount() const;
  // The text of every object on a prepared page, in drawing order (1-based page number).
  std::vector<std::string> preparedTexts(int page) const;

  // Writes the prepared pages as PDF (fonts embedded). False, with an error, when the file
  // cannot be written; prepares first when nothing is prepared.
  bool exportPdf(const std::string& path);

  // Errors of the last load and the last preparation, in the order they arose.
  std::vector<std::string> errors() const;
  // errors() joined with line breaks; empty when there were none.
  std::string errorText() const;

 private:
  friend class Engine;
  friend class TemplateReader;

  void addLoadError(std::string text) { loadErrors_.push_back(std::move(text)); }

  std::vector<std::unique_ptr<ReportPage>> pages_;
  std::vector<std::pair<std::string, std::string>> variables_;
  std::vector<FunctionInfo> functions_;
  UserFunction userFunction_;
  std::map<std::string, Dataset*, std::less<>> datasets_;  // names as bound
  FormatSettings format_;
  std::string baseFolder_;
  std::vector<std::string> loadErrors_;
  std::vector<std::string> prepareErrors_;
  std::unique_ptr<PreparedReport> prepared_;
  bool loaded_ = false;
};

}  // namespace report
