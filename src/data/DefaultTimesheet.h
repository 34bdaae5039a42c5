#pragma once
// The default timesheet file, "DefaultTSheet.csv" in the user data folder: the rows the weekly
// timesheet offers for a week without charges. The options page writes it and reads it back; the
// timesheet reads it. Both go through these two functions, so the file has one format:
//
// one line per row, ending with CR LF, in UTF-8 without a byte-order mark; four fields separated
// by ";" (client, project, task as their lists show them, and the comment); a field that is not
// empty is written in double quotes with its inner quotes doubled, so a comment may hold ";" and
// quotes; an empty field is written as nothing; no header line.

#include <array>
#include <string>
#include <vector>

namespace hw {

using TDefaultTimesheetRow = std::array<std::string, 4>;  // client, project, task, comment

class TConfig;

// The file of a session's settings: UserDataPath + "DefaultTSheet.csv".
std::string DefaultTimesheetFile(const TConfig& cfg);

// Every line of the file as a row (a line with fewer fields gives empty ones), fields unquoted
// and trimmed; no rows when the file is missing or empty.
std::vector<TDefaultTimesheetRow> ReadDefaultTimesheet(const std::string& path, char delimiter = ';');

// Writes the rows, replacing the file; a row whose fields are all blank is left out (a comment of
// "0" is not blank). An empty path writes nothing. The file is replaced whole and synced to disk
// (ReplaceFileText), so a reader or a crash never leaves half of it; a file that holds the same
// rows already is left as it is. Throws std::runtime_error when it cannot be written.
void WriteDefaultTimesheet(const std::string& path, const std::vector<TDefaultTimesheetRow>& rows,
                           char delimiter = ';');

}  // namespace hw
