#pragma once
// The reports page: the report templates of the reports folder as a tree, the filters that the
// chosen template can use, and Preview, which has the session module prepare the report and
// opens the PDF in a new browser window.

#include <string>

#include "pages/PageCommon.h"
#include "pages/PickList.h"
#include "util/DateTime.h"
#include "web/Controls.h"
#include "web/TreeView.h"

namespace hw {

class TfrmReports : public TIWAppForm {
 public:
  explicit TfrmReports(web::Session& session);

  // Rebuilds the tree from the reports folder, or says that the folder does not exist.
  void LoadReportTree();
  // Adds the sub-folders and templates of `folder` below `parent`; false when the folder is missing.
  bool AddReportFolder(const std::string& folder, web::TreeItem* parent);
  // The reports folder followed by the captions of the folders down to `item` and its own caption.
  std::string ReportItemPath(web::TreeItem* item);
  // The template of the selected item, or empty after a message.
  std::string GetSelectedReportFile();
  // Enables the filters that the lower-cased statement can use.
  void SetFilters(const std::string& sSQL);
  // Builds the session filter (cfg.strWhere) from the enabled filters and returns it.
  std::string GetFilter(const std::string& sSQL);
  // The login the report is about: the chosen one for an administrator, else the signed-in one.
  std::string GetFilterUserId();
  void PrintReport(const std::string& sReportFileName);

  web::TreeItem* fSelected = nullptr;
  web::TreeItem* LastSelected = nullptr;
  bool fExpanded = false;
  web::TreeItem* RootNode = nullptr;

  web::Label* lblChooseReport;
  web::TreeView* TreeView1;
  web::Label* lblFilters;
  web::Label* lblDateFrom;
  web::Edit* dedtFrom;
  web::Label* lblDateTo;
  web::Edit* dedtTo;
  web::Label* lblClient;
  PickList* cboClient;
  web::Label* lblProject;
  PickList* cboProject;
  web::Label* lblTask;
  PickList* cboTask;
  web::Label* lblUser;
  web::ComboBox* cboUser;
  web::Button* btnPreview;

 protected:
  void IWAppFormCreate() override;

 private:
  void TreeView1Click(web::TreeItem& item);
  void btnPreviewClick();
};

}  // namespace hw
