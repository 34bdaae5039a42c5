#include "data/BrindleEDB.h"

#include <stdexcept>

#include "data/UserSessionUnit.h"
#include "engine/Query.h"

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

}  // namespace hw
