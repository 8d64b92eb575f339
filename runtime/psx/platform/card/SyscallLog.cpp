/*
 * Counts the guest's BIOS card calls in two 2×256 tables indexed by vector and function number,
 * one for every call and one for those left unserved, and keeps running totals beside them. Each
 * call is also logged at debug level as it happens; report turns both tables into a single info
 * line.
 */
#include "psx/platform/card/SyscallLog.h"

#include <string>

#include "keplin/log.h"
#include "psx/platform/card/log_channels.h"

namespace psx::platform::card {

namespace {

constexpr std::string_view kVectorNames[] = {"A0", "B0"};

template <typename Counters>
std::string listOf(const Counters& counters) {
    std::string list;
    for (unsigned vector = 0; vector < 2; ++vector) {
        for (unsigned fn = 0; fn < 256; ++fn) {
            if (const std::uint32_t count = counters[vector][fn]; count != 0) {
                // Only nonzero counters are listed, as entries like "B0:0x4A=2" joined by commas,
                // so an empty table gives an empty string.
                list += fmt::format("{}{}:0x{:02X}={}", list.empty() ? "" : ", ", kVectorNames[vector], fn, count);
            }
        }
    }
    return list;
}

}  // namespace

void SyscallLog::record(Vector vector, unsigned fn, bool handled) {
    // Function numbers past 255 would index outside the 256-wide tables, so such calls go
    // uncounted and unlogged.
    if (fn > 255) {
        return;
    }
    ++calls_[vector][fn];
    ++totalCalls_;
    if (!handled) {
        ++unhandled_[vector][fn];
        ++totalUnhandled_;
    }
    keplin::debug(channel::kCard, "{}:0x{:02X} {}", kVectorNames[vector], fn,
                  handled ? "handled" : "NOT HANDLED — the guest is being told this call was not taken");
}

void SyscallLog::report(std::string_view label) const {
    keplin::info(channel::kCard, "BIOS card syscalls ({}): {} call(s), {} unhandled. called: {}. unhandled: {}", label,
                 totalCalls_, totalUnhandled_, listOf(calls_), listOf(unhandled_));
}

}  // namespace psx::platform::card
