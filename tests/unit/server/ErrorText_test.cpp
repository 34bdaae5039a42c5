/*
 * Checks which text hw::BrowserErrorText gives the browser for an exception. A table pairs each
 * exception with the exact text expected, and one loop rethrows it, catches it as std::exception
 * and passes it on with a list of root folders. Failures of the database, the settings file or the
 * file system come out as fixed sentences that point to the server log, while the program's own
 * messages pass through with their paths shortened.
 */
#include "server/ErrorText.h"

#include <gtest/gtest.h>

#include "engine/Error.h"
#include "settings/IniFile.h"

namespace {

using engine::Error;

TEST(ErrorTextTest, TheBrowserGetsPlainMessagesWithoutPathsOrInternals) {
  // The roots nest, and the shorter one comes first. "/srv/hourwick/Data/Reports/Time/Hours.fr3"
  // must still lose the longer root and become "Reports/Time/Hours.fr3", not
  // "Data/Reports/Time/Hours.fr3". A path below none of the roots, such as /var/log/a.log, keeps
  // just its file name.
  const std::vector<std::filesystem::path> roots = {"/srv/hourwick", "/srv/hourwick/Data", "/tmp"};
  struct Case {
    std::string name;
    std::exception_ptr error;
    std::string shown;
  };
  // The generic parameter keeps the concrete type of the exception; a std::exception parameter
  // would slice it, and the type would be lost before the rethrow.
  auto as = [](auto e) { return std::make_exception_ptr(e); };
  const Case cases[] = {
      {"unique key", as(Error("UNIQUE constraint failed: Invoices.Invoice", Error::kConstraint, "INSERT ...")),
       "Another record already uses this key."},
      {"delete check", as(Error("This client is in use.", Error::kConstraint)), "This client is in use."},
      {"damaged table",
       as(Error("Table TimeHist is damaged: database disk image is malformed", Error::kDamagedTable)),
       "A table of the database is damaged; the administrator can repair it. The details are in the server log."},
      {"read-only folder",
       as(Error("Cannot use database file /srv/hourwick/Data/HW.hwdb: unable to open database file",
                Error::kFileAccess)),
       "The database files cannot be opened or written right now. The details are in the server log."},
      {"syntax", as(Error("near \"FORM\": syntax error", Error::kGeneral, "SELECT * FORM x")),
       "The database could not carry out this action. The details are in the server log."},
      {"settings file", as(hw::EIniFileError("Cannot open file \"/srv/hourwick/Data/Hourwick.ini\". Permission denied")),
       "The settings could not be read or written. The details are in the server log."},
      {"file system",
       as(std::filesystem::filesystem_error("copy", "/tmp/a", "/tmp/b", std::make_error_code(std::errc::io_error))),
       "A file could not be read or written. The details are in the server log."},
      {"own text with paths", as(std::runtime_error("Cannot read /srv/hourwick/Data/Reports/Time/Hours.fr3: bad XML")),
       "Cannot read Reports/Time/Hours.fr3: bad XML"},
      {"other path", as(std::runtime_error("No template \"/home/ann/x/Invoice.fr3\" (see /var/log/a.log).")),
       "No template \"Invoice.fr3\" (see a.log)."},
      {"plain text", as(std::runtime_error("You cannot enter zero hours.")), "You cannot enter zero hours."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(hw::BrowserErrorText(e, roots), c.shown);
    }
  }
}

}  // namespace
