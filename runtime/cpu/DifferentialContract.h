#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/ExecutionResult.h"
#include "cpu/MachineSnapshot.h"
#include "cpu/NativeKey.h"
#include "cpu/SideEffect.h"

// What it means that a native override did the same as the guest routine it
// replaces: the comparison of two finished runs of one call from one state.
namespace psx::cpu {

enum class DifferentialVerdict : std::uint8_t {
    match = 0,         // the contract saw no difference
    mismatch = 1,      // a difference, or the call reached the journal bound
    incomparable = 2,  // the runs cannot be compared (the original did not return, an effect cannot be replayed)
};

// "match", "mismatch", "incomparable"; "unknown" beyond.
std::string_view differentialVerdictName(DifferentialVerdict verdict);

// What one run left behind.
struct CallObservation {
    const MachineSnapshot& snapshot;
    const ExecutionResult& result;
    std::span<const SideEffect> effects;
};

// The stack window below the entry sp whose bytes are the callee's own and
// are not compared.
struct DeadStack {
    std::uint32_t entrySp = 0;
    std::uint32_t bytes = 0;
};

struct DifferentialDifference {
    std::string what;
    std::string original;
    std::string native;
};

struct DifferentialOutcome {
    static constexpr std::size_t kMaxFurtherDifferences = 8;

    DifferentialVerdict verdict = DifferentialVerdict::match;
    std::optional<DifferentialDifference> first;
    std::vector<DifferentialDifference> further;  // later differences are counted but not kept
    std::string reason;                           // incomparable outcomes and journal-bound faults
    std::uint32_t registersDiffering = 0;
    std::uint32_t memoryRangesDiffering = 0;
    std::uint64_t memoryBytesDiffering = 0;
    std::uint64_t deadStackBytesIgnored = 0;
    std::uint64_t originalEffects = 0;
    std::uint64_t nativeEffects = 0;
};

// The registers compared: the O32 results and the callee-saved registers.
inline constexpr std::array<unsigned, 14> kO32PreservedOrResultRegisters{2,  3,  16, 17, 18, 19, 20,
                                                                         21, 22, 23, 28, 29, 30, 31};

DifferentialOutcome judgeCompletedCall(const CallObservation& original, const CallObservation& native,
                                       DeadStack deadStack, NativeReturn returns);

// The one-line description of an outcome.
std::string outcomeDetail(const DifferentialOutcome& outcome);

}  // namespace psx::cpu
