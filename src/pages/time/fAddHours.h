#pragma once
// Hours added after the fact: one closed charge for a client, project and task that starts at
// midnight of the chosen date and lasts the typed hours, written without punching.

#include "pages/PageCommon.h"
#include "pages/PickList.h"
#include "web/Controls.h"

namespace hw {

class TfrmAddHours : public TIWAppForm {
 public:
  explicit TfrmAddHours(web::Session& session);

  web::Label* lblDate;
  web::Edit* DateEdit1;
  web::Label* lblClient;
  PickList* cboClient;
  web::Label* lblProject;
  PickList* cboProject;
  web::Label* lblTask;
  PickList* cboTask;
  web::Label* lblHours;
  web::Edit* edtHours;
  web::Label* lblComments;
  web::Edit* cboComments;  // an edit box, under the name the charge's comment always had
  web::Button* btnSave;
  web::Button* btnCancel;
  // What the last save recorded; the page asks for no confirmation.
  web::Label* lblStatus;

 protected:
  void IWAppFormCreate() override;

 private:
  void cboClientAsyncChange();
  void cboProjectAsyncChange();
  void edtHoursAsyncExit();
  void btnSaveClick();

  TRankedSlots slots_;
};

}  // namespace hw
