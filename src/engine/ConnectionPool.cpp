/*
 * Lends database connections to one holder at a time and queues borrowers once all slots are
 * taken. One mutex guards the idle list, the queue and open_, which counts connections lent, idle
 * or being opened. A returned connection goes straight to the first waiter and becomes idle only
 * when nobody waits. Opening, rolling back and closing run outside the mutex, so slow database
 * work holds up no other borrower.
 */
#include "engine/ConnectionPool.h"

#include <algorithm>

#include "engine/Connection.h"
#include "engine/Error.h"

namespace engine::detail {

// A capacity of 0 becomes 1; otherwise every borrower would wait until its deadline.
ConnectionPool::ConnectionPool(Factory factory, std::size_t capacity, std::chrono::milliseconds maxWait)
    : factory_(std::move(factory)), capacity_(std::max<std::size_t>(1, capacity)), maxWait_(maxWait) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<Connection> ConnectionPool::acquire() {
    std::unique_lock lock(mutex_);
    ++borrows_;
    // Newcomers queue behind existing waiters, which keeps arrival order.
    if (waiters_.empty()) {
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        if (open_ < capacity_) {
            ++open_;
            lock.unlock();
            return open();
        }
    }
    ++waits_;
    Waiter self;
    waiters_.push_back(&self);
    const auto deadline = std::chrono::steady_clock::now() + maxWait_;
    while (!self.done) {
        // A handover may coincide with the timeout; checking done again keeps that connection or
        // slot from being lost.
        if (self.ready.wait_until(lock, deadline) == std::cv_status::timeout && !self.done) {
            // The queue points into this stack frame, so the entry must go before the throw.
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
            throw Error("Every connection to the database stayed busy for " +
                            std::to_string(maxWait_.count() / 1000) + " s; try again later",
                        Error::kBusy);
        }
    }
    if (self.connection) return std::move(self.connection);
    lock.unlock();   // a slot came free and is counted for this borrower
    return open();
}

std::unique_ptr<Connection> ConnectionPool::open() {
    try {
        return factory_();
    } catch (...) {
        std::unique_lock lock(mutex_);
        --open_;
        handOver(lock);
        throw;
    }
}

// Gives a free slot to the first waiter, who then opens a connection of its own.
void ConnectionPool::handOver(std::unique_lock<std::mutex>&) {
    // release() unlocks while closing, so a newcomer may already hold the slot: with capacity 1,
    // open_ is 1 again and the waiter stays queued.
    if (waiters_.empty() || open_ >= capacity_) return;
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    ++open_;
    next->mayOpen = true;
    next->done = true;
    next->ready.notify_one();
}

void ConnectionPool::release(std::unique_ptr<Connection> connection) noexcept {
    if (!connection) return;
    bool healthy = true;
    try {
        connection->holdReadSnapshots(false);
        connection->rollback();
        healthy = !connection->inTransaction();
    } catch (...) {
        healthy = false;
    }
    std::unique_lock lock(mutex_);
    if (healthy && !shutdown_) {
        if (!waiters_.empty()) {
            Waiter* next = waiters_.front();
            waiters_.pop_front();
            next->connection = std::move(connection);
            next->done = true;
            // Notified under the lock: once done is visible, the borrower may return and destroy
            // its Waiter.
            next->ready.notify_one();
        } else {
            idle_.push_back(std::move(connection));
        }
        return;
    }
    --open_;
    lock.unlock();
    connection.reset();   // closing touches the file: outside the lock
    lock.lock();
    handOver(lock);
}

void ConnectionPool::shutdown() {
    std::vector<std::unique_ptr<Connection>> closing;
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        // Lent connections stay counted until release() closes them.
        open_ -= idle_.size();
        closing.swap(idle_);
    }
}

ConnectionPool::Stats ConnectionPool::stats() const {
    std::lock_guard lock(mutex_);
    Stats s;
    s.capacity = capacity_;
    s.open = open_;
    s.idle = idle_.size();
    s.waiting = waiters_.size();
    s.borrows = borrows_;
    s.waits = waits_;
    return s;
}

}  // namespace engine::detail
