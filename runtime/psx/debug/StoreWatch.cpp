/*
 * Reports guest stores into one watched range of physical addresses. configure reads the settings
 * and arms the range; arm keeps its bounds as physical addresses and restarts the count; the
 * inline observe in the header calls hit for each store inside the range. hit logs the store with
 * the frame number and the live pc, ra and sp, and on request every register and a host backtrace.
 */
#include "psx/debug/StoreWatch.h"

#include <fmt/format.h>

#include <iterator>
#include <string>

#include "cpu/MipsrecExecutor.h"
#include "keplin/host_backtrace.h"
#include "keplin/log.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/cpu/gpr_names.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::debug {
namespace {

constexpr std::string_view kChannel = "cw";
// Physical addresses from here up are not main RAM: scratchpad, devices, BIOS.
constexpr std::uint32_t kBeyondMainRam = 0x00800000;
constexpr std::uint32_t kMainRamOffsetMask = 0x001FFFFF;
constexpr std::uint32_t kCachedSegment = 0x80000000;
constexpr int kBacktraceFrames = 32;

std::string registerLine(const std::uint32_t* gpr) {
    std::string line = "  gprs:";
    for (std::size_t i = 0; i < psx::cpu::kGprNames.size(); ++i) {
        fmt::format_to(std::back_inserter(line), " {}={:08X}", psx::cpu::kGprNames[i], gpr[i]);
    }
    return line;
}

}  // namespace

// Main RAM and its mirrors fold to one cached address: physical 0x00200010 masks to 0x00000010 and
// becomes 0x80000010, while physical 0x1F800000 lies beyond main RAM and is shown as it is.
std::uint32_t kseg0Address(std::uint32_t address) {
    const std::uint32_t physical = psx::core::physicalOf(address);
    if (physical >= kBeyondMainRam) {
        return physical;
    }
    return (physical & kMainRamOffsetMask) | kCachedSegment;
}

void StoreWatch::configure() {
    const psx::config::StoreWatchConfig config = psx::config::store_watch();
    maxHits_ = static_cast<std::uint32_t>(config.maxHits);
    dumpRegisters_ = config.registers;
    backtrace_ = config.backtrace;
    // An empty setting arms nothing and leaves any earlier range in place; the limit and flags
    // read above apply anyway.
    if (config.spec.empty()) {
        return;
    }
    if (!config.range) {
        keplin::error(kChannel, "ORVANTA_CW='{}' is not a 'lo,hi' pair; no watch is armed", config.spec);
        return;
    }
    arm({config.range->first, config.range->second});
}

void StoreWatch::arm(psx::core::GuestAddressRange range) {
    lo_ = psx::core::physicalOf(range.begin);
    hi_ = psx::core::physicalOf(range.end);
    hits_ = 0;
    keplin::info(kChannel, "watch [{:08X},{:08X})", kseg0Address(lo_), kseg0Address(hi_));
}

void StoreWatch::hit(Core& core, psx::core::GuestStore store) {
    // The count rises past the limit too, so hits() reports every store in range while only the
    // first maxHits_ are logged.
    ++hits_;
    if (maxHits_ != 0 && hits_ > maxHits_) {
        return;
    }
    const psx::present::DisplayPresenter* presenter = core.devices.displayPresenter;
    // Without a presenter the frame shows as 0.
    const std::uint32_t frame = presenter != nullptr ? presenter->frameCount() : 0;
    const psx::cpu::MipsrecExecutor::LiveRegisters live = core.mipsrecExecutor().liveRegisters();
    keplin::info(kChannel, "#{} f{} store w{} [{:08X}]={:08X} pc={:08X} ra={:08X} sp={:08X}", hits_, frame, store.width,
                 kseg0Address(store.address), store.value, live.pc, live.gpr[Core::kRegRa], live.gpr[Core::kRegSp]);
    if (dumpRegisters_) {
        keplin::info(kChannel, "{}", registerLine(live.gpr));
    }
    if (backtrace_) {
        orvanta::host::logBacktrace(kBacktraceFrames);
    }
}

}  // namespace psx::debug
