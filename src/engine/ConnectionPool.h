#pragma once

// Internal to the engine layer: the open connections to one database (a file or a PostgreSQL
// server), lent to the engine sessions. A connection serves one holder at a time; at most
// `capacity` are open at once, so descriptors, page caches and server connections stay bounded
// whatever the number of sessions. Borrowers
// wait in arrival order, and each connection keeps its prepared statements across holders.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine::detail {

class Connection;

class ConnectionPool {
public:
    // Opens a new connection; may throw (a missing or damaged file).
    using Factory = std::function<std::unique_ptr<Connection>()>;

    ConnectionPool(Factory factory, std::size_t capacity, std::chrono::milliseconds maxWait);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // An idle connection, a new one while fewer than `capacity` are open, or the next one given
    // back. Throws Error(kBusy) when none came within maxWait, and passes on what the factory throws.
    std::unique_ptr<Connection> acquire();
    // Takes a connection back; a transaction it still holds is rolled back first, and a connection
    // that cannot be rolled back is closed. Never throws.
    void release(std::unique_ptr<Connection> connection) noexcept;
    // Closes the idle connections; later releases close theirs too (the engine stops).
    void shutdown();

    struct Stats {
        std::size_t capacity = 0;
        std::size_t open = 0;      // lent out or idle
        std::size_t idle = 0;
        std::size_t waiting = 0;   // borrowers waiting now
        std::uint64_t borrows = 0;
        std::uint64_t waits = 0;   // borrows that had to wait
    };
    Stats stats() const;

private:
    struct Waiter {
        std::condition_variable ready;
        std::unique_ptr<Connection> connection;   // handed over by release()
        bool mayOpen = false;                     // a slot came free: open a new connection
        bool done = false;
    };
    std::unique_ptr<Connection> open();
    void handOver(std::unique_lock<std::mutex>& lock);

    Factory factory_;
    const std::size_t capacity_;
    const std::chrono::milliseconds maxWait_;
    mutable std::mutex mutex_;   // guards everything below
    std::vector<std::unique_ptr<Connection>> idle_;   // the most recently used at the back
    std::deque<Waiter*> waiters_;
    std::size_t open_ = 0;
    std::uint64_t borrows_ = 0;
    std::uint64_t waits_ = 0;
    bool shutdown_ = false;
};

// A connection borrowed for one scope.
class Borrowed {
public:
    explicit Borrowed(ConnectionPool& pool) : pool_(pool), connection_(pool.acquire()) {}
    ~Borrowed() { pool_.release(std::move(connection_)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace engine::detail
