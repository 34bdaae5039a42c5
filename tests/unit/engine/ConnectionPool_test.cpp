// Sessions borrow pooled connections: for a statement, a transaction or a request.

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "EngineFixture.h"
#include "engine/Error.h"
#include "engine/Table.h"

namespace enginetest {
namespace {

// Adds the measure the tests share: after a statement, transaction or request has ended, lent()
// has to be back at 0.
class PoolTest : public EngineTest {
protected:
    // Connections lent out right now, over the whole engine.
    std::size_t lent() const {
        // One snapshot supplies both numbers; two calls could mix the states before and after
        // another thread's borrow.
        const auto s = engine_.connectionStats();
        return s.open - s.idle;
    }
    std::string count(engine::Database& db, const std::string& login) {
        return scalarOn(db, "SELECT COUNT(*) FROM TimeHist WHERE LoginID = '" + login + "'");
    }
};

// Turns an outcome into a number: 0 when f returns normally, otherwise the code of the engine
// error. Other exceptions pass through and fail the test.
int errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const engine::Error& e) {
        return e.code();
    }
    return 0;
}

// Descriptors of this process open on the database file or its journal.
int databaseDescriptors(const fs::path& file) {
    // Linux lists a process's open descriptors as links in /proc/self/fd. Comparing only the start
    // of the target also counts files named after the database with a suffix, such as HW.hwdb-wal.
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // Another thread may close a descriptor between the listing and this call. The error code
        // form skips such an entry instead of throwing.
        std::error_code ec;
        const auto target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(file.string(), 0) == 0) ++n;
    }
    return n;
}

TEST_F(PoolTest, EveryStatementGivesItsConnectionBackWhetherItWorksOrFails) {
    struct Case {
        const char* what;
        std::function<void()> run;
        bool fails;
    };
    engine::Database& db = *db_;
    const Case cases[] = {
        {"execute", [&] { db.Execute("UPDATE Clients SET Rate = 1 WHERE ClientID = 'C1'"); }, false},
        {"failing execute", [&] { db.Execute("UPDATE NoSuchTable SET X = 1"); }, true},
        {"constraint", [&] { db.Execute("INSERT INTO Clients (ClientID) VALUES ('C1')"); }, true},
        {"query", [&] { scalarOn(db, "SELECT COUNT(*) FROM TimeHist"); }, false},
        {"failing query", [&] { scalarOn(db, "SELECT Nothing FROM TimeHist"); }, true},
        {"table", [&] { engine::Table t(db, "Clients"); t.Open(); t.Last(); t.Edit(); t.Post(); }, false},
        {"missing table", [&] { engine::Table t(db, "NoSuchTable"); t.Open(); }, true},
        {"committed transaction", [&] { engine::Transaction tx(db); db.Execute("DELETE FROM UserClients"); tx.commit(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked first, so that a case meant to fail can't pass by succeeding. The connection
        // must be back after either outcome, and before the next case starts.
        EXPECT_EQ(errorCode(c.run) != 0, c.fails);
        EXPECT_FALSE(db.HoldsConnection());
        EXPECT_EQ(lent(), 0u);
    }
    EXPECT_LE(engine_.connectionStats().open, engine_.connectionPoolSize() + 1);   // + the engine's own
}

TEST_F(PoolTest, ATransactionKeepsItsConnectionUntilItEnds) {
    // Two connections are just enough: the open transaction keeps one and the other session reads
    // on the second. With one, that read would have to wait for the commit.
    engine_.setConnectionPoolSize(2);
    auto other = newSession();
    engine::Database& mine = *db_;
    engine::Database& theirs = other->database("HW");

    mine.StartTransaction({"TimeHist"});
    mine.Execute("INSERT INTO TimeHist (LoginID) VALUES ('tx')");
    EXPECT_TRUE(mine.HoldsConnection());
    EXPECT_EQ(count(mine, "tx"), "1");      // its own statements see its uncommitted row
    EXPECT_EQ(count(theirs, "tx"), "0");    // another session reads on the other connection
    EXPECT_FALSE(theirs.HoldsConnection());
    EXPECT_EQ(lent(), 1u);
    mine.Commit();
    EXPECT_FALSE(mine.HoldsConnection());
    EXPECT_EQ(lent(), 0u);
    EXPECT_EQ(count(theirs, "tx"), "1");
}

TEST_F(PoolTest, AnErrorInsideATransactionRollsBackAndReturnsTheConnection) {
    {
        // The failing statement doesn't end the transaction by itself: the connection is still
        // held afterwards. Leaving the scope without commit() rolls back, which removes 'lost' and
        // returns the connection.
        engine::Transaction tx(*db_, {"TimeHist"});
        db_->Execute("INSERT INTO TimeHist (LoginID) VALUES ('lost')");
        EXPECT_THROW(db_->Execute("INSERT INTO NoSuchTable VALUES (1)"), engine::Error);
        EXPECT_TRUE(db_->HoldsConnection());
    }
    EXPECT_FALSE(db_->HoldsConnection());
    EXPECT_EQ(lent(), 0u);
    EXPECT_EQ(count(*db_, "lost"), "0");
}

TEST_F(PoolTest, ARequestHoldsOneConnectionAndItsEndRollsBackWhatWasLeftOpen) {
    auto& session = *tiny_.session;
    db_->Open();
    session.BeginRequest();
    // The count is taken after BeginRequest, so the one borrow measured below belongs to the first
    // statement, and the second statement reuses that connection.
    const auto before = engine_.connectionStats().borrows;
    scalarOn(*db_, "SELECT COUNT(*) FROM Clients");
    db_->Execute("UPDATE Clients SET Rate = 2 WHERE ClientID = 'C1'");
    EXPECT_TRUE(db_->HoldsConnection());
    EXPECT_EQ(engine_.connectionStats().borrows - before, 1u);   // borrowed once for the request
    db_->StartTransaction();
    db_->Execute("INSERT INTO TimeHist (LoginID) VALUES ('left')");
    // True reports that a transaction was still open and had to be rolled back. The update of Rate
    // ran before StartTransaction and therefore stays.
    EXPECT_TRUE(session.EndRequest());
    EXPECT_FALSE(db_->HoldsConnection());
    EXPECT_EQ(lent(), 0u);
    EXPECT_EQ(count(*db_, "left"), "0");
    EXPECT_EQ(scalar("SELECT Rate FROM Clients WHERE ClientID = 'C1'"), "2");   // autocommitted before
    session.BeginRequest();
    scalar("SELECT 1");
    EXPECT_FALSE(session.EndRequest());   // nothing was left open
}

// The reads of a request share one snapshot while nothing writes; what the request writes, what its
// transactions read and what it reads later on stay as fresh as without one.
TEST_F(PoolTest, AReadSnapshotOfARequestEndsWithWritesTransactionsAgeAndTheRequest) {
    auto& session = *tiny_.session;
    auto other = newSession();
    engine::Database& theirs = other->database("HW");
    auto theyCommit = [&] { theirs.Execute("INSERT INTO TimeHist (LoginID) VALUES ('other')"); };
    db_->Open();
    session.BeginRequest();
    EXPECT_EQ(count(*db_, "other"), "0");
    EXPECT_FALSE(db_->InTransaction());   // a held snapshot is no transaction
    theyCommit();
    {
        // A transaction reads the latest rows (the clock looks the open charge up in one).
        engine::Transaction tx(*db_, {"TimeHist"});
        EXPECT_EQ(count(*db_, "other"), "1");
        db_->Execute("INSERT INTO TimeHist (LoginID) VALUES ('mine')");
        tx.commit();
    }
    EXPECT_EQ(count(*db_, "mine"), "1");
    theyCommit();
    db_->Execute("UPDATE Clients SET Rate = 3 WHERE ClientID = 'C1'");   // a write of its own
    EXPECT_EQ(count(*db_, "other"), "2");
    theyCommit();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));   // a long request
    EXPECT_EQ(count(*db_, "other"), "3");
    EXPECT_FALSE(session.EndRequest());   // nothing to roll back
    EXPECT_EQ(lent(), 0u);
    if (tiny_.pg.Active()) return;
    // The idle connection gave its read lock back: the log can be checkpointed to its end and emptied.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dataPath() / "HW.hwdb").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr), SQLITE_OK);
    int logFrames = -1, copied = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied), SQLITE_OK)
        << sqlite3_errmsg(raw);
    EXPECT_EQ(logFrames, 0);
    sqlite3_close(raw);
}

TEST_F(PoolTest, ABorrowerThatFindsNoConnectionInTimeGetsBusyInsteadOfHanging) {
    engine_.setConnectionPoolSize(1);
    // The transaction below keeps the only connection, so the other session is certain to run into
    // this limit; a short wait keeps the test quick.
    engine_.setConnectionWait(std::chrono::milliseconds(50));
    auto other = newSession();
    db_->StartTransaction();
    EXPECT_EQ(errorCode([&] { scalarOn(other->database("HW"), "SELECT 1"); }), engine::Error::kBusy);
    db_->Rollback();
    EXPECT_EQ(scalarOn(other->database("HW"), "SELECT 1"), "1");
}

// Many sessions on few threads write at once through a pool of two: every row arrives, and the
// database's descriptors stay those of the pool.
TEST_F(PoolTest, ManySessionsShareAFewConnections) {
    engine_.setConnectionPoolSize(2);
    constexpr int kThreads = 4, kSessionsPerThread = 25, kRows = 8;
    // Threads report through atomics, and the main thread checks them after the joins.
    std::atomic<int> failures{0};
    std::atomic<int> maxDescriptors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                std::vector<std::unique_ptr<engine::Session>> sessions;
                for (int s = 0; s < kSessionsPerThread; ++s) sessions.push_back(newSession());
                for (int r = 0; r < kRows; ++r) {
                    for (auto& session : sessions) {
                        engine::Database& db = session->database("HW");
                        // Even rounds write in an explicit transaction and odd rounds with a
                        // single statement, so both ways of borrowing compete for the two
                        // connections, four rounds each.
                        if (r % 2 == 0) {
                            engine::Transaction tx(db, {"TimeHist"});
                            db.Execute("INSERT INTO TimeHist (LoginID) VALUES ('" + session->SessionName() + "')");
                            tx.commit();
                        } else {
                            db.Execute("INSERT INTO TimeHist (LoginID) VALUES ('" + session->SessionName() + "')");
                        }
                    }
                    const int fds = databaseDescriptors(dataPath() / "HW.hwdb");
                    // Raises the shared maximum without a lock. A failed exchange reloads seen: if
                    // it was 3, fds is 4 and another thread has just stored 5, seen becomes 5 and
                    // the loop ends.
                    for (int seen = maxDescriptors; fds > seen && !maxDescriptors.compare_exchange_weak(seen, fds);) {}
                }
            } catch (const std::exception&) {
                // An exception that leaves a thread's function terminates the whole process, so it
                // is counted here and checked after the joins.
                ++failures;
            }
            (void)t;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Each row carries its session's name, which sets these rows apart from those of the tiny
    // database. 4 threads times 25 sessions times 8 rounds makes 800.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TimeHist WHERE LoginID LIKE 'HWSession%'"),
              std::to_string(kThreads * kSessionsPerThread * kRows));
    EXPECT_LE(engine_.connectionStats().open, 3u);   // two for the sessions, one of the engine's own
    // Four threads compete for two connections, so some borrower must have had to wait; otherwise
    // the pool was never under pressure.
    EXPECT_GT(engine_.connectionStats().waits, 0u);
    // A connection has the database and its journal open; the shared-memory index is shared.
    EXPECT_LE(maxDescriptors.load(), 2 * 2 + 1);
}

}  // namespace
}  // namespace enginetest
