// The SQLite connection: statements that differ only in their values share one prepared statement.

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

#include "EngineFixture.h"
#include "engine/Dialect.h"
#include "engine/SqliteConnection.h"

namespace engine {

// Failures show a value as its kind and content rather than as bytes.
void PrintTo(const Value& v, std::ostream* os) {
    // GoogleTest finds this overload through the namespace of Value, so it has to stay in engine.
    // The kinds print differently: integer 2 gives 2, real 2.0 gives 2 (real), and text '2' keeps
    // its quotes. Seventeen digits are enough to tell any two doubles apart, so two unequal reals
    // never print the same.
    if (v.isNull()) *os << "NULL";
    else if (v.isInteger()) *os << v.integer();
    else if (v.isFloat()) *os << std::setprecision(17) << v.real() << " (real)";
    else *os << '\'' << v.text() << '\'';
}

}  // namespace engine

namespace enginetest {
namespace {

using engine::Value;

// Runs parameterize on SELECT texts. It returns true when it moved at least one value out, leaving
// @hw1, @hw2 and so on in the text and the values in a list. Constants in the select list and in a
// JOIN's ON condition stay, while those of a WHERE go, even inside IN lists, function arguments
// and subqueries.
TEST(ParameterizeTest, TakesOutTheValuesOfConditionsAndNothingElse) {
    struct Case {
        const char* sql;
        const char* shared;   // nullptr: left as it is
        // Listed in the order of the parameter numbers: the first value belongs to @hw1, the
        // second to @hw2.
        std::vector<Value> values;
    };
    // In the second row, two timestamps, a name and 12 become @hw1 to @hw4, 'it''s' arrives as
    // it's with its quote undoubled, and Rate < 2.5 keeps its real. A row with nullptr expects no
    // sharing at all: either nothing can be moved, as with b = 2.5 alone, or something else in the
    // text, such as ?1, :b, a malformed 1e or a second statement, rules it out even though 'x'
    // could have gone.
    const Case cases[] = {
        {"SELECT Rate FROM Projects WHERE ProjectID='P1'", "SELECT Rate FROM Projects WHERE ProjectID=@hw1", {"P1"}},
        {"Select Sum(hw_seconds(EndTime,StartTime)/3600) As E From TimeHist where StartTime Between '2024-03-04 "
         "00:00:00.000' And '2024-03-04 23:59:59.999' And LoginID = 'it''s' And ID >= 12 AND Rate < 2.5",
         "Select Sum(hw_seconds(EndTime,StartTime)/3600) As E From TimeHist where StartTime Between @hw1 And @hw2 "
         "And LoginID = @hw3 And ID >= @hw4 AND Rate < 2.5",
         {"2024-03-04 00:00:00.000", "2024-03-04 23:59:59.999", "it's", 12LL}},
        {"SELECT 'x' AS Kind, Name FROM Clients C JOIN U ON (C.ClientID='C1') WHERE Name LIKE 'A%' ORDER BY 1",
         "SELECT 'x' AS Kind, Name FROM Clients C JOIN U ON (C.ClientID='C1') WHERE Name LIKE @hw1 ORDER BY 1",
         {"A%"}},
        {"SELECT a FROM t WHERE b IN ('x', 'y') AND c = hw_date('2024-01-01') -- 'comment'\n",
         "SELECT a FROM t WHERE b IN (@hw1, @hw2) AND c = hw_date(@hw3) -- 'comment'\n", {"x", "y", "2024-01-01"}},
        // Aliases, identifiers, blobs and parameters of the statement's own stay.
        {"SELECT a FROM t WHERE b = (SELECT c AS 'n' FROM u WHERE \"d'\" = 1) LIMIT 10",
         "SELECT a FROM t WHERE b = (SELECT c AS 'n' FROM u WHERE \"d'\" = @hw1) LIMIT 10", {1LL}},
        // Reals stay: SQLite reads some decimals a bit apart from strtod (78824.126038978).
        {"SELECT a FROM t WHERE b = 2e3 AND c = 1e400 AND d = 78824.126038978 AND e = 9223372036854775807",
         "SELECT a FROM t WHERE b = 2e3 AND c = 1e400 AND d = 78824.126038978 AND e = @hw1",
         {9223372036854775807LL}},
        {"SELECT a FROM t WHERE b = 2.5", nullptr, {}},
        {"SELECT a FROM t WHERE b = 'x' AND c = 1e", nullptr, {}},
        {"SELECT a FROM t WHERE b = X'00'", nullptr, {}},
        {"SELECT a FROM t WHERE b = ?1 AND c = 'x'", nullptr, {}},
        {"SELECT a FROM t WHERE b = :b AND c = 'x'", nullptr, {}},
        {"SELECT a FROM t WHERE b = 'x'; DELETE FROM t", nullptr, {}},
        {"SELECT 'x', 2 FROM t ORDER BY 1", nullptr, {}},
        {"SELECT a FROM t WHERE b = 'unterminated", nullptr, {}},
    };
    for (const auto& c : cases) {
        std::string shared;
        std::vector<Value> values;
        const bool moved = engine::detail::parameterize(c.sql, shared, values);
        EXPECT_EQ(moved, c.shared != nullptr) << c.sql;
        // The two outputs are compared only when values were moved; a text left alone is judged by
        // the return value.
        if (moved) {
            EXPECT_EQ(shared, c.shared);
            EXPECT_EQ(values, c.values) << c.sql;
        }
    }
}

// The same contract for INSERT ... VALUES and UPDATE ... SET. Here the values of the rows and
// assignments move out too, numbered from left to right through the whole statement, so a WHERE
// carries on counting where SET stopped.
TEST(ParameterizeTest, TakesOutTheValuesOfRowsAssignmentsAndConditions) {
    struct Case {
        const char* sql;
        const char* shared;   // nullptr: left as it is
        std::vector<Value> values;
    };
    // A sign is never part of a value: -5 becomes -@hw1 with 5, and b-5 becomes b-@hw1, so the
    // operator keeps its meaning. 007 is bound as 7. COLLATE 'nocase' keeps its name because that
    // is not a value, while the ESCAPE character is one and moves. Forms outside the plain ones,
    // such as OR REPLACE, RETURNING, ON CONFLICT, a subquery or UPDATE ... FROM, are left whole
    // and not shared in part.
    const Case cases[] = {
        // A punch in and a punch out as translated for SQLite.
        {"INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) VALUES('load0001',"
         "'C000','P000-0','T000-0-0', '2027-01-05 04:23:24.000',null,'',0)",
         "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) VALUES(@hw1,"
         "@hw2,@hw3,@hw4, @hw5,null,@hw6,@hw7)",
         {"load0001", "C000", "P000-0", "T000-0-0", "2027-01-05 04:23:24.000", "", 0LL}},
        {"UPDATE TimeHist SET ClientID='C000',ProjectID='P000-0',TaskID='T000-0-0',EndTime= '2027-01-05 04:23:24.000', "
         "BillingType=0 WHERE ID=1010001 AND EndTime IS NULL",
         "UPDATE TimeHist SET ClientID=@hw1,ProjectID=@hw2,TaskID=@hw3,EndTime= @hw4, BillingType=@hw5 WHERE ID=@hw6 "
         "AND EndTime IS NULL",
         {"C000", "P000-0", "T000-0-0", "2027-01-05 04:23:24.000", 0LL, 1010001LL}},
        // Several rows; the minus stays before its value; reals, numbers beyond 64 bits, hex, NULL and
        // TRUE stay; the quoted column names stay.
        {"INSERT INTO t ('a', \"b\", c, d, e, f) VALUES (-5, 99999999999999999999, 2.5, 0x1F, 1e3, 'it''s'), "
         "(- 7, 9223372036854775807, NULL, TRUE, 007, '');",
         "INSERT INTO t ('a', \"b\", c, d, e, f) VALUES (-@hw1, 99999999999999999999, 2.5, 0x1F, 1e3, @hw2), "
         "(- @hw3, @hw4, NULL, TRUE, @hw5, @hw6);",
         {5LL, "it's", 7LL, 9223372036854775807LL, 7LL, ""}},
        // Values inside expressions; the sizes of a type and the arguments of a function stay.
        {"INSERT INTO t VALUES (upper('x'), CAST('5' AS VARCHAR(10)), 1+2, coalesce(NULL, 3), CASE WHEN 1 THEN 'y' END)",
         "INSERT INTO t VALUES (upper(@hw1), CAST(@hw2 AS VARCHAR(10)), @hw3+@hw4, coalesce(NULL, 3), CASE WHEN @hw5 "
         "THEN @hw6 END)",
         {"x", "5", 1LL, 2LL, 1LL, "y"}},
        {"UPDATE t SET a = b-5, c = - 2, d = 'x' || 3, e = 1.5, f = CAST(g AS VARCHAR(10)) WHERE h IN ('p', 'q') AND "
         "i BETWEEN 1 AND 2 AND j LIKE 'a%' ESCAPE '!' AND k = 'X' COLLATE 'nocase'",
         "UPDATE t SET a = b-@hw1, c = - @hw2, d = @hw3 || @hw4, e = 1.5, f = CAST(g AS VARCHAR(10)) WHERE h IN (@hw5, "
         "@hw6) AND i BETWEEN @hw7 AND @hw8 AND j LIKE @hw9 ESCAPE @hw10 AND k = @hw11 COLLATE 'nocase'",
         {5LL, 2LL, "x", 3LL, "p", "q", 1LL, 2LL, "a%", "!", "X"}},
        {"UPDATE main.\"Clients\" SET \"Name\" = 'x' -- all rows\n", "UPDATE main.\"Clients\" SET \"Name\" = @hw1 -- all rows\n",
         {"x"}},
        // Left as they are.
        {"INSERT INTO t (a) VALUES (NULL)", nullptr, {}},
        {"INSERT INTO t (a) SELECT 'x'", nullptr, {}},
        {"INSERT INTO t (a) VALUES ((SELECT 'x'))", nullptr, {}},
        {"INSERT INTO t DEFAULT VALUES", nullptr, {}},
        {"INSERT OR REPLACE INTO t (a) VALUES ('x')", nullptr, {}},
        {"REPLACE INTO t (a) VALUES ('x')", nullptr, {}},
        {"INSERT INTO t (a) VALUES ('x') ON CONFLICT (a) DO UPDATE SET b = 'y'", nullptr, {}},
        {"INSERT INTO t (a) VALUES ('x') RETURNING a", nullptr, {}},
        {"INSERT INTO t (a, b) VALUES (?1, 'x')", nullptr, {}},
        {"INSERT INTO t (a, b) VALUES (:a, 'x')", nullptr, {}},
        {"INSERT INTO t (a, b) VALUES (X'00', 'x')", nullptr, {}},
        {"INSERT INTO t (a) VALUES ('x'); DELETE FROM t", nullptr, {}},
        {"INSERT INTO t (a) VALUES ('x'", nullptr, {}},
        {"WITH c AS (SELECT 1) UPDATE t SET a = 'x'", nullptr, {}},
        {"UPDATE OR IGNORE t SET a = 'x'", nullptr, {}},
        {"UPDATE t INDEXED BY i SET a = 'x'", nullptr, {}},
        {"UPDATE t SET 'a' = 'x'", nullptr, {}},
        {"UPDATE t SET (a, b) = ('x', 'y')", nullptr, {}},
        {"UPDATE t SET a = 'x' FROM u WHERE t.id = u.id", nullptr, {}},
        {"UPDATE t SET a = 'x' WHERE id IN (SELECT id FROM u WHERE b = 'y')", nullptr, {}},
        {"UPDATE t SET a = 'x' WHERE b = 'y' ORDER BY c LIMIT 1", nullptr, {}},
        {"UPDATE t SET a = 'x' LIMIT 1 OFFSET 2", nullptr, {}},
        {"UPDATE t SET a = 'x' RETURNING a", nullptr, {}},
        {"UPDATE t SET a = NULL WHERE b IS NULL", nullptr, {}},
    };
    for (const auto& c : cases) {
        std::string shared;
        std::vector<Value> values;
        const bool moved = engine::detail::parameterize(c.sql, shared, values);
        // Stops the test on a mismatch, so below this point a moved text is sure to have an
        // expected form to compare with and c.shared is not null.
        ASSERT_EQ(moved, c.shared != nullptr) << c.sql;
        if (moved) {
            EXPECT_EQ(shared, c.shared);
            EXPECT_EQ(values, c.values) << c.sql;
        }
    }
}

// SQLite takes no more parameters than its limit allows: a text with more values runs as it is.
TEST(ParameterizeTest, TakesOutAtMostNineHundredNinetyNineValues) {
    // Builds an INSERT of n rows with one value each. The first row is in the opening text, so the
    // loop starts at 1 and adds n - 1 more: rows(3) ends in ('v'),('v'),('v').
    auto rows = [](int n) {
        std::string sql = "INSERT INTO t (a) VALUES ('v')";
        for (int i = 1; i < n; ++i) sql += ",('v')";
        return sql;
    };
    std::string shared;
    std::vector<Value> values;
    EXPECT_TRUE(engine::detail::parameterize(rows(999), shared, values));
    EXPECT_EQ(values.size(), 999u);
    // One value over the limit turns sharing off for the whole text; it does not move the first
    // 999 and leave the last in place.
    EXPECT_FALSE(engine::detail::parameterize(rows(1000), shared, values));
}

// Each group of texts differs in one value only, so a value left over from an earlier run would
// show up as a wrong row: Rate > 80 finds Acme, and Rate > 81 right after it must find nothing.
// The second round repeats the same texts once all of them have already run.
TEST_F(EngineTest, StatementsThatDifferInTheirValuesGiveTheRowsOfTheirOwnValues) {
    if (tiny_.pg.Active()) GTEST_SKIP() << "SQLite's prepared statements";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'ann'"), "2");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'bob'"), "1");
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID = 'eve'"), "0");
        EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE Rate > 80 AND Since = DATE '2020-01-31'"), "Acme");
        EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE Rate > 81 AND Since = DATE '2020-01-31'"), "<no row>");
    }
}

// The SQL is set once and only the parameters change between runs. The last run goes back to ann
// after eve counted 0, which shows that neither the values nor the result of an earlier run stick.
// Each run closes the query before the next one binds.
TEST_F(EngineTest, AKeptStatementBindsTheNamedParametersOfEachRun) {
    engine::Query q(*db_);
    q.SetSQL("SELECT COUNT(*) FROM TimeHist WHERE LoginID = :login AND StartTime >= :since");
    const std::pair<const char*, const char*> runs[] = {{"ann", "2"}, {"bob", "1"}, {"eve", "0"}, {"ann", "2"}};
    for (const auto& [login, count] : runs) {
        q.ParamByName("login").SetAsString(login);
        q.ParamByName("since").SetAsString("2024-03-04");
        q.Open();
        EXPECT_EQ(q.Fields(0).AsString(), count) << login;
        q.Close();
    }
}

// A statement kept prepared on one connection while another changes its table: SQLite prepares
// it afresh, and the rows come with the columns the table has now.
TEST(StatementCacheTest, AKeptStatementReadsTheColumnsTheTableHasNow) {
    // The reader runs one and the same translation three times, while the writer, a second
    // connection to the same file, alters the table in between. Nothing tells the reader about the
    // change except the database itself.
    TempDir dir;
    const std::string file = (dir.path / "t.hwdb").string();
    engine::detail::SqliteConnection reader(file, true, false);
    engine::detail::SqliteConnection writer(file, false, false);
    writer.exec("CREATE TABLE T (ID INTEGER, Name VARCHAR(20))");
    writer.exec("INSERT INTO T VALUES (1, 'x')");
    const auto tr = engine::Dialect::translateText("SELECT * FROM T WHERE Name = 'x'");
    auto read = [&] {
        engine::detail::ResultSet rs;
        reader.run(tr, "", nullptr, &rs);
        return rs;
    };
    using Columns = std::vector<std::pair<std::string, engine::FieldType>>;
    using Rows = std::vector<std::vector<Value>>;
    // This read has to come before the first ALTER: it makes the reader prepare its statement
    // against the two-column table, which the later reads then find outdated.
    EXPECT_EQ(read().columns, (Columns{{"ID", engine::FieldType::Integer}, {"Name", engine::FieldType::String}}));

    writer.exec("ALTER TABLE T ADD COLUMN Since DATE");
    writer.exec("UPDATE T SET Since = '2024-01-02'");
    auto rs = read();
    EXPECT_EQ(rs.columns, (Columns{{"ID", engine::FieldType::Integer},
                                   {"Name", engine::FieldType::String},
                                   {"Since", engine::FieldType::Date}}));
    EXPECT_EQ(rs.rows, (Rows{{1LL, "x", "2024-01-02"}}));

    // The name moves to another column: the old Name becomes Label in position 1, and a new Name
    // is appended in position 3. The new column starts out as NULL, so it needs its 'x' before the
    // condition on Name can match the row again.
    writer.exec("ALTER TABLE T RENAME COLUMN Name TO Label");
    writer.exec("ALTER TABLE T ADD COLUMN Name VARCHAR(20)");
    writer.exec("UPDATE T SET Name = 'x'");
    rs = read();
    ASSERT_EQ(rs.columns.size(), 4u);
    EXPECT_EQ(rs.columns[1].first, "Label");
    EXPECT_EQ(rs.columns[3].first, "Name");
    EXPECT_EQ(rs.rows, (Rows{{1LL, "x", "2024-01-02", "x"}}));
}

using Rows = std::vector<std::vector<Value>>;

// Reads through exec with the plain text, so what a test checks does not pass through the
// translation and shared forms it is testing.
Rows rowsOf(engine::detail::SqliteConnection& c, const std::string& select) {
    engine::detail::ResultSet rs;
    c.exec(select, {}, &rs);
    return rs.rows;
}

// One table in two files: statements run on one through their shared form and on the other as
// their literal text, as they ran before INSERT and UPDATE had shared forms.
struct TwoWays {
    explicit TwoWays(const std::string& create) {
        shared.exec(create);
        literal.exec(create);
    }

    // Takes the translation by value, so clearing the shared form and its values changes a copy
    // and the caller's own can still be run in shared form.
    static engine::Translation literalOf(engine::Translation tr) {
        tr.sharedSql.clear();
        tr.sharedValues.clear();
        return tr;
    }

    // Runs one statement both ways and compares the number of rows changed and the last rowid
    // after it. A text without a shared form fails here and runs on neither file, since the
    // comparison would then set the literal way against itself.
    void run(const std::string& sql) {
        const auto tr = engine::Dialect::translateText(sql);
        ASSERT_FALSE(tr.sharedSql.empty()) << sql;
        EXPECT_EQ(shared.run(tr, sql, nullptr, nullptr), literal.run(literalOf(tr), sql, nullptr, nullptr)) << sql;
        EXPECT_EQ(shared.lastInsertRowid(), literal.lastInsertRowid()) << sql;
    }

    // Declared before the connections because members are built in this order and destroyed in
    // reverse: the directory exists when the files are opened and outlives both connections.
    TempDir dir;
    engine::detail::SqliteConnection shared{(dir.path / "shared.hwdb").string(), true, false};
    engine::detail::SqliteConnection literal{(dir.path / "literal.hwdb").string(), true, false};
};

// Puts each literal into a column of every affinity, by INSERT, by UPDATE, in comparisons and
// inside expressions, then compares the two files row by row. Binding must not change how SQLite
// converts and stores a value.
TEST(SharedWritesTest, StoreWhatTheirLiteralTextsStore) {
    TwoWays db("CREATE TABLE K (id INTEGER PRIMARY KEY, t TEXT, i INTEGER, r REAL, n NUMERIC, b BLOB)");
    // '@hw1' checks that text which looks like a parameter name is stored as text. The order of
    // the list matters: the checks at the end of the test pick rows by position, '12' being number
    // 18 and the 20-digit integer number 7, counted from 0.
    const std::string literals[] = {"'text'", "42", "-42", "- 42", "007", "9223372036854775807",
                                    "-9223372036854775808", "99999999999999999999", "-99999999999999999999", "2.5",
                                    "-2.5", "78824.126038978", "1e3", "-1e-3", "0x1F", "-0x1F", "''", "'it''s'",
                                    "'12'", "' 12 '", "'-7'", "'1e3'", "'0x1F'", "TIMESTAMP '2027-01-05 04:23:24'",
                                    "DATE '2027-01-05'", "TRUE", "NULL", "'@hw1'"};
    int id = 0;
    for (const auto& l : literals) {
        const std::string all = l + ", " + l + ", " + l + ", " + l + ", " + l;
        // Each literal makes three rows: one inserted with it, one inserted empty and then updated
        // to it, and one holding expressions. The id is a literal as well, so even NULL or 2.5
        // leaves a value to share and passes the assertion in run.
        db.run("INSERT INTO K (id, t, i, r, n, b) VALUES (" + std::to_string(++id) + ", " + all + ")");
        db.run("INSERT INTO K (id) VALUES (" + std::to_string(++id) + ")");
        db.run("UPDATE K SET t = " + l + ", i = " + l + ", r = " + l + ", n = " + l + ", b = " + l +
               " WHERE id = " + std::to_string(id));
        // The literal compared with each affinity, and in an expression.
        for (const char* column : {"t", "i", "r", "n", "b"}) {
            // Each comparison that holds adds its column to t, so the text records which ones
            // matched: 42 ends as 42+t+i+r+n+b. Column t must be compared first, as the first
            // match changes it.
            db.run("UPDATE K SET t = t || '+" + std::string(column) + "' WHERE id = " + std::to_string(id) + " AND " +
                   column + " = " + l);
        }
        // The spaces around the minus are needed: with -42 the text reads 1 - -42, whereas two
        // minus signs in a row would start an SQL comment.
        db.run("INSERT INTO K (id, t, n) VALUES (" + std::to_string(++id) + ", 'x' || " + l + ", 1 - " + l + ")");
    }
    // typeof stands beside each value so that a difference in storage class shows up by itself,
    // even where the values look alike.
    const std::string select =
        "SELECT id, typeof(t), t, typeof(i), i, typeof(r), r, typeof(n), n, typeof(b), b FROM K ORDER BY id";
    const Rows stored = rowsOf(db.shared, select);
    // With 28 literals this is 84 rows. It must hold before the indexing below, which reads rows
    // 54 and 21; column 3 there is typeof(i).
    ASSERT_EQ(stored.size(), 3 * std::size(literals));
    EXPECT_EQ(stored, rowsOf(db.literal, select));
    // Affinity applied to bound values as to literals: '12' is an integer in an INTEGER column,
    // a number beyond 64 bits a real.
    EXPECT_EQ(stored[3 * 18][3], Value("integer"));
    EXPECT_EQ(stored[3 * 7][3], Value("real"));
}

// Counts the kept statements to show that texts of one form reuse a single one, and reads the
// table back to show that each run still bound its own values.
TEST(SharedWritesTest, TextsOfOneFormRunOneKeptStatementEachWithItsOwnValues) {
    TempDir dir;
    engine::detail::SqliteConnection c((dir.path / "t.hwdb").string(), true, false);
    c.exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, LoginID TEXT, StartTime TEXT, NumItems INTEGER)");
    auto run = [&c](const std::string& sql) { return c.run(engine::Dialect::translateText(sql), sql, nullptr, nullptr); };

    EXPECT_EQ(run("INSERT INTO T (LoginID,StartTime,NumItems) VALUES('ann', TIMESTAMP '2027-01-05 04:23:24',1)"), 1);
    EXPECT_EQ(c.lastInsertRowid(), 1);
    // Taken after the first INSERT, so its statement is already counted. The second INSERT must
    // add none, though its timestamp is written with milliseconds, and the three UPDATEs together
    // add one.
    const std::size_t kept = c.keptStatements();
    EXPECT_EQ(run("INSERT INTO T (LoginID,StartTime,NumItems) VALUES('bob', TIMESTAMP '2027-01-06 05:00:00.000',2)"), 1);
    EXPECT_EQ(c.lastInsertRowid(), 2);
    EXPECT_EQ(c.keptStatements(), kept);
    EXPECT_EQ(run("UPDATE T SET StartTime = TIMESTAMP '2027-01-07 06:00', NumItems = 3 WHERE ID=1"), 1);
    EXPECT_EQ(run("UPDATE T SET StartTime = TIMESTAMP '2027-01-08 07:00', NumItems = 4 WHERE ID=2"), 1);
    // No row has ID 3, so the count must be 0 and not the 1 of the run before it on the same
    // statement.
    EXPECT_EQ(run("UPDATE T SET StartTime = TIMESTAMP '2027-01-09 08:00', NumItems = 5 WHERE ID=3"), 0);
    EXPECT_EQ(c.keptStatements(), kept + 1);
    // The timestamps come back in one full form, 06:00 as 06:00:00.000. This read comes after the
    // last count, so it cannot disturb the numbers compared above.
    EXPECT_EQ(rowsOf(c, "SELECT * FROM T ORDER BY ID"),
              (Rows{{1LL, "ann", "2027-01-07 06:00:00.000", 3LL}, {2LL, "bob", "2027-01-08 07:00:00.000", 4LL}}));
}

// Code, message and statement of a failure, or "" when the statement ran.
std::string failureOf(engine::detail::SqliteConnection& c, const engine::Translation& tr, const std::string& sql) {
    try {
        c.run(tr, sql, nullptr, nullptr);
    } catch (const engine::Error& e) {
        // Joined into one string so that a single comparison covers all three parts. Exceptions of
        // other types are not caught and fail the test.
        return std::to_string(e.code()) + " " + e.what() + " | " + e.sql();
    }
    return "";
}

TEST(SharedWritesTest, FailuresReportWhatTheLiteralTextsReport) {
    // Each constraint has a statement below that breaks it: the key, NOT NULL, UNIQUE and CHECK.
    // The row with id 1 is written first so that there is something to collide with and to update.
    TwoWays db("CREATE TABLE K (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, n INTEGER CHECK (n >= 0))");
    db.run("INSERT INTO K (id, name, n) VALUES (1, 'a', 1)");
    const std::string failing[] = {
        "INSERT INTO K (id, name, n) VALUES (2, 'a', 2)",
        "INSERT INTO K (id, name, n) VALUES (1, 'b', 2)",
        "INSERT INTO K (id, name, n) VALUES ('x', 'b', 2)",
        "INSERT INTO K (id, name, n) VALUES (4, TIMESTAMP '2027-01-05 04:23:24', -5)",
        "UPDATE K SET n = -1 WHERE id = 1",
        "UPDATE K SET name = NULL, n = 2 WHERE id = 1",
        // These do not prepare.
        "INSERT INTO Nowhere (a) VALUES ('x')",
        "UPDATE K SET missing = 'x' WHERE id = 1",
        "UPDATE K SET nothing = 'x' WHERE id = 1",   // a keyword
        "INSERT INTO K (id, name) VALUES (3, 'c', 'too many')",
    };
    for (const auto& sql : failing) {
        const auto tr = engine::Dialect::translateText(sql);
        // Holds even for a missing table or column: the shared form is made from the text alone,
        // and the error appears only when the statement is prepared.
        ASSERT_FALSE(tr.sharedSql.empty()) << sql;
        const std::string shared = failureOf(db.shared, tr, sql);
        // Without this, a statement that succeeded on both files would give two empty strings and
        // pass as equal.
        EXPECT_NE(shared, "") << sql;
        EXPECT_EQ(shared, failureOf(db.literal, TwoWays::literalOf(tr), sql));
    }
    // A step that failed leaves its kept statement ready for the next text of the form.
    db.run("INSERT INTO K (id, name, n) VALUES (2, 'b', 2)");
    const std::string select = "SELECT * FROM K ORDER BY id";
    // Row 1 still holds a and 1, so the failed UPDATEs left no trace, and id 2, refused earlier
    // because of its name, is free to be used.
    EXPECT_EQ(rowsOf(db.shared, select), (Rows{{1LL, "a", 1LL}, {2LL, "b", 2LL}}));
    EXPECT_EQ(rowsOf(db.literal, select), rowsOf(db.shared, select));
}

// The statement a constraint names is the one the caller sent, TIMESTAMP literal and all.
TEST_F(EngineTest, AConstraintOfASharedInsertNamesTheTextSent) {
    const std::string sql =
        "INSERT INTO Clients (ClientID,Name,Since) VALUES ('C1','Again', DATE '2024-01-31')";
    try {
        db_->Execute(sql);
        // Reached only if the insert succeeds; without it, a missing exception would let the test
        // pass.
        ADD_FAILURE() << "a second C1 written";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kConstraint);
        // Compared with the text as sent, so neither the translated DATE nor the @hw parameters
        // may show up in the error.
        EXPECT_EQ(e.sql(), sql);
    }
    EXPECT_EQ(scalar("SELECT Name FROM Clients WHERE ClientID = 'C1'"), "Acme");
}

}  // namespace
}  // namespace enginetest

