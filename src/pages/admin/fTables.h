#pragma once
// The data manager: any table of the database in a paged grid, and the records of estimates,
// expenses, invoices, time charges and work groups in data-bound boxes, all on the session's own
// table datasets. Some tables are for administrators only, and with DataReadOnly on only
// administrators change data; both rules are checked on the server when an event arrives.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pages/DataSetSource.h"
#include "pages/PageCommon.h"
#include "web/Controls.h"
#include "web/DataControls.h"
#include "web/TabControl.h"

namespace engine {
class Table;
}

namespace hw {

class TfrmTables : public TIWAppForm {
 public:
  explicit TfrmTables(web::Session& session);
  ~TfrmTables() override;

  // The tabs, in their order.
  enum Tab { tabDetail, tabExpenses, tabEstimates, tabInvoices, tabTimeHistory, tabWorkGroups };

  // Rows a page of the grid shows.
  static constexpr int kGridPageRows = 14;

  web::DBNavigator* DBNavigator1;
  web::TabControl* IWTabControl1;
  web::RadioGroup* RadioGroup1;
  web::DBGrid* DBGrid1;

  // The data source of a table of the session (by its table name), made on first use.
  TDataSetSource& Source(const std::string& tableName);

 protected:
  void IWAppFormCreate() override;

 private:
  struct Choice {
    const char* caption;
    const char* table;
    bool adminOnly;
  };
  static const Choice kChoices[15];

  void RadioGroup1Click();
  void IWTabControl1Change();
  void DBNavigator1BeforeAction();

  // One labelled data-bound control of a record tab.
  template <class T>
  T* Field(web::TabSheet* sheet, const std::string& name, const std::string& label, const std::string& field,
           int column, int row);
  web::DBLookupComboBox* Lookup(web::TabSheet* sheet, const std::string& name, const std::string& label,
                                const std::string& field, int column, int row, const std::string& keyTable,
                                const std::string& keyField);
  // The client, project and task lists of a record tab, one under the other from firstRow.
  void AccountLookups(web::TabSheet* sheet, const std::string& prefix, int firstRow);
  void BindRecordTabs();
  void FillLookups();
  std::string ChosenTable() const;
  void LockTimeHistoryControls();
  engine::Table& TableByName(const std::string& tableName) const;

  std::map<std::string, std::unique_ptr<TDataSetSource>> sources_;
  // Bound controls of each record tab, and the lookup lists with the key column they list.
  std::map<int, std::vector<web::DBEdit*>> tabControls_;
  struct LookupList {
    web::DBLookupComboBox* list;
    std::string table, field;
  };
  std::vector<LookupList> lookups_;
  std::map<int, std::string> tabTables_;
};

}  // namespace hw
