#pragma once
// Grid of text cells; any cell may hold a control instead of text. A cell control is named
// <grid name>_<row>_<col>. Row 0 is the header when headerRows() is 1.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web/Control.h"

namespace web {

class Grid : public Control {
 public:
  Grid(std::string name, int colCount = 1, int rowCount = 1);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  int colCount() const { return cols_; }
  // Growing adds empty cells; shrinking destroys the removed cells' controls.
  void setRowCount(int rows);
  void setColCount(int cols);
  int headerRows() const { return headerRows_; }
  void setHeaderRows(int n);

  const std::string& cellText(int row, int col) const;
  void setCellText(int row, int col, std::string text);
  void setCellClass(int row, int col, std::string cls);

  // Puts a new control into a cell, replacing what was there; returns an observing pointer.
  template <class T, class... Args>
  T* setCellControl(int row, int col, Args&&... args) {
    auto control = std::make_unique<T>(cellName(row, col), std::forward<Args>(args)...);
    T* raw = control.get();
    putCellControl(row, col, std::move(control));
    return raw;
  }
  Control* cellControl(int row, int col) const;
  template <class T>
  T* cell(int row, int col) const {
    return dynamic_cast<T*>(cellControl(row, col));
  }
  std::string cellName(int row, int col) const;

  void render(std::string& out) const override;
  void forEachChild(const std::function<void(Control&)>& fn) const override;

 private:
  struct Cell {
    std::string text;
    std::string cssClass;
    std::unique_ptr<Control> control;
  };
  void putCellControl(int row, int col, std::unique_ptr<Control> control);
  Cell& at(int row, int col);
  const Cell& at(int row, int col) const;

  int cols_;
  int headerRows_ = 1;
  std::vector<std::vector<Cell>> rows_;
};

}  // namespace web
