/*
 * Judges whether a native override and the guest routine it replaces ended one call alike.
 * judgeCompletedCall builds a Judgement over the two observations and runs its comparisons in a
 * fixed order: registers, then differing memory ranges with the dead-stack window cut out, then
 * the side-effect logs. Every difference goes through add, which keeps the first one and at most
 * kMaxFurtherDifferences more, while the register and memory counters keep counting all of them.
 * finish turns any recorded difference into a mismatch verdict, and outcomeDetail renders an
 * outcome as one log line.
 */
#include "cpu/DifferentialContract.h"

#include <fmt/format.h>

#include <algorithm>

#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/cpu/gpr_names.h"

namespace psx::cpu {
namespace {

// Folds a RAM address or any of its mirrors to an offset inside the 2 MiB of main RAM, e.g.
// 0x200040 becomes 0x40.
constexpr std::uint32_t kRamMask = 0x1FFFFF;
constexpr std::uint32_t kRamWindowEnd = 0x800000;  // main RAM and its three mirrors
constexpr std::uint32_t kCop0Status = 12;
constexpr std::size_t kShownBytes = 16;
constexpr std::size_t kGteRegisters = 32;

std::string hex32(std::uint32_t value) { return fmt::format("0x{:08X}", value); }

// A GTE register as the console reads it back: some registers keep only a
// 16-bit value, sign- or zero-extended.
std::uint32_t gteAsRead(std::size_t index, std::uint32_t raw) {
    // Computed for every index; for raw 0x0001FFFF this gives 0xFFFFFFFF.
    const auto signExtended = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(raw)));
    switch (index) {
        case 1:   // VZ0
        case 3:   // VZ1
        case 5:   // VZ2
        case 8:   // IR0
        case 9:   // IR1
        case 10:  // IR2
        case 11:  // IR3
            return signExtended;
        case 7:   // OTZ
        case 16:  // SZ0
        case 17:  // SZ1
        case 18:  // SZ2
        case 19:  // SZ3
            // Zero-extended, so raw 0x0001FFFF reads back as 0x0000FFFF.
            return raw & 0xFFFF;
        default:
            return raw;
    }
}

// The dead-stack window as a range of the snapshots' addresses (RAM from 0,
// scratchpad from its base); empty when the entry sp lies in neither.
psx::core::GuestAddressRange deadStackWindow(DeadStack deadStack) {
    const std::uint32_t sp = psx::core::physicalOf(deadStack.entrySp);
    // An sp at or past the RAM window is taken as scratchpad; when sp lies below the scratchpad
    // base, depth wraps around to a huge value and the second test rejects it.
    if (sp >= kRamWindowEnd) {
        const std::uint32_t depth = sp - Core::kScratchpadBase;
        if (sp < Core::kScratchpadBase || depth > Core::kScratchpadBytes) {
            return {};
        }
        // The window is clamped so it never starts below the scratchpad base: sp at base+0x100
        // with 0x400 dead bytes gives [base, base+0x100).
        return {sp - std::min(depth, deadStack.bytes), sp};
    }
    const std::uint32_t ramSp = sp & kRamMask;
    // Clamped at RAM offset 0 in the same way: ramSp 0x40 with 0x100 dead bytes gives [0, 0x40).
    return {ramSp - std::min(ramSp, deadStack.bytes), ramSp};
}

class Judgement {
public:
    Judgement(const CallObservation& original, const CallObservation& native) : original_(original), native_(native) {
        outcome_.originalEffects = original.effects.size();
        outcome_.nativeEffects = native.effects.size();
    }

    // Only the first difference and a bounded number after it keep their text; callers update the
    // counters themselves before calling.
    void add(std::string what, std::string original, std::string native) {
        DifferentialDifference difference{std::move(what), std::move(original), std::move(native)};
        if (!outcome_.first) {
            outcome_.first = std::move(difference);
        } else if (outcome_.further.size() < DifferentialOutcome::kMaxFurtherDifferences) {
            outcome_.further.push_back(std::move(difference));
        }
    }

    void compareRegister(std::string what, std::uint32_t original, std::uint32_t native) {
        if (original == native) {
            return;
        }
        // Counted even after add has stopped keeping differences, so the totals cover every
        // differing register.
        ++outcome_.registersDiffering;
        add(std::move(what), hex32(original), hex32(native));
    }

    // The continuation pc is compared first, so when it differs it becomes the reported first
    // difference.
    void compareRegisters(NativeReturn returns) {
        compareRegister("continuation pc", original_.result.pc, native_.result.pc);
        for (const unsigned r : kO32PreservedOrResultRegisters) {
            // A void native return leaves v0 and v1 as scratch, so registers 2 and 3 are not
            // compared.
            if (returns == NativeReturn::Void && (r == 2 || r == 3)) {
                continue;
            }
            compareRegister(fmt::format("register {}", kGprNames[r]), original_.snapshot.gpr[r],
                            native_.snapshot.gpr[r]);
        }
        compareRegister("cop0 status", original_.snapshot.cop0[kCop0Status], native_.snapshot.cop0[kCop0Status]);
        const auto& o = original_.snapshot.gte.registers;
        const auto& n = native_.snapshot.gte.registers;
        for (std::size_t i = 0; i < o.size(); ++i) {
            // Indices from 32 up are control registers, compared raw (i = 33 is control register
            // 1); data registers first pass through gteAsRead, so bits the console drops cannot
            // cause a mismatch.
            const bool control = i >= kGteRegisters;
            const std::size_t number = i % kGteRegisters;
            const std::uint32_t originalValue = control ? o[i] : gteAsRead(number, o[i]);
            const std::uint32_t nativeValue = control ? n[i] : gteAsRead(number, n[i]);
            compareRegister(fmt::format("gte {} register {}", control ? "control" : "data", number), originalValue,
                            nativeValue);
        }
    }

    void compareMemory(DeadStack deadStack) {
        const psx::core::GuestAddressRange window = deadStackWindow(deadStack);
        for (const psx::core::GuestAddressRange& range : differingRanges(original_.snapshot, native_.snapshot)) {
            const std::uint32_t insideBegin = std::clamp(window.begin, range.begin, range.end);
            const std::uint32_t insideEnd = std::clamp(window.end, range.begin, range.end);
            // Example: range [0x100,0x200) and window [0x180,0x300) clamp to [0x180,0x200); 0x80
            // bytes are ignored, [0x100,0x180) is judged and the empty [0x200,0x200) is skipped by
            // judgeRange.
            if (window.empty() || insideBegin >= insideEnd) {
                judgeRange(range);
                continue;
            }
            outcome_.deadStackBytesIgnored += insideEnd - insideBegin;
            judgeRange({range.begin, insideBegin});
            judgeRange({insideEnd, range.end});
        }
    }

    // Only the first effect that differs is reported, and comparison stops there; when the shared
    // prefix agrees but the lengths differ, the first unmatched position is reported, with "(none:
    // log ended)" for the shorter log.
    void compareEffects() {
        const std::span<const SideEffect> o = original_.effects;
        const std::span<const SideEffect> n = native_.effects;
        const std::size_t shared = std::min(o.size(), n.size());
        for (std::size_t k = 0; k < shared; ++k) {
            if (o[k] != n[k]) {
                add(fmt::format("side effect #{}", k), describeSideEffect(o[k]), describeSideEffect(n[k]));
                return;
            }
        }
        if (o.size() == n.size()) {
            return;
        }
        const auto next = [shared](std::span<const SideEffect> log) {
            return shared < log.size() ? describeSideEffect(log[shared]) : std::string("(none: log ended)");
        };
        add(fmt::format("side effect #{} (logs of {} and {} effects)", shared, o.size(), n.size()), next(o), next(n));
    }

    // The verdict stays match when nothing was added; outcome_ is moved out, so this must be the
    // last call on the Judgement.
    DifferentialOutcome finish() {
        if (outcome_.first) {
            outcome_.verdict = DifferentialVerdict::mismatch;
        }
        return std::move(outcome_);
    }

private:
    // The range's start selects scratchpad or RAM, and at most 16 bytes are shown: a 40-byte range
    // gives 32 hex digits, then "... (16 of 40 bytes shown)".
    static std::string bytesOf(const MachineSnapshot& snapshot, psx::core::GuestAddressRange range) {
        const bool scratchpad = range.begin >= Core::kScratchpadBase;
        const std::vector<std::uint8_t>& memory = scratchpad ? snapshot.scratchpad : snapshot.ram;
        const std::uint32_t offset = range.begin - (scratchpad ? Core::kScratchpadBase : 0);
        const std::size_t length = range.end - range.begin;
        std::string text;
        for (std::size_t i = 0; i < std::min(length, kShownBytes); ++i) {
            text += fmt::format("{:02X}", memory[offset + i]);
        }
        if (length > kShownBytes) {
            text += fmt::format("... ({} of {} bytes shown)", kShownBytes, length);
        }
        return text;
    }

    void judgeRange(psx::core::GuestAddressRange range) {
        // Splitting around the dead-stack window can yield empty pieces; they are neither counted
        // nor reported.
        if (range.empty()) {
            return;
        }
        ++outcome_.memoryRangesDiffering;
        outcome_.memoryBytesDiffering += range.end - range.begin;
        const char* region = range.begin >= Core::kScratchpadBase ? "scratchpad" : "ram";
        add(fmt::format("{} [0x{:08X},0x{:08X})", region, range.begin, range.end), bytesOf(original_.snapshot, range),
            bytesOf(native_.snapshot, range));
    }

    const CallObservation& original_;
    const CallObservation& native_;
    DifferentialOutcome outcome_;
};

}  // namespace

std::string_view differentialVerdictName(DifferentialVerdict verdict) {
    switch (verdict) {
        case DifferentialVerdict::match:
            return "match";
        case DifferentialVerdict::mismatch:
            return "mismatch";
        case DifferentialVerdict::incomparable:
            return "incomparable";
    }
    // Reached for a value outside the enum's three members.
    return "unknown";
}

DifferentialOutcome judgeCompletedCall(const CallObservation& original, const CallObservation& native,
                                       DeadStack deadStack, NativeReturn returns) {
    // The order of the three comparisons decides which difference becomes first: pc, registers,
    // memory, then effects.
    Judgement judgement(original, native);
    judgement.compareRegisters(returns);
    judgement.compareMemory(deadStack);
    judgement.compareEffects();
    return judgement.finish();
}

std::string outcomeDetail(const DifferentialOutcome& outcome) {
    // A stored reason wins for incomparable outcomes, and for difference-free outcomes that carry
    // one.
    if (outcome.verdict == DifferentialVerdict::incomparable || (!outcome.first && !outcome.reason.empty())) {
        return outcome.reason;
    }
    if (!outcome.first) {
        // A clean match reports only the original's effect count and the dead-stack bytes it
        // skipped.
        return fmt::format("{} side effect(s) replayed, {} dead-stack byte(s) ignored", outcome.originalEffects,
                           outcome.deadStackBytesIgnored);
    }
    const DifferentialDifference& first = *outcome.first;
    std::string detail = fmt::format(
        "first difference {}: original {} native {} ({} register(s), {} memory range(s) / {} byte(s) differ)",
        first.what, first.original, first.native, outcome.registersDiffering, outcome.memoryRangesDiffering,
        outcome.memoryBytesDiffering);
    for (const DifferentialDifference& further : outcome.further) {
        detail += fmt::format("; {}: original {} native {}", further.what, further.original, further.native);
    }
    return detail;
}

}  // namespace psx::cpu
