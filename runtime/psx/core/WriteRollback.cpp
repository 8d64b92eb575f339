/*
 * Journals host writes in flat vectors shared by a stack of runs. Each Entry points at the written
 * bytes and at their old copy in saved_. kept_ holds each run's kept ranges back to back, split by
 * firstKept. arm pushes a Run that records the current vector sizes, and note journals every write
 * and reports whether all runs keep it. rollBack restores the newest run's unkept entries. It then
 * either clears everything, when that run is the outermost, or folds the run's kept entries into
 * the enclosing run.
 */
#include "psx/core/WriteRollback.h"

#include <algorithm>
#include <cstring>

namespace psx {

// The previous run is settled here because later keep calls only append to the newest run. Ids
// come from a counter that is never reset, so the first id is 1, and 0 means no run.
unsigned WriteRollback::arm() {
    if (!runs_.empty() && !runs_.back().settled) {
        settle(runs_.size() - 1);
    }
    runs_.push_back({entries_.size(), saved_.size(), kept_.size(), currentId_, true, true});
    currentId_ = ++counter_;
    return currentId_;
}

// A run's kept ranges end where the next run's begin, or at the end of kept_ for the newest run.
std::size_t WriteRollback::keptEnd(std::size_t run) const {
    return run + 1 < runs_.size() ? runs_[run + 1].firstKept : kept_.size();
}

// Sorts the run's kept spans and merges overlapping or touching ones, so that
// `keeps` can answer with one search.
void WriteRollback::settle(std::size_t run) {
    const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(runs_[run].firstKept);
    const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(keptEnd(run));
    std::sort(first, last, [](const Range& a, const Range& b) { return a.begin < b.begin; });
    auto merged = first;
    for (auto it = first; it != last; ++it) {
        // Touching ranges merge too: [10,20), [15,30) and [30,40) become [10,40).
        if (merged != first && it->begin <= (merged - 1)->end) {
            (merged - 1)->end = std::max((merged - 1)->end, it->end);
        } else {
            *merged++ = *it;
        }
    }
    const auto removed = static_cast<std::size_t>(last - merged);
    kept_.erase(merged, last);
    // Erasing merged ranges shifts every later run's kept ranges left by the same count.
    for (std::size_t later = run + 1; later < runs_.size(); ++later) {
        runs_[later].firstKept -= removed;
    }
    runs_[run].settled = true;
}

bool WriteRollback::keeps(std::size_t run, const unsigned char* begin, const unsigned char* end) {
    if (run >= runs_.size() || !runs_[run].keeping) {
        return false;
    }
    if (!runs_[run].settled) {
        settle(run);
    }
    const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(runs_[run].firstKept);
    const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(keptEnd(run));
    // Because settled ranges are sorted and disjoint, only the range just before the first one
    // starting after begin can contain the span. A span is kept only if that one range covers it
    // whole.
    auto after =
        std::upper_bound(first, last, begin, [](const unsigned char* b, const Range& r) { return b < r.begin; });
    return after != first && (after - 1)->end >= end;
}

void WriteRollback::keepNothing() {
    if (!runs_.empty()) {
        runs_.back().keeping = false;
    }
}

void WriteRollback::keep(const unsigned char* begin, const unsigned char* end) {
    if (runs_.empty()) {
        return;
    }
    kept_.push_back({begin, end});
    runs_.back().settled = false;
}

// Journals the write even when it is kept, because an enclosing run may still have to undo it. A
// single run that does not keep the span makes the answer false.
bool WriteRollback::note(unsigned char* bytes, unsigned length) {
    entries_.push_back({bytes, length, saved_.size()});
    saved_.insert(saved_.end(), bytes, bytes + length);
    if (kept_.empty()) {
        return false;
    }
    for (std::size_t run = runs_.size(); run-- > 0;) {
        if (!keeps(run, bytes, bytes + length)) {
            return false;
        }
    }
    return true;
}

void WriteRollback::rollBack() {
    if (runs_.empty()) {
        return;
    }
    const std::size_t newest = runs_.size() - 1;
    const Run finished = runs_[newest];
    // Entries are undone newest first, so bytes written twice end up holding the oldest saved
    // copy.
    for (std::size_t i = entries_.size(); i-- > finished.firstEntry;) {
        const Entry& entry = entries_[i];
        if (!keeps(newest, entry.bytes, entry.bytes + entry.length)) {
            std::memcpy(entry.bytes, saved_.data() + entry.savedOffset, entry.length);
        }
    }
    // The outermost run clears every vector and restores id 0; counter_ keeps counting.
    if (runs_.size() == 1) {
        entries_.clear();
        saved_.clear();
        kept_.clear();
        runs_.clear();
        currentId_ = finished.previousId;
        return;
    }
    compactInto(finished, newest);
}

// Keeps only the finished run's kept writes, with their old bytes, so the
// enclosing run can still undo them; then drops the finished run.
void WriteRollback::compactInto(const Run& finished, std::size_t finishedIndex) {
    std::size_t entryOut = finished.firstEntry;
    std::size_t savedOut = finished.savedSize;
    for (std::size_t i = finished.firstEntry; i < entries_.size(); ++i) {
        Entry entry = entries_[i];
        if (!keeps(finishedIndex, entry.bytes, entry.bytes + entry.length)) {
            continue;
        }
        // savedOut never exceeds the entry's offset, so the copy moves bytes toward the front and
        // memmove handles the overlap.
        std::memmove(saved_.data() + savedOut, saved_.data() + entry.savedOffset, entry.length);
        entry.savedOffset = savedOut;
        savedOut += entry.length;
        entries_[entryOut++] = entry;
    }
    entries_.resize(entryOut);
    saved_.resize(savedOut);
    // The finished run's kept ranges are dropped; its kept entries now belong to the enclosing
    // run, which undoes them unless it keeps them too.
    kept_.resize(finished.firstKept);
    runs_.pop_back();
    currentId_ = finished.previousId;
}

}  // namespace psx
