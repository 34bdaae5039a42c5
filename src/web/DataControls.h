#pragma once
// Controls bound to a DataSource. The source is not owned and must outlive the control (or be
// unbound with setDataSource(nullptr)). Bound controls redraw when the source's version changes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/Control.h"
#include "web/DataSource.h"

namespace web {

class DataBound {
 public:
  DataSource* dataSource() const { return source_; }
  void setDataSource(DataSource* source) { source_ = source; seen_ = ~0ul; }
  // True once per change of the source since the last call.
  bool sourceChanged() const;

 private:
  DataSource* source_ = nullptr;
  mutable unsigned long seen_ = ~0ul;
};

class DBEdit;

// The rows of the source with titles, a row indicator and a header that stays in view while the
// rows scroll; a row click makes it current.
//
// With a page size the grid shows one page of rows and a pager below them, and asks the source
// only for that page's texts, so a source of a million rows costs no more to draw than one of
// fifty. The page shown is always the current record's: moving the record (a navigator's Last)
// turns the page, and turning the page moves the record to the page's first row. A page before
// the one shown last is read from its end, so a source that reads in blocks goes on from the
// block it holds.
//
// While the source is in Edit or Insert state the grid edits the record in place: the current
// row (in Insert state a new row above it) shows an input for every field that is neither
// read-only nor masked, named <grid>_f<field index>, which takes the browser's value like a
// DBEdit. A read-only grid never edits.
class DBGrid : public Control, public DataBound {
 public:
  struct Column {
    std::string field;
    std::string title;  // empty: the field name
    bool link = false;  // the cell is a link that raises onLinkClick
  };

  explicit DBGrid(std::string name);
  ~DBGrid() override;

  // The columns shown, in order; none: every field of the source, titled with its name.
  void setColumns(std::vector<Column> columns);
  const std::vector<Column>& columns() const { return columns_; }
  // Rows per page; 0 (the default) shows every row.
  void setPageSize(int rows);
  int pageSize() const { return pageSize_; }
  // The page shown (0-based) and the number of pages; one page when the grid is not paged.
  int page() const;
  int pageCount() const;

  // Fields shown as stored but never edited in the grid (keys that the database generates).
  void setReadOnlyFields(std::vector<std::string> names);
  // Fields whose values are never shown (a non-empty value shows as dots) nor edited.
  void setMaskedFields(std::vector<std::string> names);
  bool isReadOnly() const override { return readOnly_; }
  void setReadOnly(bool on);

  Handler onRowClick;   // after the current record moved to the clicked row
  Handler onLinkClick;  // after the current record moved to the row of the clicked link
  // Click arguments: "<row>" a row, "link:<row>" a link cell, "page:<n>" a page.
  bool fire(EventKind kind, std::string_view argument) override;
  void render(std::string& out) const override;
  void checkChanged() override;
  bool mirrorsOutsideState() const override { return true; }
  void forEachChild(const std::function<void(Control&)>& fn) const override;

 private:
  struct Shown {
    int field;
    std::string title;
    bool link;
  };
  std::vector<Shown> shownColumns() const;
  bool listed(const std::vector<std::string>& names, int field) const;
  void syncEditors();
  const DBEdit* editor(int field) const;
  void renderRow(std::string& out, const std::vector<Shown>& shown, int record, bool current) const;
  void renderEditRow(std::string& out, const std::vector<Shown>& shown) const;
  void renderPager(std::string& out, int first, int end, int count) const;

  std::vector<Column> columns_;
  int pageSize_ = 0;
  bool readOnly_ = false;
  std::vector<std::string> readOnlyFields_, maskedFields_;
  std::vector<std::unique_ptr<DBEdit>> editors_;  // per field; null where the field is not edited
  std::string editorFields_;                      // the field names the editors were made for
  mutable int lastPageStart_ = -1;
};

// First, prior, next, last, insert, delete, edit, post, cancel, refresh. Delete, post and cancel
// ask first when a confirmation text is set (the browser shows a confirm box).
class DBNavigator : public Control, public DataBound {
 public:
  explicit DBNavigator(std::string name);
  std::string confirmDelete, confirmPost, confirmCancel;
  // Runs before every action; actionName() says which. It may throw to refuse with an error, or
  // call refuse() to leave the action undone quietly (after showing its own message).
  Handler onBeforeAction;
  const std::string& actionName() const { return action_; }
  void refuse() { refused_ = true; }
  bool fire(EventKind kind, std::string_view argument) override;
  void render(std::string& out) const override;
  void checkChanged() override;
  bool mirrorsOutsideState() const override { return true; }

 private:
  std::string action_;
  bool refused_ = false;
};

// Field-bound edit box: takes input only while the source is in Edit or Insert state. The hint,
// when set, is also the box's accessible name. A posted value equal to what the control last
// showed changes nothing, so of several controls bound to one field (a grid and a record tab)
// only the one the user changed writes it.
class DBEdit : public Control, public DataBound {
 public:
  DBEdit(std::string name, std::string field = {});
  const std::string& fieldName() const { return field_; }
  void setFieldName(std::string field) { field_ = std::move(field); }
  // A locked control takes no input even while the source is being edited.
  bool isLocked() const { return locked_; }
  void setLocked(bool on);
  bool isInput() const override { return true; }
  bool wantsLabel() const override { return true; }
  bool isReadOnly() const override;
  bool applyInput(std::string_view value) override;
  void render(std::string& out) const override;
  void checkChanged() override;
  bool mirrorsOutsideState() const override { return true; }

 protected:
  std::string accessibleName() const;
  // True when the browser sends back what the control showed: nothing was typed or chosen.
  bool unchanged(std::string_view value) const { return rendered_ && *rendered_ == value; }
  std::string field_;
  bool locked_ = false;
  mutable std::optional<std::string> rendered_;  // the value the browser was last given
};

// Read-only text of a field.
class DBText : public DBEdit {
 public:
  using DBEdit::DBEdit;
  bool isReadOnly() const override { return true; }
  bool wantsLabel() const override { return false; }
  void render(std::string& out) const override;
};

// Stores "True" / "False". An empty (Null) field left unchecked stays empty.
class DBCheckBox : public DBEdit {
 public:
  DBCheckBox(std::string name, std::string field = {}, std::string caption = {});
  bool wantsLabel() const override { return false; }
  bool applyInput(std::string_view value) override;
  void render(std::string& out) const override;
};

// Drop-down whose entries are the values that may be stored; shown and stored text are the same.
// A stored value that is not an entry is offered as it is, so an edit elsewhere in the record
// keeps it.
class DBLookupComboBox : public DBEdit {
 public:
  using DBEdit::DBEdit;
  std::vector<std::string> items;
  bool applyInput(std::string_view value) override;  // an entry index, or "keep"; anything else refused
  void render(std::string& out) const override;
};

}  // namespace web
