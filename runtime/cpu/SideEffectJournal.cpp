/*
 * Implements the journal that logs each effect a guest run has outside memory and registers and
 * decides, by its mode, whether the effect goes ahead. Every device, host-service, syscall and
 * pending-work hook goes through append, which caps the log at kMaxSideEffectsPerCall and, in
 * native mode, keeps the first position where the log departs from the recorded run. A discarded
 * run stops at its first device or host-state effect: it throws at once when no translated code is
 * open, otherwise it asks the executor to stop and throws later from stopDeferredDiscardedRun.
 * Scope installs a journal on a Core and restores the previous one.
 */
#include "cpu/SideEffectJournal.h"

#include <fmt/format.h>

#include <algorithm>

#include "cpu/MipsrecExecutor.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"

namespace psx::cpu {

// stopped selects the wording; it is true only when refuseAtBound threw.
std::string JournalBoundViolation::describe() const {
    return fmt::format(
        "{} path reached the {}-effect per-call side-effect journal bound at {} after {} journaled effect(s); {} "
        "further effect(s) were refused and are NOT in the log; the call {}stopped and the run continues from the "
        "original. A call that reaches this bound is a gate failure, not a comparison",
        sideEffectPathName(mode), kMaxSideEffectsPerCall, describeSideEffect(effect), journaled, refused,
        stopped ? "was " : "could not be ");
}

// Also hands the Core to the journal, which noteStopCallers and the deferred stop use; the
// destructor restores whatever journal was installed before, so scopes must end in reverse order.
SideEffectJournal::Scope::Scope(Core& core, SideEffectJournal& journal)
    : core_(core), previous_(core.sideEffectJournal) {
    journal.core_ = &core;
    core.sideEffectJournal = &journal;
}

SideEffectJournal::Scope::~Scope() { core_.sideEffectJournal = previous_; }

// Keeps the journal installed at entry, so the decrement lands on the same journal even if a Scope
// swaps it meanwhile.
SideEffectJournal::TranslatedExecutionScope::TranslatedExecutionScope(Core& core) : journal_(core.sideEffectJournal) {
    if (journal_ != nullptr) {
        ++journal_->translatedDepth_;
    }
}

SideEffectJournal::TranslatedExecutionScope::~TranslatedExecutionScope() {
    if (journal_ != nullptr) {
        --journal_->translatedDepth_;
    }
}

SideEffectJournal::SideEffectJournal(SideEffectMode mode, std::span<const SideEffect> recorded)
    : mode_(mode), recorded_(recorded) {}

// Divergence is checked by position: effect n against recorded entry n, so one extra or missing
// effect shifts every later one, and only the first mismatch is kept.
void SideEffectJournal::append(const SideEffect& effect) {
    if (log_.size() >= kMaxSideEffectsPerCall) {
        refuseAtBound(effect);
        return;
    }
    const std::size_t index = log_.size();
    if (mode_ == SideEffectMode::native && !firstDivergence_ && !matchesRecordedAt(index, effect)) {
        firstDivergence_ = index;
    }
    log_.push_back(effect);
}

void SideEffectJournal::refuseAtBound(const SideEffect& effect) {
    if (!boundViolation_) {
        // journaled is the log size at the bound, and refused counts this effect and every later
        // one.
        boundViolation_ = JournalBoundViolation{mode_, effect, log_.size(), 1, false};
    } else {
        ++boundViolation_->refused;
    }
    // Only native mode outside translated code throws; other modes, and native runs inside
    // translated code, keep running and just count refusals.
    if (mode_ == SideEffectMode::native && translatedDepth_ == 0) {
        boundViolation_->stopped = true;
        throw JournalBoundExceeded{};
    }
}

void SideEffectJournal::stopDiscardedRun(const SideEffect& effect) {
    if (mode_ != SideEffectMode::discarded) {
        return;
    }
    // Only the first stopping effect and its callers are kept.
    if (!discardStop_) {
        discardStop_ = effect;
        noteStopCallers();
    }
    // Inside translated code no exception may cross it, so the stop is requested from the executor
    // once and thrown later by stopDeferredDiscardedRun.
    if (translatedDepth_ == 0) {
        throw DiscardedRunTouchedDevice{};
    }
    if (!stopRequested_) {
        stopRequested_ = true;
        core_->mipsrecExecutor().requestStop();
    }
}

// The return addresses of the innermost guest calls, most recent first.
void SideEffectJournal::noteStopCallers() {
    if (core_ == nullptr) {
        return;
    }
    const GuestWriterLatch& latch = core_->writerLatch;
    // frames is read as a ring, newest first: if it holds 8 entries and depth is 10, the slots
    // read are 1, 0, 7, 6, 5, 4. Fewer than six callers are kept when depth is smaller.
    stopCallerCount_ = static_cast<std::size_t>(std::min<std::uint64_t>(latch.depth, stopCallers_.size()));
    for (std::size_t i = 0; i < stopCallerCount_; ++i) {
        stopCallers_[i] = latch.frames[(latch.depth - 1 - i) % latch.frames.size()].returnAddress;
    }
}

void SideEffectJournal::stopDeferredDiscardedRun() {
    // The request is cleared before throwing, so a deferred stop throws once, and only after every
    // translated run has closed.
    if (stopRequested_ && translatedDepth_ == 0) {
        stopRequested_ = false;
        throw DiscardedRunTouchedDevice{};
    }
}

// Only the first reason is kept.
void SideEffectJournal::markUnreplayable(std::string text) {
    if (!unreplayable_) {
        unreplayable_ = std::move(text);
    }
}

void SideEffectJournal::markPerformed(const SideEffect& effect) {
    if (!unreplayable_) {
        unreplayable_ = fmt::format("{} path performed {}", sideEffectPathName(mode_), describeSideEffect(effect));
    }
}

// Prefers the recorded effect at the same position when it is the same read; otherwise it falls
// back to the last recorded read of that address and width, else 0. Example: with recorded reads A
// and B, a third live read of A is past the record, so A's value from position 0 is returned.
std::uint32_t SideEffectJournal::replayedReadValue(std::uint32_t address, std::uint32_t width) const {
    const std::size_t index = log_.size();
    const auto isThisRead = [&](const SideEffect& e) {
        return e.kind == SideEffectKind::device_read && e.address == address && e.width == width;
    };
    if (index < recorded_.size() && isThisRead(recorded_[index])) {
        return recorded_[index].value;
    }
    if (recorded_.empty()) {
        return 0;
    }
    const auto last = std::find_if(recorded_.rbegin(), recorded_.rend(), isThisRead);
    return last != recorded_.rend() ? last->value : 0;
}

std::optional<std::uint32_t> SideEffectJournal::replayDeviceRead(std::uint32_t address, std::uint32_t width) {
    switch (mode_) {
        case SideEffectMode::original:
            return std::nullopt;
        // Every device read in a discarded run yields 0; it is logged before the run is stopped.
        case SideEffectMode::discarded: {
            const SideEffect effect{SideEffectKind::device_read, address, width, 0};
            append(effect);
            stopDiscardedRun(effect);
            return 0u;
        }
        case SideEffectMode::native:
            break;
    }
    const std::uint32_t value = replayedReadValue(address, width);
    append({SideEffectKind::device_read, address, width, value});
    return value;
}

void SideEffectJournal::recordDeviceRead(std::uint32_t address, std::uint32_t width, std::uint32_t value) {
    append({SideEffectKind::device_read, address, width, value});
}

bool SideEffectJournal::admitDeviceWrite(std::uint32_t address, std::uint32_t width, std::uint32_t value) {
    const SideEffect effect{SideEffectKind::device_write, address, width, value};
    append(effect);
    stopDiscardedRun(effect);
    // True only in original mode, meaning the write reaches the device; native and discarded runs
    // only log it.
    return mode_ == SideEffectMode::original;
}

bool SideEffectJournal::admitHostService(SideEffectKind kind, std::uint32_t address, std::uint32_t function,
                                         bool keepsHostState) {
    const std::size_t position = log_.size();
    const SideEffect effect{kind, address, 0, function};
    append(effect);
    // In a discarded run, a withheld address is refused without stopping, a service keeping no
    // host state may run, and one that keeps host state stops the run.
    if (mode_ == SideEffectMode::discarded) {
        if (std::find(withheld_.begin(), withheld_.end(), address) != withheld_.end()) {
            return false;
        }
        if (!keepsHostState) {
            return true;
        }
        stopDiscardedRun(effect);
        return false;
    }
    // A nested override runs in native mode only when the recorded run has the same effect at the
    // same position; every other service marks the journal unreplayable, in original mode too, and
    // runs only in original mode.
    if (kind == SideEffectKind::nested_override) {
        return mode_ == SideEffectMode::original || matchesRecordedAt(position, effect);
    }
    markPerformed(effect);
    return mode_ == SideEffectMode::original;
}

bool SideEffectJournal::admitSyscall(std::uint32_t selector, std::uint32_t pc) {
    // Selectors 0 to 2 pass unlogged in discarded mode; every other selector is logged, stops a
    // discarded run and marks the journal unreplayable.
    if (mode_ == SideEffectMode::discarded && selector <= 2) {
        return true;
    }
    const SideEffect effect{SideEffectKind::syscall, pc, 0, selector};
    append(effect);
    stopDiscardedRun(effect);
    markPerformed(effect);
    return mode_ == SideEffectMode::original;
}

bool SideEffectJournal::admitPendingWork() {
    // Outside original mode the work is only counted, never serviced.
    if (mode_ != SideEffectMode::original) {
        ++withheldPendingWork_;
        return false;
    }
    append({SideEffectKind::pending_work, 0, 0, 0});
    markUnreplayable("original path serviced asynchronous pending work (interrupt or host turn)");
    return true;
}

void SideEffectJournal::withhold(std::span<const std::uint32_t> addresses) {
    // admitHostService consults the withheld list only in discarded mode, so any other mode is
    // fatal here.
    if (mode_ != SideEffectMode::discarded) {
        keplin::fatal("side-effect-journal", "withheld host services need a Discard journal");
    }
    withheld_.insert(withheld_.end(), addresses.begin(), addresses.end());
}

std::optional<std::size_t> SideEffectJournal::firstDivergence() const {
    if (firstDivergence_) {
        return firstDivergence_;
    }
    // In original mode no mismatch is ever noted, so only lengths are compared; unequal lengths
    // diverge at the shorter one, e.g. 5 logged against 7 recorded gives 5.
    if (log_.size() == recorded_.size()) {
        return std::nullopt;
    }
    return std::min(log_.size(), recorded_.size());
}

bool SideEffectJournal::matchesRecordedAt(std::size_t index, const SideEffect& effect) const {
    return index < recorded_.size() && recorded_[index] == effect;
}

}  // namespace psx::cpu
