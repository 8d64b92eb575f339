/*
 * Checks sampled calls of selected native overrides against the guest code they replace. When
 * intercept selects and samples a call, shadow runs the original body under an original-mode
 * journal, rewinds to the entry snapshot and runs the override under a native-mode journal, then
 * judges the two end states. The machine is always left at the original's end state, so execution
 * goes on as if no override were installed. Per-key tallies in keys_ feed the log lines, the
 * failure list and a JSON report. busy_ keeps calls made inside a shadowed call from being
 * shadowed or counted.
 */
#include "cpu/OverrideDifferential.h"

#include <fmt/format.h>

#include <limits>

#include "cpu/ResumableGuestCall.h"
#include "cpu/log_channels.h"
#include "cpu/native_dispatch.h"
#include "keplin/text.h"
#include "psx/config/number_text.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"
#include "psx/platform/Fs.h"

namespace psx::cpu {
namespace {

// The knobs arrive as signed 64-bit values, so negative counts and counts past 4294967295 are
// caught here before the narrowing casts in overrideDifferentialConfigFrom.
bool fitsUnsigned32(std::int64_t value) { return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max(); }

// Quoted into the report's "compared" and "not_observed" members; these texts describe the judging
// contract but nothing here reads them to decide anything.
constexpr const char* kCompared =
    "MIPS O32 results and callee-saved registers (v0 v1 s0-s7 gp sp s8 ra; v0 v1 not for an override registered as "
    "NativeReturn::Void), the continuation pc, COP0 status, all 64 GTE registers, every main-RAM and scratchpad byte "
    "outside the dead-stack window below the entry sp, and the ordered log of device accesses and host services made "
    "through Core's memory API and guest dispatch";
constexpr const char* kNotObserved =
    "device or host state that a native override changes by calling a device model directly in native code rather "
    "than through Core's memory API; the caller-saved registers (at a0-a3 t0-t9 k0 k1 hi lo)";

// Set while a sampled call is shadowed: overrides called meanwhile run normally.
class BusyScope {
public:
    // The destructor clears the flag rather than restoring an earlier value; that holds up because
    // intercept never reaches shadow while the flag is set.
    explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
};

// Addresses are written as quoted upper-case hex text, e.g. 0x80012340 becomes "0x80012340", not
// as JSON numbers.
std::string quotedAddress(std::uint32_t address) { return fmt::format("\"0x{:08X}\"", address); }

// "[]", or one element per line under the member that holds the array.
std::string jsonArray(const std::vector<std::string>& elements) {
    // With two elements a and b, the result is "[" then a and b each on a line indented four
    // spaces, a comma after a, and the closing bracket indented two spaces to line up with the
    // member in reportJson.
    if (elements.empty()) {
        return "[]";
    }
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") + elements[i];
    }
    return text + "\n  ]";
}

// Uses the same test as selects: an address selector matches the key's raw address whatever the
// name, and any other selector matches the name exactly. This keeps the report counts and
// interception in agreement.
bool names(const DifferentialSelector& selector, const DifferentialKeyStats& stats) {
    return selector.hasAddress ? stats.key.address == selector.address : stats.name == selector.text;
}

// keys_ only gains entries for overrides that were called while selected, so an override that is
// installed but never called counts zero here.
std::size_t keysNamedBy(const OverrideDifferential& differential, const DifferentialSelector& selector) {
    std::size_t count = 0;
    for (const DifferentialKeyStats& stats : differential.keys()) {
        count += names(selector, stats) ? 1 : 0;
    }
    return count;
}

// The reason text becomes a key of incomparableByReason in record, so two differently worded
// reasons are tallied separately.
DifferentialOutcome incomparable(std::string reason) {
    DifferentialOutcome outcome;
    outcome.verdict = DifferentialVerdict::incomparable;
    outcome.reason = std::move(reason);
    return outcome;
}

// "address" is null for a name selector. "keys_matched" and "sampled" add up over every key the
// selector names, which can be several keys when one address is active in more than one image
// activation.
std::string selectorJson(const OverrideDifferential& differential, const DifferentialSelector& selector) {
    return fmt::format("{{\"selector\": {}, \"address\": {}, \"keys_matched\": {}, \"sampled\": {}}}",
                       keplin::text::json_quote(selector.text),
                       selector.hasAddress ? quotedAddress(selector.address) : "null",
                       keysNamedBy(differential, selector), differential.sampledFor(selector));
}

// "bound" is the fixed per-call limit, not a figure taken from the violation; null until a first
// violation has been kept.
std::string firstJournalBoundJson(const DifferentialKeyStats& stats) {
    if (!stats.firstJournalBound) {
        return "null";
    }
    const JournalBoundViolation& violation = *stats.firstJournalBound;
    return fmt::format(
        "{{\"call\": {}, \"path\": {}, \"bound\": {}, \"effects_journaled\": {}, \"effects_refused\": {}, "
        "\"stopped_call\": {}, \"offending\": {}}}",
        stats.firstMismatchCall.value_or(0), keplin::text::json_quote(sideEffectPathName(violation.mode)),
        kMaxSideEffectsPerCall, violation.journaled, violation.refused, violation.stopped ? "true" : "false",
        keplin::text::json_quote(describeSideEffect(violation.effect)));
}

// Null also when the kept mismatch has no first difference, as with a mismatch from
// journalBoundFault, which carries only a reason.
std::string firstMismatchJson(const DifferentialKeyStats& stats) {
    if (!stats.firstMismatch || !stats.firstMismatch->first) {
        return "null";
    }
    const DifferentialOutcome& outcome = *stats.firstMismatch;
    const DifferentialDifference& first = *outcome.first;
    return fmt::format(
        "{{\"call\": {}, \"what\": {}, \"original\": {}, \"native\": {}, \"registers_differing\": {}, "
        "\"memory_ranges_differing\": {}, \"memory_bytes_differing\": {}}}",
        stats.firstMismatchCall.value_or(0), keplin::text::json_quote(first.what),
        keplin::text::json_quote(first.original), keplin::text::json_quote(first.native), outcome.registersDiffering,
        outcome.memoryRangesDiffering, outcome.memoryBytesDiffering);
}

// incomparableByReason is a std::map, so the reasons come out sorted by text; they are joined into
// the body placed between the literal braces of the format.
std::string keyJson(const DifferentialKeyStats& stats) {
    std::string reasons;
    for (const auto& [reason, count] : stats.incomparableByReason) {
        reasons += fmt::format("{}{}: {}", reasons.empty() ? "" : ", ", keplin::text::json_quote(reason), count);
    }
    return fmt::format(
        "{{\"name\": {}, \"address\": {}, \"image_id\": {}, \"image_generation\": {}, \"calls_seen\": {}, "
        "\"sampled\": {}, \"match\": {}, \"mismatch\": {}, \"incomparable\": {}, \"incomparable_by_reason\": "
        "{{{}}}, \"dead_stack_bytes_ignored\": {}, \"restored_ranges\": {}, \"largest_sampled_call_effects\": {}, "
        "\"largest_sampled_call_number\": {}, \"effects_bound\": {}, \"journal_bound_faults\": {}, "
        "\"first_journal_bound\": {}, \"first_mismatch\": {}}}",
        keplin::text::json_quote(stats.name), quotedAddress(stats.key.address), stats.key.image.id,
        stats.key.image.generation, stats.callsSeen, stats.sampled, stats.match, stats.mismatch, stats.incomparable,
        reasons, stats.deadStackBytesIgnored, stats.restoredRanges, stats.largestSampledCallEffects,
        stats.largestSampledCallNumber, kMaxSideEffectsPerCall, stats.journalBoundFaults, firstJournalBoundJson(stats),
        firstMismatchJson(stats));
}

}  // namespace

// Every piece is parsed even after a problem, and a later refusal replaces an earlier one, except
// the first=0/every=0 refusal, which is set only when none is pending. Only a piece starting with
// 0x or 0X becomes an address selector, so 80012340 without the prefix is matched as a name.
OverrideDifferentialConfig overrideDifferentialConfigFrom(std::string_view selectors, std::int64_t first,
                                                          std::int64_t every, std::int64_t deadStack,
                                                          std::string_view reportPath) {
    OverrideDifferentialConfig config;
    for (std::string_view piece : psx::config::splitList(selectors, ", \t")) {
        DifferentialSelector selector{std::string(piece), 0, false};
        if (piece.size() > 1 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
            if (const std::optional<std::uint32_t> address = psx::config::parseUnsigned(piece, 16)) {
                selector.address = *address;
                selector.hasAddress = true;
            } else {
                // The piece is still pushed, as a name selector with its raw text, but the refusal
                // marks the whole configuration unusable.
                config.refusal = fmt::format("selector '{}' starts with 0x but is not a 32-bit hex address", piece);
            }
        }
        config.selectors.push_back(std::move(selector));
    }
    // All three counts are checked before any is narrowed. E.g. first=-1 refuses and leaves all
    // three fields at their defaults 16, 64 and 8192.
    if (!fitsUnsigned32(first) || !fitsUnsigned32(every) || !fitsUnsigned32(deadStack)) {
        config.refusal =
            fmt::format("sampling counts must be non-negative 32-bit values; got first={} every={} dead-stack={}",
                        first, every, deadStack);
    } else {
        config.firstCalls = static_cast<std::uint32_t>(first);
        config.everyKth = static_cast<std::uint32_t>(every);
        config.deadStackBytes = static_cast<std::uint32_t>(deadStack);
        // With both set to zero, samples sees a callsSeen of at least 1, which is never <= 0, and
        // it skips the modulo test, so nothing could ever be sampled.
        if (first == 0 && every == 0 && !config.refusal) {
            config.refusal =
                "first=0 and every=0 samples nothing, so every requested override would report zero "
                "samples";
        }
    }
    // This check runs last, so an empty path's text replaces any earlier refusal; the default path
    // stays in the config.
    if (reportPath.empty()) {
        config.refusal = "the report path is empty";
    } else {
        config.reportPath = std::string(reportPath);
    }
    return config;
}

OverrideDifferential::OverrideDifferential(Core& core, OverrideDifferentialConfig config)
    : core_(core), config_(std::move(config)) {
    std::string texts;
    for (const DifferentialSelector& selector : config_.selectors) {
        texts += (texts.empty() ? "" : ", ") + selector.text;
    }
    keplin::info(channel::kOverrideDiff,
                 "ARMED for {} selector(s) [{}]: sampling the first {} call(s) of each override and every {}th after; "
                 "report {}",
                 config_.selectors.size(), texts, config_.firstCalls, config_.everyKth, config_.reportPath);
    // An incomplete report is written at once, so a run that ends before any verdict still leaves
    // a file listing the selectors with zero samples.
    writeReport(false);
}

OverrideDifferential::~OverrideDifferential() {
    // The summary is logged before the complete report is written; both read the same final
    // tallies.
    logSummary();
    writeReport(true);
}

bool OverrideDifferential::selects(const NativeKey& key, std::string_view name) const {
    for (const DifferentialSelector& selector : config_.selectors) {
        // The image part of the key is ignored, so one address selector covers every image
        // activation at that address.
        if (selector.hasAddress ? key.address == selector.address : name == selector.text) {
            return true;
        }
    }
    return false;
}

bool OverrideDifferential::samples(const DifferentialKeyStats& stats) const {
    // callsSeen has already counted the current call, so it starts at 1 here. With firstCalls=16
    // and everyKth=64, calls 1 through 16 are sampled, then 64, 128, 192 and so on. everyKth=0
    // skips the modulo so there is no division by zero.
    return stats.callsSeen <= config_.firstCalls || (config_.everyKth != 0 && stats.callsSeen % config_.everyKth == 0);
}

std::uint64_t OverrideDifferential::sampledFor(const DifferentialSelector& selector) const {
    std::uint64_t sampled = 0;
    for (const DifferentialKeyStats& stats : keys_) {
        sampled += names(selector, stats) ? stats.sampled : 0;
    }
    return sampled;
}

// A linear search over the full key, image identity included. A new key is appended at first
// sight, which gives keys_ its first-seen order. The returned reference is held through shadow; no
// emplace_back can happen meanwhile, because busy_ makes intercept return before it reaches
// statsFor.
DifferentialKeyStats& OverrideDifferential::statsFor(const NativeKey& key, std::string_view name) {
    for (DifferentialKeyStats& stats : keys_) {
        if (stats.key == key) {
            return stats;
        }
    }
    DifferentialKeyStats& stats = keys_.emplace_back();
    stats.key = key;
    stats.name = std::string(name);
    return stats;
}

std::optional<ExecutionResult> OverrideDifferential::intercept(const NativeKey& key, std::string_view name,
                                                               NativeFunction function, NativeReturn returns) {
    // Unselected calls and calls nested in a shadowed one run the override normally and are not
    // counted.
    if (busy_ || !selects(key, name)) {
        return std::nullopt;
    }
    DifferentialKeyStats& stats = statsFor(key, name);
    // Every selected call is counted, sampled or not, so the sampling cadence and the call numbers
    // in reports follow the override's real call sequence.
    ++stats.callsSeen;
    if (!samples(stats)) {
        return std::nullopt;
    }
    ++stats.sampled;
    return shadow(stats, function, returns);
}

// The original runs first, for real; the machine continues from its end
// state whatever the override does.
ExecutionResult OverrideDifferential::shadow(DifferentialKeyStats& stats, NativeFunction function,
                                             NativeReturn returns) {
    // The flag is set before either run, so overrides that the original body or the native
    // function call are dispatched normally.
    BusyScope busy(busy_);
    // Passed with deadStackBytes to judgeCompletedCall as the dead-stack window.
    const std::uint32_t entrySp = core_.gpr(psx::hle::gpr::kSp);
    // Captured before the original runs, so the override can later be started from the identical
    // state.
    const MachineSnapshot entry = MachineSnapshot::capture(core_);
    SideEffectJournal original(SideEffectMode::original);
    ExecutionResult result;
    {
        SideEffectJournal::Scope scope(core_, original);
        // Runs the guest body at the key's address with this key suppressed, across host turns,
        // until it returns or stops for another reason.
        result = callOriginalResumingToExit(core_, stats.name, stats.key);
    }
    // The override runs only if none of these hold: the original did not return, its effects
    // cannot be replayed, or it overflowed the journal bound. Each of those cases is recorded
    // without a native run.
    if (!result.returned()) {
        record(stats, incomparable(fmt::format("original did not return: {} at 0x{:08X}",
                                               executionExitName(result.reason), result.pc)));
    } else if (original.unreplayable()) {
        record(stats, incomparable(*original.unreplayable()));
    } else if (original.boundViolation()) {
        journalBoundFault(stats, *original.boundViolation(), original.effects().size());
    } else {
        // Keeps the largest effect count among originals that completed within the bound, and its
        // 1-based call number, for the report's comparison against kMaxSideEffectsPerCall.
        if (original.effects().size() > stats.largestSampledCallEffects) {
            stats.largestSampledCallEffects = original.effects().size();
            stats.largestSampledCallNumber = stats.callsSeen;
        }
        shadowNative(stats, function, returns, original, entry, result, entrySp);
    }
    // Cycles are cleared only for a returned call; a call that stopped keeps the original's
    // cycles, reason and pc.
    if (result.returned()) {
        result.cycles = 0;
    }
    return result;
}

void OverrideDifferential::shadowNative(DifferentialKeyStats& stats, NativeFunction function, NativeReturn returns,
                                        const SideEffectJournal& original, const MachineSnapshot& entry,
                                        const ExecutionResult& result, std::uint32_t entrySp) {
    // The original's end state is captured before rewinding, since every branch below must leave
    // the machine in it.
    const MachineSnapshot originalEnd = MachineSnapshot::capture(core_);
    restore(stats, entry);
    SideEffectJournal native(SideEffectMode::native, original.effects());
    std::optional<ExecutionResult> nativeResult;
    {
        SideEffectJournal::Scope scope(core_, native);
        // JournalBoundExceeded aborts the native function partway through. It is caught inside the
        // scope block, so the scope still ends normally, and the empty nativeResult marks the
        // abort.
        try {
            nativeResult = invokeNativeFunction(core_, stats.key.address, function);
        } catch (const JournalBoundExceeded&) {
        }
    }
    if (!nativeResult) {
        // The aborted native state is discarded without a capture, and the violation is recorded
        // as a mismatch.
        restore(stats, originalEnd);
        journalBoundFault(stats, *native.boundViolation(), native.effects().size());
        return;
    }
    const MachineSnapshot nativeEnd = MachineSnapshot::capture(core_);
    // Restored before any verdict is recorded, so the machine holds the original's end state
    // whichever branch returns.
    restore(stats, originalEnd);
    // Checked before the exit check, so an unreplayable native run counts as incomparable even if
    // it also failed to return.
    if (native.unreplayable()) {
        record(stats, incomparable(*native.unreplayable()));
        return;
    }
    // The original side is fixed to guest-return, because shadowNative is reached only after the
    // original returned.
    if (!nativeResult->returned()) {
        DifferentialOutcome outcome;
        outcome.verdict = DifferentialVerdict::mismatch;
        outcome.first = DifferentialDifference{
            "exit", "guest-return",
            fmt::format("{} at 0x{:08X}", executionExitName(nativeResult->reason), nativeResult->pc)};
        outcome.originalEffects = original.effects().size();
        outcome.nativeEffects = native.effects().size();
        record(stats, outcome);
        return;
    }
    // The return kind is passed on so the contract knows whether v0 and v1 take part in the
    // comparison.
    record(stats,
           judgeCompletedCall({originalEnd, result, original.effects()}, {nativeEnd, *nativeResult, native.effects()},
                              {entrySp, config_.deadStackBytes}, returns));
}

void OverrideDifferential::restore(DifferentialKeyStats& stats, const MachineSnapshot& snapshot) {
    // A call that reaches the native run restores twice, first to the entry state and then to the
    // original's end; both restores add to restoredRanges.
    stats.restoredRanges += snapshot.restoreInto(core_).runs;
}

// The violation can come from either run; journaled goes into originalEffects either way. Because
// the outcome is a mismatch, record also sets firstMismatch and firstMismatchCall if this is the
// key's first mismatch.
void OverrideDifferential::journalBoundFault(DifferentialKeyStats& stats, const JournalBoundViolation& violation,
                                             std::uint64_t journaled) {
    ++stats.journalBoundFaults;
    if (!stats.firstJournalBound) {
        stats.firstJournalBound = violation;
    }
    DifferentialOutcome outcome;
    outcome.verdict = DifferentialVerdict::mismatch;
    outcome.reason = fmt::format("{} @0x{:08X}: {}", stats.name, stats.key.address, violation.describe());
    outcome.originalEffects = journaled;
    record(stats, outcome);
}

// Every outcome is logged at debug level. The info line and the report rewrite happen only when
// the verdict changes: samples giving match, match, mismatch, mismatch rewrite the report at the
// first and third samples only.
void OverrideDifferential::record(DifferentialKeyStats& stats, const DifferentialOutcome& outcome) {
    switch (outcome.verdict) {
        case DifferentialVerdict::incomparable:
            ++stats.incomparable;
            // operator[] creates the reason's entry at zero on first use.
            ++stats.incomparableByReason[outcome.reason];
            break;
        case DifferentialVerdict::mismatch:
            ++stats.mismatch;
            if (!stats.firstMismatch) {
                stats.firstMismatch = outcome;
                stats.firstMismatchCall = stats.callsSeen;
            }
            break;
        case DifferentialVerdict::match:
            ++stats.match;
            break;
    }
    stats.deadStackBytesIgnored += outcome.deadStackBytesIgnored;
    const std::string detail = outcomeDetail(outcome);
    const std::string_view verdict = differentialVerdictName(outcome.verdict);
    keplin::debug(channel::kOverrideDiffCalls, "{} @0x{:08X} call {}: {} — {}", stats.name, stats.key.address,
                  stats.callsSeen, verdict, detail);
    if (stats.lastVerdict == outcome.verdict) {
        return;
    }
    keplin::info(channel::kOverrideDiff, "{} @0x{:08X} call {} (sample {}): verdict {} -> {} — {}", stats.name,
                 stats.key.address, stats.callsSeen, stats.sampled,
                 stats.lastVerdict ? differentialVerdictName(*stats.lastVerdict) : "none", verdict, detail);
    stats.lastVerdict = outcome.verdict;
    writeReport(false);
}

// Rebuilds the whole document from the current tallies. The constructor and record pass
// complete=false; the destructor passes true.
std::string OverrideDifferential::reportJson(bool complete) const {
    std::vector<std::string> selectors;
    for (const DifferentialSelector& selector : config_.selectors) {
        selectors.push_back(selectorJson(*this, selector));
    }
    std::vector<std::string> keys;
    for (const DifferentialKeyStats& stats : keys_) {
        keys.push_back(keyJson(stats));
    }
    std::vector<std::string> failures;
    for (const std::string& failure : failuresOf(*this)) {
        failures.push_back(keplin::text::json_quote(failure));
    }
    return fmt::format(
        "{{\n"
        "  \"schema\": \"orvanta.override-differential/1\",\n"
        "  \"complete\": {},\n"
        "  \"compared\": {},\n"
        "  \"not_observed\": {},\n"
        "  \"config\": {{\"first_calls\": {}, \"every_kth\": {}, \"dead_stack_bytes\": {}}},\n"
        "  \"selectors\": {},\n"
        "  \"keys\": {},\n"
        "  \"failures\": {}\n"
        "}}\n",
        complete ? "true" : "false", keplin::text::json_quote(kCompared), keplin::text::json_quote(kNotObserved),
        config_.firstCalls, config_.everyKth, config_.deadStackBytes, jsonArray(selectors), jsonArray(keys),
        jsonArray(failures));
}

bool OverrideDifferential::writeReport(bool complete) const {
    const std::string json = reportJson(complete);
    std::string error;
    // A failure is logged and returned as false; the callers shown ignore the result, so sampling
    // goes on.
    if (Fs::writeFile(config_.reportPath, json.data(), json.size(), error)) {
        return true;
    }
    keplin::error(channel::kOverrideDiff, "could not write the report: {}", error);
    return false;
}

// Two lines per key; the second adds NOT MEASURED when nothing was sampled, since the effect
// maximum then reads 0 only by default.
void OverrideDifferential::logSummary() const {
    for (const DifferentialKeyStats& stats : keys_) {
        std::string reasons;
        for (const auto& [reason, count] : stats.incomparableByReason) {
            reasons += fmt::format("{}{} x{}", reasons.empty() ? "" : "; ", reason, count);
        }
        keplin::info(channel::kOverrideDiff,
                     "summary {} @0x{:08X}: {} call(s) seen, {} sampled: {} match, {} mismatch, {} incomparable{}{}",
                     stats.name, stats.key.address, stats.callsSeen, stats.sampled, stats.match, stats.mismatch,
                     stats.incomparable, reasons.empty() ? "" : " — ", reasons);
        keplin::info(
            channel::kOverrideDiff,
            "summary {} @0x{:08X}: largest sampled call journaled {} effect(s) (call {} of {} sampled) against "
            "the {}-effect per-call bound; {} call(s) reached the bound{}",
            stats.name, stats.key.address, stats.largestSampledCallEffects, stats.largestSampledCallNumber,
            stats.sampled, kMaxSideEffectsPerCall, stats.journalBoundFaults,
            stats.sampled == 0 ? " — NOT MEASURED, 0 call(s) were sampled" : "");
    }
    const std::vector<std::string> failures = failuresOf(*this);
    for (const std::string& failure : failures) {
        keplin::error(channel::kOverrideDiff, "FAILED: {}", failure);
    }
    keplin::info(channel::kOverrideDiff, "summary: {} selector(s), {} override key(s) called, {} failure(s); report {}",
                 config_.selectors.size(), keys_.size(), failures.size(), config_.reportPath);
}

// A selector with zero samples gets only the sampled-nothing line. Otherwise it is comparable if
// any key it names has at least one match or mismatch. Mismatch and journal-bound lines are per
// key; a key that hit the bound appears in both, because its bound faults are also counted as
// mismatches.
std::vector<std::string> failuresOf(const OverrideDifferential& differential) {
    std::vector<std::string> failures;
    for (const DifferentialSelector& selector : differential.config().selectors) {
        const std::uint64_t sampled = differential.sampledFor(selector);
        if (sampled == 0) {
            failures.push_back(
                fmt::format("selector '{}' sampled 0 calls ({} installed override(s) matched it and were called)",
                            selector.text, keysNamedBy(differential, selector)));
            continue;
        }
        bool compared = false;
        for (const DifferentialKeyStats& stats : differential.keys()) {
            compared = compared || (names(selector, stats) && stats.match + stats.mismatch != 0);
        }
        if (!compared) {
            failures.push_back(
                fmt::format("selector '{}' sampled {} call(s) and every one was incomparable", selector.text, sampled));
        }
    }
    for (const DifferentialKeyStats& stats : differential.keys()) {
        if (stats.mismatch != 0) {
            failures.push_back(fmt::format("{} @0x{:08X}: {} of {} sampled call(s) mismatched", stats.name,
                                           stats.key.address, stats.mismatch, stats.sampled));
        }
    }
    for (const DifferentialKeyStats& stats : differential.keys()) {
        if (stats.journalBoundFaults != 0) {
            failures.push_back(fmt::format(
                "{} @0x{:08X}: {} of {} sampled call(s) reached the {}-effect per-call journal bound; first at call "
                "{}: {}",
                stats.name, stats.key.address, stats.journalBoundFaults, stats.sampled, kMaxSideEffectsPerCall,
                stats.firstMismatchCall.value_or(0),
                stats.firstJournalBound ? stats.firstJournalBound->describe() : "violation not retained"));
        }
    }
    return failures;
}

}  // namespace psx::cpu
