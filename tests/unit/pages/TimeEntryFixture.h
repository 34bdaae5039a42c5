#pragma once

// Shared fixture of the add-hours and timesheet page tests: a signed-in user "jane" on a fresh
// database with two clients, three projects and their tasks; the lists show names; dates are
// written day/month/year (the page tests' default format).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/BrindleSQL.h"
#include "engine/Query.h"
#include "unit/pages/PageFixture.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace hwtest {

class TimeEntryFixture : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    AddClientProjectTask();
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Bolt',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Paint','C1',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P3','Audit','C2',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T2','Doors','P2',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T3','Books','P3',True)");
    cfg().LoginID = "jane";
    cfg().SecurityLevel = 'U';
  }
  // Every charge as "login|client|project|task|comments|start|end|billing type", in the order of
  // its start (then its ID); an open charge's end reads "open".
  std::vector<std::string> Charges(const std::string& where = "") {
    engine::Query q(Db());
    q.SetSQL("SELECT * FROM TimeHist" + (where.empty() ? std::string() : " WHERE " + where) +
             " ORDER BY StartTime, ID");
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
      const bool open = q.FieldByName("EndTime").IsNull();
      rows.push_back(q.FieldByName("LoginID").AsString() + "|" + q.FieldByName("ClientID").AsString() + "|" +
                     q.FieldByName("ProjectID").AsString() + "|" + q.FieldByName("TaskID").AsString() + "|" +
                     q.FieldByName("Comments").AsString() + "|" +
                     hw::SQLTimestampText(q.FieldByName("StartTime").AsDateTime()) + "|" +
                     (open ? std::string("open") : hw::SQLTimestampText(q.FieldByName("EndTime").AsDateTime())) +
                     "|" + q.FieldByName("BillingType").AsString());
    }
    return rows;
  }

  // A closed charge of `login` from `start` lasting `hours`.
  void AddCharge(const std::string& login, const std::string& client, const std::string& project,
                 const std::string& task, double start, double hours, const std::string& comments = "") {
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Item,NumItems,"
         "BillingType,Invoice) VALUES('" + login + "','" + client + "','" + project + "','" + task +
         "', TIMESTAMP '" + hw::SQLTimestampText(start) + "', TIMESTAMP '" +
         hw::SQLTimestampText(start + hours / 24) + "'," + hw::QuotedStr(comments) + ",'I1',3,1,'INV-1')");
  }

  static double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return hw::EncodeDateTime(y, mo, d, h, mi, s, ms);
  }
};

}  // namespace hwtest
