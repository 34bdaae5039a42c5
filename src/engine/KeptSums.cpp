/*
 * Keeps sums per key in memory and moves them by published row changes, so the database is read
 * only when a figure is missing or too old. A reader that gets nothing from known() registers with
 * a start call, reads its snapshot and hands its ticket back to the matching finish or abandon
 * call. Changes published in between are collected and added to the result. Dropping the figures
 * also outdates the tickets handed out before.
 */
#include "engine/KeptSums.h"

#include "engine/Tokens.h"

namespace engine::detail {

// The vectors are sized from definitions_, not from the parameter, which is already moved from;
// this relies on definitions_ being declared before them.
KeptSums::KeptSums(std::vector<IntervalSumDefinition> definitions, std::chrono::steady_clock::duration maxAge)
    : definitions_(std::move(definitions)),
      maxAge_(maxAge),
      figures_(definitions_.size()),
      wholeReads_(definitions_.size()) {}

std::optional<std::size_t> KeptSums::find(const std::string& table, const std::string& key, const std::string& start,
                                          const std::string& end) const {
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
        const auto& d = definitions_[i];
        if (iequals(d.table, table) && iequals(d.key, key) && iequals(d.start, start) && iequals(d.end, end)) return i;
    }
    return std::nullopt;
}

void KeptSums::publish(const std::vector<KeptDelta>& deltas) noexcept {
    if (deltas.empty()) return;
    std::lock_guard lock(mutex_);
    for (const auto& d : deltas) {
        // A whole read collects changes for keys without a figure too, as its snapshot may lack
        // their rows.
        if (auto& whole = wholeReads_[d.definition]; whole.reading) whole.changed[d.key] += d.seconds;
        auto& figures = figures_[d.definition];
        auto it = figures.find(d.key);
        if (it == figures.end()) continue;   // not kept: the next reader reads it whole
        // The old figure moves even during a new read, so known() can go on serving it meanwhile.
        it->second.seconds += d.seconds;
        if (it->second.reading) it->second.changedWhileReading += d.seconds;
    }
}

void KeptSums::layoutChanged() noexcept {
    std::lock_guard lock(mutex_);
    layoutEpoch_.fetch_add(1, std::memory_order_release);
    // A ticket drawn before this has a smaller generation and is refused; one drawn after equals
    // lostAt_ and counts. From generation 4, lostAt_ becomes 5: ticket 4 is dropped, ticket 5
    // kept.
    lostAt_ = ++generation_;
    for (auto& figures : figures_) figures.clear();
}

std::optional<std::int64_t> KeptSums::known(std::size_t definition, const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto& figures = figures_.at(definition);
    auto it = figures.find(key);
    if (it == figures.end() || !it->second.known) return std::nullopt;
    // The age runs from the last database read; publish() does not renew it, so a busy figure
    // expires as well.
    if (std::chrono::steady_clock::now() - it->second.readAt >= maxAge_) return std::nullopt;
    return it->second.seconds;
}

KeptSums::Ticket KeptSums::startReading(std::size_t definition, const std::string& key) {
    std::lock_guard lock(mutex_);
    // Creates an unknown entry if needed, so that publish() finds it and collects changes from now
    // on.
    Figure& f = figures_.at(definition)[key];
    // Only the first reader may store its result, because changedWhileReading counts from that
    // reader's snapshot.
    Ticket ticket{generation_, !f.reading};
    if (ticket.keep) {
        f.reading = true;
        f.changedWhileReading = 0;
    }
    return ticket;
}

void KeptSums::finishReading(std::size_t definition, const std::string& key, std::int64_t seconds,
                             const Ticket& ticket) {
    if (!ticket.keep) return;
    std::lock_guard lock(mutex_);
    if (ticket.generation < lostAt_) return;   // the figures were dropped while reading
    Figure& f = figures_.at(definition)[key];
    // A snapshot sum of 100 with +30 published since is kept as 130.
    f.seconds = seconds + f.changedWhileReading;
    f.readAt = std::chrono::steady_clock::now();
    f.known = true;
    f.reading = false;
}

void KeptSums::abandonReading(std::size_t definition, const std::string& key, const Ticket& ticket) noexcept {
    if (!ticket.keep) return;
    std::lock_guard lock(mutex_);
    // An entry found now would belong to a later reader, whose flag must stay set.
    if (ticket.generation < lostAt_) return;
    auto& figures = figures_.at(definition);
    auto it = figures.find(key);
    if (it != figures.end()) it->second.reading = false;
}

KeptSums::Ticket KeptSums::startReadingAll(std::size_t definition) {
    std::lock_guard lock(mutex_);
    auto& whole = wholeReads_.at(definition);
    Ticket ticket{generation_, !whole.reading};
    if (ticket.keep) {
        whole.reading = true;
        whole.changed.clear();
    }
    return ticket;
}

void KeptSums::finishReadingAll(std::size_t definition, const std::map<std::string, std::int64_t>& sums,
                                const Ticket& ticket) {
    if (!ticket.keep) return;
    std::lock_guard lock(mutex_);
    auto& whole = wholeReads_.at(definition);
    // Cleared before the generation check, since layoutChanged() leaves wholeReads_ alone and a
    // flag left set would deny every later whole read its ticket.
    whole.reading = false;
    std::map<std::string, std::int64_t> changed;
    changed.swap(whole.changed);
    if (ticket.generation < lostAt_) return;   // the figures were dropped while reading
    auto& figures = figures_.at(definition);
    const auto now = std::chrono::steady_clock::now();
    auto keep = [&](const std::string& key, std::int64_t seconds) {
        Figure& f = figures[key];
        if (f.reading) return;
        auto moved = changed.find(key);
        f.seconds = seconds + (moved == changed.end() ? 0 : moved->second);
        f.readAt = now;
        f.known = true;
    };
    for (const auto& [key, seconds] : sums) keep(key, seconds);
    // Keys without rows in the snapshot: kept ones whose rows went, and new ones since.
    for (auto& [key, f] : figures) {
        // A figure kept at 50 whose key is missing from the snapshot becomes 0, or 20 if +20 was
        // published since. An entry that is neither known nor changed stays unknown.
        if (!sums.count(key) && (f.known || changed.count(key))) keep(key, 0);
    }
    for (const auto& [key, seconds] : changed) {
        if (!figures.count(key)) keep(key, 0);
    }
}

void KeptSums::abandonReadingAll(std::size_t definition, const Ticket& ticket) noexcept {
    if (!ticket.keep) return;
    std::lock_guard lock(mutex_);
    auto& whole = wholeReads_.at(definition);
    whole.reading = false;
    whole.changed.clear();
}

}  // namespace engine::detail
