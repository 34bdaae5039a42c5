/*
 * Turns a report template and its row sources into positioned page items. run() links the bands
 * and numbers the aggregates once, opens the sources, lays out the pages, repeats the layout if it
 * depends on the page total, then closes the sources and fills in the total. Layout flows from
 * template page to data band to printBand(), which evaluates a band's memos, breaks the page if
 * the band does not fit and places the items at curY_. A page break leads back into printBand()
 * for the headers.
 */
#include "report/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "report/Format.h"

namespace report {

namespace {

constexpr double kPixelsPerMm = 96.0 / 25.4;
// Stands in for the page count until layout ends; replaced in every text that used it.
const std::string kTotalPagesMark = "\x01#TP#\x01";

// Thrown by startPage() to leave the layout from any depth. It does not derive from
// std::exception, so the handlers that turn data errors into notes let it pass up to layoutAll().
struct PageLimitReached {};

// Decides whether a group changed between rows. Null matches only null, so null and 0 are
// different groups; numbers compare by value, so 1 and 1.0 are the same group.
bool sameValue(const Value& a, const Value& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  if (a.isNumber() && b.isNumber()) return a.toDouble() == b.toDouble();
  return a.kind() == b.kind() && a.toText() == b.toText();
}

// The fraction is the time of day: 18:00:00 is 64800 seconds, and 64800 / 86400 gives 0.75.
double nowAsDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double day = encodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return day + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

// Never deleted, so prepared items that point to it stay valid until the process ends.
const MemoView& errorStyle() {
  static const MemoView* style = [] {
    auto* m = new MemoView("Error");
    m->font.color = 0xC00000;
    m->wordWrap = true;
    return m;
  }();
  return *style;
}

}  // namespace

Engine::Engine(Report& report) : report_(report) {}
Engine::~Engine() = default;

// Keeps one copy of each message, so an expression failing the same way on 5000 rows, or in both
// layout passes, gives one entry.
void Engine::note(const std::string& text) {
  if (noted_.insert(text).second) report_.prepareErrors_.push_back(text);
}

Dataset* Engine::findDataset(const std::string& name) {
  auto it = datasetCache_.find(name);
  if (it != datasetCache_.end()) return it->second;
  Dataset* ds = report_.dataset(name);
  datasetCache_.emplace(name, ds);
  return ds;
}

Engine::DataInfo* Engine::findDataBand(const std::string& name) {
  for (auto& d : dataInfos_)
    if (equalsNoCase(d->band->name(), name)) return d.get();
  return nullptr;
}

// Parses a memo on first use. The returned reference stays valid as more memos are added, because
// unordered_map does not move its elements. Memos that memoText() answers without parsing get an
// empty entry.
Engine::CompiledMemo& Engine::compiled(const MemoView& memo) {
  auto it = memos_.find(&memo);
  if (it != memos_.end()) return it->second;
  CompiledMemo cm;
  if (memo.allowExpressions && memo.fixedError.empty() && memo.dataField.empty()) {
    try {
      for (TextPart& part : splitMemoText(memo.text())) {
        CompiledPart cp;
        cp.isExpression = part.isExpression;
        if (part.isExpression) {
          cp.expression = Expression::parse(part.text);
          if (cp.expression.usesTotalPages()) {
            cm.usesTotalPages = true;
            // Only a bare reference can wait for the count as a mark in the text; anything that
            // computes with it needs a second layout pass with the count known.
            std::string bare = part.text;
            // TotalPages# with spaces around it still counts as bare, while TotalPages# - 1
            // becomes TOTALPAGES#-1, matches none of the three forms and asks for the second pass.
            bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
            const std::string up = upperAscii(bare);
            if (up != "TOTALPAGES#" && up != "<TOTALPAGES#>" && up != "TOTALPAGES") needsSecondPass_ = true;
          }
        }
        cp.text = std::move(part.text);
        cm.parts.push_back(std::move(cp));
      }
    } catch (const std::exception& e) {
      // Parts parsed before the failure are dropped, so analyse() binds no aggregates for a memo
      // that will show only its error.
      cm.parts.clear();
      cm.error = e.what();
      note(memo.name() + ": " + cm.error);
    }
  }
  return memos_.emplace(&memo, std::move(cm)).first->second;
}

// Links bands by their vertical order and binds every aggregate to the band that feeds it.
void Engine::analyse() {
  for (auto& pagePtr : report_.pages_) {
    PageInfo info;
    info.page = pagePtr.get();
    std::vector<Band*> sorted;
    for (auto& b : pagePtr->bands) {
      sorted.push_back(b.get());
      bandsByName_.emplace(upperAscii(b->name()), b.get());
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](Band* a, Band* b) { return a->top < b->top; });

    std::unordered_map<Band*, DataInfo*> dataOf;
    DataInfo* lastMaster = nullptr;
    for (Band* b : sorted) {
      switch (b->kind()) {
        case BandKind::ReportTitle: if (!info.title) info.title = b; break;
        case BandKind::PageHeader:
          if (!info.pageHeader) info.pageHeader = b;
          if (!b->printOnLastPage) needsSecondPass_ = true;
          break;
        case BandKind::PageFooter: if (!info.pageFooter) info.pageFooter = b; break;
        case BandKind::ReportSummary: if (!info.summary) info.summary = b; break;
        case BandKind::MasterData:
        case BandKind::DetailData: {
          auto d = std::make_unique<DataInfo>();
          d->band = b;
          if (!b->dataSetName.empty()) {
            d->dataset = findDataset(b->dataSetName);
            if (!d->dataset) note(b->name() + ": data source \"" + b->dataSetName + "\" is not bound.");
          }
          // A detail attaches to the nearest master above it. Details never become lastMaster, so
          // two details under one master are siblings, and a detail with no master above runs as a
          // top-level band.
          if (b->kind() == BandKind::DetailData && lastMaster) {
            d->master = lastMaster;
            lastMaster->details.push_back(d.get());
          } else {
            info.masters.push_back(d.get());
            if (b->kind() == BandKind::MasterData) lastMaster = d.get();
          }
          dataOf[b] = d.get();
          dataInfos_.push_back(std::move(d));
          break;
        }
        default: break;
      }
    }
    auto dataBelow = [&](std::size_t i) -> DataInfo* {
      for (std::size_t j = i + 1; j < sorted.size(); ++j)
        if (auto it = dataOf.find(sorted[j]); it != dataOf.end()) return it->second;
      return nullptr;
    };
    std::vector<std::pair<Band*, DataInfo*>> openGroups;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      Band* b = sorted[i];
      if (b->kind() == BandKind::Header) {
        if (DataInfo* d = dataBelow(i); d && !d->header) {
          d->header = b;
          info.bandOwner[b] = d;
        }
      } else if (b->kind() == BandKind::GroupHeader) {
        DataInfo* d = dataBelow(i);
        if (!d) {
          note(b->name() + ": no data band below the group header.");
          continue;
        }
        GroupInfo g;
        g.header = b;
        try {
          g.condition = Expression::parse(b->condition);
        } catch (const std::exception& e) {
          g.conditionError = e.what();
          note(b->name() + ": " + g.conditionError);
        }
        // Groups are stored from top to bottom, so index 0 is the outermost; printData() relies on
        // this to decide which inner groups a change closes.
        d->groups.push_back(std::move(g));
        info.bandOwner[b] = d;
        openGroups.emplace_back(b, d);
      } else if (b->kind() == BandKind::GroupFooter) {
        if (openGroups.empty()) {
          note(b->name() + ": group footer without a group header.");
          continue;
        }
        // Footers pair with headers like brackets: after headers A and B, the first footer closes
        // B and the second closes A.
        auto [header, d] = openGroups.back();
        openGroups.pop_back();
        for (GroupInfo& g : d->groups)
          if (g.header == header) g.footer = b;
        info.bandOwner[b] = d;
      } else if (b->kind() == BandKind::Footer) {
        // Walks upward to the nearest data band without a footer. For master, detail, footer 1,
        // footer 2, the detail takes footer 1 and the master takes footer 2.
        for (std::size_t j = i; j-- > 0;) {
          auto it = dataOf.find(sorted[j]);
          if (it != dataOf.end() && !it->second->footer) {
            it->second->footer = b;
            info.bandOwner[b] = it->second;
            break;
          }
        }
      }
    }
    pageInfos_.push_back(std::move(info));
  }

  // Aggregates: the band argument names a data band; by default the band the footer belongs to.
  DataInfo* firstMaster = nullptr;
  for (auto& pi : pageInfos_)
    if (!firstMaster && !pi.masters.empty()) firstMaster = pi.masters.front();
  for (auto& pi : pageInfos_) {
    for (auto& bandPtr : pi.page->bands) {
      Band* b = bandPtr.get();
      // An aggregate without a band argument is fed by the data band its own band is or belongs
      // to. A band with no such owner, such as a title or summary, falls back to the page's first
      // top-level data band, then to the report's first.
      DataInfo* owner = nullptr;
      if (auto it = pi.bandOwner.find(b); it != pi.bandOwner.end()) owner = it->second;
      for (auto& d : dataInfos_)
        if (d->band == b) owner = d.get();
      if (!owner) owner = pi.masters.empty() ? firstMaster : pi.masters.front();
      for (auto& obj : b->objects) {
        if (obj->kind() != ObjectKind::Memo) continue;
        const auto& memo = static_cast<const MemoView&>(*obj);
        CompiledMemo& cm = compiled(memo);
        for (CompiledPart& part : cm.parts) {
          if (!part.isExpression) continue;
          for (auto& call : part.expression.aggregates()) {
            DataInfo* feed = owner;
            if (!call->band.empty()) feed = findDataBand(call->band);
            if (!feed) {
              cm.error = "Unknown data band \"" + call->band + "\" in an aggregate";
              note(memo.name() + ": " + cm.error);
              continue;
            }
            // The slot is an index into accumulators_, written into the shared call node so that
            // evaluation finds the right total. Entries are only appended, which keeps earlier
            // indexes valid.
            call->slot = static_cast<int>(accumulators_.size());
            Accumulator acc;
            acc.call = call;
            accumulators_.push_back(std::move(acc));
            feed->slots.push_back(call->slot);
            // With the bit of value 2 set in flags, the total is never reset by its band and runs
            // on through the layout pass.
            if (!(call->flags & 2)) resets_[b].push_back(call->slot);
          }
        }
      }
    }
  }
}

Value Engine::field(const std::string& dataset, const std::string& fieldName) {
  Dataset* ds = findDataset(dataset);
  if (!ds) throw ExpressionError("Data source \"" + dataset + "\" is not bound");
  // A frozen row wins over the live source: when group footers print, the source is already on the
  // next row, but they must show the previous one.
  if (!frozen_.empty()) {
    if (auto it = frozen_.find(ds); it != frozen_.end()) {
      const Snapshot& s = *it->second;
      for (std::size_t i = 0; i < s.names.size(); ++i)
        if (equalsNoCase(s.names[i], fieldName)) return s.values[i];
      throw ExpressionError("Field \"" + fieldName + "\" not found in " + dataset);
    }
  }
  if (failed_.count(ds)) return Value();
  if (ds->eof()) {
    // Past the end, a source still shows its last row, as summaries after the data expect.
    auto it = snapshots_.find(ds);
    if (it == snapshots_.end()) return Value();
    const Snapshot& s = it->second;
    for (std::size_t i = 0; i < s.names.size(); ++i)
      if (equalsNoCase(s.names[i], fieldName)) return s.values[i];
    return Value();
  }
  try {
    return ds->value(fieldName);
  } catch (const ExpressionError&) {
    throw;
  } catch (const std::exception& e) {
    throw ExpressionError(dataset + ": " + e.what());
  }
}

Value Engine::name(const std::string& n) {
  const std::string up = upperAscii(n);
  // The report's own variables are searched before the built-in names, so a variable called Date
  // hides the built-in one.
  for (const auto& [vname, stored] : report_.variables_) {
    if (!equalsNoCase(vname, n)) continue;
    if (stored.empty()) return Value();
    if (isVerbatimValue(stored)) return Value(stored);
    if (auto err = variableErrors_.find(up); err != variableErrors_.end()) throw ExpressionError(err->second);
    auto it = variableCache_.find(up);
    if (it == variableCache_.end()) {
      try {
        it = variableCache_.emplace(up, Expression::parse(stored)).first;
      } catch (const ExpressionError& e) {
        const std::string msg = "Variable " + vname + ": " + e.what();
        variableErrors_.emplace(up, msg);
        throw ExpressionError(msg);
      }
    }
    // Stops loops such as A using B and B using A after 17 nested evaluations. The depth must drop
    // on the error path too, or repeated failures would use up the limit for other variables.
    if (variableDepth_ > 16) throw ExpressionError("Variable " + vname + " refers to itself");
    ++variableDepth_;
    try {
      Value v = it->second.evaluate(*this);
      --variableDepth_;
      return v;
    } catch (...) {
      --variableDepth_;
      throw;
    }
  }
  if (up == "PAGE" || up == "PAGE#") return Value(pageNo_);
  if (up == "TOTALPAGES#" || up == "TOTALPAGES") return totalPages_ > 0 ? Value(totalPages_) : Value(kTotalPagesMark);
  if (up == "DATE") return Value::dateTime(std::floor(now_));
  if (up == "TIME") return Value::dateTime(now_ - std::floor(now_));
  if (up == "LINE#") return Value(active_.empty() ? 0L : active_.back()->line);
  if (up == "LINE") return Value(active_.empty() ? 0L : active_.back()->lineInGroup);
  throw ExpressionError("Unknown variable or field \"" + n + "\"");
}

Value Engine::call(const std::string& n, const std::vector<Value>& args) {
  for (const FunctionInfo& f : report_.functions_) {
    if (!equalsNoCase(f.name, n)) continue;
    // A declared function without a handler yields null; only an undeclared name is an error.
    if (!report_.userFunction_) return Value();
    try {
      return report_.userFunction_(n, args);
    } catch (const ExpressionError&) {
      throw;
    } catch (const std::exception& e) {
      throw ExpressionError(n + ": " + e.what());
    }
  }
  throw ExpressionError("Unknown function \"" + n + "\"");
}

Value Engine::aggregate(int slot) {
  if (slot < 0 || slot >= static_cast<int>(accumulators_.size())) throw ExpressionError("Aggregate outside a band");
  const Accumulator& a = accumulators_[static_cast<std::size_t>(slot)];
  switch (a.call->fn) {
    case AggregateFn::Count: return Value(a.count);
    case AggregateFn::Sum:
      // Sums are kept as double and go back to an integer while only integers and booleans were
      // added: 3 + 4 gives 7, 3 + 0.5 gives 3.5.
      return a.integral ? Value(static_cast<long long>(a.sum)) : Value(a.sum);
    // Nulls are left out of the divisor: 10, null and 20 average to 15. With no values the result
    // is 0, which avoids dividing by zero.
    case AggregateFn::Avg: return a.nonNull ? Value(a.sum / static_cast<double>(a.nonNull)) : Value(0.0);
    case AggregateFn::Min: return a.min;
    case AggregateFn::Max: return a.max;
  }
  return Value();
}

// printData() calls this before it prints the row, so a running total inside the data band
// includes its own row.
void Engine::accumulate(DataInfo& d) {
  for (int slot : d.slots) {
    Accumulator& a = accumulators_[static_cast<std::size_t>(slot)];
    ++a.count;
    if (a.call->fn == AggregateFn::Count) continue;
    Value v;
    try {
      v = Expression::evaluateNode(*a.call->argument, *this);
    } catch (const std::exception& e) {
      note(std::string("Aggregate: ") + e.what());
      continue;
    }
    if (v.isNull()) continue;
    ++a.nonNull;
    if (v.kind() != ValueKind::Integer && v.kind() != ValueKind::Boolean) a.integral = false;
    a.sum += v.toDouble();
    if (a.min.isNull() || v.toDouble() < a.min.toDouble() || (v.isText() && v.toText() < a.min.toText())) a.min = v;
    if (a.max.isNull() || v.toDouble() > a.max.toDouble() || (v.isText() && v.toText() > a.max.toText())) a.max = v;
  }
}

// Clears the totals a band has shown, for example a group's sum after its footer. The call pointer
// is carried over because accumulate() needs its function and argument.
void Engine::resetAfter(const Band* band) {
  auto it = resets_.find(band);
  if (it == resets_.end()) return;
  for (int slot : it->second) {
    Accumulator& a = accumulators_[static_cast<std::size_t>(slot)];
    auto call = a.call;
    a = Accumulator{};
    a.call = std::move(call);
  }
}

// Falls back to valueToText() when the value does not suit the memo's display kind. Text that
// parses as a number counts as numeric, so hideZeros also blanks the text 0.
std::string Engine::formatValue(const MemoView& memo, const Value& v) {
  if (v.isNull()) return {};
  const FormatSettings& fs = report_.format_;
  double number = 0;
  const bool numeric = v.isNumber() || v.kind() == ValueKind::Boolean || (v.isText() && parseNumber(v.text(), number));
  if (numeric && !v.isText()) number = v.toDouble();
  if (memo.hideZeros && numeric && number == 0.0) return {};
  switch (memo.displayKind) {
    case DisplayKind::Numeric:
      if (numeric && !memo.displayFormat.empty()) {
        if (memo.displayFormat.find('%') != std::string::npos) return formatPercentStyle(memo.displayFormat, Value(number), fs);
        return formatFloat(memo.displayFormat, number, fs);
      }
      break;
    case DisplayKind::DateTime:
      if (v.isNumber()) return formatDateTime(memo.displayFormat.empty() ? fs.shortDateFormat : memo.displayFormat, number, fs);
      break;
    case DisplayKind::Boolean: {
      const std::string& f = memo.displayFormat;
      // The false text comes first: with No,Yes the comma is at 2, true returns Yes and false
      // returns No.
      const std::size_t comma = f.find(',');
      if (comma != std::string::npos) return v.toBool() ? f.substr(comma + 1) : f.substr(0, comma);
      break;
    }
    case DisplayKind::Text: break;
  }
  return valueToText(v, fs);
}

// Takes the first that applies: fixed error, data field, raw text, compiled parts. An exception's
// message becomes the printed text, so one bad memo does not stop the layout.
std::string Engine::memoText(const MemoView& memo, bool& needsTotalPages) {
  if (!memo.fixedError.empty()) return memo.fixedError;
  try {
    if (!memo.dataField.empty()) return formatValue(memo, field(memo.dataSetName, memo.dataField));
    if (!memo.allowExpressions) return memo.text();
    const CompiledMemo& cm = compiled(memo);
    if (!cm.error.empty()) return cm.error;
    needsTotalPages = cm.usesTotalPages;
    if (cm.parts.size() == 1 && !cm.parts[0].isExpression) return cm.parts[0].text;
    std::string out;
    for (const CompiledPart& p : cm.parts) {
      if (!p.isExpression) out += p.text;
      else out += formatValue(memo, p.expression.evaluate(*this));
    }
    return out;
  } catch (const std::exception& e) {
    note(memo.name() + ": " + e.what());
    return e.what();
  }
}

// Evaluates the visible objects into items with band-relative positions and leaves the page alone,
// so printBand() can call it twice. The height grows to the lowest object: a band 20 high with a
// memo at 5 stretched to 30 becomes 35 high. Other objects are not moved down.
void Engine::renderBand(Band* band, std::vector<PreparedItem>& items, double& height) {
  items.clear();
  height = band->height;
  for (auto& obj : band->objects) {
    if (!obj->isVisible()) continue;
    PreparedItem it;
    it.view = obj.get();
    it.x = obj->left();
    it.y = obj->top();
    it.w = obj->width();
    it.h = obj->height();
    if (obj->kind() == ObjectKind::Memo) {
      const auto& memo = static_cast<const MemoView&>(*obj);
      it.text = memoText(memo, it.needsTotalPages);
      if (memo.autoWidth && !it.text.empty()) it.w = text_.measureWidth(memo, it.text);
      if (memo.stretchToText && !it.text.empty()) {
        const double need = text_.measureHeight(memo, it.text, it.w);
        if (need > it.h) it.h = need;
      }
    }
    height = std::max(height, it.y + it.h);
    items.push_back(std::move(it));
  }
}

// Moves the items to page coordinates and hands them to the page. Totals are reset here and not in
// renderBand(), because a band that moves to a new page is rendered twice and the second text
// still needs them.
void Engine::placeBand(Band* band, std::vector<PreparedItem>& items, double y) {
  for (PreparedItem& it : items) {
    it.x += marginLeft_;
    it.y += marginTop_ + y;
    page_->items.push_back(std::move(it));
  }
  items.clear();
  resetAfter(band);
}

void Engine::printBand(Band* band) {
  if (!band || !band->visible) return;
  std::vector<PreparedItem> items;
  double h = 0;
  renderBand(band, items, h);
  if (!inPageStart_) {
    // Both tests require content on the page already, so a band taller than the page prints at the
    // top and does not ask for new pages without end. With curY_ 980, height 30 and contentBottom_
    // 1000, 1010 exceeds 1000.01 and the band moves. The 0.01 absorbs rounding.
    const bool startNew = band->startNewPage && curY_ > contentTop_ + 0.01;
    const bool overflow = curY_ + h > contentBottom_ + 0.01 && curY_ > contentTop_ + 0.01;
    if (startNew || overflow) {
      newPage();
      renderBand(band, items, h);  // again, so [Page#] and friends see the new page
    }
  }
  placeBand(band, items, curY_);
  curY_ += h;
  if (!band->childName.empty()) {
    auto it = bandsByName_.find(upperAscii(band->childName));
    // A chain of children that loops back is cut rather than followed forever.
    if (it != bandsByName_.end() && childDepth_ < 16) {
      ++childDepth_;
      printBand(it->second);
      --childDepth_;
    } else if (it != bandsByName_.end()) {
      note(band->name() + ": its chain of child bands loops.");
    }
  }
}

void Engine::startPage() {
  // A runaway template (a huge RowCount, an endless source) must not exhaust the server.
  if (pageNo_ >= kMaxPages) throw PageLimitReached{};
  const ReportPage& rp = *current_->page;
  out_->pages.emplace_back();
  page_ = &out_->pages.back();
  page_->widthMm = rp.paperWidth;
  page_->heightMm = rp.paperHeight;
  ++pageNo_;
  marginLeft_ = rp.leftMargin * kPixelsPerMm;
  marginTop_ = rp.topMargin * kPixelsPerMm;
  printableHeight_ = (rp.paperHeight - rp.topMargin - rp.bottomMargin) * kPixelsPerMm;
  contentBottom_ = printableHeight_;
  if (current_->pageFooter && current_->pageFooter->visible) contentBottom_ -= current_->pageFooter->height;
  curY_ = 0;
  // Keeps printBand() from breaking the page while the headers print; a break here would call
  // startPage() from within itself.
  inPageStart_ = true;
  for (auto& obj : current_->page->objects) {
    if (!obj->isVisible()) continue;
    PreparedItem it;
    it.view = obj.get();
    it.x = marginLeft_ + obj->left();
    it.y = marginTop_ + obj->top();
    it.w = obj->width();
    it.h = obj->height();
    if (obj->kind() == ObjectKind::Memo) it.text = memoText(static_cast<const MemoView&>(*obj), it.needsTotalPages);
    page_->items.push_back(std::move(it));
  }
  const bool first = firstOfTemplatePage_;
  onFirstPage_ = first;
  if (titlePending_ && rp.titleBeforeHeader) {
    // Cleared before printing, so the title prints once per template page, either above or below
    // the page header.
    titlePending_ = false;
    printBand(current_->title);
  }
  // The last page is known in the second pass only; analyse() asks for one when needed.
  const bool last = totalPages_ > 0 && pageNo_ == totalPages_;
  Band* header = current_->pageHeader;
  if (header && (!first || header->printOnFirstPage) && (!last || header->printOnLastPage)) printBand(header);
  if (titlePending_) {
    titlePending_ = false;
    printBand(current_->title);
  }
  // active_ runs from the outermost data band to the innermost, so repeated headers keep their
  // nesting.
  for (DataInfo* d : active_) {
    if (d->header && d->header->reprintOnNewPage) printBand(d->header);
    for (GroupInfo& g : d->groups)
      if (g.header && g.header->reprintOnNewPage) printBand(g.header);
  }
  inPageStart_ = false;
  firstOfTemplatePage_ = false;
  // printBand() compares curY_ with this to tell whether the page holds anything below its
  // headers.
  contentTop_ = curY_;
}

// Here last means the final page of the current template page. The footer's place is fixed by its
// template height, whatever curY_ is.
void Engine::endPage(bool last) {
  Band* f = current_->pageFooter;
  if (f && f->visible && (!last || f->printOnLastPage) && (!onFirstPage_ || f->printOnFirstPage)) {
    std::vector<PreparedItem> items;
    double h = 0;
    renderBand(f, items, h);
    placeBand(f, items, printableHeight_ - f->height);
  }
}

void Engine::newPage() {
  endPage(false);
  startPage();
}

// Copies the current row before next() leaves it. A field that cannot be read becomes null, so the
// others are still kept.
void Engine::takeSnapshot(Dataset* ds) {
  Snapshot& s = snapshots_[ds];
  if (s.names.empty()) {
    try {
      s.names = ds->fieldNames();
    } catch (const std::exception& e) {
      note(std::string("Reading field names: ") + e.what());
    }
  }
  s.values.resize(s.names.size());
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    try {
      s.values[i] = ds->value(s.names[i]);
    } catch (const std::exception&) {
      s.values[i] = Value();
    }
  }
}

// Moves detail sources to their first row for this master and stops at the first row found.
// printData() calls masterChanged() and first() again, so the position left here does not matter.
// A detail without a source counts by its rowCount; one that fails counts as empty.
bool Engine::detailsEmpty(DataInfo& d) {
  for (DataInfo* det : d.details) {
    if (!det->dataset || failed_.count(det->dataset)) {
      if (!det->dataset && det->band->rowCount > 0) return false;
      continue;
    }
    try {
      if (d.dataset) det->dataset->masterChanged(*d.dataset);
      det->dataset->first();
      if (!det->dataset->eof()) return false;
    } catch (const std::exception& e) {
      note(det->band->name() + ": " + e.what());
    }
  }
  return true;
}

// Prints one data band with its headers, groups and footers, and calls itself for the details of
// each row. Without a source the band prints rowCount times. With no rows it returns early, so
// neither header nor footer appears.
void Engine::printData(DataInfo& d) {
  Dataset* ds = d.dataset;
  const int rows = d.band->rowCount;
  if (!ds && rows <= 0) return;
  if (ds && failed_.count(ds)) return;
  int row = 0;
  try {
    if (ds) {
      if (d.master && d.master->dataset) ds->masterChanged(*d.master->dataset);
      ds->first();
    }
  } catch (const std::exception& e) {
    note(d.band->name() + ": " + e.what());
    return;
  }
  auto atEnd = [&] {
    try {
      return ds ? ds->eof() : row >= rows;
    } catch (const std::exception& e) {
      note(d.band->name() + ": " + e.what());
      return true;
    }
  };
  if (atEnd()) return;
  // From here until pop_back() a page break repeats this band's headers, and LINE# and LINE read
  // its counters.
  active_.push_back(&d);
  d.line = 0;
  d.lineInGroup = 0;
  // Each row is kept until the next arrives: footers show the row before a group change, and
  // bands after the data show the last row.
  const bool keepRows = ds != nullptr;
  std::vector<Value> current(d.groups.size());
  printBand(d.header);
  bool first = true;
  while (!atEnd()) {
    for (std::size_t i = 0; i < d.groups.size(); ++i) {
      GroupInfo& g = d.groups[i];
      if (!g.conditionError.empty()) {
        current[i] = Value();
        continue;
      }
      try {
        current[i] = g.condition.evaluate(*this);
      } catch (const std::exception& e) {
        note(g.header->name() + ": " + e.what());
        current[i] = Value();
      }
    }
    // Index of the outermost group that differs; groups.size() means none does.
    std::size_t changed = d.groups.size();
    if (first) {
      changed = 0;
    } else {
      for (std::size_t i = 0; i < d.groups.size(); ++i)
        if (!sameValue(current[i], d.groups[i].last)) {
          changed = i;
          break;
        }
      if (changed < d.groups.size()) {
        if (keepRows) frozen_[ds] = &snapshots_[ds];
        // With groups region and city, a new region gives changed 0: footers print city then
        // region, and the headers below print region then city.
        for (std::size_t j = d.groups.size(); j-- > changed;) printBand(d.groups[j].footer);
        frozen_.erase(ds);
      }
    }
    for (std::size_t i = changed; i < d.groups.size(); ++i) {
      d.groups[i].last = current[i];
      printBand(d.groups[i].header);
    }
    if (changed < d.groups.size()) d.lineInGroup = 0;
    first = false;

    // A master row without detail rows can be left out, along with its line number and its share
    // in the totals. Inside, counters and totals come first so the band can show them, then the
    // details while the master source still stands on this row.
    if (d.details.empty() || d.band->printIfDetailEmpty || !detailsEmpty(d)) {
      ++d.line;
      ++d.lineInGroup;
      accumulate(d);
      printBand(d.band);
      for (DataInfo* det : d.details) printData(*det);
    }
    // Also done for a row that was left out, so footers show the last row read.
    if (keepRows) takeSnapshot(ds);
    try {
      if (ds) ds->next();
      else ++row;
    } catch (const std::exception& e) {
      note(d.band->name() + ": " + e.what());
      break;
    }
  }
  // If next() failed, the source may not report its end, so the closing footers are tied to the
  // snapshot.
  if (keepRows) frozen_[ds] = &snapshots_[ds];
  for (std::size_t j = d.groups.size(); j-- > 0;) printBand(d.groups[j].footer);
  printBand(d.footer);
  frozen_.erase(ds);
  active_.pop_back();
}

void Engine::layoutPage(PageInfo& info) {
  current_ = &info;
  titlePending_ = info.title != nullptr;
  firstOfTemplatePage_ = true;
  startPage();
  for (DataInfo* d : info.masters) printData(*d);
  printBand(info.summary);
  endPage(true);
}

// Pages made before the limit stay in the output; false tells run() not to start a second pass.
bool Engine::layoutAll() {
  try {
    for (PageInfo& info : pageInfos_) layoutPage(info);
    return true;
  } catch (const PageLimitReached&) {
    note("The report stopped after " + std::to_string(kMaxPages) + " pages.");
    return false;
  }
}

void Engine::run(PreparedReport& out) {
  out_ = &out;
  now_ = nowAsDateTime();
  if (!report_.loaded_ || report_.pages_.empty()) {
    out.pages.emplace_back();
    PreparedItem it;
    it.view = &errorStyle();
    it.x = 10 * kPixelsPerMm;
    it.y = 10 * kPixelsPerMm;
    it.w = 190 * kPixelsPerMm;
    it.h = 277 * kPixelsPerMm;
    it.text = report_.errorText();
    if (it.text.empty()) it.text = "The report has no pages.";
    out.pages.back().items.push_back(std::move(it));
    return;
  }
  analyse();
  std::set<Dataset*> opened;
  for (auto& [key, ds] : report_.datasets_) {
    // One source may be bound under several names but is opened and closed once. It enters opened
    // before open() runs, so close() is called even when open() failed.
    if (!ds || opened.count(ds)) continue;
    opened.insert(ds);
    try {
      ds->open();
    } catch (const std::exception& e) {
      failed_.insert(ds);
      note(key + ": " + e.what());
    }
  }
  bool stopped = !layoutAll();
  if (needsSecondPass_ && !stopped) {
    // The first pass supplies the count. Page number, snapshots and totals are reset before the
    // repeat, while compiled memos and slot bindings stay; the sources start over through first().
    totalPages_ = pageNo_;
    out.pages.clear();
    pageNo_ = 0;
    snapshots_.clear();
    frozen_.clear();
    active_.clear();
    for (Accumulator& a : accumulators_) {
      auto call = a.call;
      a = Accumulator{};
      a.call = std::move(call);
    }
    layoutAll();
  }
  for (Dataset* ds : opened) {
    try {
      ds->close();
    } catch (const std::exception& e) {
      note(std::string("Closing a data source: ") + e.what());
    }
  }
  const std::string total = std::to_string(pageNo_);
  for (PreparedPage& p : out.pages)
    for (PreparedItem& it : p.items) {
      if (!it.needsTotalPages) continue;
      // After a second pass the texts already hold the number, so nothing is found. The search
      // resumes at the inserted digits, which cannot contain the mark, so it ends.
      for (std::size_t at = it.text.find(kTotalPagesMark); at != std::string::npos; at = it.text.find(kTotalPagesMark, at))
        it.text.replace(at, kTotalPagesMark.size(), total);
    }
}

}  // namespace report
