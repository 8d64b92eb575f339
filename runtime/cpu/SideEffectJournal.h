#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/SideEffect.h"

class Core;

namespace psx::cpu {

// The most effects one journal logs.
inline constexpr std::size_t kMaxSideEffectsPerCall = 1'048'576;

// The first effect refused at the bound, and how the bound ended the call.
struct JournalBoundViolation {
    SideEffectMode mode = SideEffectMode::original;
    SideEffect effect;
    std::uint64_t journaled = 0;
    std::uint64_t refused = 0;
    bool stopped = false;

    std::string describe() const;
};

// Thrown in native mode when the bound is reached outside translated code.
struct JournalBoundExceeded {};
// Thrown when a discarded run touches a device or host state.
struct DiscardedRunTouchedDevice {};

// Records, in order, every effect a run has outside guest memory and
// registers, and decides by its mode whether each may happen. While one is
// installed on a Core, device accesses, host services, SYSCALLs and pending
// work ask it first. Exceptions are never thrown across translated code:
// inside it a stop is requested from the executor instead.
class SideEffectJournal {
public:
    // Installs a journal on a Core for its lifetime; journals nest.
    class Scope {
    public:
        Scope(Core& core, SideEffectJournal& journal);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Core& core_;
        SideEffectJournal* previous_;
    };

    // Opened by the executor around every run of translated code.
    class TranslatedExecutionScope {
    public:
        explicit TranslatedExecutionScope(Core& core);
        ~TranslatedExecutionScope();
        TranslatedExecutionScope(const TranslatedExecutionScope&) = delete;
        TranslatedExecutionScope& operator=(const TranslatedExecutionScope&) = delete;

    private:
        SideEffectJournal* journal_;
    };

    explicit SideEffectJournal(SideEffectMode mode, std::span<const SideEffect> recorded = {});

    // Device access through the Core.
    std::optional<std::uint32_t> replayDeviceRead(std::uint32_t address, std::uint32_t width);
    void recordDeviceRead(std::uint32_t address, std::uint32_t width, std::uint32_t value);
    bool admitDeviceWrite(std::uint32_t address, std::uint32_t width, std::uint32_t value);

    // Host services, SYSCALLs and pending work.
    bool admitHostService(SideEffectKind kind, std::uint32_t address, std::uint32_t function, bool keepsHostState);
    bool admitSyscall(std::uint32_t selector, std::uint32_t pc);
    bool admitPendingWork();

    void withhold(std::span<const std::uint32_t> addresses);
    void stopDeferredDiscardedRun();
    void markUnreplayable(std::string text);
    void refuseAtBound(const SideEffect& effect);

    SideEffectMode mode() const { return mode_; }
    const std::vector<SideEffect>& effects() const { return log_; }
    const std::optional<std::string>& unreplayable() const { return unreplayable_; }
    const std::optional<JournalBoundViolation>& boundViolation() const { return boundViolation_; }
    const std::optional<SideEffect>& discardStop() const { return discardStop_; }
    std::span<const std::uint32_t> discardStopCallers() const { return {stopCallers_.data(), stopCallerCount_}; }
    bool withholdsGuestTime() const { return mode_ != SideEffectMode::original; }
    std::uint64_t withheldPendingWork() const { return withheldPendingWork_; }
    std::optional<std::size_t> firstDivergence() const;
    bool matchesRecordedAt(std::size_t index, const SideEffect& effect) const;

private:
    void append(const SideEffect& effect);
    void stopDiscardedRun(const SideEffect& effect);
    void noteStopCallers();
    void markPerformed(const SideEffect& effect);
    std::uint32_t replayedReadValue(std::uint32_t address, std::uint32_t width) const;

    SideEffectMode mode_;
    std::span<const SideEffect> recorded_;
    std::vector<SideEffect> log_;
    std::optional<std::string> unreplayable_;
    std::optional<std::size_t> firstDivergence_;
    std::vector<std::uint32_t> withheld_;
    std::optional<JournalBoundViolation> boundViolation_;
    std::uint64_t translatedDepth_ = 0;
    Core* core_ = nullptr;
    bool stopRequested_ = false;
    std::optional<SideEffect> discardStop_;
    std::array<std::uint32_t, 6> stopCallers_{};
    std::size_t stopCallerCount_ = 0;
    std::uint64_t withheldPendingWork_ = 0;
};

}  // namespace psx::cpu
