#pragma once

// Internal to the engine layer: sums per key that the engine keeps current for one database file,
// so that a hot aggregate over many rows ("the seconds charged to a project") is read without
// walking the rows again after every write.
//
// A sum is defined before the engine starts (Engine::keepIntervalSum). Every connection of the
// file's pool follows the row changes of the defined tables through SQLite's pre-update hook and
// publishes them here once they are committed; the kept figures move by those changes.
//
// The commit gate makes a figure read from the database agree with the published changes: a
// connection holds it shared from a commit that carries followed changes until they are
// published, and a reader holds it exclusively while its read snapshot starts and it registers
// (startReading). So every commit inside the snapshot is published before the registration, and
// every change published after it is outside the snapshot and is added to the figure read.
//
// Writers outside this process are not seen: a figure is read afresh once it is older than
// `maxAge` (the engine may refresh every figure before that, off the request path). Changes that
// could not be followed (a table rebuilt, a layout the hook does not know) drop every figure, also
// those being read.
//
// Thread safety: all members may be called from any thread; `mutex_` guards the figures.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine::detail {

// The whole seconds from `start` to `end` summed per value of `key` over the rows of `table`.
struct IntervalSumDefinition {
    std::string table, key, start, end;
};

// One committed row change, as the difference it makes to one key's sum.
struct KeptDelta {
    std::size_t definition;
    std::string key;
    std::int64_t seconds;
};

class KeptSums {
public:
    explicit KeptSums(std::vector<IntervalSumDefinition> definitions,
                      std::chrono::steady_clock::duration maxAge = std::chrono::seconds(60));
    KeptSums(const KeptSums&) = delete;
    KeptSums& operator=(const KeptSums&) = delete;

    const std::vector<IntervalSumDefinition>& definitions() const { return definitions_; }
    // Which definition sums over `table` with these columns; nullopt when none.
    std::optional<std::size_t> find(const std::string& table, const std::string& key, const std::string& start,
                                    const std::string& end) const;

    // Moves the kept figures by changes that are committed and visible.
    void publish(const std::vector<KeptDelta>& deltas) noexcept;
    // A layout counter: connections look their watched columns up again when it moves. Every
    // statement asks, so it is read without the mutex.
    std::uint64_t layoutEpoch() const { return layoutEpoch_.load(std::memory_order_acquire); }
    // The table was rebuilt or changes went unseen: connections look their columns up again and
    // every figure is read afresh, also those being read right now.
    void layoutChanged() noexcept;

    std::shared_mutex& gate() { return gate_; }

    // The kept figure when there is a fresh one.
    std::optional<std::int64_t> known(std::size_t definition, const std::string& key);
    // Call with the gate held exclusively, right after the read snapshot started.
    struct Ticket {
        std::uint64_t generation = 0;
        bool keep = false;   // false while another reader reads the same key
    };
    Ticket startReading(std::size_t definition, const std::string& key);
    // Keeps what was read in that snapshot, moved by the changes published since.
    void finishReading(std::size_t definition, const std::string& key, std::int64_t seconds, const Ticket& ticket);
    void abandonReading(std::size_t definition, const std::string& key, const Ticket& ticket) noexcept;

    // Every key's figure read at once (a refresh off the request path), in the same way: start
    // with the gate held exclusively right after the read snapshot started, finish with the sums
    // read in that snapshot (a key missing from them summed to nothing). A key that a single
    // reader reads meanwhile is left to it.
    Ticket startReadingAll(std::size_t definition);
    void finishReadingAll(std::size_t definition, const std::map<std::string, std::int64_t>& sums,
                          const Ticket& ticket);
    void abandonReadingAll(std::size_t definition, const Ticket& ticket) noexcept;

private:
    struct Figure {
        std::int64_t seconds = 0;
        std::chrono::steady_clock::time_point readAt;
        bool known = false;
        bool reading = false;
        std::int64_t changedWhileReading = 0;
    };

    const std::vector<IntervalSumDefinition> definitions_;
    const std::chrono::steady_clock::duration maxAge_;
    std::shared_mutex gate_;
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;            // guarded by mutex_
    std::uint64_t lostAt_ = 0;                // guarded by mutex_
    std::atomic<std::uint64_t> layoutEpoch_{1};
    std::vector<std::map<std::string, Figure>> figures_;   // per definition; guarded by mutex_
    // Per definition, while every key is read at once: the changes published since its snapshot.
    struct WholeRead {
        bool reading = false;
        std::map<std::string, std::int64_t> changed;
    };
    std::vector<WholeRead> wholeReads_;   // guarded by mutex_
};

}  // namespace engine::detail
