/*
 * Tests the engine as a whole: registering databases, signing in, starting on existing data, file
 * permissions, and the error code and text given for each kind of failure. Most tests use the
 * running engine of EngineTest; the EngineStartTest cases build their own, because there start()
 * itself has to fail. Tests that tamper with the database file first reset the fixture's session,
 * then change the file and open it again through a new session. Those that depend on SQLite files
 * are skipped on PostgreSQL.
 */
#include "engine/Engine.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "EngineFixture.h"
#include "engine/Error.h"

namespace enginetest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Gives the code of the engine::Error that f throws, or 0 if it returns normally. Other exceptions
// pass through and fail the test.
int codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const engine::Error& e) {
        return e.code();
    }
    return 0;
}

TEST_F(EngineTest, RegistrationStatementsKeepTheDatabaseFiles) {
    // The trailing slash matters: the query below compares this text with the stored path for
    // equality.
    const std::string folder = dataPath().string() + "/";
    auto session = newSession();
    engine::Database& cfg = session->database("Configuration");
    const std::string check = "SELECT * FROM Databases WHERE Name='HW' AND PATH=" + quoted(folder);
    engine::Query q(cfg);
    q.SetSQL(check);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("Path").AsString(), folder);

    cfg.Execute("DROP DATABASE \"HW\" KEEP CONTENTS");
    if (!hwtest::OnPostgreSql()) {
        EXPECT_TRUE(fs::exists(dataPath() / "HW.hwdb"));
    }
    // Opening the query again runs the same SELECT afresh, so q shows the record's removal here
    // and its return further down.
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);
    // The new session signs in without trouble; it is opening the unregistered database that
    // fails.
    EXPECT_EQ(codeOf([&] { newSession()->database("HW").Open(); }), engine::Error::kUnknownDatabase);
    // A drop without a record is harmless.
    cfg.Execute("DROP DATABASE \"HW\" KEEP CONTENTS");

    cfg.Execute("CREATE DATABASE \"HW\" PATH " + quoted(folder));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    auto later = newSession();
    // The three charges of the tiny schema are still there, so dropping and registering again
    // touched the record and not the data.
    EXPECT_EQ(scalarOn(later->database("HW"), "SELECT COUNT(*) FROM TimeHist"), "3");
}

TEST_F(EngineTest, RegistrationStatementsRunOnTheConfigurationOnly) {
    EXPECT_EQ(codeOf([&] { db_->Execute("DROP DATABASE \"HW\" KEEP CONTENTS"); }), engine::Error::kSyntax);
}

TEST_F(EngineTest, SignInChecksThePassword) {
    // No user name is set, so the password is the only thing wrong here. The next session has it
    // the other way round: the right password under a user name that is refused.
    engine::Session wrong(engine_);
    wrong.SetPassword("guess");
    EXPECT_EQ(codeOf([&] { wrong.Open(); }), engine::Error::kSignIn);
    EXPECT_FALSE(wrong.Active());
    // Opening a database on a session that is not signed in tries the sign-in again, and so fails
    // with the same code.
    EXPECT_EQ(codeOf([&] { wrong.database("HW").Open(); }), engine::Error::kSignIn);

    engine::Session other(engine_);
    other.SetUserName("Guest");
    other.SetPassword("secret");
    EXPECT_EQ(codeOf([&] { other.Open(); }), engine::Error::kSignIn);

    // Both temporary sessions live until the end of the full expression, so the names compared
    // belong to sessions open at the same time.
    EXPECT_NE(newSession()->SessionName(), newSession()->SessionName());
}

TEST_F(EngineTest, ExistingDatabaseIsNotCreatedAgain) {
    // Marks the existing data: with the two clients of the schema this makes 3, the count expected
    // below. A database created anew would not have this row.
    db_->Execute("INSERT INTO Clients (ClientID) VALUES('C3')");
    tiny_.session.reset();
    engine::Engine second;
    second.setConfigPath(dataPath().string());
    if (tiny_.pg.Active()) second.setDatabaseServer("HW", tiny_.pg.ConnectionString());
    second.setSessionPassword("other");   // a changed server setting replaces the stored hash
    bool created = false;
    second.setDatabaseCreator("HW", [&](engine::Database&) { created = true; });
    second.start();
    EXPECT_FALSE(created);
    engine::Session s(second);
    s.SetPassword("other");
    // The session is never opened explicitly; using its database signs it in.
    EXPECT_EQ(scalarOn(s.database("HW"), "SELECT COUNT(*) FROM Clients"), "3");
    engine::Session old(second);
    old.SetPassword("secret");
    EXPECT_THROW(old.database("HW").Open(), engine::Error);
}

TEST_F(EngineTest, MissingOrCorruptDatabaseFileGivesAClearError) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "the database is no file on this backend";
    tiny_.session.reset();
    const fs::path file = dataPath() / "HW.hwdb";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Covers the start of the file, where SQLite expects its header, so the file is no longer
        // recognised as a database.
        out << std::string(8192, 'x');
    }
    // A leftover write-ahead log could supply intact pages in place of the overwritten ones.
    // Removing a file that isn't there is no error.
    fs::remove(dataPath() / "HW.hwdb-wal");
    fs::remove(dataPath() / "HW.hwdb-shm");
    try {
        newSession()->database("HW").Open();
        ADD_FAILURE() << "opened a corrupt file";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
        EXPECT_THAT(e.what(), HasSubstr("not a database"));
    }
    fs::remove(file);
    try {
        newSession()->database("HW").Open();
        ADD_FAILURE() << "opened a missing file";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
        EXPECT_THAT(e.what(), HasSubstr("not found"));
    }
}

// The length 42 is passed because a string built from the literal alone would end at the NUL: 19
// characters before it, the NUL itself and 22 after it.
TEST_F(EngineTest, ANulByteEndsNoStatementEarly) {
    // Read up to the NUL only, this would delete every client.
    const std::string sql("DELETE FROM Clients\0 WHERE ClientID='none'", 42);
    // Both backends refuse it alike, before it reaches either.
    EXPECT_EQ(codeOf([&] { db_->Execute(sql); }), engine::Error::kSyntax);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Clients"), "2");
}

TEST_F(EngineTest, NewDataFolderAndDatabaseFilesArePrivate) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "the database is no file on this backend";
    auto modeOf = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777u; };
    EXPECT_EQ(modeOf(dataPath()), 0700u);
    // Reading a table makes sure the session's connection is open, as the -wal and -shm files
    // checked next exist while a connection uses the database.
    scalar("SELECT COUNT(*) FROM Clients");
    for (const char* name : {"HW.hwdb", "HW.hwdb-wal", "HW.hwdb-shm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dataPath() / name));
        EXPECT_EQ(modeOf(dataPath() / name), 0600u);
    }
    EXPECT_EQ(modeOf(engine_.configurationFile()), 0600u);
}

TEST_F(EngineTest, QuickCheckFindsDamage) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "damages the pages of an SQLite file";
    EXPECT_TRUE(engine_.quickCheck("HW").empty());
    EXPECT_TRUE(engine_.quickCheck("Configuration").empty());
    tiny_.session.reset();
    {
        // Opened for reading and writing, since opening for output alone would empty the file.
        std::fstream f(dataPath() / "HW.hwdb", std::ios::in | std::ios::out | std::ios::binary);
        // The SQLite header takes the first 100 bytes. Leaving it intact keeps the file
        // recognisable as a database, while bytes 100 to 399, where the first page's own structure
        // begins, are destroyed.
        f.seekp(100);
        f << std::string(300, '\xA5');
    }
    fs::remove(dataPath() / "HW.hwdb-wal");
    fs::remove(dataPath() / "HW.hwdb-shm");
    EXPECT_FALSE(engine_.quickCheck("HW").empty());
}

TEST_F(EngineTest, OutOfFileDescriptorsIsNotReportedAsDamage) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "opens an SQLite file";
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Lowers just the soft limit, which a process may raise again without privileges, and keeps
    // the number of fillers small.
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // Takes every free descriptor until open fails, so the engine can't get one for the database
    // file.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    int code = 0;
    std::string message;
    try {
        newSession()->database("HW").Open();
    } catch (const engine::Error& e) {
        code = e.code();
        message = e.what();
    }
    // Descriptors and limit are restored before the checks, so that reporting a failure can open
    // files again.
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(code, engine::Error::kFileAccess) << message;
    EXPECT_THAT(message, ::testing::Not(HasSubstr("damaged")));
}

TEST_F(EngineTest, AReadOnlyFolderIsNotReportedAsDamage) {
    if (hwtest::OnPostgreSql()) GTEST_SKIP() << "the database is no file on this backend";
    tiny_.session.reset();
    fs::remove(dataPath() / "HW.hwdb-wal");
    fs::remove(dataPath() / "HW.hwdb-shm");
    // Root may write anywhere: the check runs in a child that drops to an ordinary account.
    fs::permissions(tiny_.dir.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Read and search for everybody but write for nobody (0555). The files themselves get full
    // access below, so what stands in the way is the folder, where SQLite can't create its -wal
    // and -shm files.
    fs::permissions(dataPath(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    for (const char* name : {"HW.hwdb", "Configuration.hwdb"}) {
        if (fs::exists(dataPath() / name)) fs::permissions(dataPath() / name, fs::perms::all, fs::perm_options::replace);
    }
    // The child's exit code tells what happened: 0 for the expected error, 3 if the account could
    // not be changed, 4 if the read succeeded, 5 for another code or a text that speaks of damage.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
            try {
                engine::Session s(engine_);
                s.SetPassword("secret");
                scalarOn(s.database("HW"), "SELECT COUNT(*) FROM Clients");
                std::_Exit(4);
            } catch (const engine::Error& e) {
                const bool damaged = std::string(e.what()).find("damaged") != std::string::npos;
                std::_Exit(e.code() == engine::Error::kFileAccess && !damaged ? 0 : 5);
            }
        },
        ::testing::ExitedWithCode(0), "");
    // Gives the owner write access again; without it TempDir could not delete the files in this
    // folder.
    fs::permissions(dataPath(), fs::perms::owner_all, fs::perm_options::replace);
}

TEST(EngineStartTest, UnreachableServerGivesAClearErrorWithoutThePassword) {
    TempDir dir;
    engine::Engine eng;
    eng.setConfigPath((dir.path / "Data").string());
    eng.setSessionPassword("secret");
    // A host that begins with a slash is a socket directory to PostgreSQL's client library. This
    // one doesn't exist, so the connection fails without any network.
    eng.setDatabaseServer("HW", "host=" + (dir.path / "nowhere").string() + " user=hw password=Tr0ub4dor connect_timeout=2");
    eng.setDatabaseCreator("HW", [](engine::Database&) {});
    try {
        eng.start();
        ADD_FAILURE() << "started without its database server";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.code(), engine::Error::kDatabaseFile);
        EXPECT_THAT(e.what(), HasSubstr("PostgreSQL"));
        EXPECT_THAT(e.what(), Not(HasSubstr("Tr0ub4dor")));
    }
    // Registered as "HW" and asked for as "hw": the lookup ignores case. A name without a server
    // gives an empty text.
    EXPECT_THAT(eng.serverDescription("hw"), HasSubstr("nowhere as user hw"));
    EXPECT_THAT(eng.serverDescription("HW"), Not(HasSubstr("Tr0ub4dor")));
    EXPECT_EQ(eng.serverDescription("Other"), "");
}

TEST(EngineStartTest, FailingCreatorLeavesNoDatabaseBehind) {
    TempDir dir;
    engine::Engine e;
    e.setConfigPath((dir.path / "Data").string());
    // The first statement succeeds and the second fails on the existing table, so the creator
    // breaks off when the database already has content.
    e.setDatabaseCreator("HW", [](engine::Database& db) {
        db.Execute("CREATE TABLE A (X INTEGER)");
        db.Execute("CREATE TABLE A (X INTEGER)");
    });
    EXPECT_THROW(e.start(), engine::Error);
    EXPECT_FALSE(fs::exists(dir.path / "Data" / "HW.hwdb"));
    EXPECT_FALSE(e.isActive());
}

}  // namespace
}  // namespace enginetest
