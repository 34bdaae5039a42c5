/*
 * Tests what a session promises about its statements: transactions take effect as a whole or not
 * at all, a text of several statements leaves nothing behind if one fails, parameters are bound by
 * name, and sessions that write at once wait for each other. The tests start from the rows of the
 * tiny schema and check by counting them afterwards.
 */
#include "engine/Session.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "EngineFixture.h"
#include "engine/Error.h"

namespace enginetest {
namespace {

TEST_F(EngineTest, TransactionRollsBackUnlessCommitted) {
    {
        engine::Transaction tx(*db_, {"TimeHist"});
        db_->Execute("DELETE FROM TimeHist");
        // The session sees its own delete before any commit; the same count after the block shows
        // it undone.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist"), "0");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist"), "3");
    {
        engine::Transaction tx(*db_, {"TimeHist", "Clients"});
        db_->Execute("UPDATE TimeHist SET ClientID = 'C9'");
        // The duplicate key makes this statement fail, and the successful update of the other
        // table before it is undone as well.
        EXPECT_THROW(db_->Execute("UPDATE Clients SET ClientID = 'C1' WHERE ClientID = 'C2'"), engine::Error);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE ClientID = 'C9'"), "0");
    {
        engine::Transaction tx(*db_);
        db_->Execute("UPDATE TimeHist SET ClientID = 'C9'");
        tx.commit();
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE ClientID = 'C9'"), "3");
    EXPECT_FALSE(db_->InTransaction());
}

TEST_F(EngineTest, FailingTextLeavesNothingHalfWritten) {
    EXPECT_THROW(db_->Execute("DELETE FROM UserClients; INSERT INTO Nowhere VALUES (1)"), engine::Error);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM UserClients"), "1");
    try {
        db_->Execute("UPDATE Clients SET ClientID = 'C1'");
        ADD_FAILURE() << "duplicate keys written";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kConstraint);
        // The error carries the statement that failed, so a caller can report it.
        EXPECT_EQ(e.sql(), "UPDATE Clients SET ClientID = 'C1'");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Clients WHERE ClientID = 'C2'"), "1");
}

TEST_F(EngineTest, ParametersBindByName) {
    engine::Query q(*db_);
    q.SetSQL("SELECT Comments FROM TimeHist WHERE LoginID = :p1 AND StartTime >= :since ORDER BY ID");
    q.ParamByName("p1").SetAsString("ann");
    // Falls between the two charges of 'ann' at 09:00 and 11:00, so just the later one matches;
    // the name excludes the charge of 'bob'.
    q.ParamByName("since").SetAsDateTime(45355.45);   // 2024-03-04 10:48
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("Comments").AsString(), "short");
}

// Two sessions write and read at once; the engine waits for the other writer instead of failing.
TEST_F(EngineTest, ConcurrentSessionsNeverSurfaceBusy) {
    constexpr int kRows = 150;
    std::atomic<int> failures{0};
    std::string firstError;
    std::mutex errorMutex;
    auto work = [&](const std::string& login) {
        try {
            auto session = newSession();
            engine::Database& db = session->database("HW");
            for (int i = 0; i < kRows; ++i) {
                // Every tenth insert, 15 of 150 per session, runs in an explicit transaction that
                // also reads before it commits, which makes the other writer wait longer.
                if (i % 10 == 0) {
                    engine::Transaction tx(db, {"TimeHist"});
                    db.Execute("INSERT INTO TimeHist (LoginID, StartTime) VALUES ('" + login + "', TIMESTAMP '2024-04-01')");
                    scalarOn(db, "SELECT COUNT(*) FROM TimeHist");
                    tx.commit();
                } else {
                    db.Execute("INSERT INTO TimeHist (LoginID, StartTime) VALUES ('" + login + "', TIMESTAMP '2024-04-01')");
                }
                scalarOn(db, "SELECT COUNT(*) FROM TimeHist WHERE LoginID = '" + login + "'");
            }
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would end the whole program, so it is
            // counted here and its text kept under the mutex for the check after the joins.
            ++failures;
            std::lock_guard lock(errorMutex);
            firstError = e.what();
        }
    };
    std::thread a(work, "t1"), b(work, "t2");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << firstError;
    // 2 * 150 = 300 rows: no insert was lost or done twice while waiting.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID IN ('t1','t2')"), std::to_string(2 * kRows));
}

}  // namespace
}  // namespace enginetest
