// The task editor: the Tasks table; a task belongs to a project and carries its dates.

#include "pages/admin/fManageEditor.h"

namespace hw {

// The description is made by the lambda on the first call and shared from then on; it is const, so
// a page can read it but any state of its own has to live elsewhere.
const TEditorMember& ManageTasksMember() {
  using K = TFieldKind;
  static const TEditorMember member = [] {
    TEditorMember m;
    m.cls = PageClass::ManageTasks;
    m.formName = "frmManageTasks";
    m.title = "Manage Tasks";
    m.table = "Tasks";
    m.keyColumn = "TaskID";
    m.existsColumn = "Active";
    m.noun = "item";
    m.keyLabel = "lblTaskID";
    m.keyCaption = "Task ID:";
    m.pickList = "cboTask";
    m.list = TKeyList::Tasks;
    m.keyBox = "edtTaskID";
    m.keyMaxLength = 15;
    // Values go by position: control, column, kind, number, label, caption. The check box has no
    // label of its own and passes an empty name to keep the caption in its place.
    m.fields = {{"edtDescription", "Description", K::Text, 25, "lblDescription", "Description", true},
               {"edtRate", "Rate", K::Number, 0, "lblRate", "Rate"},
               {"cboProject", "ProjectID", K::ProjectList, 0, "lblProjectID", "Project ID:"},
               {"edtPriority", "Priority", K::WholeNumber, 0, "lblPriority", "Priority"},
               {"dtpIssueDate", "IssueDate", K::Date, 0, "lblIssueDate", "Issue date"},
               {"dtpCompleteDate", "CompleteDate", K::Date, 0, "lblCompleteDate", "Complete date"},
               {"chkActive", "Active", K::Check, 0, "", "Active"}};
    m.helpFile = "manage_tasks.html";
    // These names repeat keyLabel and the label of the ProjectID row; renaming a label means
    // changing it in both places.
    m.terms = {{"lblTaskID", TTermLabel::Task, " ID:"}, {"lblProjectID", TTermLabel::Project, " ID:"}};
    m.shownField = "edtDescription";
    // Refers to the project list in the field rows by its control name, so the two must agree.
    m.saveFilterField = "cboProject";
    m.loadsOnKeyUp = true;
    m.keyBoxReadOnlyUntilNew = true;
    m.keyExitUnlocksFields = true;
    m.deleteRefusalShowsLinks = true;
    return m;
  }();
  return member;
}

TIWAppForm* NewTfrmManageTasks(web::Session& session, const PageRequest&) {
  return session.createPage<TfrmManageEditor>(ManageTasksMember());
}

}  // namespace hw
