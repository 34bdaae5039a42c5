/*
 * Holds the state of one report and hands it to the code that does the work: TemplateReader fills
 * it with pages and variables, Engine turns those into prepared pages, and writePdf puts the pages
 * in a file. A load first clears the old template and its results, while registered functions,
 * bound datasets and format settings stay. Lookups by name are linear searches that ignore case.
 * Errors gather in two lists, one for loading and one for preparation and export, which errors()
 * joins in that order.
 */
#include "report/Report.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/Engine.h"
#include "report/Format.h"
#include "report/Prepared.h"
#include "report/TemplateReader.h"

namespace report {

namespace {

// "function Name(args): type" → "Name".
std::string functionName(const std::string& declaration) {
  // Leading blanks and one keyword are cut off, then the name ends at the first bracket, colon,
  // semicolon or blank: "function Sum(a: Integer): Double" gives "Sum". A blank declaration gives
  // an empty name.
  std::string s = declaration;
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  s = s.substr(b);
  for (const char* kw : {"function ", "procedure "}) {
    const std::string k(kw);
    if (s.size() > k.size() && equalsNoCase(s.substr(0, k.size()), k)) {
      s = s.substr(k.size());
      break;
    }
  }
  const std::size_t e = s.find_first_of("(:; \t");
  return e == std::string::npos ? s : s.substr(0, e);
}

}  // namespace

Report::Report() = default;
// Defined here because the header only forward declares PreparedReport, and the unique_ptr needs
// the complete type to delete it.
Report::~Report() = default;

// Destroys the pages, so pointers obtained from findObject(), findMemo() or findBand() must not be
// used afterwards.
void Report::clear() {
  pages_.clear();
  variables_.clear();
  loadErrors_.clear();
  prepareErrors_.clear();
  prepared_.reset();
  baseFolder_.clear();
  loaded_ = false;
}

bool Report::loadFromFile(const std::string& path) {
  clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    loadErrors_.push_back("Cannot open the report template " + path + ".");
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!TemplateReader::read(*this, buf.str(), path)) return false;
  // Set only after a successful read, so a failed load leaves the folder empty and loaded_ false.
  baseFolder_ = folder;
  loaded_ = true;
  return true;
}

void Report::load(const std::string& path) {
  // The load has just emptied both error lists, so the exception text holds only what went wrong
  // this time.
  if (!loadFromFile(path)) throw TemplateError(errorText());
}

bool Report::loadFromText(std::string_view xml, const std::string& baseFolder) {
  clear();
  if (!TemplateReader::read(*this, xml, "The template")) return false;
  baseFolder_ = baseFolder;
  loaded_ = true;
  return true;
}

bool Report::hasVariable(std::string_view name) const {
  for (const auto& [n, v] : variables_)
    if (equalsNoCase(n, name)) return true;
  return false;
}

std::optional<std::string> Report::variableValue(std::string_view name) const {
  for (const auto& [n, v] : variables_)
    if (equalsNoCase(n, name)) return v;
  return std::nullopt;
}

void Report::setVariable(std::string_view name, std::string storedValue) {
  for (auto& [n, v] : variables_)
    if (equalsNoCase(n, name)) {
      // A known variable keeps its place and its first spelling; only the value changes.
      v = std::move(storedValue);
      return;
    }
  variables_.emplace_back(std::string(name), std::move(storedValue));
}

std::vector<std::string> Report::variableNames() const {
  std::vector<std::string> names;
  for (const auto& [n, v] : variables_) names.push_back(n);
  return names;
}

void Report::addFunction(const std::string& declaration, const std::string& category, const std::string& description) {
  FunctionInfo f{functionName(declaration), declaration, category, description};
  for (FunctionInfo& existing : functions_)
    if (equalsNoCase(existing.name, f.name)) {
      existing = std::move(f);
      return;
    }
  functions_.push_back(std::move(f));
}

void Report::setDataset(std::string_view name, Dataset* dataset) {
  for (auto it = datasets_.begin(); it != datasets_.end(); ++it)
    if (equalsNoCase(it->first, name)) {
      // The map's own ordering is case-sensitive, so the old entry is searched for and erased
      // first; otherwise "Items" and "ITEMS" could both be bound. The loop must stop here, as the
      // iterator is no longer valid.
      datasets_.erase(it);
      break;
    }
  if (dataset) datasets_.emplace(std::string(name), dataset);
}

Dataset* Report::dataset(std::string_view name) const {
  for (const auto& [n, ds] : datasets_)
    if (equalsNoCase(n, name)) return ds;
  return nullptr;
}

View* Report::findObject(std::string_view name) {
  for (auto& page : pages_) {
    for (auto& band : page->bands)
      for (auto& obj : band->objects)
        if (equalsNoCase(obj->name(), name)) return obj.get();
    for (auto& obj : page->objects)
      if (equalsNoCase(obj->name(), name)) return obj.get();
  }
  return nullptr;
}

MemoView* Report::findMemo(std::string_view name) {
  View* v = findObject(name);
  return v && v->kind() == ObjectKind::Memo ? static_cast<MemoView*>(v) : nullptr;
}

Band* Report::findBand(std::string_view name) {
  for (auto& page : pages_)
    for (auto& band : page->bands)
      if (equalsNoCase(band->name(), name)) return band.get();
  return nullptr;
}

bool Report::prepareReport() {
  prepareErrors_.clear();
  prepared_ = std::make_unique<PreparedReport>();
  Engine engine(*this);
  try {
    engine.run(*prepared_);
  } catch (const std::exception& e) {
    // A fault nobody foresaw still ends as an error text with the pages made so far, so that
    // a template never takes the session down.
    prepareErrors_.push_back(std::string("Report preparation stopped: ") + e.what());
  }
  // Tells whether there was a template to lay out, not whether it went well: after an exception
  // this is still true, and errors() has the reason.
  return loaded_ && !pages_.empty();
}

int Report::preparedPageCount() const { return prepared_ ? static_cast<int>(prepared_->pages.size()) : 0; }

std::vector<std::string> Report::preparedTexts(int page) const {
  std::vector<std::string> texts;
  if (!prepared_ || page < 1 || page > static_cast<int>(prepared_->pages.size())) return texts;
  for (const PreparedItem& it : prepared_->pages[static_cast<std::size_t>(page - 1)].items)
    if (it.view && it.view->kind() == ObjectKind::Memo) texts.push_back(it.text);
  return texts;
}

bool Report::exportPdf(const std::string& path) {
  // The result is ignored because prepared_ is set either way. An existing result is written as it
  // is, so changes to variables or datasets need a new prepareReport() first.
  if (!prepared_) prepareReport();
  std::string error;
  if (!writePdf(*prepared_, path, baseFolder_, error)) {
    prepareErrors_.push_back(error);
    return false;
  }
  return true;
}

std::vector<std::string> Report::errors() const {
  std::vector<std::string> all = loadErrors_;
  all.insert(all.end(), prepareErrors_.begin(), prepareErrors_.end());
  return all;
}

std::string Report::errorText() const {
  std::string out;
  for (const std::string& e : errors()) {
    if (!out.empty()) out += '\n';
    out += e;
  }
  return out;
}

}  // namespace report
