/*
 * Arms the executor's store observer from the configured list of store-instruction PCs, logs each
 * watched store as it runs, and prints a per-PC summary from the executor's report. Each refusal
 * path disarms the executor, so a bad or empty setting leaves it with no targets. observeStore is
 * the callback handed to the executor when arming; reportStoreObserver only reads the counters and
 * decoded stores the executor filled in.
 */
#include "cpu/StoreObserver.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu/MipsrecExecutor.h"
#include "cpu/log_channels.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace psx::cpu {
namespace {

// An empty PC list with no callback clears any armed targets.
void disarm(Core& core) { core.mipsrecExecutor().configureStoreObserver({}, nullptr, nullptr); }

}  // namespace

void configureStoreObserver(Core& core) {
    // nullopt means the setting could not be parsed, unlike an empty list, which leaves the
    // observer off without an error.
    const std::optional<std::vector<std::uint32_t>> pcs = psx::config::store_observe_pcs();
    if (!pcs) {
        keplin::error(channel::kStoreObserve, "refusing ORVANTA_STORE_OBSERVE: not a list of hex store PCs");
        disarm(core);
        return;
    }
    if (pcs->empty()) {
        disarm(core);
        return;
    }
    // Too many PCs are refused outright rather than truncated.
    if (pcs->size() > kMaxObservedStoreTargets) {
        keplin::error(channel::kStoreObserve, "refusing ORVANTA_STORE_OBSERVE: more than {} store PCs",
                      kMaxObservedStoreTargets);
        disarm(core);
        return;
    }
    // No user data is passed, so observeStore ignores its second parameter.
    const StoreObserverStatus status = core.mipsrecExecutor().configureStoreObserver(
        std::span<const unsigned>(pcs->data(), pcs->size()), &observeStore, nullptr);
    // Any status other than done falls back to disarming, after logging its numeric value.
    if (status != StoreObserverStatus::done) {
        keplin::error(channel::kStoreObserve, "could not arm the store observer (status {})",
                      static_cast<unsigned>(status));
        disarm(core);
        return;
    }
    keplin::info(channel::kStoreObserve, "watching {} store-instruction PC(s)", pcs->size());
    for (std::size_t i = 0; i < pcs->size(); ++i) {
        keplin::info(channel::kStoreObserve, "  [{}] store PC 0x{:08X}", i, (*pcs)[i]);
    }
}

void observeStore(const StoreObservation& observation, void*) {
    using namespace psx::hle::gpr;
    const std::uint32_t* r = observation.registers;
    // Logged at debug level because it fires for every execution of a watched store, once per
    // phase.
    keplin::debug(channel::kStoreObserve,
                  "guest_pc=0x{:08X} phase={} cycle={} a0=0x{:08X} t0=0x{:08X} t1=0x{:08X} sp=0x{:08X} ra=0x{:08X}",
                  observation.pc, observation.after ? "after" : "before", observation.cycle, r[kA0], r[kT0], r[kT1],
                  r[kSp], r[kRa]);
}

void reportStoreObserver(const StoreObserverReport& report) {
    // Stays silent when the observer was never armed and has no PCs, so runs without the setting
    // print nothing.
    if (!report.armed && report.count == 0) {
        return;
    }
    keplin::info(channel::kStoreObserve,
                 "report: armed={} store_pcs={} jit_instructions={} fallback_instructions={} observations={}",
                 report.armed ? "yes" : "no", report.count, report.jitInstructions, report.fallbackInstructions,
                 report.observations);
    // count is clamped to the table size, so a larger count cannot index past entries.
    for (std::size_t i = 0; i < std::min<std::size_t>(report.count, kMaxObservedStoreTargets); ++i) {
        const StoreObserverEntry& entry = report.entries[i];
        // No calls in either phase means the PC never ran; the JIT instruction total shows how
        // much code ran without reaching it.
        if (entry.before == 0 && entry.after == 0) {
            keplin::info(channel::kStoreObserve, "  [{}] store PC 0x{:08X} never executed in {} JIT instruction(s)", i,
                         entry.pc, report.jitInstructions);
            continue;
        }
        keplin::info(channel::kStoreObserve, "  [{}] store PC 0x{:08X} executed {} time(s)", i, entry.pc, entry.before);
        // Without a decoded store only the execution count is printed.
        if (!entry.last.valid) {
            continue;
        }
        // Zero changes add nothing; 3 adds "; 3 further address change(s)".
        const std::string moved = entry.addressChanges == 0
                                      ? std::string{}
                                      : fmt::format("; {} further address change(s)", entry.addressChanges);
        keplin::info(channel::kStoreObserve,
                     "      last write: address=0x{:08X} value=0x{:08X} (base $r{}, disp {:+d}, from $r{}){}",
                     entry.last.address, entry.last.value, entry.last.baseRegister, entry.last.offset,
                     entry.last.valueRegister, moved);
        // The first write is shown only when its address differs from the last, marking a store
        // whose target moved during the run.
        if (entry.first.valid && entry.first.address != entry.last.address) {
            keplin::info(channel::kStoreObserve, "      first write: address=0x{:08X} value=0x{:08X} (the store moved)",
                         entry.first.address, entry.first.value);
        }
    }
}

}  // namespace psx::cpu
