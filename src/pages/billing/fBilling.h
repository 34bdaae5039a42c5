#pragma once
// The billing page: the invoices with their time charges and expenses on three tabs, and the
// invoice actions: new, edit, save (which binds the filtered charges and expenses to the invoice),
// delete and preview as a PDF.

#include <string>

#include "pages/PageCommon.h"
#include "pages/PickList.h"
#include "pages/QueryGridSource.h"
#include "web/Controls.h"
#include "web/DataControls.h"
#include "web/TabControl.h"

namespace hw {

class TfrmBilling : public TIWAppForm {
 public:
  explicit TfrmBilling(web::Session& session);

  // Builds the session filter (cfg.strWhere) of the client and the date range and returns it.
  std::string GetBillingFilter();
  // Shows the invoice of the current row of the invoice list with its charges and expenses.
  void ShowCurrentInvoice();
  void PreviewInvoice();
  // Narrows the three lists to the client chosen in cboClient (all rows without one).
  void FilterByClient();
  void ClearInvoiceFields();
  void LockInvoiceFields(bool lock);
  // Saves the invoice and binds the filter's charges and expenses to it; false when refused.
  bool SaveInvoice();

  // The number of the invoice last shown or saved: the row the next save updates.
  std::string InvoiceID;

  web::Label* lblClient;
  PickList* cboClient;
  web::Label* lblInvoice;
  web::Edit* edtInvoice;
  web::Label* lblDate;
  web::Edit* dtpInvoiceDate;
  web::Label* lblPaidDate;
  web::Edit* dtpPaidDate;
  web::CheckBox* chkPaid;
  web::Label* lblDateFrom;
  web::Edit* dedtFrom;
  web::Label* lblDateTo;
  web::Edit* dedtTo;
  web::CheckBox* chkAllOutstanding;
  web::Button* btnNew;
  web::Button* btnEdit;
  web::Button* btnSave;
  web::Button* btnDelete;
  web::Button* btnPreview;
  web::TabControl* tabLists;
  web::DBGrid* dbgrdTime;
  web::DBGrid* dbgrdExpenses;
  web::DBGrid* dbgrdInvoices;

  // The three grids' rows, a page at a time, read through the session's queries.
  QueryGridSource dsQHist, dsQExpenses, dsQInvoices;

 protected:
  void IWAppFormCreate() override;
  void IWAppFormDestroy() override;

 private:
  void btnNewClick();
  void btnEditClick();
  void btnSaveClick();
  void btnDeleteClick();
  void btnPreviewClick();
  void cboClientAsyncChange();
  void chkAllOutstandingAsyncClick();
  void dbgrdInvoicesLinkClick();

  // The charges and expenses bound to an invoice.
  void ShowInvoiceRows(const std::string& invoice);
  // The date range boxes follow All Outstanding: usable exactly when it is unchecked.
  void ApplyAllOutstanding();
  // True, after the refusal, when the signed-in login may not bill.
  bool Refused();

  // Set by New: the next save makes a new number whatever the invoice box holds.
  bool newInvoice_ = false;
};

}  // namespace hw
