/*
 * Lets a user pick a report template from a folder tree, narrow it with filters and preview it as
 * a prepared report. A click on a template reads its SQL through the session module, and
 * SetFilters switches on the controls whose tables that SQL mentions. Preview checks the role, the
 * dates and the file, then PrintReport has GetFilter turn the enabled controls into a WHERE
 * condition in cfg.strWhere. The enabled state of each control thus carries the decision from the
 * click to the filter, so a template must be clicked before its filters mean anything.
 */
#include "pages/billing/fReports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <vector>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "pages/LowPriority.h"
#include "pages/billing/ReportRange.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

namespace fs = std::filesystem;

// Plain substring search, so a short word also matches inside a longer one: "projects" is found in
// "userprojects". The text must already be in lower case, because the words are.
bool ContainsAny(const std::string& text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

std::string LowerText(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so each char goes through
  // unsigned char first; bytes above 127 would otherwise be a problem where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Folder entries in the order a user expects to find them: by name, whatever the case.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // The error_code overloads keep a folder that can't be read from throwing. A failed open gives
  // an empty list, and a failure halfway ends the loop with the entries read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    const std::string x = LowerText(a.path().filename().string()), y = LowerText(b.path().filename().string());
    // Names that differ only in case compare equal in lower case, so the real names decide. That
    // keeps the order the same whatever order the file system lists them in.
    return x != y ? x < y : a.path().filename() < b.path().filename();
  });
  return entries;
}

}  // namespace

TIWAppForm* NewTfrmReports(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmReports>(session, request);
}

// Builds and places the controls only; the lists, the tree, the dates and the configured captions
// are filled in IWAppFormCreate.
TfrmReports::TfrmReports(web::Session& session) : TIWAppForm(session, "frmReports", "Reporting", 760, 500) {
  // One column below 700 px wide.
  setFrameClass("hw-flow");
  PictureBar({pic::TimeClock("btnTimeClock"), pic::Timesheets("btnTimesheet"), pic::Options("btnOptions"),
              pic::DataManager("btnData"), pic::Help("btnHelp", "reporting.html"), pic::Exit("btnClose")});

  lblChooseReport = Add<web::Label>("lblChooseReport", {16, 72, 340, 20}, "Choose Report");
  lblChooseReport->setCssClass("hw-strong");
  TreeView1 = Add<web::TreeView>("TreeView1", {16, 96, 340, 388});
  TreeView1->setHint("Choose Report");
  TreeView1->onItemClick = [this](web::TreeItem& item) { TreeView1Click(item); };

  lblFilters = Add<web::Label>("lblFilters", {384, 72, 360, 20}, "Filters");
  lblFilters->setCssClass("hw-strong");
  lblDateFrom = Add<web::Label>("lblDateFrom", {384, 100, 172, 16}, "Date From:");
  dedtFrom = Add<web::Edit>("dedtFrom", {384, 118, 172, 32});
  dedtFrom->setHint("Date From:");
  lblDateTo = Add<web::Label>("lblDateTo", {572, 100, 172, 16}, "Date To:");
  dedtTo = Add<web::Edit>("dedtTo", {572, 118, 172, 32});
  dedtTo->setHint("Date To:");
  lblClient = Add<web::Label>("lblClient", {384, 164, 360, 16}, "Client");
  cboClient = Add<PickList>("cboClient", {384, 182, 360, 32}, PickList::Clients);
  lblProject = Add<web::Label>("lblProject", {384, 228, 360, 16}, "Project");
  cboProject = Add<PickList>("cboProject", {384, 246, 360, 32}, PickList::Projects);
  lblTask = Add<web::Label>("lblTask", {384, 292, 360, 16}, "Task");
  cboTask = Add<PickList>("cboTask", {384, 310, 360, 32}, PickList::Tasks);
  lblUser = Add<web::Label>("lblUser", {384, 356, 360, 16}, "User");
  cboUser = Add<web::ComboBox>("cboUser", {384, 374, 360, 32});

  btnPreview = Add<web::Button>("btnPreview", {384, 436, 200, 40}, "Preview report");
  btnPreview->setHint("Preview report");
  btnPreview->setCssClass("hw-primary");
  btnPreview->setDefault(true);
  btnPreview->onClick = [this] { btnPreviewClick(); };
}

// ---- Open ------------------------------------------------------------------------------------

void TfrmReports::IWAppFormCreate() {
  TConfig& cfg = Config();
  // Only an administrator may report on other logins. For everyone else the box stays empty and
  // disabled, and GetFilter uses the signed-in login instead.
  if (cfg.IsAdmin()) {
    std::vector<std::string> users;
    FillReportUserList(users);
    cboUser->setItems(std::move(users));
  } else {
    lblUser->setEnabled(false);
    cboUser->setEnabled(false);
  }
  RefillAndSelect(*cboClient, *cboProject, *cboTask, cfg.CurrentClient, cfg.CurrentProject, cfg.CurrentTask);
  cboUser->setItemIndex(0);

  lblProject->setCaption(cfg.ProjectTerm);
  lblTask->setCaption(cfg.TaskTerm);
  lblClient->setCaption(cfg.ClientTerm);
  cboClient->setHint(cfg.ClientTerm);
  cboProject->setHint(cfg.ProjectTerm);
  cboTask->setHint(cfg.TaskTerm);
  cboUser->setHint(lblUser->caption());
  btnPreview->setBusyText(Localize("Preparing the report…"));

  LoadReportTree();

  // The range is kept as text in the two boxes and parsed again with StrToDate at each preview, so
  // what the user types there replaces this default.
  const auto [from, to] = DefaultReportRange(cfg, Date());
  dedtFrom->setText(DateToStr(from));
  dedtTo->setText(DateToStr(to));
}

// ---- The report tree ---------------------------------------------------------------------------

void TfrmReports::LoadReportTree() {
  const std::string& folder = Config().ReportsPath;
  std::error_code ec;
  // Returns before the tree is cleared, so a missing folder leaves the tree and the selection as
  // they were.
  if (!fs::is_directory(folder, ec)) {
    session().showMessage(Localize("The report folder:") + " " + ShownPath(Config(), folder) + " " +
                          Localize("does not exist."));
    return;
  }
  TreeView1->clear();
  // Both pointers refer to items of the tree just emptied, so they are reset before anything can
  // follow them.
  fSelected = LastSelected = nullptr;
  RootNode = TreeView1->addItem(Localize("Time Reports"));
  RootNode->setFolder(true);
  RootNode->setExpanded(true);
  AddReportFolder(folder, RootNode);
}

// Calls itself for each sub-folder, so the tree mirrors the folder at any depth. Captions are the
// bare file system names, since ReportItemPath later joins them back into a path; translating or
// shortening one would break that lookup.
bool TfrmReports::AddReportFolder(const std::string& folder, web::TreeItem* parent) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  for (const fs::directory_entry& entry : SortedEntries(folder)) {
    const std::string name = entry.path().filename().string();
    // Names that begin with a dot are left out, files and folders alike.
    if (name.empty() || name[0] == '.') continue;
    if (entry.is_directory(ec)) {
      // A folder without templates is still listed, so the tree shows the folders as they are.
      web::TreeItem* item = parent->addChild(name);
      item->setFolder(true);
      AddReportFolder(entry.path().string(), item);
      item->setExpanded(false);
    } else if (name.rfind("fr", 0) != 0 && name.find(".fr3") != std::string::npos) {
      parent->addChild(FileNameWithoutExt(name));
    }
  }
  return true;
}

// Climbs from the item to the root and puts each folder in front. With ReportsPath "/r/", the item
// "Weekly" in folder "Staff" grows from "Weekly" to "Staff/Weekly" to "/r/Staff/Weekly".
// ReportsPath is joined without a separator, so it must end with one. The extension is left to the
// caller.
std::string TfrmReports::ReportItemPath(web::TreeItem* item) {
  if (item == RootNode) return item->caption();
  std::string path = item->caption();
  for (web::TreeItem* p = item->parent(); p; p = p->parent()) {
    path = (p == RootNode ? Config().ReportsPath : p->caption() + "/") + path;
    if (p == RootNode) break;
  }
  // Besides building the path, this puts the selected item's folder back to the open or closed
  // state noted in TreeView1Click, whichever item was asked for.
  if (fSelected && fSelected->parent()) fSelected->parent()->setExpanded(fExpanded);
  return path;
}

std::string TfrmReports::GetSelectedReportFile() {
  if (TreeView1->items().empty()) {
    ShowMessage("There are no reports to print.");
    return {};
  }
  // A clicked folder is held in fSelected too, so it has to be turned away here along with the
  // root.
  if (!fSelected || fSelected == RootNode || fSelected->isFolder()) {
    ShowMessage("You must select a report first.");
    return {};
  }
  const std::string path = ReportItemPath(fSelected) + ".fr3";
  std::error_code ec;
  // The tree shows the folder as it was when loaded, and the file may have been moved or deleted
  // since.
  if (fs::is_regular_file(path, ec)) return path;
  session().showMessage(Localize("Missing report file:") + " " + ShownPath(Config(), path) + ".");
  return {};
}

void TfrmReports::TreeView1Click(web::TreeItem& item) {
  // Set before the folder check, so clicking a folder replaces the chosen template and a preview
  // then asks for a report, while the highlight and the filters stay as they were.
  fSelected = &item;
  // Folders (even empty ones) open and close in the browser; only templates are chosen.
  if (!item.parent() || !item.children().empty() || item.isFolder()) return;
  if (LastSelected) LastSelected->setCssClass("");
  item.setCssClass("sel_node");
  LastSelected = &item;
  TreeView1->scrollTo(&item);
  // Must be noted before GetSelectedReportFile, because ReportItemPath writes this value back to
  // the parent folder.
  fExpanded = item.parent()->isExpanded();
  const std::string file = GetSelectedReportFile();
  // With no file the statement is empty, no word matches, and every filter is switched off.
  SetFilters(file.empty() ? std::string() : UserSessionModule().GetReportSQL(file));
}

// ---- Filters -----------------------------------------------------------------------------------

void TfrmReports::SetFilters(const std::string& sSQL) {
  const std::string sql = LowerText(sSQL);
  const bool user = ContainsAny(sql, {"timehist", "archive", "estimate", "expenses", "workgrp", "userprojects",
                                      "users", "security"});
  const bool client = ContainsAny(sql, {"projects", "clients", "timehist", "archive", "estimate", "expenses"});
  const bool project =
      ContainsAny(sql, {"projects", "tasks", "timehist", "archive", "estimate", "expenses", "userprojects"});
  const bool task = ContainsAny(sql, {"tasks", "timehist", "archive", "estimate", "expenses"});
  const bool dates = ContainsAny(sql, {"timehist", "archive"});
  // The user list of a login that is no administrator stays empty and is never read: it stays off.
  const bool userList = user && Config().IsAdmin();
  for (auto [control, on] : {std::pair<web::Control*, bool>{cboUser, userList}, {lblUser, userList},
                             {cboClient, client}, {lblClient, client}, {cboProject, project},
                             {lblProject, project}, {cboTask, task}, {lblTask, task}, {dedtFrom, dates},
                             {lblDateFrom, dates}, {dedtTo, dates}, {lblDateTo, dates}}) {
    control->setEnabled(on);
  }
}

std::string TfrmReports::GetFilter(const std::string& sSQL) {
  TConfig& cfg = Config();
  // The filter is held in the session's configuration, so conditions from an earlier report must
  // go before new ones are added.
  cfg.strWhere.clear();
  const std::string sql = LowerText(sSQL);
  if (cfg.IsAdmin()) {
    if (cboUser->isEnabled() && !cboUser->text().empty()) {
      cfg.strWhere = AddAndCondition(cfg.strWhere, "LoginID = " + QuotedStr(cboUser->text()));
    }
  } else {
    // Applied whatever the statement contains and whatever the user box shows, so a login without
    // administrator rights is held to its own rows.
    cfg.strWhere = AddAndCondition(cfg.strWhere, "LoginID = " + QuotedStr(LeftText(cfg.LoginID, 30)));
  }
  const std::string project = cboProject->selectedID();
  if (cboProject->isEnabled() && !project.empty()) {
    cfg.strWhere = AddAndCondition(cfg.strWhere, "ProjectID = " + QuotedStr(project));
  }
  const std::string task = cboTask->selectedID();
  if (cboTask->isEnabled() && !task.empty()) {
    cfg.strWhere = AddAndCondition(cfg.strWhere, "TaskID = " + QuotedStr(task));
  }
  const std::string client = cboClient->selectedID();
  if (cboClient->isEnabled() && !client.empty()) {
    cfg.strWhere = AddAndCondition(cfg.strWhere, "ClientID = " + QuotedStr(client));
  }
  // Testing one box is enough, since SetFilters switches both dates together.
  if (dedtFrom->isEnabled()) {
    const TDateTime from = StrToDate(dedtFrom->text());
    const TDateTime to = StrToDate(dedtTo->text());
    // The upper bound is the last moment of the To day, so that day counts in full: 1 to 31 March
    // runs from 1 March 00:00 to 31 March 23:59:59.999.
    cfg.strWhere = AddAndCondition(cfg.strWhere, "StartTime Between  TIMESTAMP " + QuotedStr(SQLDateText(from)) +
                                                     " And TIMESTAMP " +
                                                     QuotedStr(SQLTimestampText(to + EncodeTime(23, 59, 59, 999))));
    // Entries still running have no EndTime and are left out, unless the statement itself mentions
    // null anywhere and so deals with them in its own way.
    if (sql.find("null") == std::string::npos) cfg.strWhere = AddAndCondition(cfg.strWhere, "EndTime IS NOT Null");
  }
  return cfg.strWhere;
}

std::string TfrmReports::GetFilterUserId() {
  const TConfig& cfg = Config();
  return cfg.IsAdmin() ? cboUser->text() : cfg.LoginID;
}

// ---- Preview -----------------------------------------------------------------------------------

void TfrmReports::btnPreviewClick() {
  if (!RoleAllows(Role::Reports, Config())) return ShowMessage(RoleRefusal(Role::Reports));
  if (TreeView1->items().empty()) return ShowMessage("There are no reports to print.");
  // Equal dates pass and give a report of one day. The check runs even when the chosen template
  // leaves the date boxes disabled.
  if (StrToDate(dedtFrom->text()) > StrToDate(dedtTo->text())) {
    return ShowMessage("The From date should be earlier than the To date.");
  }
  const std::string file = GetSelectedReportFile();
  // GetSelectedReportFile has already told the user why there is no file.
  if (file.empty()) return;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return session().showMessage("Missing report file: " + ShownPath(Config(), file) + ".");
  PrintReport(file);
}

void TfrmReports::PrintReport(const std::string& sReportFileName) {
  TIWUserSession& module = UserSessionModule();
  // IsInvoiceTemplate takes no file name and answers from the module's own state, so the template
  // has to be read first.
  const std::string sql = module.GetReportSQL(sReportFileName);
  // Running an invoice template numbers an invoice and binds charges to it: billing is for
  // administrators and managers.
  if (module.IsInvoiceTemplate() && !RoleAllows(Role::AdminOrManager, Config())) {
    return ShowMessage("Only administrators and managers may print invoices.");
  }
  const std::string filter = GetFilter(sql);
  const std::string user = GetFilterUserId();
  const TDateTime from = StrToDate(dedtFrom->text());
  const TDateTime to = StrToDate(dedtTo->text());
  std::string invoice, error, address;
  // The lambda fills address and error by reference and the next line reads them, so the work must
  // be finished when RunAtLowPriority returns.
  RunAtLowPriority([&] { address = module.InitializeReport(sReportFileName, filter, user, from, to, invoice, error); });
  ShowPreparedReport(session(), address, error);
}

}  // namespace hw
