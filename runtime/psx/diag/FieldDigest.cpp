/*
 * Counts every field and, while the channel is enabled, logs a hash of guest RAM together with the
 * timing counters, interrupt status and mask, and pad port 1.
 */
#include "psx/diag/FieldDigest.h"

#include <cstring>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/input/Pad.h"

namespace psx::diag {
namespace {

constinit const keplin::Channel kFieldDigest{"fielddigest"};

}  // namespace

std::uint64_t FieldDigest::hashWords(std::span<const unsigned char> bytes) {
    std::uint64_t hash = 0x14650FB0739D0383ull;
    // Trailing bytes that do not fill a whole word are not hashed, so for 13 bytes only the first
    // 8 count.
    for (std::size_t offset = 0; offset + 8 <= bytes.size(); offset += 8) {
        std::uint64_t word;
        // memcpy reads each word in native byte order without an aligned load.
        std::memcpy(&word, bytes.data() + offset, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
    }
    return hash;
}

void FieldDigest::recordField() {
    // The counter advances even when the channel is off, so field numbers match across runs
    // whether or not logging is on.
    const std::uint64_t field = count_++;
    if (!kFieldDigest.enabled()) {
        return;
    }
    keplin::info(kFieldDigest.name(), "field={} ticks={} boundary={} ram={:016x} i_stat={:x} i_mask={:x} pad={:04x}",
                 field, timing_.emulatedCpuTicks(), timing_.displayBoundaryTicks(), hashWords(core_.ram), core_.iStat,
                 core_.iMask, pad_.port1);
}

}  // namespace psx::diag
