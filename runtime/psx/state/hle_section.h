#pragma once

#include <array>
#include <optional>
#include <string>

#include "psx/core/GuestSpan.h"
#include "psx/hle/Hle.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

// The "hle" section: what the native BIOS keeps on the host (event slots,
// the interrupt chain, the interrupt and critical-section flags, the heap's
// block table, a few BIOS flags) with the interrupt status and mask
// registers. What the BIOS keeps in guest memory travels with "ram".
namespace psx::state {

inline constexpr std::uint8_t kHleLayout = 8;

struct SavedHle {
    std::array<psx::hle::HleEvCB, Hle::kEventSlots> events{};
    std::uint32_t iStat = 0;
    std::uint32_t iMask = 0;
    std::int32_t chainCount = 0;
    std::array<std::uint32_t, Hle::kIrqChainMax> chainElements{};
    std::array<std::uint32_t, Hle::kIrqChainMax> chainPriorities{};
    std::uint32_t inInterrupt = 0;
    std::uint32_t delivering = 0;
    std::uint32_t customExit = 0;
    std::uint32_t interruptsEnabled = 1;
    psx::core::GuestSpan heapSpan;
    std::uint32_t heapReady = 0;
    std::int32_t blockCount = 0;
    std::array<psx::hle::HleHeapBlock, Hle::kHeapBlocks> blocks{};
    std::uint32_t workAreaReady = 0;
    std::uint8_t padInitialised = 0;
    std::uint8_t padStarted = 0;
    std::int32_t deviceCount = 0;
};

void writeHleSection(const MachineParts& machine, psx::platform::BlobWriter& writer);
bool readHleSection(const MachineParts& machine, psx::platform::BlobReader& reader, std::string& error);
// Refuses a chain, block table or device table longer than the BIOS keeps.
// The result is large (the whole block table): keep it off the stack.
bool decodeHleSection(psx::platform::BlobReader& reader, SavedHle& saved, std::string& error);

}  // namespace psx::state
