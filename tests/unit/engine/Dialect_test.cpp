/*
 * Checks the engine's SQL dialect at two levels: statements that run on a small database and are
 * judged by the values read back, and texts that are translated without running. The table of
 * cases shares one database for its whole suite, while the tests on EngineTest work through the
 * fixture's db_. The translation tests look at the fields of a Translation, or at the code and
 * message of the Error thrown for a refused text. Last come the form with literals lifted out, the
 * cache that a Dialect object keeps between calls, which has to agree with the static
 * translateText, and the conversion between date text and day numbers.
 */
#include "engine/Dialect.h"

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "engine/Error.h"

namespace enginetest {
namespace {

using ::testing::HasSubstr;

// An expected "" also stands for a null cell. Bob's SUM of hours is such a case: his one charge is
// open, so its interval is null and the sum of nulls is null. The first cell of the case table
// shows that / keeps fractions: 5400 seconds / 3600 gives 1.5, where integer division would give
// 1. Casting 1.250 seconds to INTEGER drops the fraction and gives 1.
struct DialectCase {
    const char* sql;
    const char* expected;   // first cell of the first row, AsString
};

// Each statement runs as written against the tiny schema.
const DialectCase kCases[] = {
    {"SELECT CAST((EndTime-StartTime) SECOND AS INTEGER)/3600 FROM TimeHist WHERE ID=1", "1.5"},
    {"SELECT CAST((EndTime-StartTime) SECOND AS INTEGER) FROM TimeHist WHERE ID=2", "1"},
    {"SELECT CAST((EndTime-StartTime) MSECOND AS BIGINT) FROM TimeHist WHERE ID=2", "1250"},
    {"SELECT SUM(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As Hours FROM TimeHist WHERE LoginID='bob'", ""},
    {"SELECT ID FROM TimeHist WHERE StartTime >=  TIMESTAMP '2024-03-05' AND LoginID = 'bob'", "3"},
    {"SELECT ID FROM TimeHist WHERE EndTime =  TIMESTAMP '2024-03-04 11:00:01.250' AND LoginID='ann'", "2"},
    {"SELECT COUNT(*) FROM TimeHist WHERE StartTime BETWEEN  TIMESTAMP '2024-03-04 00:00:00.000' AND "
     "TIMESTAMP'2024-03-04 23:59:59.999'",
     "2"},
    {"SELECT CAST(StartTime AS DATE) AS TSDate FROM TimeHist WHERE ID=1", "2024-03-04"},
    {"SELECT COUNT(*) FROM TimeHist WHERE CAST(StartTime AS DATE) =  DATE '2024-03-05'", "1"},
    {"SELECT EXTRACT(DAYOFWEEK FROM StartTime) FROM TimeHist WHERE ID=1", "2"},   // a Monday
    {"select extract(dayofweek from starttime) from timehist where id=3", "3"},    // a Tuesday
    {"SELECT EXTRACT(HOUR FROM EndTime) FROM TimeHist WHERE ID=1", "10"},
    {"SELECT COUNT(*) FROM Clients WHERE Active=TRUE", "1"},
    {"SELECT ClientID FROM Clients WHERE Active=False", "C2"},
    {"SELECT Active FROM Clients WHERE ClientID='C1'", "True"},
    {"SELECT COUNT(*) FROM TimeHist WHERE EndTime IS Null", "1"},
    {"SELECT DISTINCT ClientID,Name,Active FROM Clients C JOIN UserClients U ON(C.ClientID=U.ClientID) "
     "WHERE Active=TRUE AND LoginID='ann' ORDER BY ClientID",
     "C1"},
    {"SELECT Version FROM Information.Tables WHERE Name = 'TimeHist'", "2.11"},
    {"select Encrypted from Information.Tables where Name = 'Clients'", "False"},
    {"SELECT 'TIMESTAMP ''x'' True' AS t", "TIMESTAMP 'x' True"},
    {"SELECT Rate FROM Clients WHERE ClientID='C1'", "80.5"},
    {"SELECT Since FROM Clients WHERE ClientID='C1'", "2020-01-31"},
    {"SELECT UPPER('jürgen ørsted') AS u", "JÜRGEN ØRSTED"},
    {"SELECT COUNT(*) FROM UserClients WHERE UPPER(LoginID)='ANN'", "1"},
};

// The cases only read, so they share one database.
class DialectCaseTest : public ::testing::TestWithParam<DialectCase> {
protected:
    // Runs once before the first case of the suite, not before each one. A case that wrote to the
    // database would change what the cases after it read, so such a statement belongs in a test
    // with a database of its own.
    static void SetUpTestSuite() { tiny_ = new TinyDatabase(); }
    static void TearDownTestSuite() {
        delete tiny_;
        // The pointer is cleared because the suite can be set up again in one process, for
        // instance under --gtest_repeat, and must not be left pointing at the deleted database in
        // between.
        tiny_ = nullptr;
    }
    static TinyDatabase* tiny_;
};

// A static data member that is not inline needs this definition outside the class, or the program
// does not link.
TinyDatabase* DialectCaseTest::tiny_ = nullptr;

// The generated test name ends in the case's index in kCases, which says little, so the statement
// itself is added to a failure's message.
TEST_P(DialectCaseTest, RunsAsWritten) {
    EXPECT_EQ(scalarOn(*tiny_->db, GetParam().sql), GetParam().expected) << GetParam().sql;
}

// Cases are numbered by their position, so a new entry in the middle of kCases shifts the names of
// those after it. A test filter that picks a case by number then picks another one.
INSTANTIATE_TEST_SUITE_P(Statements, DialectCaseTest, ::testing::ValuesIn(kCases));

// Ann has two charges and bob one, so three rows must fold into two. The statement has no ORDER
// BY, yet the test holds the engine to sorted groups. The second text covers lower-case names and
// a trailing semicolon.
TEST_F(EngineTest, GroupByOfTheSelectedColumnListsEachValueOnceInOrder) {
    for (const char* sql : {"SELECT LoginID FROM TimeHist GROUP BY LoginID",
                            "select loginid from timehist group by LoginID;"}) {
        engine::Query q(*db_);
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> logins;
        for (; !q.Eof(); q.Next()) logins.push_back(q.Fields(0).AsString());
        EXPECT_EQ(logins, (std::vector<std::string>{"ann", "bob"})) << sql;
    }
}

// Comparing doubles with EXPECT_EQ is sound here because 5400000, 1250 and 1.5 all have exact
// binary forms. Charge 1 lasts 90 minutes: 5400000 ms, or 5400 s / 3600 = 1.5 hours.
TEST_F(EngineTest, IntervalsAreExactAndDivideWithFractions) {
    engine::Query q(*db_);
    q.SetSQL("SELECT ID, CAST((EndTime-StartTime) MSECOND AS BIGINT) AS Ms, "
             "CAST((EndTime-StartTime) SECOND AS INTEGER)/3600 AS Hours FROM TimeHist ORDER BY ID");
    q.Open();
    EXPECT_EQ(q.FieldByName("Ms").AsFloat(), 5400000.0);
    EXPECT_EQ(q.FieldByName("Hours").AsFloat(), 1.5);
    q.Next();
    // The same field is read as a float and as an integer: the 1.250 seconds of charge 2 must
    // arrive as 1250 by both ways, with no rounding from day fractions.
    EXPECT_EQ(q.FieldByName("Ms").AsFloat(), 1250.0);
    EXPECT_EQ(q.FieldByName("Ms").AsInteger(), 1250);
    q.Next();
    EXPECT_TRUE(q.FieldByName("Ms").IsNull());   // an open charge counts nothing
}

// Two things here go beyond strict SQL: GROUP BY names the alias TSDate, and Comments is selected
// without being grouped or aggregated. Ann's two charges start at different times, so each forms a
// group of its own and its Comments value is unambiguous.
TEST_F(EngineTest, TimesheetWeekGroupsByAliasWithComments) {
    engine::Query q(*db_);
    q.SetSQL("SELECT ClientID,StartTime,CAST(StartTime AS DATE) AS TSDate, SUM(CAST((EndTime-StartTime) MSECOND AS "
             "BIGINT)/3600000) As ElapsedTime,Comments FROM TimeHist WHERE LoginID='ann' AND StartTime BETWEEN  "
             "TIMESTAMP '2024-03-04 00:00:00.000' AND  TIMESTAMP '2024-03-10 23:59:59.999' GROUP BY "
             "ClientID,StartTime,TSDate ORDER BY ClientID");
    q.Open();
    // Asserted rather than expected, since the checks below read the current row and mean nothing
    // if the result is empty.
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("TSDate").DataType(), engine::FieldType::Date);
    // The charge starts at 09:00, which is 9/24 = 0.375 of a day, so the date must equal the start
    // less that fraction: 45355.375 - 0.375 = 45355. The fraction 0.375 is exact in binary, which
    // lets the test compare without a tolerance.
    EXPECT_EQ(q.FieldByName("TSDate").AsDateTime(), q.FieldByName("StartTime").AsDateTime() - 9.0 / 24);
    EXPECT_EQ(q.FieldByName("ElapsedTime").AsFloat(), 1.5);
    EXPECT_EQ(q.FieldByName("Comments").AsString(), "first");
}

TEST_F(EngineTest, FloatTextFollowsTheDecimalSeparator) {
    engine::FieldTextFormat format;
    // The separator affects how a float is turned into text, not the SQL: the statement still
    // yields 1.5 and just its text becomes "1,5".
    format.decimalSeparator = ',';
    engine::setFieldTextFormat(format);
    const std::string text = scalar("SELECT CAST((EndTime-StartTime) SECOND AS INTEGER)/3600 FROM TimeHist WHERE ID=1");
    // The format is not tied to a query or a database, so it would carry over into later tests. It
    // is put back to the defaults before the check, with the text already taken while the comma
    // was in force.
    engine::setFieldTextFormat({});
    EXPECT_EQ(text, "1,5");
}

// Each pair holds a statement and a piece of text its error message must contain. Where something
// is missing at the end, as after DROP DATABASE "HW", the message has to speak of the end of the
// statement instead of a token.
TEST(DialectTest, RefusedStatementsNameTheOffendingToken) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT ID FROM TimeHist WHERE StartTime > TIMESTAMP '2024-13-01'", "'2024-13-01'"},
        {"ALTER TABLE \"Tasks\" FROB COLUMN x", "FROB"},
        {"ALTER TABLE \"Tasks\" ADD COLUMN Priority INTEGER AT x", "x"},
        {"DROP DATABASE \"HW\"", "end of statement"},
        {"CREATE DATABASE \"HW\" WHERE 'x'", "WHERE"},
        {"SELECT CAST((EndTime-StartTime) SECOND INTEGER) FROM TimeHist", "INTEGER"},
        {"SELECT 'unterminated FROM TimeHist", "unterminated"},
    };
    for (const auto& [sql, token] : cases) {
        try {
            // A refused text throws here and skips the next line, so ADD_FAILURE is reached when
            // the text was accepted.
            engine::Dialect::translateText(sql);
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const engine::Error& e) {
            EXPECT_EQ(e.code(), engine::Error::kSyntax) << sql;
            // A substring is enough, so the wording around the token may change without touching
            // this test.
            EXPECT_THAT(e.what(), HasSubstr(token)) << sql;
        }
    }
}

// An ALTER TABLE may carry several clauses separated by commas, each with its own AT position,
// while VERSION comes once after the last clause and belongs to the whole statement.
TEST(DialectTest, ReadsUpgradeStatements) {
    using Op = engine::Translation::AlterClause::Op;
    const auto t = engine::Dialect::translateText(
        "ALTER TABLE \"Tasks\" ADD COLUMN Priority INTEGER DEFAULT 0 NOT NULL AT 5, ADD COLUMN IssueDate DATE AT 6, "
        "ADD COLUMN CompleteDate DATE AT 7 VERSION 1.51");
    ASSERT_EQ(t.kind, engine::Translation::Kind::AlterTable);
    EXPECT_EQ(t.table, "Tasks");
    // The size is asserted first because the lines below index into clauses, and an index past the
    // end would be undefined behaviour.
    ASSERT_EQ(t.clauses.size(), 3u);
    EXPECT_EQ(t.clauses[0].op, Op::AddColumn);
    // The definition keeps everything between the column name and AT, default and NOT NULL
    // included. AT 5 itself is taken out and becomes the position.
    EXPECT_EQ(t.clauses[0].definition, "INTEGER DEFAULT 0 NOT NULL");
    EXPECT_EQ(t.clauses[0].position, 5);
    EXPECT_EQ(t.clauses[2].column, "CompleteDate");
    EXPECT_EQ(t.clauses[2].position, 7);
    EXPECT_TRUE(t.hasVersion);
    // Exact equality holds as long as the parser yields the double nearest to 1.51, which is also
    // what the compiler makes of the literal.
    EXPECT_EQ(t.version, 1.51);

    // The quotes are needed for a name with a hyphen and must not become part of it: the clause
    // holds E-mail, not "E-mail" with its quotes.
    const auto r = engine::Dialect::translateText("ALTER TABLE \"Clients\" RENAME COLUMN \"E-mail\" TO Email VERSION 1.51");
    ASSERT_EQ(r.clauses.size(), 1u);
    EXPECT_EQ(r.clauses[0].column, "E-mail");
    EXPECT_EQ(r.clauses[0].newName, "Email");
}

// The shared form replaces literals by @hw1, @hw2 and so on, so that statements differing in their
// values can have the same text. Values are kept as translated: TRUE becomes 1, a timestamp is
// filled up to milliseconds, and a DATE loses its time, so '2020-01-31 12:00' gives "2020-01-31".
// A null stays in the text, and so does a minus sign: -40 becomes -@hw3 with the value 40. A
// statement without literals has no shared form, nor has the INSERT that selects its rows.
TEST(DialectTest, AStatementOnSqliteCarriesItsSharedFormWithTheValuesAsTranslated) {
    struct Case {
        const char* sql;
        const char* shared;   // "": none
        // In the order of the parameters: the first entry belongs to @hw1, the second to @hw2.
        // Numbers and booleans are 64-bit integers here, not text.
        std::vector<engine::Value> values;
    };
    const Case cases[] = {
        {"SELECT ID FROM TimeHist WHERE StartTime >=  TIMESTAMP '2024-03-05' AND LoginID = 'it''s'",
         "SELECT ID FROM TimeHist WHERE StartTime >=  @hw1 AND LoginID = @hw2", {"2024-03-05 00:00:00.000", "it's"}},
        {"SELECT COUNT(*) FROM Clients WHERE Active=TRUE AND Since = DATE '2020-01-31 12:00'",
         "SELECT COUNT(*) FROM Clients WHERE Active=@hw1 AND Since = @hw2", {1LL, "2020-01-31"}},
        {"SELECT ID FROM TimeHist", "", {}},
        {"UPDATE Clients SET Name = 'x' WHERE ClientID = 'C1'", "UPDATE Clients SET Name = @hw1 WHERE ClientID = @hw2",
         {"x", "C1"}},
        {"INSERT INTO TimeHist (LoginID,StartTime,EndTime,Billable,NumItems) VALUES('load0001', TIMESTAMP '2027-01-05 "
         "04:23:24',null,True,0)",
         "INSERT INTO TimeHist (LoginID,StartTime,EndTime,Billable,NumItems) VALUES(@hw1, @hw2,null,@hw3,@hw4)",
         {"load0001", "2027-01-05 04:23:24.000", 1LL, 0LL}},
        {"INSERT INTO TimeHist (LoginID,StartTime,EndTime,Comments) VALUES('a', TIMESTAMP '2027-01-05 08:00', "
         "TIMESTAMP'2027-01-05 09:00','x'), ('b', TIMESTAMP '2027-01-06', TIMESTAMP'2027-01-06 09:00','y')",
         "INSERT INTO TimeHist (LoginID,StartTime,EndTime,Comments) VALUES(@hw1, @hw2, @hw3,@hw4), (@hw5, @hw6, @hw7,@hw8)",
         {"a", "2027-01-05 08:00:00.000", "2027-01-05 09:00:00.000", "x", "b", "2027-01-06 00:00:00.000",
          "2027-01-06 09:00:00.000", "y"}},
        {"UPDATE Invoices SET Client='C1',InvoiceDate = DATE '2024-01-31',PaidDate = null, Paid=False WHERE Invoice='7'",
         "UPDATE Invoices SET Client=@hw1,InvoiceDate = @hw2,PaidDate = null, Paid=@hw3 WHERE Invoice=@hw4",
         {"C1", "2024-01-31", 0LL, "7"}},
        // A rate with a fraction stays in the text.
        {"INSERT INTO Projects (ProjectID,Description,Rate,DepositHours,Active) VALUES('P1','it''s',12.5,-40,True)",
         "INSERT INTO Projects (ProjectID,Description,Rate,DepositHours,Active) VALUES(@hw1,@hw2,12.5,-@hw3,@hw4)",
         {"P1", "it's", 40LL, 1LL}},
        {"INSERT INTO Archive (LoginID,Invoice) SELECT LoginID,Invoice FROM TimeHist WHERE Invoice='7'", "", {}},
    };
    for (const auto& c : cases) {
        const auto tr = engine::Dialect::translateText(c.sql);
        EXPECT_EQ(tr.sharedSql, c.shared) << c.sql;
        EXPECT_EQ(tr.sharedValues, c.values) << c.sql;
        // The same text translated for PostgreSQL must leave both shared fields empty, so a caller
        // cannot count on a shared form there.
        const auto pg = engine::Dialect::translateText(c.sql, engine::SqlTarget::PostgreSql);
        EXPECT_TRUE(pg.sharedSql.empty() && pg.sharedValues.empty()) << c.sql;
    }
}

// The cached translation of a text equals its translation alone, field by field, or fails alike.
void expectTranslatedAlone(engine::Dialect& dialect, const std::string& sql) {
    // Each holds the error message of its path, or stays empty if that path did not throw. A
    // failure on one side alone therefore shows up as a difference in the last check.
    std::string alone, cached;
    engine::Translation expected;
    try {
        // The static call takes no Dialect object, so it gives the reference result whatever that
        // object has cached so far.
        expected = engine::Dialect::translateText(sql);
    } catch (const engine::Error& e) {
        alone = e.what();
    }
    try {
        // When this throws, the field checks are skipped and the comparison of the two messages
        // decides.
        const auto tr = dialect.translate(sql);
        EXPECT_EQ(tr->kind, expected.kind) << sql;
        EXPECT_EQ(tr->sql, expected.sql) << sql;
        EXPECT_EQ(tr->sharedSql, expected.sharedSql) << sql;
        EXPECT_EQ(tr->sharedValues, expected.sharedValues) << sql;
        EXPECT_EQ(tr->typeHints, expected.typeHints) << sql;
    } catch (const engine::Error& e) {
        cached = e.what();
    }
    EXPECT_EQ(cached, alone) << sql;
}

// Texts of one form: the first two make the form, the others are put together from it.
TEST(DialectTest, TextsThatDifferOnlyInTheirLiteralsTranslateAsEachAlone) {
    // The later texts of a group probe what may go wrong when a new literal is put into a known
    // form: doubled quotes, comment signs inside a string, an empty string, leading zeros as in
    // 007, the 15-digit 999999999999999, and dates such as month 13 that must fail with the same
    // message. The text with a zero byte is given its length, 43, because a std::string made from
    // the bare literal would end at that byte.
    const std::vector<std::vector<std::string>> forms = {
        {"Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
         "Between  TIMESTAMP '2026-09-14 00:00:00.000' And  TIMESTAMP '2026-09-14 23:59:59.999' And EndTime IS NOT "
         "Null\n And LoginID = 'load0007'",
         "Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
         "Between  TIMESTAMP '2026-09-15' And  TIMESTAMP '2026-09-15 23:59' And EndTime IS NOT Null\n And LoginID = "
         "'it''s [x] -- /*'",
         "Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
         "Between  TIMESTAMP '2026-02-30 00:00:00.000' And  TIMESTAMP '2026-09-15 23:59' And EndTime IS NOT Null\n And "
         "LoginID = ''"},
        {"SELECT 'a' AS Kind, CAST(StartTime AS DATE) AS TSDate FROM TimeHist WHERE LoginID = 'x' AND ID = 12 AND "
         "Billable = TRUE",
         "SELECT 'b' AS Kind, CAST(StartTime AS DATE) AS TSDate FROM TimeHist WHERE LoginID = 'y' AND ID = 007 AND "
         "Billable = TRUE",
         "SELECT 'c''' AS Kind, CAST(StartTime AS DATE) AS TSDate FROM TimeHist WHERE LoginID = '' AND ID = "
         "999999999999999 AND Billable = TRUE"},
        {"UPDATE TimeHist SET EndTime= TIMESTAMP '2026-09-14 10:00:00.000', Comments='a' WHERE ID=17 AND EndTime IS NULL",
         "UPDATE TimeHist SET EndTime= TIMESTAMP '2026-09-14 11:00:00.000', Comments='b' WHERE ID=18 AND EndTime IS NULL",
         "UPDATE TimeHist SET EndTime= TIMESTAMP '2026-09-14 12:00', Comments='''' WHERE ID=19 AND EndTime IS NULL",
         "UPDATE TimeHist SET EndTime= TIMESTAMP 'noon', Comments='c' WHERE ID=20 AND EndTime IS NULL"},
        {"SELECT Version FROM Information.Tables WHERE Name = 'TimeHist'",
         "SELECT Version FROM Information.Tables WHERE Name = 'Clients'",
         "SELECT Version FROM Information.Tables WHERE Name = 'Tasks'"},
        {"SELECT Name FROM Clients WHERE Name = 'a'", "SELECT Name FROM Clients WHERE Name = 'b'",
         std::string("SELECT Name FROM Clients WHERE Name = 'c\0d'", 43)},
        {"INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime,Item,NumItems) VALUES('load0001','C000', TIMESTAMP "
         "'2027-01-05 04:23:24.000',null,'',0)",
         "INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime,Item,NumItems) VALUES('load0002','C001', TIMESTAMP "
         "'2027-01-05 04:23:25.000',null,'x',-1)",
         "INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime,Item,NumItems) VALUES('it''s','', TIMESTAMP "
         "'2027-01-06',null,'''',999999999999999)",
         "INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime,Item,NumItems) VALUES('a','b', TIMESTAMP "
         "'2027-13-06',null,'',1)"},
        {"UPDATE TimeHist SET StartTime = TIMESTAMP '2027-01-05 04:23:24.000', LoginID = 'x', NumItems = 0, Rate = "
         "1.5, Billable = TRUE WHERE ID=17 AND EndTime IS NULL",
         "UPDATE TimeHist SET StartTime = TIMESTAMP '2027-01-05 05:00', LoginID = 'y', NumItems = 12, Rate = 1.5, "
         "Billable = TRUE WHERE ID=1234567890 AND EndTime IS NULL",
         "UPDATE TimeHist SET StartTime = TIMESTAMP '2027-01-05', LoginID = '', NumItems = 007, Rate = 1.5, Billable = "
         "TRUE WHERE ID=0 AND EndTime IS NULL"},
        // A number of more than 15 digits is part of the form.
        {"INSERT INTO T (A,B) VALUES ('a',1234567890123456)", "INSERT INTO T (A,B) VALUES ('b',1234567890123456)",
         "INSERT INTO T (A,B) VALUES ('c',1234567890123456)"},
    };
    // One object serves all groups, so that forms learned from earlier texts are still there for
    // later ones. A new object for each text would never reach the cached paths.
    engine::Dialect dialect;
    for (const auto& texts : forms) {
        // The order within a group matters: the texts that make the form have to come before those
        // that are built from it.
        for (const auto& sql : texts) expectTranslatedAlone(dialect, sql);
        // Again, now from the cache of texts.
        for (const auto& sql : texts) expectTranslatedAlone(dialect, sql);
    }
}

// A moment is a double counting days from 1899-12-30, with the time of day as the fraction.
TEST(DialectTest, DateTimeTextsRoundTrip) {
    double days = 0;
    ASSERT_TRUE(engine::parseDateTimeText("2018-12-29 09:30:00.125", days));
    EXPECT_EQ(engine::dateTimeText(days), "2018-12-29 09:30:00.125");
    EXPECT_EQ(engine::dateText(days), "2018-12-29");
    ASSERT_TRUE(engine::parseDateTimeText("1899-12-30", days));
    EXPECT_EQ(days, 0.0);
    ASSERT_TRUE(engine::parseDateTimeText("1899-12-29 18:00", days));
    // Before day zero the value is still a plain signed count: 18:00 on the day before is -1 +
    // 0.75 = -0.25. In the OLE date convention, where the fraction is read without its sign, the
    // same moment would be -1.75.
    EXPECT_EQ(days, -0.25);
    EXPECT_FALSE(engine::parseDateTimeText("2018-02-30x", days));
}

}  // namespace
}  // namespace enginetest
