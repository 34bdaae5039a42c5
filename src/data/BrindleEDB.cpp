/*
 * Ties data code to the session served by the calling thread: new queries are built on that
 * session's connection, and field values become text through one format installed in the engine.
 */
#include "data/BrindleEDB.h"

#include <stdexcept>

#include "data/UserSessionUnit.h"
#include "engine/DataSet.h"
#include "engine/Query.h"
#include "util/Convert.h"
#include "util/FormatSettings.h"

namespace hw {

engine::Database* CurrentDatabase() {
  TIWUserSession* session = UserSession();
  return session ? session->Db : nullptr;
}

std::unique_ptr<engine::Query> NewSessionQuery() {
  engine::Database* db = CurrentDatabase();
  if (db == nullptr) throw std::logic_error("NewSessionQuery: no session database on this thread");
  return std::make_unique<engine::Query>(*db);
}

std::string RecordToCSV(engine::DataSet& dataset) {
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  std::string line;
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += dataset.Fields(i).AsString();
    line += '"';
  }
  return line;
}

void UseLocaleForFieldTexts() {
  engine::FieldTextFormat format;
  // The separator is taken once, here, so a later change to it needs another call of this
  // function; the lambdas below consult the format settings at each conversion.
  format.decimalSeparator = DefaultFormatSettings().DecimalSeparator;
  format.dateTimeToText = [](double value) { return DateTimeToStr(value); };
  format.dateToText = [](double value) { return DateToStr(value); };
  format.textToDateTime = [](const std::string& text) { return TryStrToDateTime(text); };
  engine::setFieldTextFormat(std::move(format));
}

}  // namespace hw
