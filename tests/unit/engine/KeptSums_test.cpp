// Sums the engine keeps per key follow every committed change and agree with the statement that
// walks the rows.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "EngineFixture.h"
#include "engine/Error.h"

namespace enginetest {
namespace {

// An empty result means that no kept figure may be used and the caller has to add up the rows; 0
// is a real sum.
std::optional<std::int64_t> kept(engine::Database& db, const std::string& client) {
    return db.KeptIntervalSum("TimeHist", "ClientID", "StartTime", "EndTime", client);
}

// What the statement over the rows gives, in whole seconds.
std::int64_t walked(engine::Database& db, const std::string& client) {
    // The cast is inside the SUM, so each charge is turned into whole seconds before adding. The
    // kept figure has to count the same way to agree.
    const std::string sum = scalarOn(db, "SELECT SUM(CAST((EndTime-StartTime) SECOND AS INTEGER)) FROM TimeHist "
                                         "WHERE ClientID = '" + client + "'");
    // SUM gives null, read here as empty text, when a client has no rows or only open charges;
    // that counts as 0.
    return sum.empty() ? 0 : std::llround(std::stod(sum));
}

// Runs the tiny database with one kept sum, which is requested through the configure callback and
// so before the engine starts. The tests read through session_, a second session beside the one
// TinyDatabase opens itself.
class KeptSumsTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = k_.newSession();
        db_ = &session_->database("HW");
        if (k_.pg.Active()) {
            // Several servers write a database on a server: none keeps sums, every reader walks the rows.
            EXPECT_EQ(kept(*db_, "C1"), std::nullopt);
            GTEST_SKIP() << "a database on a server keeps no sums";
        }
    }
    void expectAgree(const std::string& step) {
        for (const char* client : {"C1", "C2", "C3"}) {
            // An empty optional equals no number, so this also fails when no figure is kept. It
            // must therefore be called outside a transaction. C4 is not covered.
            EXPECT_EQ(kept(*db_, client), walked(*db_, client)) << step << ", client " << client;
        }
    }

    // The tiny database with the seconds charged per client kept.
    TinyDatabase k_{[](engine::Engine& e) { e.keepIntervalSum("HW", "TimeHist", "ClientID", "StartTime", "EndTime"); }};
    std::unique_ptr<engine::Session> session_;
    engine::Database* db_ = nullptr;
};

TEST_F(KeptSumsTest, FollowsEveryCommittedChangeAndNoneThatIsUndone) {
    // The tiny database: C1 has 1 h 30 min and 1.250 s (whole seconds: 5401), C2 one open charge.
    EXPECT_EQ(kept(*db_, "C1"), 5401);
    EXPECT_EQ(kept(*db_, "C2"), 0);
    // The steps build on each other's data, so their order matters. Each one runs to its end,
    // including the end of its Transaction, before the figures are compared.
    const std::pair<const char*, std::function<void(engine::Database&)>> steps[] = {
        {"an insert",
         [](engine::Database& db) {
             db.Execute("INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime) VALUES ('ann','C1',"
                        "TIMESTAMP '2024-03-06 09:00:00.000',TIMESTAMP '2024-03-06 09:10:00.500')");
         }},
        {"an open charge closed",
         [](engine::Database& db) {
             // Closes the 08:00 charge of C2 at 09:00: its sum goes from 0 to 3600, although the
             // row was there before.
             db.Execute("UPDATE TimeHist SET EndTime = TIMESTAMP '2024-03-05 09:00:00.000' WHERE EndTime IS NULL");
         }},
        {"a charge moved to another client",
         [](engine::Database& db) { db.Execute("UPDATE TimeHist SET ClientID = 'C3' WHERE Comments = 'first'"); }},
        {"a delete", [](engine::Database& db) { db.Execute("DELETE FROM TimeHist WHERE Comments = 'short'"); }},
        {"a transaction rolled back",
         [](engine::Database& db) {
             // Goes out of scope without commit(), which rolls it back. The 36000 s of the new
             // charge must not stay in the sum of C2.
             engine::Transaction tx(db);
             db.Execute("INSERT INTO TimeHist (ClientID,StartTime,EndTime) VALUES ('C2',"
                        "TIMESTAMP '2024-03-07 08:00:00.000',TIMESTAMP '2024-03-07 18:00:00.000')");
             // Inside its transaction a session reads its own changes from the rows.
             EXPECT_EQ(kept(db, "C2"), std::nullopt);
         }},
        {"a transaction committed",
         [](engine::Database& db) {
             engine::Transaction tx(db);
             db.Execute("INSERT INTO TimeHist (ClientID,StartTime,EndTime) VALUES ('C2',"
                        "TIMESTAMP '2024-03-07 08:00:00.000',TIMESTAMP '2024-03-07 18:00:00.000')");
             // One commit now changes two keys: C2 rises from 3600 to 39600, and the charge left
             // to C1 becomes an hour longer through its StartTime alone.
             db.Execute("UPDATE TimeHist SET StartTime = TIMESTAMP '2024-03-06 08:00:00.000' WHERE ClientID = 'C1'");
             tx.commit();
         }},
        {"a text whose second statement fails",
         [](engine::Database& db) {
             // The DELETE succeeds first and is undone with the failing INSERT, so its effect on
             // C2 must be dropped too.
             EXPECT_THROW(db.Execute("DELETE FROM TimeHist WHERE ClientID = 'C2'; INSERT INTO NoSuchTable VALUES (1)"),
                          engine::Error);
         }},
        {"a failed statement inside a transaction, which undoes the transaction",
         [](engine::Database& db) {
             engine::Transaction tx(db);
             db.Execute("UPDATE TimeHist SET EndTime = TIMESTAMP '2024-03-07 20:00:00.000' WHERE ClientID = 'C2'");
             // Both the new EndTime set before and the move to C1 have to vanish from the sums,
             // although the first statement had succeeded by itself.
             EXPECT_THROW(db.Execute("UPDATE TimeHist SET ClientID = 'C1'; UPDATE NoSuchTable SET X = 1"),
                          engine::Error);
         }},
        {"the table rebuilt with a new column",
         [](engine::Database& db) {
             db.Execute("ALTER TABLE TimeHist ADD Extra VARCHAR(10)");
             // Written after the rebuild to show that changes to the new table are still followed:
             // the 39600 s of C2 join the 5400 s of C3, giving 45000.
             db.Execute("UPDATE TimeHist SET ClientID = 'C3' WHERE ClientID = 'C2'");
         }},
    };
    for (const auto& [what, step] : steps) {
        step(*db_);
        expectAgree(what);
    }
    // Another session's connection sees the same figures.
    auto other = k_.newSession();
    engine::Database& otherDb = other->database("HW");
    // Written on one connection and read on another: the figure db_ gets must drop from 45000 to 0
    // without any write of its own.
    otherDb.Execute("DELETE FROM TimeHist WHERE ClientID = 'C3'");
    expectAgree("another session's delete");
    EXPECT_EQ(kept(*db_, "C3"), 0);
}

TEST_F(KeptSumsTest, AgreesWithTheRowsAfterSessionsWriteAndReadAtOnce) {
    // Shared by all four threads: the first failure makes the others leave their loops early.
    std::atomic<bool> failed{false};
    auto writer = [&](int n) {
        auto s = k_.newSession();
        engine::Database& db = s->database("HW");
        for (int i = 0; i < 150 && !failed; ++i) {
            try {
                // The two writers have different n, so at the same i they pick opposite clients
                // and both keys get changes from both sides.
                const std::string client = (i + n) % 2 ? "C1" : "C2";
                db.Execute("INSERT INTO TimeHist (LoginID,ClientID,StartTime) VALUES ('w" + std::to_string(n) +
                           "','" + client + "',TIMESTAMP '2024-04-01 08:00:00.000')");
                // Closes the writer's own open charge, found by its login; the open charge of the
                // schema belongs to another login and stays open. With i = 12 the end is 08:02:07,
                // which adds 127 s.
                db.Execute("UPDATE TimeHist SET EndTime = TIMESTAMP '2024-04-01 08:0" + std::to_string(i % 10) +
                           ":07.000' WHERE EndTime IS NULL AND LoginID = 'w" + std::to_string(n) + "'");
                // This ID exists by now: after the 3 rows of the schema the writer has itself
                // added i + 1, so with i = 7 the IDs reach at least 11. The row may be the other
                // writer's and still open.
                if (i % 7 == 0) db.Execute("UPDATE TimeHist SET ClientID = 'C3' WHERE ID = " + std::to_string(4 + i));
            } catch (const engine::Error& e) {
                ADD_FAILURE() << e.what();
                failed = true;
            }
        }
    };
    auto reader = [&] {
        auto s = k_.newSession();
        engine::Database& db = s->database("HW");
        for (int i = 0; i < 300 && !failed; ++i) {
            for (const char* client : {"C1", "C2", "C3"}) {
                // A reader has no transaction of its own, so it must get a figure even while
                // others write. Which figure can't be foretold here; the sums are compared after
                // the threads have ended.
                if (!kept(db, client)) failed = true;
            }
        }
    };
    std::thread w1(writer, 1), w2(writer, 2), r1(reader), r2(reader);
    w1.join();
    w2.join();
    r1.join();
    r2.join();
    ASSERT_FALSE(failed);
    expectAgree("after the writers ended");
}

TEST_F(KeptSumsTest, AWholeRefreshReadsEveryFigureAgainAlsoWhatAnotherProgramWrote) {
    // Reads the figure first so that it is already kept when the outside write happens.
    EXPECT_EQ(kept(*db_, "C1"), 5401);
    // The sqlite3 shell on the live file: no hook of this process sees it.
    sqlite3* outside = nullptr;
    ASSERT_EQ(sqlite3_open((k_.dataPath() / "HW.hwdb").c_str(), &outside), SQLITE_OK);
    // Adds 30 s to C1 and 2 s to a client unknown so far. The times are written in the text form
    // used in the file.
    ASSERT_EQ(sqlite3_exec(outside,
                           "INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime) VALUES "
                           "('ann','C1','2024-03-08 09:00:00.000','2024-03-08 09:00:30.000'),"
                           "('ann','C4','2024-03-08 10:00:00.000','2024-03-08 10:00:02.000')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(outside);
    EXPECT_EQ(kept(*db_, "C1"), 5401);   // kept, and not yet old enough to be read again

    k_.engine.refreshKeptSums();
    expectAgree("after a refresh");
    // 5401 plus the 30 s written from outside.
    EXPECT_EQ(kept(*db_, "C1"), 5431);
    EXPECT_EQ(kept(*db_, "C4"), 2);
    // A key whose rows all went reads as nothing.
    db_->Execute("DELETE FROM TimeHist WHERE ClientID = 'C4'");
    // The refresh finds no row for C4 any more, so the old figure of 2 has to be cleared and not
    // merely left as it was.
    k_.engine.refreshKeptSums();
    EXPECT_EQ(kept(*db_, "C4"), 0);
}

TEST_F(KeptSumsTest, AWholeRefreshWhileSessionsWriteKeepsTheChangesOfItsTime) {
    // Gets the figures kept before the refreshes start, so that there is something for refreshes
    // and writes to compete over.
    for (const char* client : {"C1", "C2", "C3"}) kept(*db_, client);
    std::atomic<bool> writing{true}, failed{false};
    std::thread refresher([&] {
        // Refreshes without pause, so that commits fall into the time between a refresh reading
        // the rows and storing its figures. A change lost there would show in the final
        // comparison.
        while (writing && !failed) {
            try {
                k_.engine.refreshKeptSums();
            } catch (const engine::Error& e) {
                ADD_FAILURE() << e.what();
                failed = true;
            }
        }
    });
    auto s = k_.newSession();
    engine::Database& db = s->database("HW");
    for (int i = 0; i < 200 && !failed; ++i) {
        const std::string client = i % 3 ? "C1" : "C2";
        db.Execute("INSERT INTO TimeHist (LoginID,ClientID,StartTime,EndTime) VALUES ('w','" + client +
                   "',TIMESTAMP '2024-04-01 08:00:00.000',TIMESTAMP '2024-04-01 08:00:0" + std::to_string(i % 10) +
                   ".000')");
        // The schema took the IDs 1 to 3 and this is the only writer, so the row just inserted has
        // ID 4 + i; its seconds move to C3 right after being counted.
        if (i % 5 == 0) db.Execute("UPDATE TimeHist SET ClientID = 'C3' WHERE ID = " + std::to_string(4 + i));
        if (i % 7 == 0) db.Execute("DELETE FROM TimeHist WHERE ID = " + std::to_string(6 + i));
    }
    writing = false;
    // After the join no refresh is under way that could still correct or replace a figure during
    // the comparison.
    refresher.join();
    ASSERT_FALSE(failed);
    expectAgree("after the writes and refreshes");
}

}  // namespace
}  // namespace enginetest
