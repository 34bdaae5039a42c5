#pragma once

#include <memory>
#include <string>

namespace engine {
class Database;
class DataSet;
class Query;
}  // namespace engine

namespace hw {

// The connection of the session module this thread serves (its `Db`), or nullptr outside a
// session. It follows the current session context, so a session being created and another one
// serving a request at the same moment each see their own connection.
engine::Database* CurrentDatabase();

// A new query, owned by the caller, on CurrentDatabase() and its engine session.
// Throws std::logic_error outside a session.
std::unique_ptr<engine::Query> NewSessionQuery();

// The current record as one line: every field's text in field order, each in double quotes, joined
// by commas; quotes inside values are not escaped and no line break is added. Empty text when the
// dataset has no current record.
std::string RecordToCSV(engine::DataSet& dataset);

// Makes the engine's field texts follow the process's format settings: floats with its decimal
// separator, date-times in its short date and long time formats (read afresh at every conversion,
// so the month-number adjustment of the date format applies), typed date-times read leniently.
void UseLocaleForFieldTexts();

}  // namespace hw
