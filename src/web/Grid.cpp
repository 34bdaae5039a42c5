/*
 * Keeps a table of cells, each holding text, a CSS class and possibly an owned control, and writes
 * it out as one HTML table. Setters change a cell through the range-checked at() and mark the grid
 * dirty when something differs. Resizing can destroy controls, so it also tells the page to drop
 * its name index, which holds plain pointers to them. forEachChild() is how the page's walk
 * reaches the cell controls.
 */
#include "web/Grid.h"

#include <stdexcept>

#include "web/Html.h"
#include "web/Page.h"

namespace web {

Grid::Grid(std::string name, int colCount, int rowCount) : Control(std::move(name)), cols_(colCount) {
  if (colCount < 0 || rowCount < 0) throw std::out_of_range("negative grid size");
  rows_.resize(rowCount);
  for (auto& r : rows_) r.resize(cols_);
}

void Grid::setRowCount(int rows) {
  if (rows < 0) throw std::out_of_range("negative row count");
  if (rows == rowCount()) return;
  // New cells hold no controls: only cut rows can take controls off the page.
  bool controlsGo = false;
  // When the grid grows, this loop does not run. It must come before the resize, which destroys
  // the cut cells and with them the evidence that they held controls.
  for (std::size_t r = static_cast<std::size_t>(rows); r < rows_.size(); ++r) {
    for (const auto& c : rows_[r]) controlsGo = controlsGo || c.control != nullptr;
  }
  rows_.resize(rows);
  // Rows added by the resize start with no cells at all; this brings them to the current width.
  for (auto& r : rows_) r.resize(cols_);
  if (controlsGo && page()) page()->structureChanged();
  markDirty();
}

void Grid::setColCount(int cols) {
  if (cols < 0) throw std::out_of_range("negative column count");
  if (cols == cols_) return;
  bool controlsGo = false;
  for (const auto& r : rows_) {
    for (std::size_t c = static_cast<std::size_t>(cols); c < r.size(); ++c) controlsGo = controlsGo || r[c].control != nullptr;
  }
  // Set before the loop below, which sizes each row from cols_.
  cols_ = cols;
  for (auto& r : rows_) r.resize(cols_);
  if (controlsGo && page()) page()->structureChanged();
  markDirty();
}

void Grid::setHeaderRows(int n) {
  if (n == headerRows_) return;
  headerRows_ = n;
  markDirty();
}

Grid::Cell& Grid::at(int row, int col) {
  if (row < 0 || row >= rowCount() || col < 0 || col >= cols_) {
    throw std::out_of_range(name() + ": no cell " + std::to_string(row) + "," + std::to_string(col));
  }
  return rows_[row][col];
}

// The cast only shares the range check and its message; at() itself changes nothing.
const Grid::Cell& Grid::at(int row, int col) const { return const_cast<Grid*>(this)->at(row, col); }

const std::string& Grid::cellText(int row, int col) const { return at(row, col).text; }

void Grid::setCellText(int row, int col, std::string text) {
  Cell& c = at(row, col);
  // An equal text leaves the grid clean, so it causes no redraw.
  if (c.text == text) return;
  c.text = std::move(text);
  markDirty();
}

void Grid::setCellClass(int row, int col, std::string cls) {
  Cell& c = at(row, col);
  if (c.cssClass == cls) return;
  c.cssClass = std::move(cls);
  markDirty();
}

std::string Grid::cellName(int row, int col) const {
  return name() + "_" + std::to_string(row) + "_" + std::to_string(col);
}

Control* Grid::cellControl(int row, int col) const { return at(row, col).control.get(); }

void Grid::putCellControl(int row, int col, std::unique_ptr<Control> control) {
  Cell& c = at(row, col);
  c.control = std::move(control);
  c.control->attach(page(), this);
  // The grid's own HTML includes the control's, so marking the grid dirty is enough to get the new
  // control drawn.
  c.control->clearDirty();
  markDirty();
}

void Grid::render(std::string& out) const {
  out += "<div" + commonAttributes("hw-grid") + eventAttribute();
  // A grid of texts only may scroll: the keyboard reaches it to scroll it.
  bool holdsControls = false;
  for (const auto& row : rows_) {
    for (const Cell& c : row) holdsControls = holdsControls || c.control != nullptr;
  }
  if (!holdsControls) {
    out += " tabindex=\"0\"";
    if (!text().empty()) out += " role=\"region\" aria-label=\"" + escapeHtml(text()) + "\"";
  }
  out += "><table>";
  if (!text().empty()) out += "<caption>" + escapeHtml(text()) + "</caption>";
  for (int r = 0; r < rowCount(); ++r) {
    // With one header row and three rows, row 0 opens and closes the thead, row 1 opens the tbody,
    // and the tbody closes after the loop. With no header rows, row 0 opens the tbody.
    bool header = r < headerRows_;
    if (r == 0 && header) out += "<thead>";
    if (r == headerRows_) out += "<tbody>";
    out += "<tr>";
    for (int col = 0; col < cols_; ++col) {
      const Cell& c = rows_[r][col];
      out += header ? "<th" : "<td";
      if (!c.cssClass.empty()) out += " class=\"" + escapeHtml(c.cssClass) + "\"";
      out += ">";
      if (c.control) {
        // A box in a cell is named by its column's heading and its row's first text.
        if (c.control->wantsLabel() && c.control->labelledBy().empty()) {
          // Under the heading "Amount", in a row starting with "Rent", the name becomes "Amount,
          // Rent". If both are blank, row 2 and col 1 give "Row 2, column 2": the row index is
          // used as it is, the column counts from one.
          std::string name = headerRows_ > 0 ? rows_[0][col].text : std::string();
          const Cell& first = rows_[r][0];
          if (col > 0 && !first.control && !first.text.empty()) name += (name.empty() ? "" : ", ") + first.text;
          if (name.empty()) name = "Row " + std::to_string(r) + ", column " + std::to_string(col + 1);
          c.control->autoAriaLabel_ = std::move(name);
        }
        c.control->render(out);
      } else {
        out += escapeHtml(c.text);
      }
      out += header ? "</th>" : "</td>";
    }
    out += "</tr>";
    if (header && r == headerRows_ - 1) out += "</thead>";
  }
  if (rowCount() > headerRows_) out += "</tbody>";
  out += "</table></div>";
}

void Grid::forEachChild(const std::function<void(Control&)>& fn) const {
  for (const auto& row : rows_) {
    for (const auto& c : row) {
      if (c.control) fn(*c.control);
    }
  }
}

}  // namespace web
