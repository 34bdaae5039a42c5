#pragma once
// The first page of every session: pick a login, type the password, sign in.

#include "pages/PageCommon.h"
#include "web/Controls.h"

namespace hw {

class TfrmLogin : public TIWAppForm {
 public:
  explicit TfrmLogin(web::Session& session);

  web::Label* lblTitle;
  web::Label* lblLogin;
  web::ComboBox* cboLogin;
  web::Label* lblPassword;
  web::Edit* edtPassword;
  web::Button* btnOK;
  web::Button* btnCancel;

  void btnOKClick();
  void btnCancelClick();

 protected:
  // The login list, preselected from the "loginid" cookie when it names one of its entries.
  void IWAppFormCreate() override;

 private:
  // Shows the refusal and empties the password box for the next try.
  void RefusePassword(const std::string& message);
};

}  // namespace hw
