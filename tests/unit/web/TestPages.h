/*
 * The constructors build the controls and wire the handlers, so a test only has to create a page,
 * fire an event and look at the result. Several SamplePage handlers report by rewriting the
 * caption of lblInfo, while others end the session, throw, queue a message or script, or move on
 * to OtherPage. The public pointers and the tick counter let a test inspect controls directly.
 */
#pragma once
// Small pages shared by the web tests.

#include <stdexcept>
#include <string>

#include "web/Controls.h"
#include "web/Grid.h"
#include "web/Page.h"
#include "web/Session.h"
#include "web/TabControl.h"
#include "web/TreeView.h"

namespace webtest {

class OtherPage : public web::Page {
 public:
  explicit OtherPage(web::Session& s) : Page(s, "Other", 400, 300) {
    add<web::Label>("lblOther", "Second page");
  }
};

class SamplePage : public web::Page {
 public:
  explicit SamplePage(web::Session& s) : Page(s, "Sample <Page>", 543, 235) {
    lblInfo = add<web::Label>("lblInfo", "ready");
    lblInfo->setBounds(8, 8, 200, 20);
    // No handler on this page writes to this label, so its caption stays the same whichever button
    // is pressed.
    lblOther = add<web::Label>("lblOther", "untouched");
    edtName = add<web::Edit>("edtName");
    edtName->setMaxLength(5);
    // This field and the next two each start with a known text, so a value that got past the
    // disabled, hidden or read-only state would show.
    edtLocked = add<web::Edit>("edtLocked", "locked");
    edtLocked->setEnabled(false);
    edtHidden = add<web::Edit>("edtHidden", "hidden");
    edtHidden->setVisible(false);
    edtRead = add<web::Edit>("edtRead", "read");
    edtRead->setReadOnly(true);
    cboPick = add<web::ComboBox>("cboPick");
    cboPick->setItems({"", "Alpha", "Beta"});
    chkFlag = add<web::CheckBox>("chkFlag", "Flag");

    btnEcho = add<web::Button>("btnEcho", "&Echo");
    btnEcho->onClick = [this] {
      // With "Ann" typed, "Alpha" picked and the box ticked, the caption becomes "Ann|Alpha|on".
      lblInfo->setCaption(edtName->text() + "|" + cboPick->text() + "|" + (chkFlag->isChecked() ? "on" : "off"));
    };
    btnFail = add<web::Button>("btnFail", "Fail");
    btnFail->onAsyncClick = [] { throw std::runtime_error("Something <broke>"); };
    btnBye = add<web::Button>("btnBye", "Bye");
    btnBye->onClick = [this] { session().terminate("Goodbye!"); };
    btnNext = add<web::Button>("btnNext", "Next");
    btnNext->onClick = [this] {
      // The session is reached through this page, so the next page is created and shown before
      // this one is released.
      session().createPage<OtherPage>()->show();
      release();
    };
    btnTalk = add<web::Button>("btnTalk", "Talk");
    btnTalk->onClick = [this] {
      session().showMessage("Invalid login");
      session().addStartupScript("NewWindow('/help.html', 'help', '')");
    };
    btnOff = add<web::Button>("btnOff", "Off");
    btnOff->setEnabled(false);
    // This caption can appear only if the click handler runs although the button is disabled.
    btnOff->onClick = [this] { lblInfo->setCaption("disabled button ran"); };

    web::MenuItem* exit = mainMenu().add("File1", "&File")->add("Exit1", "E&xit");
    exit->onClick = [this] { lblInfo->setCaption("menu"); };

    tmrTick = add<web::Timer>("tmrTick", 500);
    // The counter is raised before it is printed, so the first tick reads "tick 1".
    tmrTick->onAsyncTimer = [this] { lblInfo->setCaption("tick " + std::to_string(++ticks)); };
  }

  int ticks = 0;
  web::Label* lblInfo;
  web::Label* lblOther;
  web::Edit* edtName;
  web::Edit* edtLocked;
  web::Edit* edtHidden;
  web::Edit* edtRead;
  web::ComboBox* cboPick;
  web::CheckBox* chkFlag;
  web::Button* btnEcho;
  web::Button* btnFail;
  web::Button* btnBye;
  web::Button* btnNext;
  web::Button* btnTalk;
  web::Button* btnOff;
  web::Timer* tmrTick;
};

}  // namespace webtest
