#pragma once
// The main page a user lands on after signing in. For now it shows who is signed in and offers
// the logout; the punch clock joins it later.

#include "pages/PageCommon.h"
#include "web/Controls.h"
#include "web/Menu.h"

namespace hw {

class TfrmMain : public TIWAppForm {
 public:
  explicit TfrmMain(web::Session& session);

  // Ends the session with "Goodbye!".
  void Logout();

  web::Label* lblSignedIn;
  web::Edit* edtLoginID;  // disabled: the login cannot be changed here
  web::ImageButton* imgExit;
  web::MenuItem* mnuFile;
  web::MenuItem* mnuExit;

 protected:
  void IWAppFormCreate() override;

 private:
  void imgExitClick() { Logout(); }
  void mnuExitClick() { Logout(); }
};

}  // namespace hw
