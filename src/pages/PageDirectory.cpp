// The pages of this build: one line per page class, naming the factory its page file defines.
// Listing the factory here is also what links the page into the program (a page that registered
// itself from a static library would be dropped by the linker). Keep the lines in the order of
// PageClass; a class without a line answers "not available" when chosen.

#include "pages/Navigation.h"

#include <utility>

namespace hw {

namespace {

const std::pair<PageClass, PageFactory> kPages[] = {
    {PageClass::Main, NewTfrmMain},
    {PageClass::AddHours, NewTfrmAddHours},
    {PageClass::Timesheet, NewTfrmTimesheet},
    {PageClass::Tables, NewTfrmTables},
    {PageClass::ManageClients, NewTfrmManageClients},
    {PageClass::ManageItems, NewTfrmManageItems},
    {PageClass::ManageProjects, NewTfrmManageProjects},
    {PageClass::ManageSecurity, NewTfrmManageSecurity},
    {PageClass::ManageTasks, NewTfrmManageTasks},
    {PageClass::ManageWorkgroups, NewTfrmManageWorkgroups},
    {PageClass::ManageEmployeeAccounts, NewTfrmManageEmployeeAccounts},
    {PageClass::Config, NewTfrmConfig},
};

}  // namespace

PageFactory FindPageFactory(PageClass cls) {
  for (const auto& [c, factory] : kPages) {
    if (c == cls) return factory;
  }
  return nullptr;
}

}  // namespace hw
