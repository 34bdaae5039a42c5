/*
 * Collects settings, lets start() turn them into a configuration database and the databases that
 * have creators, and then hands sessions pooled connections. databaseFile() resolves a name
 * through the registry table, servers_ marks the names that live on PostgreSQL, and pool() turns
 * either outcome into the key of one shared pool. Three mutexes split the state: mutex_ covers the
 * password digest and session counter, poolsMutex_ the pools, refreshMutex_ the refresher's stop
 * flag. The settings have no lock of their own. An optional background thread rereads the kept
 * sums through the same pools, so stop() ends it before it gives them up.
 */
#include "engine/Engine.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "engine/SqliteConnection.h"
#include "engine/pg/PgConnection.h"
#include "engine/ConnectionPool.h"
#include "engine/Dialect.h"
#include "engine/Error.h"
#include "engine/Session.h"
#include "engine/Tokens.h"
#include "util/Cores.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The engine's own connections are SQLite connections to the configuration database.
detail::SqliteConnection& sqlite(detail::Borrowed& borrowed) { return static_cast<detail::SqliteConnection&>(*borrowed); }

constexpr const char* kConfigurationFile = "Configuration.hwcfg";
constexpr const char* kAdministrator = "Administrator";
// Page cache of a pooled connection: few connections serve every session, so each may cache more.
constexpr const char* kPooledCacheSize = "PRAGMA cache_size=-8192";
// The committing connection copies the write-ahead log into the database once it holds this many
// pages (16 MB) rather than SQLite's 1,000: a charge's pages, written again and again by the
// punches of a busy day, are copied and synced once per checkpoint, and checkpoints come a
// quarter as often.
constexpr const char* kPooledCheckpointPages = "PRAGMA wal_autocheckpoint=4000";

// Keyed hash of the text. The result is raw bytes that may include zeros, so it is built with an
// explicit length and must not be handled as a C string.
std::string digest(const std::string& key, const std::string& text) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(key.data()), key.size());
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace

Engine::Engine() : dialect_(std::make_unique<Dialect>()) {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0) throw Error("libsodium failed to start", Error::kGeneral);
    // The key is random for each engine object and held in memory only, so a digest made with it
    // means nothing to another engine or after a restart.
    digestKey_.resize(crypto_generichash_KEYBYTES);
    randombytes_buf(digestKey_.data(), digestKey_.size());
}

// The refresher thread uses members of this object, and destroying a std::thread that is still
// joinable ends the process, so it is joined first.
Engine::~Engine() { stopRefresher(); }

void Engine::setConfigPath(const std::string& folder) { configPath_ = folder; }
void Engine::setSessionPassword(const std::string& password) { sessionPassword_ = password; }

void Engine::setDatabaseCreator(const std::string& name, DatabaseCreator creator) {
    // The name is kept as spelled because start() builds the file name from it. A second call with
    // the same spelling replaces the creator.
    creators_[name] = std::move(creator);
}

namespace {

std::string upper(std::string s) {
    // The cast to unsigned char matters: toupper() is undefined for negative values, which a plain
    // char above 127 can be.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void Engine::setDatabaseServer(const std::string& name, const std::string& connection) {
    if (connection.empty()) servers_.erase(upper(name));
    else servers_[upper(name)] = connection;
}

bool Engine::servesFromServer(const std::string& name) const { return servers_.count(upper(name)) > 0; }

std::string Engine::serverDescription(const std::string& name) const {
    auto it = servers_.find(upper(name));
    return it == servers_.end() ? std::string() : detail::PgConnection::describe(it->second);
}

std::unique_ptr<detail::Connection> Engine::openConnection(const std::string& name) {
    const bool configuration = detail::iequals(name, "Configuration");
    // The look-up runs before the server check, so a name the registry does not know throws here
    // even if a server is set for it.
    const std::string file = databaseFile(name);
    // "Configuration" skips the server map, so a server set under that name has no effect on it.
    if (!configuration) {
        if (auto it = servers_.find(upper(name)); it != servers_.end()) {
            return std::make_unique<detail::PgConnection>(it->second);
        }
    }
    return std::make_unique<detail::SqliteConnection>(file, false, configuration);
}

std::string Engine::configurationFile() const { return (fs::path(configPath_) / kConfigurationFile).string(); }

void Engine::start() {
    if (active_) return;
    if (configPath_.empty()) throw Error("The engine has no configuration folder", Error::kGeneral);
    std::error_code ec;
    // A folder made here holds the server's data only: private to its account.
    if (fs::create_directories(configPath_, ec) && !ec) {
        // Runs only when create_directories() really made the folder; one that was already there
        // keeps its permissions. A failure here lands in the same error code and is thrown below.
        fs::permissions(configPath_, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (ec) throw Error("Cannot create the configuration folder " + configPath_ + ": " + ec.message(), Error::kFileAccess);
    {
        detail::SqliteConnection config(configurationFile(), true, true);
        config.exec("CREATE TABLE IF NOT EXISTS Databases (Name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                    "Path TEXT NOT NULL)");
        config.exec("CREATE TABLE IF NOT EXISTS Users (Name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                    "PasswordHash TEXT NOT NULL)");
        detail::ResultSet rs;
        config.exec("SELECT 1 FROM Users WHERE Name = ?1", {kAdministrator}, &rs);
        // The server setting is the source of the password: a changed setting replaces the hash.
        detail::ResultSet stored;
        config.exec("SELECT PasswordHash FROM Users WHERE Name = ?1", {kAdministrator}, &stored);
        // A stored hash that no longer matches the setting is deleted and rs emptied, so the
        // insert below runs just as on a first start. With a matching hash rs keeps its row and
        // nothing is written.
        if (!rs.rows.empty() && !stored.rows.empty() && stored.rows[0][0].isText() &&
            crypto_pwhash_str_verify(stored.rows[0][0].text().c_str(), sessionPassword_.c_str(),
                                     sessionPassword_.size()) != 0) {
            config.exec("DELETE FROM Users WHERE Name = ?1", {kAdministrator});
            rs.rows.clear();
        }
        if (rs.rows.empty()) {
            // crypto_pwhash_str() writes a zero-terminated text that carries its own salt and cost
            // parameters, so this one column is all that verification needs.
            char hash[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str(hash, sessionPassword_.c_str(), sessionPassword_.size(),
                                  crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
                throw Error("Out of memory while hashing the engine password", Error::kGeneral);
            }
            config.exec("INSERT INTO Users (Name, PasswordHash) VALUES (?1, ?2)", {kAdministrator, std::string(hash)});
        }
        for (const auto& [name, creator] : creators_) {
            const std::string file = (fs::path(configPath_) / (name + ".hwdb")).string();
            if (auto server = servers_.find(upper(name)); server != servers_.end()) {
                Session session(*this);
                Database db(session, name);
                auto pg = std::make_unique<detail::PgConnection>(server->second);
                detail::PgConnection& conn = *pg;
                db.attach(std::move(pg));
                // Servers that start together create the tables once; an existing database is
                // left as it is, like an existing file.
                // The creator is named, not captured as a binding: clang 14 (the fuzz build) has no
                // lambda captures of structured bindings.
                const DatabaseCreator& create = creator;
                if (!conn.createOnce([&] { create(db); })) continue;
            } else if (fs::exists(file)) {
                continue;
            } else {
                Session session(*this);
                Database db(session, name);
                db.attach(std::make_unique<detail::SqliteConnection>(file, true, false));
                try {
                    // Schema and catalog versions commit together, so a creator that throws leaves
                    // no half-made schema committed.
                    db.StartTransaction();
                    creator(db);
                    db.Commit();
                } catch (...) {
                    // Close before removing, so that the connection no longer holds the files.
                    // They have to go: the next start() takes an existing file for a finished
                    // database and would skip the creator.
                    db.Close();
                    fs::remove(file);
                    fs::remove(file + "-wal");
                    fs::remove(file + "-shm");
                    throw;
                }
            }
            detail::ResultSet known;
            config.exec("SELECT 1 FROM Databases WHERE Name = ?1", {name}, &known);
            // A row already present keeps its path, even if that differs from the configuration
            // folder.
            if (known.rows.empty()) {
                std::string path = configPath_;
                // back() needs a non-empty path, which the check at the top of start() ensures.
                // "/data" is recorded as "/data/".
                if (path.back() != '/') path += '/';
                config.exec("INSERT INTO Databases (Name, Path) VALUES (?1, ?2)", {name, path});
            }
        }
        // Covers databases that existed before as well as new ones, so the statistics are renewed
        // at each start.
        for (const auto& [name, creator] : creators_) {
            if (!servesFromServer(name)) refreshStatistics((fs::path(configPath_) / (name + ".hwdb")).string());
        }
    }
    // Set only after everything above succeeded: if start() throws, the engine stays inactive and
    // start() can be called again.
    active_ = true;
    if (keptRefresh_.count() > 0 && !keptSums_.empty() && !refresher_.joinable()) {
        // stopRefresher() leaves the flag true, so without this reset a thread started after a
        // stop() would end at once.
        refreshStop_ = false;
        refresher_ = std::thread([this] { refreshLoop(); });
    }
}

void Engine::refreshStatistics(const std::string& file) {
    // Sampled statistics let the planner skip through an index for DISTINCT and pick the
    // narrower index; a sample keeps this to milliseconds on a million rows.
    try {
        detail::SqliteConnection db(file, false, false);
        // The limit belongs to the connection, so it has to be set on the one that runs ANALYZE.
        db.exec("PRAGMA analysis_limit=1000");
        db.exec("ANALYZE");
    } catch (const Error&) {
        // A damaged file is reported when a session opens the table; statistics are optional.
    }
}

void Engine::stop() {
    // Must come first: a refresh still running calls pool(), which would create a new pool after
    // the maps have been emptied.
    stopRefresher();
    active_ = false;
    std::map<std::string, std::shared_ptr<detail::ConnectionPool>> pools;
    std::shared_ptr<detail::ConnectionPool> internal;
    {
        std::lock_guard lock(poolsMutex_);
        // The pools are moved out under the lock and shut down after it is released, so closing
        // connections does not hold up other users of poolsMutex_.
        pools.swap(pools_);
        internal.swap(internal_);
    }
    for (auto& [file, pool] : pools) pool->shutdown();
    if (internal) internal->shutdown();
}

// Read when a pool is created; pools that already exist keep their size.
void Engine::setConnectionPoolSize(std::size_t size) { poolSize_ = size; }

void Engine::keepIntervalSum(const std::string& name, const std::string& table, const std::string& key,
                             const std::string& start, const std::string& end) {
    // Stored in upper case because pool() looks it up that way. Calls add up: each appends a
    // definition to those of the same database.
    keptSums_[upper(name)].push_back({table, key, start, end});
}

void Engine::refreshKeptSums() {
    for (const auto& [name, definitions] : keptSums_) {
        if (servesFromServer(name)) continue;
        // The pool pointer is declared before the borrowed connection, so the connection is given
        // back before the pointer is released. An error from here ends the pass, and the databases
        // after it in the map are not read.
        auto p = pool(name);
        detail::Borrowed c(*p);
        if (auto* file = dynamic_cast<detail::SqliteConnection*>(&*c)) file->readAllKeptSums();
    }
}

// Linux keeps the nice value per thread, so passing the thread id lowers this thread alone. The
// first pass runs at once, and the period counts from the end of a pass: with 20 s and a pass of 3
// s, passes begin 23 s apart.
void Engine::refreshLoop() {
    // Below the requests: the refresh takes what the cores have left.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    std::unique_lock lock(refreshMutex_);
    while (!refreshStop_) {
        // The lock is released during the reading so that stopRefresher() can set the flag
        // meanwhile. The predicate of wait_for() is tested before sleeping, so a stop requested
        // during a pass is not missed.
        lock.unlock();
        try {
            refreshKeptSums();
        } catch (const std::exception&) {
            // A database not there yet, or busy: the next round tries again, and until then a
            // request reads the figure it needs.
        }
        lock.lock();
        refreshWake_.wait_for(lock, keptRefresh_, [this] { return refreshStop_; });
    }
}

// Waits for a pass in progress to finish. Calling it again is harmless, since the thread is then
// no longer joinable; both stop() and the destructor rely on that.
void Engine::stopRefresher() {
    {
        std::lock_guard lock(refreshMutex_);
        refreshStop_ = true;
    }
    refreshWake_.notify_all();
    if (refresher_.joinable()) refresher_.join();
}

std::size_t Engine::connectionPoolSize() const {
    if (poolSize_ > 0) return poolSize_;
    // One usable core gives 2 connections, eight give 16.
    return std::max<std::size_t>(2, 2 * static_cast<std::size_t>(hw::UsableCores()));
}

// The key's prefix tells the kinds apart: "P:" a server database, "C:" the configuration file,
// "D:" any other file. The caller shares ownership, so a pool it holds outlives stop().
std::shared_ptr<detail::ConnectionPool> Engine::pool(const std::string& name) {
    const bool configuration = detail::iequals(name, "Configuration");
    std::string key;
    if (!configuration && servesFromServer(name)) {
        key = "P:" + upper(name);
    } else {
        // Keyed by file: a database registered anew at another path gets connections of its own.
        const std::string file = databaseFile(name);
        // Checked on each call, not only when the pool is made, so a file that has since
        // disappeared is reported here.
        if (!fs::exists(file)) throw Error("Database file not found: " + file, Error::kDatabaseFile);
        key = (configuration ? "C:" : "D:") + file;
    }
    // Taken only after databaseFile() has returned: that call goes through internalPool(), which
    // locks the same non-recursive mutex.
    std::lock_guard lock(poolsMutex_);
    auto& slot = pools_[key];
    if (!slot) {
        std::shared_ptr<detail::KeptSums> kept;
        if (auto it = keptSums_.find(upper(name)); it != keptSums_.end() && key[0] == 'D') {
            // One object for the whole pool: the factory below captures the pointer and passes it
            // to each connection it opens, so they share the same sums.
            kept = std::make_shared<detail::KeptSums>(it->second);
        }
        // The factory must not run while poolsMutex_ is held, because openConnection() reaches
        // internalPool() and would lock it again.
        slot = std::make_shared<detail::ConnectionPool>(
            [this, name, kept] {
                auto c = openConnection(name);
                if (auto* file = dynamic_cast<detail::SqliteConnection*>(c.get())) {
                    // Both settings belong to a connection rather than to the file, so each new
                    // connection needs them.
                    file->exec(kPooledCacheSize);
                    file->exec(kPooledCheckpointPages);
                    if (kept) file->keepSums(kept);
                }
                return c;
            },
            connectionPoolSize(), connectionWait_);
    }
    return slot;
}

detail::ConnectionPool& Engine::internalPool() {
    std::lock_guard lock(poolsMutex_);
    if (!internal_) {
        // Holds a single connection, so the engine's own look-ups take turns. Code that has
        // borrowed it must not call databaseFile(), which would wait for that same connection.
        internal_ = std::make_shared<detail::ConnectionPool>(
            [file = configurationFile()] { return std::make_unique<detail::SqliteConnection>(file, false, true); }, 1,
            connectionWait_);
    }
    return *internal_;
}

Engine::ConnectionStats Engine::connectionStats() const {
    std::lock_guard lock(poolsMutex_);
    ConnectionStats total;
    auto add = [&total](const detail::ConnectionPool& pool) {
        const auto s = pool.stats();
        total.open += s.open;
        total.idle += s.idle;
        total.borrows += s.borrows;
        total.waits += s.waits;
    };
    for (const auto& [file, pool] : pools_) add(*pool);
    if (internal_) add(*internal_);
    return total;
}

// Throws when the engine is not started, but returns false for an unknown user or a wrong
// password. The user name is compared with case, unlike in the Users table.
bool Engine::checkPassword(const std::string& user, const std::string& password) {
    if (!active_) throw Error("The database engine is not started", Error::kSignIn);
    if (user != kAdministrator) return false;
    const std::string key = digest(digestKey_, password);
    {
        std::lock_guard lock(mutex_);
        // The empty check guards the comparison, which reads key.size() bytes from both sides.
        // sodium_memcmp() takes the same time wherever the bytes differ.
        if (!verifiedKey_.empty() && sodium_memcmp(key.data(), verifiedKey_.data(), key.size()) == 0) return true;
    }
    detail::ResultSet rs;
    {
        detail::Borrowed config(internalPool());
        sqlite(config).exec("SELECT PasswordHash FROM Users WHERE Name = ?1", {user}, &rs);
    }
    if (rs.rows.empty()) return false;
    // The slow hashing runs with neither mutex_ nor the internal connection held, so other
    // sign-ins and look-ups go on meanwhile. A wrong password leaves the remembered digest in
    // place.
    if (crypto_pwhash_str_verify(rs.rows[0][0].text().c_str(), password.c_str(), password.size()) != 0) return false;
    // Remember the verified password as a keyed digest so that later sign-ins cost no hashing.
    std::lock_guard lock(mutex_);
    verifiedKey_ = key;
    return true;
}

std::vector<std::string> Engine::quickCheck(const std::string& name) {
    // A database on a PostgreSQL server has no file here; the server keeps its own pages sound.
    if (servesFromServer(name)) return {};
    // Stays outside the try block so that an unregistered name throws instead of being listed as a
    // problem.
    const std::string file = databaseFile(name);
    std::vector<std::string> problems;
    try {
        detail::SqliteConnection db(file, false, detail::iequals(name, "Configuration"));
        detail::ResultSet rs;
        db.exec("PRAGMA quick_check", {}, &rs);
        for (const auto& row : rs.rows) {
            // A sound file yields the single row "ok", which is left out so that the result is
            // empty.
            if (!row.empty() && row[0].isText() && row[0].text() != "ok") problems.push_back(row[0].text());
        }
    } catch (const Error& e) {
        problems.push_back(e.what());
    }
    return problems;
}

std::string Engine::databaseFile(const std::string& name) {
    if (detail::iequals(name, "Configuration")) return configurationFile();
    detail::ResultSet rs;
    {
        detail::Borrowed config(internalPool());
        sqlite(config).exec("SELECT Name, Path FROM Databases WHERE Name = ?1", {name}, &rs);
    }
    if (rs.rows.empty()) throw Error("Database \"" + name + "\" is not registered", Error::kUnknownDatabase);
    // Uses the name as registered, not as asked for: the column ignores case but file names may
    // not. With the row "Hours" at "/data/", asking for "hours" gives "/data/Hours.hwdb".
    return (fs::path(rs.rows[0][1].text()) / (rs.rows[0][0].text() + ".hwdb")).string();
}

std::string Engine::nextSessionName() {
    std::lock_guard lock(mutex_);
    // Incremented before use, so the first name is "HWSession_1"; the lock keeps names distinct
    // when threads open sessions together.
    return "HWSession_" + std::to_string(++sessionCounter_);
}

}  // namespace engine
