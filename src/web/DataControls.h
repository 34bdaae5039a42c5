#pragma once
// Controls bound to a DataSource. The source is not owned and must outlive the control (or be
// unbound with setDataSource(nullptr)). Bound controls redraw when the source's version changes.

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

// Every column of the source with titles and a row indicator; a row click makes it current.
class DBGrid : public Control, public DataBound {
 public:
  explicit DBGrid(std::string name);
  Handler onRowClick;  // after the current record moved
  bool fire(EventKind kind, std::string_view argument) override;
  void render(std::string& out) const override;
  void checkChanged() override;
};

// First, prior, next, last, insert, delete, edit, post, cancel, refresh. Delete, post and cancel
// ask first when a confirmation text is set (the browser shows a confirm box).
class DBNavigator : public Control, public DataBound {
 public:
  explicit DBNavigator(std::string name);
  std::string confirmDelete, confirmPost, confirmCancel;
  Handler onBeforeAction;  // may throw to refuse; actionName() says which
  const std::string& actionName() const { return action_; }
  bool fire(EventKind kind, std::string_view argument) override;
  void render(std::string& out) const override;
  void checkChanged() override;

 private:
  std::string action_;
};

// Field-bound edit box: takes input only while the source is in Edit or Insert state.
class DBEdit : public Control, public DataBound {
 public:
  DBEdit(std::string name, std::string field = {});
  const std::string& fieldName() const { return field_; }
  void setFieldName(std::string field) { field_ = std::move(field); }
  bool isInput() const override { return true; }
  bool wantsLabel() const override { return true; }
  bool isReadOnly() const override;
  bool applyInput(std::string_view value) override;
  void render(std::string& out) const override;
  void checkChanged() override;

 protected:
  std::string field_;
};

// Read-only text of a field.
class DBText : public DBEdit {
 public:
  using DBEdit::DBEdit;
  bool isReadOnly() const override { return true; }
  bool wantsLabel() const override { return false; }
  void render(std::string& out) const override;
};

// Stores "True" / "False".
class DBCheckBox : public DBEdit {
 public:
  DBCheckBox(std::string name, std::string field = {}, std::string caption = {});
  bool wantsLabel() const override { return false; }
  bool applyInput(std::string_view value) override;
  void render(std::string& out) const override;
};

// Drop-down whose entries are the values that may be stored; shown and stored text are the same.
class DBLookupComboBox : public DBEdit {
 public:
  using DBEdit::DBEdit;
  std::vector<std::string> items;
  bool applyInput(std::string_view value) override;  // an entry index; anything else refused
  void render(std::string& out) const override;
};

}  // namespace web
