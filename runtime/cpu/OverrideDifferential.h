#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/DifferentialContract.h"
#include "cpu/ExecutionResult.h"
#include "cpu/NativeKey.h"
#include "cpu/SideEffectJournal.h"

class Core;

namespace psx::cpu {

inline constexpr const char* kDefaultDifferentialReportPath = "scratch/override_differential.json";

// Names overrides by guest address ("0x..."), or else by override name.
struct DifferentialSelector {
    std::string text;
    std::uint32_t address = 0;
    bool hasAddress = false;
};

// Which overrides to check against their guest code, and how; a refusal
// means the configuration is unusable and nothing is armed.
struct OverrideDifferentialConfig {
    std::vector<DifferentialSelector> selectors;
    std::uint32_t firstCalls = 16;
    std::uint32_t everyKth = 64;  // 0: none after the first calls
    std::uint32_t deadStackBytes = 8192;
    std::string reportPath = kDefaultDifferentialReportPath;
    std::optional<std::string> refusal;
};

// The configuration the ORVANTA_OVERRIDE_DIFF* knobs ask for, with a refusal
// when they are unusable.
OverrideDifferentialConfig overrideDifferentialConfigFrom(std::string_view selectors, std::int64_t first,
                                                          std::int64_t every, std::int64_t deadStack,
                                                          std::string_view reportPath);

// The tallies of one override key, in first-seen order.
struct DifferentialKeyStats {
    NativeKey key;
    std::string name;
    std::uint64_t callsSeen = 0;
    std::uint64_t sampled = 0;
    std::uint64_t match = 0;
    std::uint64_t mismatch = 0;
    std::uint64_t incomparable = 0;
    std::map<std::string, std::uint64_t> incomparableByReason;
    std::uint64_t deadStackBytesIgnored = 0;
    std::uint64_t restoredRanges = 0;
    std::optional<std::uint64_t> firstMismatchCall;
    std::optional<DifferentialOutcome> firstMismatch;
    std::optional<DifferentialVerdict> lastVerdict;
    std::uint64_t largestSampledCallEffects = 0;
    std::uint64_t largestSampledCallNumber = 0;
    std::uint64_t journalBoundFaults = 0;
    std::optional<JournalBoundViolation> firstJournalBound;
};

// Checks sampled calls of selected native overrides against the guest code
// they replace: the original runs first, then the override from the same
// state, and what both left behind is judged by the contract. The machine
// always continues from the original's end state, so a sampled call behaves
// as if no override were installed. Keeps a JSON report up to date: at
// construction, on every verdict change and, complete, at destruction.
class OverrideDifferential {
public:
    OverrideDifferential(Core& core, OverrideDifferentialConfig config);
    ~OverrideDifferential();
    OverrideDifferential(const OverrideDifferential&) = delete;
    OverrideDifferential& operator=(const OverrideDifferential&) = delete;

    // Offered every override call; a result means the call was shadowed and
    // is finished, and the dispatcher returns it instead of running the
    // override itself.
    std::optional<ExecutionResult> intercept(const NativeKey& key, std::string_view name, NativeFunction function,
                                             NativeReturn returns);

    bool selects(const NativeKey& key, std::string_view name) const;
    bool samples(const DifferentialKeyStats& stats) const;
    // The sampled calls of every key the selector names.
    std::uint64_t sampledFor(const DifferentialSelector& selector) const;
    const OverrideDifferentialConfig& config() const { return config_; }
    const std::vector<DifferentialKeyStats>& keys() const { return keys_; }

    std::string reportJson(bool complete) const;
    bool writeReport(bool complete) const;
    void logSummary() const;

private:
    DifferentialKeyStats& statsFor(const NativeKey& key, std::string_view name);
    ExecutionResult shadow(DifferentialKeyStats& stats, NativeFunction function, NativeReturn returns);
    void shadowNative(DifferentialKeyStats& stats, NativeFunction function, NativeReturn returns,
                      const SideEffectJournal& original, const MachineSnapshot& entry, const ExecutionResult& result,
                      std::uint32_t entrySp);
    void restore(DifferentialKeyStats& stats, const MachineSnapshot& snapshot);
    void journalBoundFault(DifferentialKeyStats& stats, const JournalBoundViolation& violation,
                           std::uint64_t journaled);
    void record(DifferentialKeyStats& stats, const DifferentialOutcome& outcome);

    Core& core_;
    OverrideDifferentialConfig config_;
    std::vector<DifferentialKeyStats> keys_;
    bool busy_ = false;
};

// The report's failure lines: selectors that sampled nothing or nothing
// comparable, keys with mismatches and keys that reached the journal bound.
std::vector<std::string> failuresOf(const OverrideDifferential& differential);

}  // namespace psx::cpu
