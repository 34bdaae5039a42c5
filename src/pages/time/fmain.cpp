#include "pages/time/fmain.h"

#include "settings/Config.h"

namespace hw {

TfrmMain::TfrmMain(web::Session& session) : TIWAppForm(session, "frmMain", "Hourwick", 640, 200) {
  mnuFile = mainMenu().add("mnuFile", "&File");
  mnuExit = mnuFile->add("mnuExit", "&Exit");
  mnuExit->onClick = [this] { mnuExitClick(); };

  imgExit = add<web::ImageButton>("imgExit", "/logout.gif", "Logout");
  imgExit->setBounds(16, 16, 40, 40);
  imgExit->onClick = [this] { imgExitClick(); };

  lblSignedIn = add<web::Label>("lblSignedIn", "Signed in as");
  lblSignedIn->setBounds(16, 84, 120, 32);
  edtLoginID = add<web::Edit>("edtLoginID");
  edtLoginID->setBounds(144, 84, 320, 32);
  edtLoginID->setEnabled(false);
}

void TfrmMain::IWAppFormCreate() { edtLoginID->setText(Config().LoginID); }

void TfrmMain::Logout() { session().terminate("Goodbye!"); }

}  // namespace hw
